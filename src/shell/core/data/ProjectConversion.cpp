#include "shell/data/ProjectConversion.h"
#include "shell/data/JobHost.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

#include "platform/TextFile.h"
#include "platform/TempFiles.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/hold/HeldHandles.h"

namespace {

constexpr int kShownLineChars = 300;
// The protocol window gets the list's first lines; the file holds it whole.
constexpr int kWindowLines = 10000;

QString shownName(const QString& path)
{
    return QDir::toNativeSeparators(path);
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

// The list the project holds, written to the protocol file under a
// temporary name; `commit` (when given) runs before the file takes its name;
// then the project's table is emptied. Before the commit a failure changes
// nothing; after it, the list stays in the project (placed at the next
// open) and the failure is returned to be told.
struct Placed {
    qint64 lines = 0;
    QStringList shown; // the first kWindowLines lines
    QString error;
};

Placed placeProtocol(sqlite3* db, const QString& protocol, const std::function<void()>& commit)
{
    Placed placed;
    if (!HasPendingConversionProtocol(db)) {
        if (commit)
            commit();
        return placed;
    }
    SqlStatement lines(db, QStringLiteral("SELECT Line FROM %1 ORDER BY ID").arg(QuoteIdent(QLatin1String(kConversionProtocolTable))));
    bool committed = false;
    try {
        WriteTextLinesFrom(
            protocol,
            [&](QString* line) {
                if (!lines.step())
                    return false;
                *line = lines.value(0).toString();
                if (placed.shown.size() < kWindowLines)
                    placed.shown << *line;
                ++placed.lines;
                return true;
            },
            [&] {
                if (commit)
                    commit();
                committed = true;
            });
    } catch (const TextFileError& e) {
        if (commit && !committed)
            throw DatabaseError(
                QStringLiteral("Протокол преобразования проекта не сохранён: %1; проект не изменён").arg(e.text));
        placed.error = QStringLiteral("Протокол преобразования не сохранён в файле %1: %2 (список сохранён в проекте "
                                      "и будет записан в файл при следующем открытии)")
                           .arg(shownName(protocol), e.text);
        return placed;
    }
    ExecSql(db, QStringLiteral("DELETE FROM %1").arg(QuoteIdent(QLatin1String(kConversionProtocolTable))));
    return placed;
}

// How a handle on the project reads it: for reading only, for writing, or
// for a look before the conversion is decided (a gone copy's log that
// belongs to the project read, the file, the log and its index left as
// they are).
enum class Use { Read, Write, Look };

// A handle on the project that leaves its journal mode as it is (a refused
// conversion leaves the file's header as it was), closed when it goes.
class ProjectHandle {
public:
    ProjectHandle(const QString& path, Use use)
    {
        QString refusal;
        const int rc = use == Use::Look ? OpenSqliteHandleToInspect(path, &h_, &refusal)
                                        : OpenSqliteHandle(path, use == Use::Write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                                                           &h_, &refusal);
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
        if (!writable) {
            const ProjectHandle h(path_, Use::Read);
            if (const QString refusal = OlderFormatRefusal(h.get(), path_); !refusal.isEmpty())
                throw DatabaseError(refusal);
            return JobResult::Done(NumberCheckConversion());
        }
        bool missing = false;
        {
            const ProjectHandle look(path_, Use::Look);
            checkJournalName(look.get(), path_);
            missing = !MissingNumberChecks(look.get()).tables.isEmpty();
        }
        const QString protocol = ConversionProtocolPath(path_);
        NumberCheckConversion c;
        Placed placed;
        const auto notConverted = [&](const QString& why) {
            return DatabaseError(QStringLiteral("Проект %1 не приведён к формату этой версии программы: %2%3")
                                     .arg(shownName(path_), why,
                                          why.contains(QLatin1String("не изменён")) ? QString()
                                                                                    : QStringLiteral(". Проект не изменён.")));
        };
        const auto refused = [&](const DatabaseError& e) {
            return feedback.IsCanceled() || e.text.contains(shownName(path_)) ? e : notConverted(e.text);
        };
        // A gone copy's log that belongs to the project: the conversion is
        // made on a private copy of the file and the log, put under the name
        // only once made, so that a refusal leaves all three as they were.
        // Its list stays in the project and is placed below, as the list of
        // a conversion cut between its commit and its file is.
        PrivateCopy copy = PrivateCopy::NotNeeded;
        if (missing) {
            QString failure;
            try {
                copy = ChangeThroughPrivateCopy(
                    path_,
                    [&](sqlite3* h) {
                        c = AddNumberChecks(h, &feedback, [](const NumberCheckConversion&, const std::function<void()>& commit) {
                            commit();
                        });
                    },
                    &failure);
            } catch (const ConversionCanceled&) {
                return JobResult::Canceled();
            } catch (const DatabaseError& e) {
                throw refused(e);
            }
            if (copy == PrivateCopy::Failed)
                throw notConverted(failure);
        }
        const ProjectHandle h(path_, Use::Write);
        if (copy == PrivateCopy::Made) {
            placed = placeProtocol(h.get(), protocol, {});
        } else if (!missing) {
            // The list of a conversion cut between its commit and its file.
            placed = placeProtocol(h.get(), protocol, {});
            c.placedLines = placed.lines;
        } else {
            try {
                c = AddNumberChecks(h.get(), &feedback, [&](const NumberCheckConversion&, const std::function<void()>& commit) {
                    placed = placeProtocol(h.get(), protocol, commit);
                });
            } catch (const ConversionCanceled&) {
                return JobResult::Canceled();
            } catch (const DatabaseError& e) {
                throw refused(e);
            }
        }
        for (const QString& line : std::as_const(placed.shown))
            feedback.AddProtocolLine(line);
        if (placed.lines > placed.shown.size())
            feedback.AddProtocolLine(QStringLiteral("… всего строк: %1; полный список — в файле %2")
                                         .arg(QString::number(placed.lines), shownName(protocol)));
        c.protocolError = placed.error;
        return JobResult::Done(c);
    }

private:
    QString path_;
};

// Whether the project lacks a number check, or holds the list of a
// conversion not yet placed in its file.
bool conversionDue(sqlite3* db)
{
    return !MissingNumberChecks(db).tables.isEmpty() || HasPendingConversionProtocol(db);
}

// The conversion as a job of its own run by `jobs` (none: waited for), or,
// within a job already running (in place), on its thread under its
// feedback.
JobResult runConversion(const QString& path, const JobHost* jobs, Feedback* inPlace = nullptr)
{
    std::unique_ptr<Job> job = MakeProjectConversionJob(path);
    const JobResult r = inPlace ? job->Run(*inPlace)
        : jobs              ? jobs->run(std::move(job), QStringLiteral("Преобразование проекта"))
                            : RunJobAndWait(std::move(job));
    if (r.WasCanceled() || (!r.Succeeded() && r.error.isEmpty()))
        throw DatabaseError(QStringLiteral("Преобразование проекта %1 отменено: проект не изменён").arg(shownName(path)));
    if (!r.Succeeded())
        throw DatabaseError(r.error);
    return r;
}

} // namespace

ConversionCommit ProtocolAroundCommit(sqlite3* db, const QString& protocolPath, QString* unsaved)
{
    return [db, protocolPath, unsaved](const NumberCheckConversion&, const std::function<void()>& commit) {
        *unsaved = placeProtocol(db, protocolPath, commit).error;
    };
}

QString ConversionProtocolPath(const QString& projectPath)
{
    const QFileInfo info(projectPath);
    const QString folder = info.absolutePath();
    return info.dir().filePath(
        FittedName(info.completeBaseName(), QStringLiteral("_преобразование.txt"), FileNameLimit(folder)));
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

QString BringProjectToCurrentFormat(const QString& path, Feedback* inPlace)
{
    // A project the user may not write is opened for reading only, and its
    // format is looked at on that connection (which refuses an older one).
    if (!ReadOnlyReason(path).isEmpty())
        return {};
    if (const ProjectHandle h(path, Use::Look); !conversionDue(h.get()))
        return {};
    return ConversionMessage(path, runConversion(path, nullptr, inPlace).Value<NumberCheckConversion>());
}

QString BringProjectToCurrentFormat(const QSqlDatabase& db, const QString& path, const JobHost& jobs)
{
    if (IsReadOnlyConnection(db)) {
        if (const QString refusal = OlderFormatRefusal(SqliteHandle(db), path); !refusal.isEmpty())
            throw DatabaseError(refusal);
        return {};
    }
    // A list of an earlier conversion still in the project is placed by the
    // program's open routine (above), which comes first.
    if (MissingNumberChecks(SqliteHandle(db)).tables.isEmpty())
        return {};
    return ConversionMessage(path, runConversion(path, &jobs).Value<NumberCheckConversion>());
}

QString ConversionMessage(const QString& path, const NumberCheckConversion& done)
{
    const QString protocol = shownName(ConversionProtocolPath(path));
    if (done.placedLines > 0 && done.replaced() == 0)
        return QStringLiteral("Список значений, заменённых при приведении проекта %1 к формату этой версии программы, "
                              "не был записан в файл: работа программы была прервана. %2")
            .arg(shownName(path),
                 !done.protocolError.isEmpty() ? done.protocolError + QStringLiteral(". Список — в окне протокола.")
                                               : QStringLiteral("Он записан теперь (строк: %1) — в окне протокола и в "
                                                                "файле %2.")
                                                     .arg(QString::number(done.placedLines), protocol));
    if (done.replaced() == 0)
        return {};
    QStringList first;
    for (const QString& line : done.first)
        first << (line.size() > kShownLineChars ? line.left(kShownLineChars) + QStringLiteral("…") : line);
    QString text = QStringLiteral("Проект %1 приведён к формату этой версии программы. В его числовых столбцах были "
                                  "записаны не числа: %2 (прочитаны как числа: %3; заменены пустыми значениями: %4; "
                                  "в обязательных столбцах записан 0: %5%6).\n\n%7%8\n\n")
                       .arg(shownName(path), QString::number(done.replaced()), QString::number(done.read),
                            QString::number(done.nulled), QString::number(done.zeroed),
                            (done.moved > 0 ? QStringLiteral("; в ключах и уникальных индексах записаны другие значения, "
                                                             "чтобы строки не совпали: %1")
                                                  .arg(done.moved)
                                            : QString())
                                + (done.followed > 0 ? QStringLiteral("; ссылки на заменённые ключи записаны новыми "
                                                                      "ключами: %1")
                                                           .arg(done.followed)
                                                     : QString())
                                + (done.broken > 0 ? QStringLiteral("; ссылки на несуществующие строки: %1")
                                                         .arg(done.broken)
                                                   : QString()),
                            first.join(u'\n'), done.replaced() > first.size() ? QStringLiteral("\n…") : QString());
    text += !done.protocolError.isEmpty() ? done.protocolError + QStringLiteral(". Полный список — в окне протокола.")
                    : QStringLiteral("Полный список — в окне протокола и в файле %1.").arg(protocol);
    return text;
}
