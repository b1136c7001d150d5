#pragma once
// The search of the find dialog without its window: the match rule, the
// directions and the continue / restart rules, walking the display texts of
// one column over the dataset's rows a chunk at a time.
//
//   TableFind find;
//   find.setSource(TableFind::ColumnOf(dataSet, field));
//   find.setRequest(request);            // every change starts a new search
//   TableFindResult r = find.findNext(dataSet.currentRow(), &feedback);
//   if (r.status == TableFindResult::Found) dataSet.setRecNo(r.row + 1);
//   else if (!r.message.isEmpty()) ...   // shown by the dialog
//
// A dialog that keeps its window alive calls begin() and then stepFor() with
// a slice of time from a timer instead of findNext(); a column a job reads
// (FindJob.h) is searched by findAmong().
#include <QString>
#include <QStringMatcher>
#include <QDeadlineTimer>
#include <functional>
#include <vector>

class DataSet;
class Feedback;
class Field;

enum class FindMatchMode { AnyPart, WholeField, FieldStart }; // "С любой частью поля", "Поля целиком", "С начала поля"
enum class FindDirection { All, Down, Up }; // "Все", "Вниз", "Вверх"

// The fields of the find dialog.
struct FindRequest {
    QString text; // the text, the pick-list choice or the KLADR address searched for
    FindMatchMode mode = FindMatchMode::AnyPart;
    FindDirection direction = FindDirection::All;
    bool caseSensitive = false; // also true when the option is hidden (pick lists, addresses)
};

// Whether a cell's display text matches the searched text.
bool FindMatches(const QString& searched, const QString& cell, FindMatchMode mode, bool caseSensitive);

struct TableFindResult {
    enum Status { Running, Found, NotFound, Canceled };
    Status status = Running;
    int row = -1; // the found row, 0-based
    QString message; // "Поиск закончен! Соответствие не обнаружено." when nothing was found
};

class TableFind {
public:
    // What is searched: the number of rows and the display text of the
    // searched column at a row (0-based).
    struct Source {
        std::function<int()> rowCount;
        std::function<QString(int row)> text;
        // Optional: the texts of rows first..last (first <= last) in one
        // pass, until visit returns false.
        std::function<void(int first, int last, const std::function<bool(int, const QString&)>& visit)> scan = {};
        // Optional: the search is over (what the scan kept for the next
        // slice may go).
        std::function<void()> end = {};
    };
    // The display texts of a field of a dataset, read without moving it.
    static Source ColumnOf(DataSet& dataSet, const Field* field);

    static const QString kNotFound;
    static constexpr int kChunkRows = 4096; // rows between two polls of the cancel

    void setSource(Source source);
    // A new request starts a new search; so does restart().
    void setRequest(const FindRequest& request);
    const FindRequest& request() const { return request_; }
    void restart() { newSearch_ = true; }

    // Starts a search from the current row (-1 when none): a new search with
    // "Все" begins at the first row, with "Вниз" / "Вверх" at the current row;
    // a continued one one row further in the direction. Running, or NotFound
    // when there is nothing left to search.
    TableFindResult begin(int currentRow);
    // Compares up to maxRows rows; Running while rows are left.
    TableFindResult step(int maxRows, Feedback* feedback = nullptr);
    // Compares rows for about the given time at most (one step at least);
    // Running while rows are left. Each pass of the source starts at its
    // first row again, so the steps grow while they are quick: a long walk
    // makes a few passes, not one per few thousand rows; they shrink when
    // one takes more than half the time. Row by row (no pass) a step ends
    // at the end of the time, however few rows it compared.
    TableFindResult stepFor(int milliseconds, Feedback* feedback = nullptr);
    // begin() and step() to the end, polling the feedback's cancel every
    // kChunkRows rows.
    TableFindResult findNext(int currentRow, Feedback* feedback = nullptr);
    // begin() over the rows that match (ascending), found by a pass elsewhere
    // (FindJob.h): the first of them from where the search starts, in its
    // direction.
    TableFindResult findAmong(const std::vector<int>& matchingRows, int currentRow);

    // Whether a cell's text matches the request (FindMatches).
    bool matches(const QString& cell) const;

private:
    TableFindResult finish(TableFindResult::Status status, int row = -1);

    Source source_;
    FindRequest request_;
    QStringMatcher matcher_; // the searched text, for "С любой частью поля"
    bool newSearch_ = true;
    bool running_ = false;
    int pos_ = 0, count_ = 0, stepBy_ = 1;
    int sliceRows_ = kChunkRows; // rows of the next step of stepFor
    QDeadlineTimer sliceEnd_{QDeadlineTimer::Forever}; // the end of stepFor's slice, for the steps row by row
};
