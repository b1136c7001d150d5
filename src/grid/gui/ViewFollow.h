#pragma once
// How every view of stored rows follows the commits (TableWrites.h): a table
// page's rows, a chart, a table of figures, a page of one record, the
// settings a window shows numbers by. A commit that writes a table the view
// reads (another program's: every table) makes it stale; a commit after which
// the schema differs makes its columns stale too. A stale view reads again
// at once while it is shown, else when it is shown next; not while it holds
// an edit of the user's (it calls Follow once the edit ends) and not while a
// run is under way (followed once the run has ended). Showing the view looks
// for other programs' commits first.
//
// What the view reads is either the tables recorded while it last read
// (TablesReadWhile, or SetTablesRead from a run on another connection) or
// what its own test of the news says (Concerns).
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

struct TableWriteNews;
struct sqlite3;

class ViewFollow : public QObject {
    Q_OBJECT
public:
    // handle: the view's connection (null while no project is open);
    // readAgain: reads what the view shows again (columnsChanged: after a
    // change of the schema).
    ViewFollow(QWidget* view, std::function<sqlite3*()> handle, std::function<void(bool columnsChanged)> readAgain);

    // Whether the news concerns the view; unset, the tables read decide.
    std::function<bool(const TableWriteNews&)> Concerns;
    // The view cannot read now (an edit under way); it calls Follow later.
    std::function<bool()> Holds;

    // The tables the view's last reading read; none read: nothing to follow.
    void SetTablesRead(const QStringList& tables);
    // Whether the news names a table of the last reading.
    bool WroteTableRead(const TableWriteNews& news) const;
    // What the view shows is no longer what is stored.
    bool Stale() const { return stale_; }
    bool ColumnsStale() const { return columnsStale_; }
    void MarkStale(bool columns = false);
    // What the view shows is what is stored (it has just read).
    void MarkRead();
    // Reads again now when stale and the view is shown and free.
    void Follow();
    // The tables a statement reads on the view's connection, derived once per
    // text and schema.
    bool ReadsWrittenTable(const QString& statement, const TableWriteNews& news);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void written(const TableWriteNews& news);

    QPointer<QWidget> view_;
    std::function<sqlite3*()> handle_;
    std::function<void(bool)> readAgain_;
    QStringList tablesRead_;
    bool recorded_ = false;
    bool stale_ = false, columnsStale_ = false;
    bool reading_ = false;
    QHash<QString, QStringList> tablesOf_; // by the text of a statement
};
