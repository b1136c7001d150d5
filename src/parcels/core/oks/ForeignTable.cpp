#include "parcels/oks/ForeignTable.h"

#include "shell/Database.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/SqlStatement.h"

#include <QFileInfo>
#include <QSqlDatabase>

namespace {

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

class SqliteTableReader : public ForeignTableReader {
public:
    explicit SqliteTableReader(const QString& path) : path_(path), name_(DatabaseJob::UniqueConnectionName())
    {
        // Read only: the file's journal mode stays as it is and nothing is
        // written beside it.
        db_ = OpenConnection(path, name_, OpenMode::ReadOnly);
    }
    ~SqliteTableReader() override
    {
        db_ = QSqlDatabase();
        CloseConnection(name_);
    }

    void ReadTable(const QString& table, const QStringList& columns,
                   const std::function<bool(const QVariantList&)>& onRow) override
    {
        sqlite3* h = SqliteHandle(db_);
        if (!QueryValue(h, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? "
                                          "COLLATE NOCASE"),
                        {table})
                 .isValid())
            throw DatabaseError(QStringLiteral("В файле \"%1\" нет таблицы %2.").arg(fileNameOf(path_), table));
        QStringList present;
        {
            SqlStatement info(h, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
            info.bind(1, table);
            while (info.step())
                present << info.value(0).toString();
        }
        QStringList quoted;
        for (const QString& c : columns) {
            if (!present.contains(c, Qt::CaseInsensitive))
                throw DatabaseError(QStringLiteral("В таблице %1 файла \"%2\" нет столбца %3.")
                                        .arg(table, fileNameOf(path_), c));
            quoted << QuoteIdent(c);
        }
        // The file's order: the table's rows by rowid.
        SqlStatement rows(h, QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                                 + QuoteIdent(table) + QStringLiteral(" ORDER BY rowid"));
        QVariantList row;
        while (rows.step()) {
            row.clear();
            for (int i = 0; i < columns.size(); ++i)
                row << rows.value(i);
            if (!onRow(row))
                return;
        }
    }

private:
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

std::unique_ptr<ForeignTableReader> OpenSqliteDatabase(const QString& path)
{
    return std::make_unique<SqliteTableReader>(path);
}

std::unique_ptr<ForeignTableReader> OpenForeignDatabase(const QString& path)
{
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
    throw DatabaseError(QStringLiteral("Файл \"%1\" не является базой данных ОКС: ожидается база данных Access "
                                       "(Jet) или SQLite.")
                            .arg(fileNameOf(path)));
}
