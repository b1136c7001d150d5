#include "shell/app/ProjectFiles.h"
#include "platform/ErrorText.h"
#include "platform/Feedback.h"
#include "platform/ProjectFileGuard.h"
#include "platform/ReplaceFile.h"
#include "platform/TempFiles.h"
#include "shell/hold/ProjectOwners.h"
#include "shell/hold/HeldHandles.h"
#include "shell/hold/ProjectLog.h"

#include "shell/Database.h"
#include "shell/hold/FileHolders.h"
#include "shell/TableWrites.h"
#include "shell/hold/FileHolders.h"
#include "shell/data/ProjectConversion.h"
#include "shell/SqliteBounds.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

QString creationError(const QString& path)
{
    return QStringLiteral("Ошибка при создании файла ") + shown(path);
}

// The journal files SQLite keeps beside a database.
void removeJournals(const QString& path)
{
    for (const char* suffix : kDatabaseJournalSuffixes)
        QFile::remove(path + QLatin1String(suffix));
}

bool isSqliteFile(const QString& path)
{
    static const QByteArray magic("SQLite format 3", 16);
    return ReadFileHead(path, int(magic.size())) == magic;
}

QString inUseReason(const QString& path)
{
    // Who has it open, as the files of the other copies beside it say.
    const QList<ProjectOwner> others = OtherProjectOwners(path);
    if (others.isEmpty())
        return QStringLiteral("файл %1 открыт в другой программе; закройте его там и повторите команду").arg(shown(path));
    return QStringLiteral("файл %1 открыт в другой копии программы:\n%2\nЗакройте его там и повторите команду")
        .arg(shown(path), ProjectOwnersText(others));
}

// Exclusive hold of an existing database file: while held, no other
// connection has it open, and its write-ahead log has been merged into it by
// SQLite itself (so no log of the old file is left beside it). A missing file,
// or one that is not a database, has nothing to hold.
class ExclusiveHold {
public:
    ExclusiveHold() = default;
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    ~ExclusiveHold() { release(); }

