// libmdb first: its glib headers must not meet Qt's keywords. Its header
// includes glib inside extern "C", so glib comes before it.
#include <glib.h>
#include <mdbtools.h>

#include "parcels/oks/ForeignTable.h"
#include "platform/CNumericLocale.h"
#include "platform/ProjectFileGuard.h"
#include "shell/Database.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <vector>
#include "platform/NumberFormat.h"

namespace {

QVariant valueOf(int type, const char* text, int length)
{
    if (length <= 0)
        return QVariant();
    const QByteArray bytes(text, length);
    switch (type) {
    case MDB_BOOL:
        return bytes != "0";
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX: {
        bool ok = false;
        const qlonglong v = bytes.trimmed().toLongLong(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC: {
        const std::optional<double> v = ParseNumberC(QString::fromLatin1(QByteArray(bytes).replace(',', '.')));
        return v ? QVariant(*v) : QVariant();
    }
    case MDB_DATETIME:
        return QDateTime::fromString(QString::fromUtf8(bytes), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        return QString::fromUtf8(bytes);
    }
}

class JetTableReader : public ForeignTableReader {
public:
    explicit JetTableReader(const QString& path) : path_(path)
    {
        // libmdb opens the file by its name: it is asked about first.
        if (const QString refusal = ReadRefusal(path); !refusal.isEmpty())
            throw DatabaseError(refusal);
        // libmdb writes numbers with printf: C numbers while it reads.
        CNumericLocale scope;
        const QByteArray name = QFile::encodeName(path);
        mdb_ = mdb_open(name.constData(), MDB_NOFLAGS);
        if (!mdb_)
            throw DatabaseError(QStringLiteral("Не удалось открыть файл базы данных \"%1\".")
                                    .arg(QFileInfo(path).fileName()));
        mdb_set_date_fmt(mdb_, "%Y-%m-%d %H:%M:%S");
        if (!mdb_read_catalog(mdb_, MDB_TABLE)) {
            mdb_close(mdb_);
            mdb_ = nullptr;
            throw DatabaseError(QStringLiteral("Файл \"%1\" поврежден: не удалось прочитать список его таблиц.")
                                    .arg(QFileInfo(path).fileName()));
        }
    }
    ~JetTableReader() override
    {
        if (mdb_)
            mdb_close(mdb_);
    }

    bool ReadTable(const QString& table, const QStringList& columns,
                   const std::function<bool(const QVariantList&)>& onRow,
                   const std::function<bool()>& canceled) override
    {
        CNumericLocale scope;
        QByteArray tableName = table.toUtf8();
        MdbTableDef* def = mdb_read_table_by_name(mdb_, tableName.data(), MDB_TABLE);
        if (!def)
            throw DatabaseError(
                QStringLiteral("В файле \"%1\" нет таблицы %2.").arg(QFileInfo(path_).fileName(), table));
        struct TableGuard {
            MdbTableDef* def;
            ~TableGuard() { mdb_free_tabledef(def); }
        } guard{def};
        mdb_read_columns(def);
        mdb_rewind_table(def);

        // Every column is bound (libmdb writes into each bound buffer); the
        // named ones are read.
        const int count = int(def->num_cols);
        std::vector<std::vector<char>> buffers(size_t(count), std::vector<char>(MDB_BIND_SIZE + 1));
        std::vector<int> lengths(size_t(count), 0);
        std::vector<int> wanted;
        std::vector<int> types;
        for (const QString& name : columns) {
            int found = -1;
            for (int i = 0; i < count; ++i) {
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, guint(i)));
                if (QString::fromUtf8(col->name).compare(name, Qt::CaseInsensitive) == 0) {
                    found = i;
                    break;
                }
            }
            if (found < 0)
                throw DatabaseError(QStringLiteral("В таблице %1 файла \"%2\" нет столбца %3.")
                                        .arg(table, QFileInfo(path_).fileName(), name));
            const int type = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, guint(found)))->col_type;
            // A picture or other OLE object, or raw bytes: the bound buffer
            // holds no text of it.
            if (type == MDB_OLE || type == MDB_BINARY)
                throw DatabaseError(QStringLiteral("Столбец %1 таблицы %2 файла \"%3\" хранит двоичные данные "
                                                   "(объект OLE, рисунок), а не текст или число: такой столбец не "
                                                   "читается.")
                                        .arg(name, table, QFileInfo(path_).fileName()));
            wanted.push_back(found);
            types.push_back(type);
        }
        for (int i = 0; i < count; ++i)
            mdb_bind_column(def, i + 1, buffers[size_t(i)].data(), &lengths[size_t(i)]);

        QVariantList row;
        while (!(canceled && canceled()) && mdb_fetch_row(def)) {
            row.clear();
            for (size_t k = 0; k < wanted.size(); ++k) {
                const size_t i = size_t(wanted[k]);
                row << valueOf(types[k], buffers[i].data(), lengths[i]);
            }
            if (!onRow(row))
                return true;
        }
        return !(canceled && canceled());
    }

private:
    QString path_;
    MdbHandle* mdb_ = nullptr;
};

} // namespace

std::unique_ptr<ForeignTableReader> OpenJetDatabase(const QString& path)
{
    return std::make_unique<JetTableReader>(path);
}
