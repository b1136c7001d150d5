#include "shell/hold/HeldHandles.h"
#include "shell/WriteLock.h"

#include "platform/ErrorText.h"
#include "platform/Feedback.h"
#include "platform/RunningJob.h"
#include "platform/FileIdentity.h"
#include "platform/ReplaceFile.h"
#include "shell/Database.h"
#include "shell/SqliteBounds.h"
#include "shell/hold/ProjectLog.h"

#include <QSqlDatabase>
#include "shell/hold/ProjectOwners.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUrl>
#include <sqlite3.h>
#include <unistd.h>

namespace {

QMutex toldMutex;
QStringList toldAtOpen; // under toldMutex
QStringList placesHeld; // under toldMutex

// The place as the program's sources name it, from the folder src/ on.
QString sourcePlace(const std::source_location& from)
{
    const QString file = QString::fromUtf8(from.file_name());
    const qsizetype src = file.lastIndexOf(QLatin1String("src/"));
    return (src < 0 ? file : file.mid(src + 4)) + u':' + QString::number(from.line());
}

// Whether the job running on this thread has been cancelled.
bool jobCanceled()
{
    const Feedback* feedback = RunningJobFeedback();
    return feedback && feedback->IsCanceled();
}

const QString kCanceled = QStringLiteral("отменено");

// The whole of the file from, written to the new file to; a piece at a
// time, stopping at the running job's cancel.
bool copyWhole(const QString& from, const QString& to, QString* reason)
{
    QFile source(from), copy(to);
    if (!source.open(QIODevice::ReadOnly)) {
        *reason = FileErrorText(source);
        return false;
    }
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *reason = FileErrorText(copy);
        return false;
    }
    QByteArray piece(1 << 20, Qt::Uninitialized);
    // The running job's bar follows the copy (a large project's take-in of
    // a log is mostly this copy and the check after it).
    Feedback* report = RunningJobReport();
    const qint64 total = source.size();
    qint64 done = 0;
    for (;;) {
        if (report)
            report->SetProgress(done, total);
        if (jobCanceled()) {
            *reason = kCanceled;
            return false;
        }
        const qint64 got = source.read(piece.data(), piece.size());
        if (got < 0) {
            *reason = FileErrorText(source);
            return false;
        }
        if (got == 0)
            break;
        if (copy.write(piece.constData(), got) != got) {
            *reason = FileErrorText(copy);
            return false;
        }
        done += got;
    }
    if (!copy.flush()) {
        *reason = FileErrorText(copy);
        return false;
    }
    return true;
}