    // False with the reason when the file is in use or cannot be written.
    bool acquire(const QString& path, QString* reason)
    {
        release();
        inUse_ = false;
        // Nothing beside the name is touched while another program holds
        // the file under another name or has the log beside it open.
        try {
            CheckFileHolders(path);
        } catch (const DatabaseError& e) {
            *reason = e.text;
            inUse_ = true;
            return false;
        }
        if (!QFileInfo(path).isFile() || !isSqliteFile(path)) {
            removeJournals(path); // no database: nothing beside it is alive
            return true;
        }
        if (const QString why = ReadOnlyReason(path); !why.isEmpty()) {
            *reason = why;
            return false;
        }
        QString refusal;
        const int rc = OpenSqliteHandle(path, SQLITE_OPEN_READWRITE, &db_, &refusal);
        if (rc != SQLITE_OK || sqlite3_db_readonly(db_, "main") == 1) {
            *reason = !refusal.isEmpty() ? refusal
                : rc != SQLITE_OK        ? QString::fromUtf8(sqlite3_errmsg(db_))
                                         : QStringLiteral("нет прав на запись в файл");
            release();
            return false;
        }
        // Leaving the write-ahead log needs the file to itself: it fails while
        // any other connection has the file open.
        QByteArray mode;
        const auto readMode = [](void* out, int, char** values, char**) {
            if (values[0])
                *static_cast<QByteArray*>(out) = values[0];
            return 0;
        };
        const bool alone = sqlite3_exec(db_, "PRAGMA journal_mode = DELETE", readMode, &mode, nullptr) == SQLITE_OK
            && mode == "delete";
        const bool locked = alone
            && sqlite3_exec(db_, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!locked) {
            *reason = inUseReason(path);
            inUse_ = true;
            release();
            return false;
        }
        return true;
    }
    sqlite3* handle() const { return db_; }
    // The last acquire was refused because others have the file.
    bool inUse() const { return inUse_; }
    void release()
    {
        if (db_)
            sqlite3_close_v2(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    bool inUse_ = false;
};

using Writer = ReplaceWriter;

// Writes target anew (held by the caller when it is a database). A
// temporary name that is a second name of `held` (a file this process holds
// locked) is never opened (ReplaceOptions::held).
bool writeOver(const QString& target, const Writer& write, QString* reason, const QString& held = QString())
{
    ReplaceError failure;
    if (ReplaceFile(target, write, &failure, {false, held}))
        return true;
    *reason = failure.Reason(target);
    return false;
}

// path + each journal's suffix.
QStringList withJournals(const QString& path)
{
    QStringList names;
    for (const char* suffix : kDatabaseJournalSuffixes)
        names << path + QLatin1String(suffix);
    return names;
}

// Empty when every name of names, in the folder of path, fits where path
// fits: the longest decides how much room path's name must leave.
QString namesRefusal(const QString& path, const QStringList& names)
{
    const auto bytes = [](const QString& name) { return int(QFile::encodeName(QFileInfo(name).fileName()).size()); };
    const int own = bytes(path);
    int longest = own;
    for (const QString& name : names)
        longest = std::max(longest, bytes(name));
    return NameLengthRefusal(path, longest - own);
}

// Holds target and writes it anew: a new project, refused before anything
// is written when a name the project will have beside it does not fit.
bool replaceFile(const QString& target, const Writer& write, QString* reason)
{
    if (const QString refusal = OpenProjectRefusal(target); !refusal.isEmpty()) {
        *reason = refusal;
        return false;
    }
    if (const QString refusal = ProjectNameRefusal(target); !refusal.isEmpty()) {
        *reason = refusal;
        return false;
    }
    ExclusiveHold hold;
    return hold.acquire(target, reason) && writeOver(target, write, reason);
}

// The template's fault as a sentence naming it.
QString templateFault(const QString& templatePath, const QString& problem)
{
    return QStringLiteral("Шаблон базы данных %1 не годится для нового проекта: %2.").arg(shown(templatePath), problem);
}

// SQLite's quick check of the database at path (opened read-only, as a file
// nobody changes: nothing is written beside it); empty when it passes. The
// check stops when canceled says so.
QString quickCheckProblem(const QString& path, const std::function<bool()>& canceled)
{
    sqlite3* db = nullptr;
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/") + "?mode=ro&immutable=1";
    QString problem;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        problem = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        BoundSqliteHandle(db);
        const SqliteProgressCheck watch(db, 1000, canceled);
        QByteArray verdict;
        const auto keep = [](void* out, int, char** values, char**) {
            if (values[0] && static_cast<QByteArray*>(out)->isEmpty())
                *static_cast<QByteArray*>(out) = values[0];
            return 0;
        };
        if (sqlite3_exec(db, "PRAGMA quick_check(1)", keep, &verdict, nullptr) != SQLITE_OK)
            problem = QString::fromUtf8(sqlite3_errmsg(db));
        else if (verdict != "ok")
            problem = QString::fromUtf8(verdict);
    }
    sqlite3_close_v2(db);
    return problem.isEmpty() ? QString() : QStringLiteral("файл повреждён (%1)").arg(problem);
}

// Copies the template into `to` through the one opener, as much as it held
// when it was opened, a piece at a time with the cancel polled between the
// pieces; then checks the copy as a database.
bool copyTemplate(const QString& from, const QString& to, QString* reason, Feedback* feedback)
{
    if (const QString problem = DatabaseFileProblem(from); !problem.isEmpty()) {
        *reason = templateFault(from, problem);
        return false;
    }
    QFile source;
    QString refusal, cause;
    if (!OpenForReading(source, from, &refusal, &cause)) {
        *reason = refusal.isEmpty() ? templateFault(from, cause) : refusal;
        return false;
    }
    QFile copy(to);
    if (!copy.open(QIODevice::WriteOnly)) {
        *reason = FileErrorText(copy);
        return false;
    }
    const auto canceled = [feedback] { return feedback && feedback->IsCanceled(); };
    const qint64 total = source.size();
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < total;) {
        if (canceled())
            return false;
        const qint64 got = source.read(piece.data(), std::min<qint64>(piece.size(), total - done));
        if (got <= 0) {
            *reason = templateFault(from, got < 0 ? FileErrorText(source) : QStringLiteral("файл стал короче"));
            return false;
        }
        if (copy.write(piece.constData(), got) != got) {
            *reason = FileErrorText(copy);
            return false;
        }
        done += got;
        if (feedback)
            feedback->SetProgress(done, total);
    }
    if (!copy.flush()) {
        *reason = FileErrorText(copy);
        return false;
    }
    copy.close();
    // What was read is what becomes the project: it is checked, not the name.
    QString problem = DatabaseFileProblem(to);
    if (problem.isEmpty())
        problem = quickCheckProblem(to, canceled);
    if (canceled())
        return false;
    if (!problem.isEmpty()) {
        *reason = templateFault(from, problem);
        return false;
    }
    QFile(to).setPermissions(QFile(to).permissions() | QFileDevice::WriteOwner);
    return true;
}

