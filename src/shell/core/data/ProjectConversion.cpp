#include "shell/data/ProjectConversion.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

#include "platform/TextFile.h"
#include "platform/TempFiles.h"
#include "shell/Database.h"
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
    bool committed = false;
    try {
        WriteTextLines(protocol, lines, [&] {
            commit();
            committed = true;
        });
    } catch (const TextFileError& e) {
        if (!committed)
            throw DatabaseError(
                QStringLiteral("Протокол преобразования проекта не сохранён: %1; проект не изменён").arg(e.text));
        return QStringLiteral("Протокол преобразования не сохранён в файле %1: %2").arg(shownName(protocol), e.text);
    }
    return {};
}

// A handle on the project that leaves its journal mode as it is (a refused
// conversion leaves the file's header as it was), closed when it goes.
class ProjectHandle {
public:
    ProjectHandle(const QString& path, bool write)
    {
        QString refusal;
        const int rc = OpenSqliteHandle(path, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, &h_, &refusal);
        if (rc != SQLITE_OK) {
            if (refusal.isEmpty())
                refusal = QStringLiteral("Нет доступа к файлу проекта %1 (%2)")
                              .arg(shownName(path), QString::fromUtf8(h_ ? sqlite3_errmsg(h_) : sqlite3_errstr(rc)));
            sqlite3_close(h_);
            throw DatabaseError(refusal);
        }
    }
    ~ProjectHandle() { sqlite3_close(h_); }
    ProjectHandle(const ProjectHandle&) = delete;
    ProjectHandle& operator=(const ProjectHandle&) = delete;
    sqlite3* get() const { return h_; }

private:
    sqlite3* h_ = nullptr;
};

class ConversionJob : public Job {
public:
    explicit ConversionJob(const QString& path) : path_(path) { }

    JobResult Run(Feedback& feedback) override
    {
        const bool writable = ReadOnlyReason(path_).isEmpty();
        const ProjectHandle h(path_, writable);
        if (!writable) {
            if (const QString refusal = OlderFormatRefusal(h.get(), path_); !refusal.isEmpty())
                throw DatabaseError(refusal);
            return JobResult::Done(NumberCheckConversion());
        }
        checkJournalName(h.get(), path_);
        QString unsaved;
        NumberCheckConversion c
            = AddNumberChecks(h.get(), &feedback, ProtocolAroundCommit(ConversionProtocolPath(path_), &unsaved));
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
    // A project the user may not write is opened for reading only, and its
    // format is looked at on that connection (which refuses an older one).
    if (!ReadOnlyReason(path).isEmpty())
        return {};
    if (MissingNumberChecks(ProjectHandle(path, false).get()).tables.isEmpty())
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
                            qsizetype(done.cleared.size()) > first.size() ? QStringLiteral("\n…") : QString());
    text += !done.protocolError.isEmpty() ? done.protocolError + QStringLiteral(". Полный список — в окне протокола.")
                    : QStringLiteral("Полный список — в окне протокола и в файле %1.")
                          .arg(shownName(ConversionProtocolPath(path)));
    return text;
}
