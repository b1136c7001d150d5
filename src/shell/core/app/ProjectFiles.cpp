/*
 * Builds a project file under a hidden name beside its target and renames it into place once the
 * content is complete, so a failure while writing leaves the target untouched. The content comes
 * from a template, from a live database through SQLite's backup API, or from VACUUM INTO. The
 * three operations share the part name, so two of them must not run on one target at once.
 * Failures return false, with a Russian text if the caller passed an error pointer.
 */
#include "shell/app/ProjectFiles.h"

#include "shell/Database.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace {

QString creationError(const QString& path)
{
    return QStringLiteral("Ошибка при создании файла ") + QDir::toNativeSeparators(path);
}

// A name beside target for the file being written.
QString partPath(const QString& target)
{
    // "/d/x.nuva" gives "/d/.x.nuva.part": staying in the same folder keeps the final rename
    // within one file system.
    const QFileInfo info(target);
    return info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".part"));
}

// The journal files SQLite keeps beside a database.
void removeJournals(const QString& path)
{
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

void removeDatabaseFile(const QString& path)
{
    QFile::remove(path);
    removeJournals(path);
}

// Puts the finished file in place of target (replacing it).
bool replaceWith(const QString& finished, const QString& target)
{
    // QFile::rename does not overwrite, so the old file has to go first.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        return false;
    // SQLite finds journals by name, so those of the old database would otherwise be taken for the
    // new file's.
    removeJournals(target);
    return QFile::rename(finished, target);
}

QString uniqueConnectionName(const char* stem)
{
    // Qt connection names are shared by the whole process. One counter serves all stems, giving
    // for example "backup0" and then "compact1"; only uniqueness matters, so relaxed ordering is
    // enough.
    static QAtomicInt counter;
    return QString::fromLatin1(stem) + QString::number(counter.fetchAndAddRelaxed(1));
}

} // namespace

QString ProjectFileFilter()
{
    // The pattern spells out the extension by hand and has to change together with
    // kProjectExtension.
    return QStringLiteral("Базы кадастровой оценки (*.nuva)");
}

QString NewProjectPath(const QString& folder, const QString& name)
{
    // An empty folder gets no separator, so the result is a relative name and not a path at the
    // root.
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
    // canonicalFilePath is empty for a missing file, so two different missing files would compare
    // equal without this test.
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

QString CompactBackupPath(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Only the last extension goes: "a.b.nuva" becomes "a.b.~mdb". A name without a dot is kept
    // whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    return info.dir().filePath(stem + QStringLiteral(".~mdb"));
}

bool CopyTemplateFile(const QString& templatePath, const QString& target, QString* error)
{
    const QString part = partPath(target);
    // QFile::copy fails if its destination exists, so a part left by an interrupted run is cleared
    // first.
    removeDatabaseFile(part);
    if (!QFile::copy(templatePath, part)) {
        QFile::remove(part);
        if (error)
            *error = creationError(target);
        return false;
    }
    // QFile::copy carries the permissions over, so a read-only template would otherwise yield a
    // project its owner cannot write.
    QFile(part).setPermissions(QFile(part).permissions() | QFileDevice::WriteOwner);
    if (!replaceWith(part, target)) {
        QFile::remove(part);
        if (error)
            *error = creationError(target);
        return false;
    }
    return true;
}

bool BackupDatabase(const QSqlDatabase& source, const QString& target, QString* error)
{
    const QString part = partPath(target);
    removeDatabaseFile(part);
    const QString name = uniqueConnectionName("backup");
    bool ok = false;
    QString reason;
    try {
        sqlite3* from = SqliteHandle(source);
        {
            // The inner block destroys dest before CloseConnection runs, since Qt expects no live
            // copies of a connection being removed.
            QSqlDatabase dest = OpenConnection(part, name, OpenMode::Create);
            // Keeps the copy's pages out of a "-wal" file, which renaming the part alone would
            // leave behind.
            QSqlQuery(dest).exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
            sqlite3* to = SqliteHandle(dest);
            sqlite3_backup* backup = from && to ? sqlite3_backup_init(to, "main", from, "main") : nullptr;
            if (backup) {
                // -1 copies all remaining pages in one call, so success is SQLITE_DONE and not
                // SQLITE_OK.
                const int rc = sqlite3_backup_step(backup, -1);
                sqlite3_backup_finish(backup);
                ok = rc == SQLITE_DONE;
                if (!ok)
                    reason = QString::fromUtf8(sqlite3_errstr(rc));
            } else if (to) {
                // sqlite3_backup_init reports its error on the destination connection.
                reason = QString::fromUtf8(sqlite3_errmsg(to));
            }
        }
        CloseConnection(name);
    } catch (const DatabaseError& e) {
        CloseConnection(name);
        reason = e.text;
    }
    if (ok)
        ok = replaceWith(part, target);
    if (!ok) {
        removeDatabaseFile(part);
        if (error)
            *error = creationError(target) + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason);
    }
    return ok;
}

bool CompactDatabaseFile(const QString& path, QString* error)
{
    const QString part = partPath(path);
    // VACUUM INTO refuses a target that already has content.
    removeDatabaseFile(part);
    const QString name = uniqueConnectionName("compact");
    QString reason;
    bool ok = false;
    try {
        {
            QSqlDatabase db = OpenConnection(path, name);
            QSqlQuery q(db);
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(part);
            ok = q.exec();
            if (!ok)
                reason = q.lastError().text();
        }
        CloseConnection(name);
    } catch (const DatabaseError& e) {
        CloseConnection(name);
        reason = e.text;
    }
    const QString backup = CompactBackupPath(path);
    if (ok) {
        // An older backup would make the rename fail. The swap then runs x.nuva to x.~mdb, and
        // .x.nuva.part to x.nuva.
        removeDatabaseFile(backup);
        ok = QFile::rename(path, backup);
        if (!ok)
            reason = QStringLiteral("Не удалось переименовать файл ") + QDir::toNativeSeparators(path);
    }
    if (ok) {
        removeJournals(path);
        if (!QFile::rename(part, path)) {
            QFile::rename(backup, path); // back under its own name
            ok = false;
            reason = QStringLiteral("Не удалось переименовать файл ") + QDir::toNativeSeparators(part);
        }
    }
    if (!ok) {
        removeDatabaseFile(part);
        if (error)
            *error = QStringLiteral("Ошибка при сжатии базы данных ") + QDir::toNativeSeparators(path)
                + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    }
    return ok;
}