// The first problem SQLite's whole check of the database finds; empty when
// it finds none.
QString integrityProblem(sqlite3* handle)
{
    // A check of a large file stops at the running job's cancel.
    const SqliteProgressCheck cancel(handle, 10000, [] { return jobCanceled(); });
    sqlite3_stmt* statement = nullptr;
    QString problem = QStringLiteral("проверка не выполнена");
    if (sqlite3_prepare_v2(handle, "PRAGMA main.integrity_check(1)", -1, &statement, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            problem = qstrcmp(text, "ok") == 0 ? QString() : QString::fromUtf8(text);
        } else {
            problem = QString::fromUtf8(sqlite3_errmsg(handle));
        }
    }
    sqlite3_finalize(statement);
    return problem;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void tellAtOpen(const QString& told)
{
    const QMutexLocker lock(&toldMutex);
    toldAtOpen << told;
}

// When the gone copy last wrote its log (the log's time of change): the
// files say nothing of when the copy itself ended.
QString lastLogWrite(const QString& path)
{
    return QFileInfo(path + QStringLiteral("-wal")).lastModified().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

// The question where the files cannot tell whose the log is, naming who
// wrote it (a copy of this program, or another program: a log that carries
// no token of the program's giving) and what each answer keeps.
QString goneLogQuestion(const QString& path, LogVerdict verdict)
{
    const QString whose = verdict == LogVerdict::Belongs
        ? QStringLiteral("Рядом с файлом проекта %1 лежит журнал изменений копии программы, завершившейся не "
                         "закрыв проект (последняя запись в журнал — %2).")
        : QStringLiteral("Рядом с файлом проекта %1 лежит журнал изменений, записанный не этой программой (другой "
                         "программой, работавшей с файлом, или прежней версией этой), последняя запись в него — %2.");
    const QString yes = verdict == LogVerdict::Belongs
        ? QStringLiteral("«Да» — открыть проект с изменениями, которые сохранила та копия программы")
        : QStringLiteral("«Да» — открыть проект с изменениями из этого журнала");
    return (whose
            + QStringLiteral(" Файл под этим именем мог быть с тех пор заменён (например, восстановлен из резервной "
                             "копии), и по самим файлам этого не определить.\n\n")
            + yes
            + QStringLiteral(" (журнал применяется к копии файла и только если она проходит проверку SQLite).\n"
                             "«Нет» — открыть файл в точности таким, каким он лежит сейчас; журнал будет сохранён "
                             "рядом с ним под именем %3.журнал-другого-файла-….wal.\n\nПрименить журнал?"))
        .arg(shown(path), lastLogWrite(path), QFileInfo(path).fileName());
}

// Why a gone copy's log is set aside rather than taken in.
enum class GoneLogFate {
    AnotherFile, // the log, or the gone copy's owner file, says it is another file's
    AnotherState, // the log was written on another state of this very file (as its gone copy recorded it)
    Declined, // the user chose the file as it lies
    Damaging, // taken in, it would leave a file that fails SQLite's check
};

// The gone copy's log beside path set aside and the user told why (at the
// window thread's next look: TakeLogsSetAsideAtOpen); the open refused
// (DatabaseError) when it cannot be set aside.
void setAsideAndTell(const QString& path, GoneLogFate fate)
{
    const QString log = path + QStringLiteral("-wal");
    // Whose it is, as far as the log says: one that carries no token of the
    // program's giving is never called a copy's.
    const bool programs = JudgeLog(path) != LogVerdict::Silent;
    int error = 0;
    const QString aside = SetLogAside(path, &error);
    if (aside.isEmpty())
        throw DatabaseError(QStringLiteral("Рядом с файлом проекта %1 лежит журнал изменений копии программы, "
                                           "завершившейся не закрыв проект, и применять его к файлу нельзя. Отложить "
                                           "журнал не удалось (%2); проект не открыт. Переместите файл %3 в другую "
                                           "папку и откройте проект снова.")
                                .arg(shown(path), SystemErrorText(error), shown(log)));
    const QString why = fate == GoneLogFate::AnotherFile
        ? QStringLiteral("С тех пор под этим именем другой файл (например, восстановленный из резервной копии), и "
                         "журнал к нему не относится: он не применён")
        : fate == GoneLogFate::AnotherState
        ? QStringLiteral("Файл тот же, но журнал записан на другом его состоянии: пока копия работала, файл читала "
                         "другая программа и журнал не был перенесён в файл, или файл с тех пор перезаписан на месте "
                         "(например, копией из резервной). По самим файлам этого не определить, и журнал не применён")
        : fate == GoneLogFate::Declined
        ? QStringLiteral("Журнал не применён, как вы выбрали")
        : QStringLiteral("Применённый к файлу, журнал дал бы файл, не проходящий проверку SQLite (журнал другого "
                         "состояния файла): он не применён");
    const QString whose = programs
        ? QStringLiteral("Рядом с файлом проекта %1 лежал журнал изменений копии программы, завершившейся не закрыв "
                         "проект. %2 и сохранён как %3 (в нём могут быть последние изменения той копии).")
        : QStringLiteral("Рядом с файлом проекта %1 лежал журнал изменений, записанный не этой программой. %2 и "
                         "сохранён как %3.");
    tellAtOpen((whose + QStringLiteral(" Проект открыт таким, каким он лежит в файле.")).arg(shown(path), why, shown(aside)));
}


// The gone copy's log beside path taken into a copy of the file made beside
// it: SQLite's recovery run on the copy and the copy checked whole
// (integrity_check) before change, if any, runs on it; made, it gets a token
// of its own, its log is taken in, it is renamed over the name in one step,
// and the old log and its index are removed. *damaged: the copy failed the
// check. Otherwise the three files stay as they were.
PrivateCopy throughPrivateCopy(const QString& path, const std::function<void(sqlite3* handle)>& change,
                               QString* reason, bool* damaged)
{
    const QString log = path + QStringLiteral("-wal");
    ReplaceError failure;
    bool failedCheck = false;
    // The copy is held under the name, with the file's turn, before it takes
    // the name: another copy's open waits until this one has removed the old
    // log and holds the copy itself, then finds it held.
    QString copy;
    FileHoldShare placed;
    OpeningTurnShare placedTurn;
    ReplaceOptions options;
    options.beforePlacing = [&](QString*) {
        placed = HoldFileToBePlaced(copy, ResolvedFileName(path), &placedTurn);
        return true;
    };
    const bool made = ReplaceFile(
        path,
        [&](const ReplacementTemporary& temp, QString* why) {
            copy = temp.temporaryPath();
            if (!copyWhole(path, copy, why) || !copyWhole(log, copy + QStringLiteral("-wal"), why))
                return false;
            sqlite3* handle = nullptr;
            const struct Close {
                sqlite3*& handle;
                ~Close() { sqlite3_close(handle); }
            } close{handle};
            QString refusal;
            if (const int rc = OpenSqliteHandle(copy, SQLITE_OPEN_READWRITE, &handle, &refusal); rc != SQLITE_OK) {
                *why = !refusal.isEmpty() ? refusal : QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
                return false;
            }
            if (Feedback* report = RunningJobReport()) { // a check of the whole file: no measure of its course
                report->SetStatus(QStringLiteral("Проверка копии проекта с применённым журналом изменений"));
                report->SetProgress(0, 0);
            }
            if (const QString problem = integrityProblem(handle); !problem.isEmpty()) {
                failedCheck = !jobCanceled();
                *why = failedCheck ? problem : kCanceled;
                return false;
            }
            if (change)
                change(handle);
            // A file of its own from now on: the gone copy's log, should it
            // outlive the rename, is never replayed into it.
            GiveNewLogToken(handle);
            if (sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
                *why = QString::fromUtf8(sqlite3_errmsg(handle));
                return false;
            }
            return true;
        },
        &failure, options);
    if (damaged)
        *damaged = failedCheck;
    if (!made) {
        *reason = failure.Reason(path);
        return PrivateCopy::Failed;
    }
    // The changed file holds all the old log held.
    for (const char* companion : {"-wal", "-shm"})
        ::unlink(QFile::encodeName(path + QLatin1String(companion)).constData());
    // A main open goes on with the file now under the name, its turn kept.
    ProjectOpening::FileReplacedByStep(path);
    return PrivateCopy::Made;
}

} // namespace

namespace {

// The main open in force on this thread (ProjectOpening::InForce).
thread_local ProjectOpening* inForce = nullptr;

void notePlace(const std::source_location& from)
{
    const QString place = sourcePlace(from);
    const QMutexLocker lock(&toldMutex);
    if (!placesHeld.contains(place))
        placesHeld << place;
}

// HoldFileToOpen's work, for the open itself or for a main open's.
HeldOpen holdToOpen(const QString& path, bool mayWrite, const OpenQuestion& ask,
                    const std::function<void()>& waiting = {})
{
    Holders others = Holders::None;
    HeldOpen open;
    open.hold = HoldFile(ResolvedFileName(path), &others, &open.turn, waiting);
    if (const QString refusal = HoldersRefusal(path, others); !refusal.isEmpty())
        throw DatabaseError(refusal);
    open.underThisName = others == Holders::UnderThisName;
    // A program of another kind that reads the log makes it a live one.
    open.alone = others == Holders::None && SoleShare(open.hold) && !LogIndexInUse(ResolvedFileName(path));
    open.first = SoleShare(open.hold);
    if (!open.alone)
        return open; // the log, if any, is a live holder's, or this program's own
    // A compaction or a copy of the project killed before its end left its
    // temporary beside it: nobody holds the file, so none is being written
    // now; those of processes still running are let be all the same.
    if (mayWrite)
        RemoveReplaceTemporaries(QFileInfo(path).absolutePath());
    const LogVerdict verdict = JudgeLog(path);
    if (verdict == LogVerdict::NoLog || LogChangesNothing(path))
        return open;
    if (!mayWrite) {
        // Read as it lies: a log of another file left where it is, the
        // gone copy's own read leaving it as it is.
        open.asItLies = verdict == LogVerdict::NotThisFiles;
        open.logToInspect = !open.asItLies;
        return open;
    }
    if (verdict == LogVerdict::NotThisFiles) {
        setAsideAndTell(path, GoneCopysRecord(path) == GoneRecord::ThisFile ? GoneLogFate::AnotherState
                                                                            : GoneLogFate::AnotherFile);
        return open;
    }
    // The gone copy's log may be the file's: only the owner file of a plain
    // crash (this very file under the name) says so without a doubt.
    const GoneRecord record = GoneCopysRecord(path);
    if (!ask) {
        // No one to ask (an open of the program's own, off the window
        // thread): the log is read as SQLite finds it, unless the gone copy
        // said it held another file and the log has nothing to say.
        if (verdict == LogVerdict::Silent && record == GoneRecord::AnotherFile)
            setAsideAndTell(path, GoneLogFate::AnotherFile);
        else
            open.logToInspect = true;
        return open;
    }
    if (record != GoneRecord::ThisFile && !ask(goneLogQuestion(path, verdict))) {
        setAsideAndTell(path, GoneLogFate::Declined);
        return open;
    }
    // Taken in once the open is accepted (TakeInGoneCopysLog); the opens
    // on the way there read it, leaving it as it is.
    open.logToInspect = true;
    return open;
}

} // namespace

ProjectOpening::ProjectOpening(const QString& path, bool mayWrite, const OpenQuestion& ask,
                               const std::function<void()>& waiting, std::source_location from)
    : name_(ResolvedFileName(path)), path_(path)
{
    notePlace(from);
    held_ = holdToOpen(path, mayWrite, ask, waiting);
}

ProjectOpening::InForce::InForce(ProjectOpening& opening) : outer_(inForce)
{
    inForce = &opening;
}

ProjectOpening::InForce::~InForce()
{
    inForce = outer_;
}

void ProjectOpening::FileReplacedByStep(const QString& path)
{
    ProjectOpening* opening = inForce;
    if (!opening || ResolvedFileName(path) != opening->name_ || HeldFileUnderItsName(opening->held_.hold))
        return;
    // Nothing of a gone copy's log lies beside the file now there, and the
    // open's connections are the program's first on it.
    opening->held_ = holdToOpen(path, true, {});
    opening->held_.first = true;
}

HeldOpen HoldFileToOpen(const QString& path, bool mayWrite, const OpenQuestion& ask, std::source_location from)
{
    notePlace(from);
    if (ProjectOpening* opening = inForce; opening && ResolvedFileName(path) == opening->name_) {
        // A step of the main open: what it decided holds. Another file put
        // under the name by a step before (a private copy renamed over it)
        // is held anew, and nothing of a gone copy's log lies beside it.
        if (!HeldFileUnderItsName(opening->held_.hold)) {
            HeldOpen renewed = holdToOpen(path, mayWrite, {});
            opening->held_ = std::move(renewed);
        }
        // A share of the step's own: the log its connection reads is
        // marked as read for as long as that connection is open.
        HeldOpen step = opening->held_;
        step.hold = AnotherShare(opening->held_.hold);
        return step;
    }
    return holdToOpen(path, mayWrite, ask);
}

void TakeInGoneCopysLog(const QString& path)
{
    const HeldOpen held = HoldFileToOpen(path, true);
    if (!held.alone || !held.logToInspect)
        return;
    QString reason;
    bool damaged = false;
    if (throughPrivateCopy(path, nullptr, &reason, &damaged) == PrivateCopy::Made)
        return;
    if (!damaged)
        throw DatabaseError(reason);
    setAsideAndTell(path, GoneLogFate::Damaging);
    // The file opens as it lies.
    if (ProjectOpening* opening = inForce; opening && ResolvedFileName(path) == opening->name_)
        opening->held_.logToInspect = false;
}

void LogTokenRenewed(const QString& path)
{
    if (ProjectOpening* opening = inForce; opening && ResolvedFileName(path) == opening->name_)
        opening->held_.first = false;
}

QStringList TakePlacesThatHeldAFileToOpen()
{
    const QMutexLocker lock(&toldMutex);
    return std::exchange(placesHeld, {});
}

QStringList TakeLogsSetAsideAtOpen()
{
    const QMutexLocker lock(&toldMutex);
    return std::exchange(toldAtOpen, {});
}

void InspectWithoutChanging(sqlite3* handle)
{
    int set = 0;
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
    sqlite3_exec(handle, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    NeverWaitForLocks(handle);
    if ((sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) & 0xff) == SQLITE_BUSY)
        sqlite3_exec(handle, "PRAGMA locking_mode = NORMAL", nullptr, nullptr, nullptr);
    WaitForLocksTheProgramsWay(handle);
}

namespace {

// A handle opened under the hold; inspect: a gone copy's log that belongs
// to the file read leaving it as it is.
int openHeld(const QString& path, int flags, bool inspect, sqlite3** handle, QString* refusal)
{
    *handle = nullptr;
    HeldOpen held;
    try {
        held = HoldFileToOpen(path, (flags & SQLITE_OPEN_READWRITE) != 0);
    } catch (const DatabaseError& e) {
        *refusal = e.text;
        return SQLITE_CANTOPEN;
    }
    int rc = SQLITE_OK;
    const auto openUri = [&](const char* query) {
        const QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/") + query;
        return sqlite3_open_v2(uri.constData(), handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    };
    const bool readOnly = (flags & SQLITE_OPEN_READWRITE) == 0;
    if (held.asItLies) {
        // The log beside the name is another file's: the file is read as it
        // lies, the log left where it is.
        rc = openUri("?immutable=1");
    } else if (readOnly && ReadAsUnchanging(path)) {
        rc = openUri("?immutable=1");
    } else if (readOnly && held.logToInspect && QFile::exists(path + QStringLiteral("-shm"))) {
        // A gone copy's log that belongs to the file is read with its index
        // left as it is (read, never written).
        rc = openUri("?readonly_shm=1");
    } else {
        rc = sqlite3_open_v2(QFile::encodeName(path).constData(), handle, flags, nullptr);
    }
    if (rc != SQLITE_OK)
        return rc;
    ConfigureHeldSqliteHandle(*handle, std::move(held.hold));
    if (inspect && held.logToInspect && sqlite3_db_readonly(*handle, "main") == 0)
        InspectWithoutChanging(*handle);
    return SQLITE_OK;
}

} // namespace

int OpenSqliteHandle(const QString& path, int flags, sqlite3** handle, QString* refusal)
{
    return openHeld(path, flags, false, handle, refusal);
}

int OpenSqliteHandleToInspect(const QString& path, sqlite3** handle, QString* refusal)
{
    return openHeld(path, SQLITE_OPEN_READWRITE, true, handle, refusal);
}

void ConfigureHeldSqliteHandle(sqlite3* handle, FileHoldShare hold)
{
    ConfigureSqliteHandle(handle, true, std::move(hold));
}

PrivateCopy ChangeThroughPrivateCopy(const QString& path, const std::function<void(sqlite3* handle)>& change,
                                     QString* reason)
{
    const HeldOpen held = HoldFileToOpen(path, true);
    if (!held.alone || !held.logToInspect)
        return PrivateCopy::NotNeeded;
    return throughPrivateCopy(path, change, reason, nullptr);
}

bool OpenSqlConnection(QSqlDatabase& db, const QString& name)
{
    db.setDatabaseName(name);
    return db.open();
}
