#include "grid/ViewFollow.h"

#include "platform/JobsUnderWay.h"
#include "shell/TableWrites.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

ViewFollow::ViewFollow(QWidget* view, std::function<sqlite3*()> handle,
                       std::function<void(bool columnsChanged)> readAgain)
    : QObject(view), view_(view), handle_(std::move(handle)), readAgain_(std::move(readAgain))
{
    connect(&TableWrites::instance(), &TableWrites::written, this, &ViewFollow::written);
    // A run that commits as it goes is followed once it has ended.
    connect(&JobsUnderWay::instance(), &JobsUnderWay::allEnded, this, &ViewFollow::Follow);
    view->installEventFilter(this);
}

void ViewFollow::SetTablesRead(const QStringList& tables)
{
    tablesRead_ = tables;
    recorded_ = true;
}

bool ViewFollow::WroteTableRead(const TableWriteNews& news) const
{
    return recorded_
        && std::any_of(tablesRead_.begin(), tablesRead_.end(), [&](const QString& t) { return news.wrote(t); });
}

void ViewFollow::MarkStale(bool columns)
{
    stale_ = true;
    columnsStale_ = columnsStale_ || columns;
}

void ViewFollow::MarkRead()
{
    stale_ = false;
}

bool ViewFollow::ReadsWrittenTable(const QString& statement, const TableWriteNews& news)
{
    sqlite3* handle = handle_ ? handle_() : nullptr;
    if (!handle)
        return false;
    auto it = tablesOf_.constFind(statement);
    if (it == tablesOf_.constEnd()) {
        if (tablesOf_.size() > 64)
            tablesOf_.clear();
        it = tablesOf_.insert(statement, TablesReadBy(handle, statement));
    }
    // A statement that does not compile reads what every write may change.
    return it->isEmpty() || std::any_of(it->begin(), it->end(), [&](const QString& t) { return news.wrote(t); });
}

void ViewFollow::written(const TableWriteNews& news)
{
    // The schema may have changed: what a statement reads is derived again.
    if (news.everyTable)
        tablesOf_.clear();
    sqlite3* handle = handle_ ? handle_() : nullptr;
    if (!handle || news.file != WrittenFileOf(handle))
        return;
    if (!(Concerns ? Concerns(news) : WroteTableRead(news)))
        return;
    MarkStale(news.schemaChanged);
    Follow();
}

void ViewFollow::Follow()
{
    if ((!stale_ && !columnsStale_) || reading_ || !view_ || !view_->isVisible() || JobsUnderWay::instance().any())
        return;
    if (!handle_ || !handle_() || (Holds && Holds()))
        return;
    const bool columns = columnsStale_;
    stale_ = columnsStale_ = false;
    reading_ = true;
    try {
        readAgain_(columns);
    } catch (...) {
        // The view says why itself; the next news or showing tries again.
        MarkStale(columns);
    }
    reading_ = false;
}

bool ViewFollow::eventFilter(QObject* object, QEvent* event)
{
    // What another program committed meanwhile makes the view stale too.
    if (object == view_ && event->type() == QEvent::Show && handle_) {
        if (sqlite3* handle = handle_())
            LookForOtherWriters(handle);
        Follow();
    }
    return QObject::eventFilter(object, event);
}
