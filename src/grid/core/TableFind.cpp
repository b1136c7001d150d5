/*
 * Searches one column's texts through the callbacks of a Source, in slices that a caller can
 * spread over time. begin() fixes the direction and start row, step() moves pos_ on from there,
 * and finish() closes the search and tells the source it may release what it kept. stepFor() and
 * findNext() repeat step() until time or rows run out, while findAmong() picks from rows already
 * matched elsewhere. Set the source and the request before begin().
 */
#include "grid/TableFind.h"

#include <QElapsedTimer>
#include <algorithm>
#include <limits>

#include "platform/Feedback.h"
#include "shell/data/DataSet.h"

const QString TableFind::kNotFound = QStringLiteral("Поиск закончен! Соответствие не обнаружено.");

bool FindMatches(const QString& searched, const QString& cell, FindMatchMode mode, bool caseSensitive)
{
    // Two empty texts match in every mode; AnyPart relies on this, as it refuses an empty searched
    // text below.
    if (searched.isEmpty() && cell.isEmpty())
        return true;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    switch (mode) {
    case FindMatchMode::AnyPart:
        // An empty text occurs in no cell but an empty one.
        return !searched.isEmpty() && cell.contains(searched, cs);
    case FindMatchMode::WholeField:
        return cell.compare(searched, cs) == 0;
    case FindMatchMode::FieldStart:
        return cell.startsWith(searched, cs);
    }
    return false;
}

TableFind::Source TableFind::ColumnOf(DataSet& dataSet, const Field* field)
{
    DataSet* ds = &dataSet;
    // The callbacks keep plain pointers, so the dataset and the field must outlive the Source. A
    // closed dataset counts as having no rows, which makes begin() answer NotFound.
    return Source{[ds] { return ds->isActive() ? ds->recordCount() : 0; },
                  [ds, field](int row) { return ds->displayTextAt(row, field); },
                  [ds, field](int first, int last, const std::function<bool(int, const QString&)>& visit) {
                      ds->scanDisplayTexts(field, first, last, visit);
                  },
                  [ds] { ds->endScan(); }};
}

void TableFind::setSource(Source source)
{
    // The old source must hear of the end before it is replaced; afterwards its callback is gone.
    if (running_ && source_.end)
        source_.end();
    source_ = std::move(source);
    newSearch_ = true;
    running_ = false;
}