// Pages the backup copies between two looks at the cancel: a megabyte of
// the program's pages, as the template is copied a megabyte at a time.
constexpr int kBackupPagesPerStep = 256;

// Copies a database page by page from an open handle into a new file at
// `to`, through SQLite's backup interface: every committed row, those still
// in the source's write-ahead log too, and the source file is read through
// the handle alone. It copies kBackupPagesPerStep pages at a time, reporting
// the pages copied and stopping at the cancel in between (false, reason
// empty). The source is read in one read transaction from the first step to
// the last, so the copy is the state at its start whatever other programs
// commit meanwhile (a commit between the steps would start it over).
bool copyDatabase(sqlite3* from, const QString& to, QString* reason, Feedback* feedback)
{
    sqlite3* dest = nullptr;
    bool ok = false;
    const bool ownRead = sqlite3_get_autocommit(from) != 0;
    const auto endRead = [&] {
        if (ownRead && sqlite3_get_autocommit(from) == 0)
            sqlite3_exec(from, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    if (ownRead
        && (sqlite3_exec(from, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_exec(from, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK)) {
        *reason = QString::fromUtf8(sqlite3_errmsg(from));
        endRead();
        return false;
    }
    if (sqlite3_open_v2(nativePath(to).constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        == SQLITE_OK) {
        BoundSqliteHandle(dest); // before its first statement
        const int rc = sqlite3_exec(dest, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
        SqliteOpenEnded(dest);
        sqlite3_backup* step = rc == SQLITE_OK ? sqlite3_backup_init(dest, "main", from, "main") : nullptr;
        if (step) {
            int rc = SQLITE_OK;
            bool canceled = false;
            while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                if (feedback && feedback->IsCanceled()) {
                    canceled = true;
                    break;
                }
                rc = sqlite3_backup_step(step, kBackupPagesPerStep);
                if (feedback) {
                    const int total = sqlite3_backup_pagecount(step);
                    feedback->SetProgress(total - sqlite3_backup_remaining(step), total);
                }
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    sqlite3_sleep(10);
            }
            sqlite3_backup_finish(step);
            ok = rc == SQLITE_DONE;
            // A copy is another file: a log the source's copy of the program
            // leaves is never taken for the copy's.
            if (ok)
                GiveNewLogToken(dest);
            if (!ok && !canceled)
                *reason = QString::fromUtf8(sqlite3_errstr(rc));
            if (canceled) {
                endRead();
                sqlite3_close_v2(dest);
                return false;
            }
        }
    }
    endRead();
    if (!ok && reason->isEmpty())
        *reason = QString::fromUtf8(dest ? sqlite3_errmsg(dest) : sqlite3_errstr(SQLITE_NOMEM));
    sqlite3_close_v2(dest);
    return ok;
}

// A second name of the held database file (or, where the file system has
// none, a copy read through the hold).
bool linkOrCopy(const QString& from, sqlite3* hold, const QString& to, QString* reason, Feedback* feedback)
{
    if (FileStepAllowed("link", to) && ::link(nativePath(from).constData(), nativePath(to).constData()) == 0)
        return true;
    return copyDatabase(hold, to, reason, feedback);
}

// Writes the compacted database held by `held` into the temporary (VACUUM
// INTO, the one statement that writes another file). The statement looks at
// the cancel as it runs and reports the share of the file written so far
// (the compacted file is at most as large as the held one); a cancel stops
// it (false, reason empty).
bool vacuumInto(sqlite3* held, const ReplacementTemporary& temp, QString* why, Feedback* feedback)
{
    const QByteArray file = temp.temporaryNativeName();
    const QString written = temp.temporaryPath();
    qint64 total = 0;
    if (feedback) {
        sqlite3_stmt* size = nullptr;
        if (sqlite3_prepare_v2(held, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", -1,
                               &size, nullptr)
                == SQLITE_OK
            && sqlite3_step(size) == SQLITE_ROW)
            total = sqlite3_column_int64(size, 0);
        sqlite3_finalize(size);
        feedback->SetProgress(0, total);
    }
    std::optional<SqliteProgressCheck> watch;
    if (feedback)
        watch.emplace(held, 10000, [&] {
            const qint64 done = std::clamp<qint64>(QFileInfo(written).size(), 0, std::max<qint64>(0, total - 1));
            feedback->SetProgress(done, total);
            return feedback->IsCanceled();
        });
    sqlite3_stmt* vacuum = nullptr;
    const OtherFilePermit permit(held);
    int rc = sqlite3_prepare_v2(held, "VACUUM INTO ?", -1, &vacuum, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(vacuum, 1, file.constData(), int(file.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(vacuum);
    sqlite3_finalize(vacuum);
    watch.reset();
    if (feedback && feedback->IsCanceled())
        return false;
    if (rc != SQLITE_DONE) {
        *why = QString::fromUtf8(sqlite3_errmsg(held));
        return false;
    }
    if (feedback)
        feedback->SetProgress(total, total);
    return true;
}

} // namespace

QString ProjectFileToOpen(const QString& path, QString* refusal)
{
    const QFileInfo info(path);
    const QString file = info.canonicalFilePath();
    if (file.isEmpty()) {
        if (info.isSymLink())
            *refusal = QStringLiteral("Файл %1 — ссылка на файл %2, которого нет.")
                           .arg(shown(path), shown(info.symLinkTarget()));
        return path;
    }
    struct stat st { };
    if (::stat(nativePath(file).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 1)
        return file;
    // The state before compaction is a second name of the project until the
    // compacted file takes the project's name (left so by a compaction that
    // was interrupted); it is the project's own, guarded while it is open.
    const QString backup = CompactBackupPath(file);
    if (st.st_nlink == 2 && backup != file && SameInode(backup, file))
        return file;
    *refusal = QStringLiteral("У файла проекта %1 несколько имён (жёстких ссылок: %2). Открытый под разными "
                              "именами, он вёл бы отдельные журналы изменений, и записанное под одним именем "
                              "терялось бы. Скопируйте файл и откройте копию или удалите лишние имена.")
                   .arg(shown(file), QString::number(st.st_nlink));
    return file;
}

QString ProjectFileFilter()
{
    return QStringLiteral("Базы кадастровой оценки (*.nuva)");
}

QString NewProjectPath(const QString& folder, const QString& name)
{
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')) && !path.endsWith(QDir::separator()))
        path += QLatin1Char('/');
    return path + name + QLatin1Char('.') + QLatin1String(kProjectExtension);
}

QString FolderOfPath(const QString& path)
{
    QString folder = QFileInfo(path).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString FileNameOfPath(const QString& path)
{
    return QFileInfo(path).fileName();
}

bool SameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

QString CompactBackupPath(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    return info.dir().filePath(stem + QStringLiteral(".~mdb"));
}

QStringList CompactionNames(const QString& path)
{
    const QString backup = CompactBackupPath(path);
    return withJournals(path) + QStringList{backup} + withJournals(backup);
}

QStringList ProjectCompanionNames(const QString& path)
{
    return CompactionNames(path)
        + QStringList{OwnOwnerFilePath(path), OwnOwnerFileTemporaryPath(path, ~quint64(0))};
}

QList<NameBesideProject> NamesMadeBesideProject(const QString& path)
{
    const QString aside = LogAsideName(path, QDateTime::currentDateTime(), 99);
    return {{"журнал, отложенный в сторону", aside + QStringLiteral(".wal")},
            {"индекс отложенного журнала", aside + QStringLiteral(".shm")},
            {"протокол преобразования", ConversionProtocolPath(path)},
            {"временный файл замены", ReplacementTemporaryPath(path)},
            {"файл владельца", OwnOwnerFilePath(path)},
            {"временный файл владельца", OwnOwnerFileTemporaryPath(path, ~quint64(0))}};
}

QString ProjectNameRefusal(const QString& path)
{
    return namesRefusal(path, ProjectCompanionNames(path));
}

bool CopyTemplateFile(const QString& templatePath, const QString& target, QString* error, Feedback* feedback)
{
    QString reason;
    if (replaceFile(
            target,
            [&](const ReplacementTemporary& temp, QString* why) {
                return copyTemplate(templatePath, temp.temporaryPath(), why, feedback);
            },
            &reason))
        return true;
    if (error)
        *error = feedback && feedback->IsCanceled()
            ? QString()
            : creationError(target) + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason);
    return false;
}

QString TemplateRefusal(const QString& templatePath)
{
    const QString problem = DatabaseFileProblem(templatePath);
    return problem.isEmpty() ? QString() : templateFault(templatePath, problem);
}

bool BackupDatabase(const QSqlDatabase& source, const QString& target, QString* error, Feedback* feedback)
{
    const auto backup = [&](const ReplacementTemporary& temp, QString* reason) {
        sqlite3* from = SqliteHandle(source);
        if (!from) {
            *reason = QStringLiteral("база данных не открыта");
            return false;
        }
        return copyDatabase(from, temp.temporaryPath(), reason, feedback);
    };
    QString reason;
    if (replaceFile(target, backup, &reason))
        return true;
    if (error)
        *error = feedback && feedback->IsCanceled()
            ? QString()
            : creationError(target) + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason);
    return false;
}

bool CompactDatabaseFile(const QString& path, QString* error, Feedback* feedback)
{
    // A name that leaves no room for the journal of the hold or for the
    // state before compaction is told as such, never as a file in use.
    QString reason = namesRefusal(path, CompactionNames(path));
    ExclusiveHold hold;
    bool ok = reason.isEmpty() && hold.acquire(path, &reason);
    if (ok && !hold.handle()) {
        reason = QFileInfo(path).isFile() ? QStringLiteral("файл не является базой данных")
                                          : QStringLiteral("файл отсутствует");
        ok = false;
    }
    if (ok) {
        const QString backupPath = CompactBackupPath(path);
        ok = writeOver(
            path,
            [&](const ReplacementTemporary& temp, QString* why) {
                if (!vacuumInto(hold.handle(), temp, why, feedback))
                    return false;
                // The state before compaction, complete before the project is
                // replaced. A backup that is already a second name of the
                // project (left by an interrupted compaction) is ours: held.
                const Writer link = [&](const ReplacementTemporary& backupTemp, QString* r) {
                    return linkOrCopy(path, hold.handle(), backupTemp.temporaryPath(), r, feedback);
                };
                if (SameInode(backupPath, path))
                    return writeOver(backupPath, link, why, path);
                ExclusiveHold oldBackup;
                return oldBackup.acquire(backupPath, why) && writeOver(backupPath, link, why, path);
            },
            &reason);
    }
    if (!ok && error) {
        if (feedback && feedback->IsCanceled())
            *error = QString();
        else if (hold.inUse()) // others have the project: no error of this program's
            *error = QStringLiteral("Сжатие базы данных %1 не выполнено%2%3")
                         .arg(shown(path), reason.at(0).isUpper() ? QStringLiteral(". ") : QStringLiteral(": "), reason);
        else
            *error = QStringLiteral("Ошибка при сжатии базы данных ") + shown(path)
                + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    }
    return ok;
}
