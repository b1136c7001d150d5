#include "parcels/oks/ForeignTable.h"

#include "platform/ProjectFileGuard.h"
#include "shell/Database.h"
#include "shell/hold/FileHolders.h"
#include "shell/SqliteBounds.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/SqlStatement.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <sqlite3.h>

namespace {

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// A failure of SQLite on the objects' file, told as that file's: the project
// is not involved.
QString objectsFileFailure(const QString& path, int code, const QString& detail)
{
    const QString name = fileNameOf(path);
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return QStringLiteral("Файл ОКС \"%1\" повреждён (%2).").arg(name, detail);
    case SQLITE_TOOBIG:
        return QStringLiteral("В файле ОКС \"%1\" есть значение длиннее %2 МБ (%3).")
            .arg(name, QString::number(kMaxSqliteValueBytes / (1024 * 1024)), detail);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Файл ОКС \"%1\" занят другой программой (%2).").arg(name, detail);
    case SQLITE_INTERRUPT:
        if (const QString bound = SqliteBoundsStop(); !bound.isEmpty())
            return QStringLiteral("Файл ОКС \"%1\" не прочитан: %2.").arg(name, bound);
        return QStringLiteral("Чтение файла ОКС \"%1\" прервано.").arg(name);
    case SQLITE_NOMEM:
        return QStringLiteral("Недостаточно памяти для чтения файла ОКС \"%1\".").arg(name);
    default:
        return QStringLiteral("Ошибка чтения файла ОКС \"%1\": %2.").arg(name, detail);
    }
}

