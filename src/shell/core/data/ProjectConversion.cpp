#include "shell/data/ProjectConversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/ReplaceFile.h"
#include "platform/TempFiles.h"
#include "shell/Database.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/SqlStatement.h"

namespace {

constexpr int kShownValues = 5;
constexpr int kShownLineChars = 300;

QString shownName(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QStringList protocolLines(const NumberCheckConversion& done)
{
    QStringList lines;
    for (const ClearedValue& v : done.cleared)
        lines << ClearedValueLine(v);
    return lines + done.notes;
}

// A project kept with a rollback journal needs room for "-journal" beside
// its name while it is converted.
void checkJournalName(sqlite3* db, const QString& path)
{
    if (QueryValue(db, QStringLiteral("PRAGMA journal_mode")).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        return;
    if (const QString refusal = NameLengthRefusal(path, int(qstrlen("-journal"))); !refusal.isEmpty())
        throw DatabaseError(QStringLiteral("Проект %1 нельзя привести к формату этой версии программы: %2. "
                                           "Переименуйте файл проекта (сократите имя) и откройте его снова; "
                                           "проект не изменён.")
                                .arg(shownName(path), refusal));
}

// The protocol written under a temporary name, the commit, then the
// protocol under its name. Before the commit a failure changes nothing;
// after it, the failure is returned to be told.
QString saveProtocol(const QString& protocol, const QStringList& lines, const std::function<void()>& commit)
{
    const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    bool committed = false;
    ReplaceError error;
    const bool placed = ReplaceFile(
        protocol,
        [&](const QString& temporary, QString* reason) {
            QFile file(temporary);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
                *reason = file.errorString();
                return false;
            }
            file.close();
            commit();
            committed = true;
            return true;
        },
        &error);
    if (placed)
        return {};
    if (!committed)
        throw DatabaseError(QStringLiteral("Протокол преобразования проекта не сохранён: %1; проект не изменён")
                                .arg(error.Reason(protocol)));
    return QStringLiteral("Протокол преобразования не сохранён в файле %1: %2")
        .arg(shownName(protocol), error.Reason(protocol));
}

class ConversionJob : public DatabaseJob {
public:
    explicit ConversionJob(const QString& path) : DatabaseJob(path, OpenMode::KeepJournal), path_(path) { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override
    {
        if (IsReadOnlyConnection(db)) {
            if (const QString refusal = OlderFormatRefusal(SqliteHandle(db), path_); !refusal.isEmpty())
                throw DatabaseError(refusal);
            return JobResult::Done(NumberCheckConversion());
        }
        checkJournalName(SqliteHandle(db), path_);
        QString unsaved;
        NumberCheckConversion c
            = AddNumberChecks(SqliteHandle(db), &feedback, ProtocolAroundCommit(ConversionProtocolPath(path_), &unsaved));
        for (const QString& line : protocolLines(c))
            feedback.AddProtocolLine(line);
        c.protocolError = unsaved;
        return JobResult::Done(c);
    }

private:
    QString path_;
};

JobResult runConversion(const QString& path)
{
    std::unique_ptr<Job> job = MakeProjectConversionJob(path);
    const ConversionRunner& runner = ProjectConversionWindow();
    const JobResult r = runner ? runner(std::move(job)) : RunJobAndWait(std::move(job));
    if (r.WasCanceled() || (!r.Succeeded() && r.error.isEmpty()))
        throw DatabaseError(QStringLiteral("Преобразование проекта %1 отменено: проект не изменён").arg(shownName(path)));
    if (!r.Succeeded())
        throw DatabaseError(r.error);
    return r;
}

} // namespace

ConversionCommit ProtocolAroundCommit(const QString& protocolPath, QString* unsaved)
{
    return [protocolPath, unsaved](const NumberCheckConversion& done, const std::function<void()>& commit) {
        const QStringList lines = protocolLines(done);
        if (lines.isEmpty())
            return commit();
        *unsaved = saveProtocol(protocolPath, lines, commit);
    };
}

QString ConversionProtocolPath(const QString& projectPath)
{
    const QFileInfo info(projectPath);
    const QString folder = info.absolutePath();
    return info.dir().filePath(
        FittedName(info.completeBaseName(), QStringLiteral("_преобразование.txt"), FileNameLimit(folder)));
}

ConversionRunner& ProjectConversionWindow()
{
    static ConversionRunner runner;
    return runner;
}

std::unique_ptr<Job> MakeProjectConversionJob(const QString& projectPath)
{
    return std::make_unique<ConversionJob>(projectPath);
}

QString OlderFormatRefusal(sqlite3* db, const QString& path)
{
    if (MissingNumberChecks(db).tables.isEmpty())
        return {};
    return QStringLiteral("Проект %1 записан прежней версией программы (или изменён другой программой): его числа "
                          "нужно один раз проверить и записать по-новому, а проект открыт только для чтения. "
                          "Откройте его один раз с правом записи.")
        .arg(shownName(path));
}

QString BringProjectToCurrentFormat(const QString& path)
{
    const QString connection = DatabaseJob::UniqueConnectionName();
    bool lacking = false;
    {
        const QSqlDatabase db = OpenConnection(path, connection, OpenMode::KeepJournal);
        try {
            lacking = !MissingNumberChecks(SqliteHandle(db)).tables.isEmpty();
        } catch (...) {
            CloseConnection(connection);
            throw;
        }
    }
    CloseConnection(connection);
    if (!lacking)
        return {};
    return ConversionMessage(path, runConversion(path).Value<NumberCheckConversion>());
}

QString BringProjectToCurrentFormat(const QSqlDatabase& db, const QString& path)
{
    if (IsReadOnlyConnection(db)) {
        if (const QString refusal = OlderFormatRefusal(SqliteHandle(db), path); !refusal.isEmpty())
            throw DatabaseError(refusal);
        return {};
    }
    if (MissingNumberChecks(SqliteHandle(db)).tables.isEmpty())
        return {};
    return ConversionMessage(path, runConversion(path).Value<NumberCheckConversion>());
}

QString ConversionMessage(const QString& path, const NumberCheckConversion& done)
{
    if (done.cleared.empty())
        return {};
    qint64 read = 0, zero = 0, cleared = 0;
    for (const ClearedValue& v : done.cleared)
        ++(v.by == ReplacedBy::ReadNumber ? read : v.by == ReplacedBy::Zero ? zero : cleared);
    QStringList first;
    for (size_t i = 0; i < done.cleared.size() && i < size_t(kShownValues); ++i) {
        const QString line = ClearedValueLine(done.cleared[i]);
        first << (line.size() > kShownLineChars ? line.left(kShownLineChars) + QStringLiteral("…") : line);
    }
    QString text = QStringLiteral("Проект %1 приведён к формату этой версии программы. В его числовых столбцах были "
                                  "записаны не числа: %2 (прочитаны как числа: %3; заменены пустыми значениями: %4; "
                                  "в обязательных столбцах записан 0: %5).\n\n%6%7\n\n")
                       .arg(shownName(path), QString::number(done.cleared.size()), QString::number(read),
                            QString::number(cleared), QString::number(zero), first.join(u'\n'),
                            done.cleared.size() > first.size() ? QStringLiteral("\n…") : QString());
    text += !done.protocolError.isEmpty() ? done.protocolError + QStringLiteral(". Полный список — в окне протокола.")
                    : QStringLiteral("Полный список — в окне протокола и в файле %1.")
                          .arg(shownName(ConversionProtocolPath(path)));
    return text;
}
