/*
 * Keeps one named SQLite connection to a project and writes its change history directly in SQL.
 * Opening decides once whether history can be written, and the log methods rely on that flag. An
 * operation runs from StartOperation to FinishOperation, which sets the end time and calls
 * WriteLogRow; a row goes into Logs only if its object and operation both have ids in their
 * tables.
 */
#include "shell/app/StandaloneProjectBackend.h"

#include "shell/Database.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString storedTime(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool tableReadable(const QSqlDatabase& db, const QString& table)
{
    // A missing table makes the statement fail, while an empty one still succeeds, so the result
    // tells whether the table can be read, not whether it has rows.
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM \"%1\" LIMIT 1").arg(table));
}

}  // namespace

StandaloneProjectBackend::StandaloneProjectBackend(const QString& connectionName)
    : connectionName_(connectionName)
{
}

StandaloneProjectBackend::~StandaloneProjectBackend()
{
    CloseDatabase();
}

bool StandaloneProjectBackend::OpenDatabase(const QString& path)
{
    if (StatusText)
        StatusText(QStringLiteral("Открытие базы данных"));
    // The previous project is closed before the new path is looked at, so a failed open leaves no
    // project open.
    CloseDatabase();
    if (!QFileInfo(path).isFile())
        return false;
    try {
        const QSqlDatabase db = OpenConnection(path, connectionName_);
        connected_ = true;
        historyOpen_ = tableReadable(db, QStringLiteral("Logs")) && tableReadable(db, QStringLiteral("Objects"))
                       && tableReadable(db, QStringLiteral("Operations"));
    } catch (const DatabaseError&) {
        CloseDatabase();
        return false;
    }
    if (StatusText)
        StatusText(QString());
    return true;
}

void StandaloneProjectBackend::CloseDatabase()
{
    // connected_ is set only after OpenConnection returns, so a connection name still registered
    // without it is closed here too.
    if (!connected_ && !QSqlDatabase::contains(connectionName_))
        return;
    connected_ = false;
    historyOpen_ = false;
    CloseConnection(connectionName_);
}

QSqlDatabase StandaloneProjectBackend::Database() const
{
    if (!connected_)
        return {};
    return QSqlDatabase::database(connectionName_, false);
}

int StandaloneProjectBackend::findId(const QString& table, const QString& progName) const
{
    QSqlQuery q(Database());
    q.prepare(QStringLiteral("SELECT ID FROM \"%1\" WHERE ProgName = ?").arg(table));
    q.addBindValue(progName);
    // A failed query and an unknown name both give -1; callers accept only ids above 0.
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
}

void StandaloneProjectBackend::ActionExecuted(const QString& actionName)
{
    if (historyOpen_ && findId(QStringLiteral("Objects"), actionName) > 0)
        objectName_ = actionName;
}

void StandaloneProjectBackend::StartOperation()
{
    startTime_ = QDateTime::currentDateTime();
    endTime_ = QDateTime();
    count_ = 0;
}

void StandaloneProjectBackend::FinishOperation(const QString& objectName, const QString& operationName,
                                               int count)
{
    // An object name passed in serves this row only: with "A" remembered and "B" passed, the row
    // is logged for "B" and "A" returns afterwards. An operation name passed in stays.
    const QString remembered = objectName_;
    if (!objectName.isEmpty())
        objectName_ = objectName;
    if (!operationName.isEmpty())
        operationName_ = operationName;
    count_ = count;
    endTime_ = QDateTime::currentDateTime();
    WriteLogRow();
    if (!objectName.isEmpty())
        objectName_ = remembered;
}

void StandaloneProjectBackend::WriteLogRow()
{
    if (historyOpen_ && startTime_.isValid() && endTime_.isValid() && !objectName_.isEmpty()
        && !operationName_.isEmpty()) {
        const int objectId = findId(QStringLiteral("Objects"), objectName_);
        const int operationId = findId(QStringLiteral("Operations"), operationName_);
        if (objectId > 0 && operationId > 0) {
            QSqlQuery q(Database());
            q.prepare(QStringLiteral(
                "INSERT INTO Logs (Comp, CompUser, BaseUser, ObjectID, OperationID, StartTime, EndTime, "
                "\"Count\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
            q.addBindValue(ComputerName.left(29));
            q.addBindValue(WindowsUserName.left(29));
            q.addBindValue(ProgramUserName.left(29));
            q.addBindValue(objectId);
            q.addBindValue(operationId);
            q.addBindValue(storedTime(startTime_));
            q.addBindValue(storedTime(endTime_));
            q.addBindValue(count_);
            const bool ok = q.exec();
            // Cleared before the throw, so the next WriteLogRow does not repeat a failed insert.
            startTime_ = endTime_ = QDateTime();
            count_ = 0;
            if (!ok)
                throw DatabaseError(q.lastError().text());
            return;
        }
    }
    // An operation that cannot be logged is dropped without an error, and its times do not reach a
    // later row.
    startTime_ = endTime_ = QDateTime();
    count_ = 0;
}