// Why the file could not be opened: it is opened once more, bare (through
// the hold, as every open of a database: a file another copy holds under
// another name is refused with the hold's reason, nothing made beside it),
// and its schema read.
QString openFailure(const QString& path)
{
    if (const QString refusal = ReadRefusal(path); !refusal.isEmpty())
        return refusal; // nothing else is opened
    sqlite3* probe = nullptr;
    QString refusal;
    int rc = OpenSqliteHandle(path, SQLITE_OPEN_READONLY, &probe, &refusal);
    if (!refusal.isEmpty())
        return refusal;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(probe, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    const QString text = rc == SQLITE_OK
        ? QStringLiteral("Не удалось открыть файл ОКС \"%1\".").arg(fileNameOf(path))
        : objectsFileFailure(path, probe ? sqlite3_extended_errcode(probe) : rc,
                             QString::fromUtf8(probe ? sqlite3_errmsg(probe) : sqlite3_errstr(rc)));
    sqlite3_close(probe);
    return text;
}

// What an object of the schema other than a table is, for the message.
QString objectKind(const QString& type, const QString& sql)
{
    if (type == QLatin1String("view"))
        return QStringLiteral("представление (view)");
    if (type == QLatin1String("index"))
        return QStringLiteral("индекс");
    if (type == QLatin1String("trigger"))
        return QStringLiteral("триггер");
    if (type == QLatin1String("table") && sql.simplified().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
        return QStringLiteral("виртуальная таблица");
    return type == QLatin1String("table") ? QString() : type;
}

// What the reader itself refuses (the failures of SQLite are told by objectsFileFailure).
struct Refusal : DatabaseError {
    using DatabaseError::DatabaseError;
};

class SqliteTableReader : public ForeignTableReader {
public:
    explicit SqliteTableReader(const QString& path) : path_(path), name_(DatabaseJob::UniqueConnectionName())
    {
        // Read only: the file's journal mode stays as it is and nothing is
        // written beside it.
        try {
            db_ = OpenConnection(path, name_, OpenMode::ReadOnly);
        } catch (const DatabaseError&) {
            throw DatabaseError(openFailure(path));
        }
    }
    ~SqliteTableReader() override
    {
        db_ = QSqlDatabase();
        CloseConnection(name_);
    }

    bool ReadTable(const QString& table, const QStringList& columns,
                   const std::function<bool(const QVariantList&)>& onRow,
                   const std::function<bool()>& canceled) override
    {
        sqlite3* h = SqliteHandle(db_);
        // Отмена reaches the engine: a long step of it is interrupted.
        bool interrupted = false;
        const SqliteProgressCheck poll(h, 1000, [&] {
            interrupted = interrupted || (canceled && canceled());
            return interrupted;
        });
        try {
            checkTable(h, table, columns);
            QStringList quoted;
            for (const QString& c : columns)
                quoted << QuoteIdent(c);
            // The file's order: the table is read as it is stored, never sorted.
            SqlStatement rows(h, QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                                     + QuoteIdent(table));
            QVariantList row;
            while (rows.step()) {
                row.clear();
                for (int i = 0; i < columns.size(); ++i)
                    row << rows.value(i);
                if (!onRow(row))
                    return true;
                if (canceled && canceled())
                    return false;
            }
        } catch (const Refusal&) {
            throw;
        } catch (const DatabaseError&) {
            if (interrupted)
                return false;
            throw DatabaseError(
                objectsFileFailure(path_, sqlite3_extended_errcode(h), QString::fromUtf8(sqlite3_errmsg(h))));
        }
        return !interrupted;
    }

private:
    // The table must be a table, with the columns named, each stored.
    void checkTable(sqlite3* h, const QString& table, const QStringList& columns) const
    {
        SqlStatement object(h, QStringLiteral("SELECT type, sql FROM sqlite_master WHERE name = ? COLLATE NOCASE"));
        object.bind(1, table);
        if (!object.step())
            throw Refusal(QStringLiteral("В файле \"%1\" нет таблицы %2.").arg(fileNameOf(path_), table));
        if (const QString kind = objectKind(object.value(0).toString(), object.value(1).toString()); !kind.isEmpty())
            throw Refusal(QStringLiteral("В файле \"%1\" %2 — не таблица, а %3: читается только таблица.")
                                    .arg(fileNameOf(path_), table, kind));
        // Column name -> whether its value is computed on reading.
        QHash<QString, bool> present;
        {
            SqlStatement info(h, QStringLiteral("SELECT name, hidden FROM pragma_table_xinfo(?)"));
            info.bind(1, table);
            while (info.step())
                present.insert(info.value(0).toString().toLower(), info.int64(1) == 2);
        }
        for (const QString& c : columns) {
            const auto it = present.constFind(c.toLower());
            if (it == present.constEnd())
                throw Refusal(QStringLiteral("В таблице %1 файла \"%2\" нет столбца %3.")
                                        .arg(table, fileNameOf(path_), c));
            if (*it)
                throw Refusal(QStringLiteral("Столбец %3 таблицы %1 файла \"%2\" вычисляется при чтении, а "
                                                   "не хранится: такой столбец не читается.")
                                        .arg(table, fileNameOf(path_), c));
        }
    }

    QString path_;
    QString name_;
    QSqlDatabase db_;
};

} // namespace

ForeignFileKind ForeignFileKindOf(const QString& path)
{
    const std::optional<QByteArray> head = ReadFileHead(path, 32);
    if (!head)
        return ForeignFileKind::Unknown;
    if (head->startsWith(QByteArrayLiteral("SQLite format 3")))
        return ForeignFileKind::Sqlite;
    // A Jet file names its engine after four bytes of page header.
    const QByteArray engine = head->mid(4, 15);
    if (engine == QByteArrayLiteral("Standard Jet DB") || engine == QByteArrayLiteral("Standard ACE DB"))
        return ForeignFileKind::Jet;
    return ForeignFileKind::Unknown;
}

void OpenObjectsFile(QFile& file, const QString& path)
{
    QString refusal, cause;
    if (!OpenForReading(file, path, &refusal, &cause))
        throw DatabaseError(refusal.isEmpty()
                                ? QStringLiteral("Не удалось открыть файл ОКС \"%1\": %2.").arg(fileNameOf(path), cause)
                                : refusal);
}

std::unique_ptr<ForeignTableReader> OpenSqliteDatabase(const QString& path)
{
    return std::make_unique<SqliteTableReader>(path);
}

std::unique_ptr<ForeignTableReader> OpenForeignDatabase(const QString& path)
{
    if (const QString refusal = ReadRefusal(path); !refusal.isEmpty())
        throw DatabaseError(refusal);
    if (!QFileInfo(path).isFile())
        throw DatabaseError(QStringLiteral("Файл \"%1\" не найден.").arg(path));
    switch (ForeignFileKindOf(path)) {
    case ForeignFileKind::Jet:
        return OpenJetDatabase(path);
    case ForeignFileKind::Sqlite:
        return OpenSqliteDatabase(path);
    case ForeignFileKind::Unknown:
        break;
    }
    // A head that could not be read: why the file cannot be opened.
    QFile file;
    OpenObjectsFile(file, path);
    throw DatabaseError(QStringLiteral("Файл \"%1\" не является базой данных ОКС: ожидается база данных Access "
                                       "(Jet) или SQLite.")
                            .arg(fileNameOf(path)));
}
