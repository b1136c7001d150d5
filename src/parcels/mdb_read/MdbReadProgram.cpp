// nuva_mdb_read: reads a table of the Jet (Access) file given as its
// standard input (opened by the program that started it) and writes its
// rows to its standard output (JetRowStream.h).
//   nuva_mdb_read <pid of its starter> <memory in MB> <processor seconds> <file's name> <table> <column>...
// libmdb follows the chains of pages the file names (memo pieces, the
// catalog's object chains, usage maps) wherever they lead and allocates what
// they hold, so the whole read runs here, in a process of its own whose
// address space and processor time are bounded: however the file is made,
// the read ends in its rows, its refusal or the end of this process, and the
// program that asked for it never holds more than a row. It ends with that
// program: a read nobody waits for is not finished. The file's name is only
// for the messages.
//
// libmdb first: its glib headers must not meet Qt's keywords. Its header
// includes glib inside extern "C", so glib comes before it.
#include <glib.h>
#include <mdbtools.h>

#include <QString>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "parcels/JetRowStream.h"
#include "platform/NumberFormat.h"
#include "platform/ReadingProgram.h"

namespace {

// One value as libmdb wrote it into its bound buffer, sent by its column's type.
void sendValue(JetRowWriter& out, int type, const char* text, int length)
{
    if (length <= 0) {
        out.null();
        return;
    }
    const QByteArray bytes(text, length);
    switch (type) {
    case MDB_BOOL:
        out.boolean(bytes != "0");
        return;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX: {
        bool ok = false;
        const qlonglong v = bytes.trimmed().toLongLong(&ok);
        ok ? out.integer(v) : out.null();
        return;
    }
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC: {
        const std::optional<double> v = ParseNumberC(QString::fromLatin1(QByteArray(bytes).replace(',', '.')));
        v ? out.number(*v) : out.null();
        return;
    }
    case MDB_DATETIME:
        out.dateTime(text, length);
        return;
    default:
        out.text(text, length);
        return;
    }
}

struct Handles {
    ~Handles()
    {
        if (table)
            mdb_free_tabledef(table);
        if (mdb)
            mdb_close(mdb);
    }
    MdbHandle* mdb = nullptr;
    MdbTableDef* table = nullptr;
};

// The read itself: the rows go out as they are read; the refusal (a whole
// sentence) is returned, empty when the table was read whole.
QString readTable(JetRowWriter& out, const QString& name, const QByteArray& table, const QStringList& columns)
{
    Handles h;
    h.mdb = mdb_open("/proc/self/fd/0", MDB_NOFLAGS);
    if (!h.mdb)
        return QStringLiteral("Не удалось открыть файл базы данных \"%1\".").arg(name);
    mdb_set_date_fmt(h.mdb, "%Y-%m-%d %H:%M:%S");
    if (!mdb_read_catalog(h.mdb, MDB_TABLE))
        return QStringLiteral("Файл \"%1\" поврежден: не удалось прочитать список его таблиц.").arg(name);
    QByteArray tableName = table;
    h.table = mdb_read_table_by_name(h.mdb, tableName.data(), MDB_TABLE);
    if (!h.table)
        return QStringLiteral("В файле \"%1\" нет таблицы %2.").arg(name, QString::fromUtf8(table));
    mdb_read_columns(h.table);
    mdb_rewind_table(h.table);

    // Every column is bound (libmdb writes into each bound buffer); the
    // named ones are sent.
    const int count = int(h.table->num_cols);
    std::vector<int> wanted;
    std::vector<int> types;
    for (const QString& column : columns) {
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i)
            if (QString::fromUtf8(static_cast<MdbColumn*>(g_ptr_array_index(h.table->columns, guint(i)))->name)
                    .compare(column, Qt::CaseInsensitive)
                == 0)
                found = i;
        if (found < 0)
            return QStringLiteral("В таблице %1 файла \"%2\" нет столбца %3.")
                .arg(QString::fromUtf8(table), name, column);
        const int type = static_cast<MdbColumn*>(g_ptr_array_index(h.table->columns, guint(found)))->col_type;
        // A picture or other OLE object, or raw bytes: the bound buffer
        // holds no text of it.
        if (type == MDB_OLE || type == MDB_BINARY)
            return QStringLiteral("Столбец %1 таблицы %2 файла \"%3\" хранит двоичные данные (объект OLE, рисунок), "
                                  "а не текст или число: такой столбец не читается.")
                .arg(column, QString::fromUtf8(table), name);
        wanted.push_back(found);
        types.push_back(type);
    }
    std::vector<std::vector<char>> buffers(size_t(count), std::vector<char>(MDB_BIND_SIZE + 1));
    std::vector<int> lengths(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        mdb_bind_column(h.table, i + 1, buffers[size_t(i)].data(), &lengths[size_t(i)]);
    while (mdb_fetch_row(h.table)) {
        out.beginRow(int(wanted.size()));
        for (size_t k = 0; k < wanted.size(); ++k) {
            const size_t i = size_t(wanted[k]);
            sendValue(out, types[k], buffers[i].data(), lengths[i]);
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: nuva_mdb_read <starter pid> <memory MB> <processor seconds> <file name> <table> "
                             "<column>... < file.mdb\n");
        return 2;
    }
    // Numbers of the command line, read as the program reads every number.
    long long memoryAsked = 0, parentPid = 0;
    int seconds = 0;
    FromCharsC(argv[1], argv[1] + std::strlen(argv[1]), parentPid);
    FromCharsC(argv[2], argv[2] + std::strlen(argv[2]), memoryAsked);
    FromCharsC(argv[3], argv[3] + std::strlen(argv[3]), seconds);
    if (!EndWithStartingProgram(parentPid))
        return 3;
    const QString name = QString::fromUtf8(argv[4]);
    const QByteArray table(argv[5]);
    QStringList columns;
    for (int i = 6; i < argc; ++i)
        columns << QString::fromUtf8(argv[i]);
    JetRowWriter out(1);
    QString cause;
    const qint64 memoryMb = BoundReadingProgram(memoryAsked, seconds, JetReadingProgramTexts(), &cause);
    if (memoryMb <= 0) {
        out.refuse(QStringLiteral("Файл ОКС \"%1\" не прочитан: %2.").arg(name, cause));
        return 0;
    }
    try {
        if (const QString refusal = readTable(out, name, table, columns); !refusal.isEmpty())
            out.refuse(refusal);
        else
            out.done();
    } catch (const std::bad_alloc&) {
        out.refuse(QStringLiteral("Файл ОКС \"%1\" не прочитан: для его чтения не хватило памяти (на чтение "
                                  "отводится %2 МБ).")
                       .arg(name, QString::number(memoryMb)));
    }
    return 0;
}