void TableFind::setRequest(const FindRequest& request)
{
    request_ = request;
    // The matcher repeats the request's text and case rule, so both have to change together or
    // AnyPart would search for the old text.
    matcher_.setPattern(request.text);
    matcher_.setCaseSensitivity(request.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    newSearch_ = true;
    if (running_ && source_.end)
        source_.end();
    running_ = false;
}

bool TableFind::matches(const QString& cell) const
{
    // The same rule as FindMatches, with the searched text prepared once.
    if (request_.mode == FindMatchMode::AnyPart && !request_.text.isEmpty())
        return matcher_.indexIn(cell) >= 0;
    return FindMatches(request_.text, cell, request_.mode, request_.caseSensitive);
}

TableFindResult TableFind::finish(TableFindResult::Status status, int row)
{
    // The end callback runs only for a search under way, so finishing again does not call it
    // twice.
    if (running_ && source_.end)
        source_.end();
    running_ = false;
    TableFindResult r;
    r.status = status;
    r.row = row;
    if (status == TableFindResult::NotFound)
        r.message = kNotFound;
    return r;
}

TableFindResult TableFind::begin(int currentRow)
{
    count_ = source_.rowCount ? source_.rowCount() : 0;
    stepBy_ = request_.direction == FindDirection::Up ? -1 : 1;
    if (count_ <= 0 || !source_.text)
        return finish(TableFindResult::NotFound);
    if (newSearch_) {
        // A new search upwards without a valid current row starts at the last row, otherwise at
        // the first. The current row itself is compared, unlike in a continued search.
        if (request_.direction == FindDirection::All || currentRow < 0 || currentRow >= count_)
            pos_ = request_.direction == FindDirection::Up ? count_ - 1 : 0;
        else
            pos_ = currentRow;
    } else {
        // A continued search goes on from the next row; past the end there
        // is nothing left.
        pos_ = std::clamp(currentRow, -1, count_) + stepBy_;
        if (pos_ < 0 || pos_ >= count_)
            return finish(TableFindResult::NotFound);
    }
    newSearch_ = false;
    running_ = true;
    sliceRows_ = kChunkRows;
    TableFindResult r;
    r.row = pos_;
    return r;
}

TableFindResult TableFind::step(int maxRows, Feedback* feedback)
{
    if (!running_)
        return finish(TableFindResult::NotFound);
    if (feedback && feedback->IsCanceled())
        return finish(TableFindResult::Canceled);
    // Counted anew in each step, as the number of rows may change between two slices; pos_ is then
    // checked against the fresh count.
    count_ = source_.rowCount();
    if (source_.scan && stepBy_ > 0 && pos_ >= 0 && pos_ < count_) {
        // Downwards through the source's own pass, polling the cancel every
        // kChunkRows rows.
        const int last = int(std::min<qint64>(qint64(pos_) + maxRows, count_) - 1);
        int found = -1;
        bool canceled = false;
        source_.scan(pos_, last, [&](int row, const QString& text) {
            pos_ = row + 1;
            if (matches(text)) {
                found = row;
                return false;
            }
            // pos_ is the row number in the whole table, so the polls fall at 4096, 8192 and so
            // on, wherever the slice began.
            if (feedback && pos_ % kChunkRows == 0) {
                feedback->SetProgress(pos_, count_);
                if (feedback->IsCanceled()) {
                    canceled = true;
                    return false;
                }
            }
            return true;
        });
        if (found >= 0) {
            if (feedback)
                feedback->SetProgress(count_, count_);
            return finish(TableFindResult::Found, found);
        }
        if (canceled)
            return finish(TableFindResult::Canceled);
        // Taken from the range asked for, not from the last row visited, so the search moves on
        // even if the pass reported fewer rows.
        pos_ = last + 1;
        if (pos_ >= count_)
            return finish(TableFindResult::NotFound);
        if (feedback)
            feedback->SetProgress(pos_, count_);
        TableFindResult r;
        r.row = pos_;
        return r;
    }
    for (int n = 0; n < maxRows; ++n) {
        if (pos_ < 0 || pos_ >= count_)
            return finish(TableFindResult::NotFound);
        // Testing only from the second row on ensures that each step compares at least one, so a
        // very short slice still makes progress.
        if (n > 0 && sliceEnd_.hasExpired())
            break; // a row read alone may take a read of its window
        if (matches(source_.text(pos_))) {
            if (feedback)
                feedback->SetProgress(count_, count_);
            return finish(TableFindResult::Found, pos_);
        }
        pos_ += stepBy_;
    }
    if (pos_ < 0 || pos_ >= count_)
        return finish(TableFindResult::NotFound);
    // Upwards the rows done are counted from the bottom: with 100 rows and pos_ at 89, rows 99 to
    // 90 are done and 100 - 1 - 89 gives 10.
    if (feedback)
        feedback->SetProgress(stepBy_ > 0 ? pos_ : count_ - 1 - pos_, count_);
    TableFindResult r;
    r.row = pos_;
    return r;
}

TableFindResult TableFind::stepFor(int milliseconds, Feedback* feedback)
{
    QElapsedTimer clock;
    clock.start();
    sliceEnd_.setRemainingTime(milliseconds);
    // Lifts the deadline on leaving the function; an expired one left behind would cut later
    // direct calls of step() to one row each.
    struct Unset {
        QDeadlineTimer& end;
        ~Unset() { end = QDeadlineTimer(QDeadlineTimer::Forever); }
    } unset{sliceEnd_};
    TableFindResult r;
    qint64 last = 0;
    do {
        const qint64 before = clock.elapsed();
        r = step(sliceRows_, feedback);
        last = clock.elapsed() - before;
        // A step within a quarter of the time: the next one takes twice the
        // rows; past half of it, half the rows. No step is begun that the
        // last one's time says would end past the slice.
        if (last < milliseconds / 4)
            sliceRows_
                = sliceRows_ > std::numeric_limits<int>::max() / 2 ? std::numeric_limits<int>::max() : sliceRows_ * 2;
        else if (last > milliseconds / 2 && sliceRows_ > kChunkRows)
            sliceRows_ /= 2;
    } while (r.status == TableFindResult::Running && clock.elapsed() + last <= milliseconds);
    return r;
}

TableFindResult TableFind::findAmong(const std::vector<int>& matchingRows, int currentRow)
{
    // begin() applies the usual start and continue rules, so pos_ is the first row that may be
    // returned.
    const TableFindResult r = begin(currentRow);
    if (r.status != TableFindResult::Running)
        return r;
    if (stepBy_ > 0) {
        // Both branches accept a match at pos_ itself. With matches 2, 5 and 9 and pos_ at 6, down
        // gives 9 and up gives 5. Downwards, a row beyond the current count is refused, since the
        // list may be older than the table.
        const auto it = std::lower_bound(matchingRows.begin(), matchingRows.end(), pos_);
        if (it != matchingRows.end() && *it < count_)
            return finish(TableFindResult::Found, *it);
    } else {
        const auto it = std::upper_bound(matchingRows.begin(), matchingRows.end(), pos_);
        if (it != matchingRows.begin())
            return finish(TableFindResult::Found, *std::prev(it));
    }
    return finish(TableFindResult::NotFound);
}

TableFindResult TableFind::findNext(int currentRow, Feedback* feedback)
{
    TableFindResult r = begin(currentRow);
    // A pass of the source goes to the end in one step; row by row the
    // cancel is polled between steps.
    const int rows = source_.scan ? std::numeric_limits<int>::max() : kChunkRows;
    while (r.status == TableFindResult::Running)
        r = step(rows, feedback);
    return r;
}
