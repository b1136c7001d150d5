// A project written before the number checks is converted once, at its open:
// every value that is no number in a numeric column (of every table, planted
// column by column from the schema) becomes NULL and is listed in the
// protocol saved beside the project; everything else, the schema's indexes,
// relations and counters included, is as a new project of the template has
// it. A refused, cancelled or killed conversion leaves the project as it was.
#include "platform/TextFile.h"
#include "ProjectFixture.h"
#include "ProcessTrace.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "platform/Feedback.h"
#include "platform/ReplaceFile.h"
#include "shell/data/NumberChecks.h"
#include "shell/data/ProjectConversion.h"

namespace {

const QStringList kPlanted = {"'abc'", "''", "9e999", "-9e999", "x'3132'"};

struct Planted {
    QString table, key, column, literal;
    qint64 rowid = 0;
};

// The numeric columns of a table that may be empty (not required), by
// SQLite's affinity of their declared types; the row's number is none.
QStringList numericColumns(sqlite3* h, const QString& table, bool required)
{
    QStringList out;
    SqlStatement st(h, "SELECT name, upper(type), \"notnull\", pk, (SELECT COUNT(*) FROM pragma_table_info(?1) WHERE "
                       "pk > 0) FROM pragma_table_info(?1)");
    st.bind(1, table);
    while (st.step()) {
        const QString type = st.value(1).toString();
        if (st.int64(3) == 1 && st.int64(4) == 1 && type == "INTEGER")
            continue;
        const bool text = type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT")
            || type.contains("BLOB");
        if ((type.contains("INT") || !text) && (st.int64(2) != 0) == required)
            out << st.value(0).toString();
    }
    return out;
}

// The key the protocol names a row by.
QString keyOf(sqlite3* h, const QString& table, qint64 rowid)
{
    QStringList keys;
    SqlStatement st(h, "SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk");
    st.bind(1, table);
    while (st.step())
        keys << st.value(0).toString();
    if (keys.isEmpty())
        return QString("rowid = %1").arg(rowid);
    QStringList parts;
    for (const QString& k : keys)
        parts << k + " = "
                + QueryValue(h, QString("SELECT \"%1\" FROM \"%2\" WHERE rowid = ?").arg(k, table), {rowid}).toString();
    return parts.join(", ");
}

// Plants a value that is no number in every numeric column that may be
// empty: in a row of its own table (one is added where the table has none),
// the values taking turns; a whole-number column also a fraction.
std::vector<Planted> plantEverywhere(sqlite3* h)
{
    std::vector<Planted> out;
    ExecSql(h, "PRAGMA foreign_keys = OFF");
    ExecSql(h, "BEGIN");
    int turn = 0;
    for (const QString& table : ProjectTables(h)) {
        const QStringList columns = numericColumns(h, table, false);
        if (columns.isEmpty())
            continue;
        qint64 row = QueryValue(h, QString("SELECT MIN(rowid) FROM \"%1\"").arg(table)).toLongLong();
        if (QueryValue(h, QString("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt() == 0) {
            QStringList names, values;
            SqlStatement st(h, "SELECT name, upper(type) FROM pragma_table_info(?) WHERE \"notnull\" OR pk");
            st.bind(1, table);
            while (st.step()) {
                names << '"' + st.value(0).toString() + '"';
                values << (st.value(1).toString().contains("TEXT") ? "'x'" : "1");
            }
            ExecSql(h, names.isEmpty() ? QString("INSERT INTO \"%1\" DEFAULT VALUES").arg(table)
                                       : QString("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                             .arg(table, names.join(','), values.join(',')));
            row = sqlite3_last_insert_rowid(h);
        }
        const QString key = keyOf(h, table, row);
        for (const QString& column : columns) {
            const QString literal = kPlanted[turn++ % kPlanted.size()];
            ExecSql(h, QString("UPDATE \"%1\" SET \"%2\" = %3 WHERE rowid = ?").arg(table, column, literal), {row});
            out.push_back({table, key, column, literal, row});
        }
    }
    // A fraction in a whole-number column, a real that is too large for one.
    ExecSql(h, "INSERT INTO Segments (ID, NameVRI, SegmentNo) VALUES (77, 'С', 2.5), (78, 'Д', 1e300)");
    out.push_back({"Segments", "ID = 77", "SegmentNo", "2.5", 77});
    out.push_back({"Segments", "ID = 78", "SegmentNo", "1e300", 78});
    ExecSql(h, "COMMIT");
    ExecSql(h, "PRAGMA foreign_keys = ON");
    return out;
}

QString valueText(const QString& literal)
{
    static const QHash<QString, QString> texts = {{"'abc'", "«abc»"},
                                                  {"''", "«»"},
                                                  {"9e999", "бесконечность"},
                                                  {"-9e999", "минус бесконечность"},
                                                  {"x'3132'", "двоичные данные (2 байт)"},
                                                  {"2.5", "2.5"},
                                                  {"1e300", "1.0000000000000001e+300"}};
    return texts.value(literal);
}

// Every table's definition with its name written one way, its indexes,
// relations and counters.
QStringList schemaOf(sqlite3* h)
{
    QStringList out;
    static const QRegularExpression head("^CREATE TABLE [^(]*\\(");
    SqlStatement st(h, "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type, name");
    while (st.step())
        out << st.value(0).toString() + ' ' + st.value(1).toString() + ": "
                + st.value(2).toString().replace(head, "CREATE TABLE (");
    for (const QString& table : ProjectTables(h)) {
        SqlStatement fk(h, "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list(?)");
        fk.bind(1, table);
        while (fk.step())
            out << table + " references " + fk.value(0).toString() + ' ' + fk.value(1).toString() + ' '
                    + fk.value(2).toString() + ' ' + fk.value(3).toString();
    }
    return out;
}

QStringList sequences(sqlite3* h)
{
    return FirstColumn(h, "SELECT name || '=' || seq FROM sqlite_sequence ORDER BY name");
}

// Every cell of every table but those planted, as quote() gives it, by the
// row's key.
QStringList cellsBut(sqlite3* h, const std::vector<Planted>& planted)
{
    QSet<QString> skip;
    for (const Planted& p : planted)
        skip.insert(p.table + '.' + p.column + '.' + p.key);
    QStringList out;
    for (const QString& table : ProjectTables(h)) {
        QStringList columns, keys, selected;
        SqlStatement info(h, "SELECT name, pk FROM pragma_table_info(?) ORDER BY cid");
        info.bind(1, table);
        while (info.step()) {
            columns << info.value(0).toString();
            if (info.int64(1) > 0)
                keys << info.value(0).toString();
        }
        for (const QString& k : keys)
            selected << '"' + k + '"';
        for (const QString& c : columns)
            selected << "quote(\"" + c + "\")";
        SqlStatement st(h, QString("SELECT rowid, %1 FROM \"%2\" ORDER BY rowid").arg(selected.join(','), table));
        while (st.step()) {
            QStringList parts;
            for (int k = 0; k < keys.size(); ++k)
                parts << keys[k] + " = " + st.value(1 + k).toString();
            const QString key = keys.isEmpty() ? QString("rowid = %1").arg(st.int64(0)) : parts.join(", ");
            for (int c = 0; c < columns.size(); ++c)
                if (!skip.contains(table + '.' + columns[c] + '.' + key))
                    out << table + '.' + columns[c] + '.' + key + '=' + st.value(1 + int(keys.size()) + c).toString();
        }
    }
    return out;
}

// The module of a fixture project opened by hand, so that a refused open
// can be seen.
struct Opened {
    RecordingPrompt prompt;
    QStringList questions;
    std::unique_ptr<Tdm> module = std::make_unique<Tdm>();
    QString error;
    explicit Opened(const QString& path)
    {
        prompt.questions = &questions;
        module->setPrompt(&prompt);
        Session& s = module->session();
        s.projectFolder = QFileInfo(path).absolutePath() + '/';
        s.projectFileName = QFileInfo(path).fileName();
        s.computerName = "host";
        s.windowsUserName = "tester";
        s.programUserName = "admin";
        s.isAdmin = true;
        try {
            module->OpenDatabase();
        } catch (const DatabaseError& e) {
            error = e.text;
        }
    }
};

QByteArray fingerprintOf(const QString& path)
{
    QSqlDatabase db = OpenConnection(path, "fingerprint");
    const QByteArray f = ProjectFingerprint(SqliteHandle(db));
    db = QSqlDatabase();
    CloseConnection("fingerprint");
    return f;
}

struct MessageLog {
    QStringList texts;
    MessageLog()
    {
        SetMessageBoxHandler([this](const QString& text, int) {
            texts << text;
            return IDOK;
        });
    }
    ~MessageLog() { SetMessageBoxHandler({}); }
};

} // namespace

TEST(ProjectConversion, AnOlderProjectIsConvertedOnceListingEveryValueThatIsNoNumber)
{
    std::vector<Planted> planted;
    QStringList keptBefore, sequenceBefore;
    QStringList templateSchema; // a new project's, for the converted one to equal
    {
        ProjectFixture current;
        templateSchema = schemaOf(current.h());
    }
    ProjectFixture older(
        [&](sqlite3* h) {
            ExecSql(h, "INSERT INTO Segments (NameVRI) VALUES ('С1'), ('С2')");
            planted = plantEverywhere(h);
            // A counter past the largest key: a key once given is never given again.
            ExecSql(h, "INSERT INTO Segments (ID, NameVRI) VALUES (99, 'С3')");
            ExecSql(h, "DELETE FROM Segments WHERE ID = 99");
            keptBefore = cellsBut(h, planted);
            sequenceBefore = sequences(h);
            EXPECT_EQ(QueryValue(h, "PRAGMA user_version").toInt(), 0);
        },
        FixtureFormat::Previous);
    ASSERT_GT(planted.size(), 300u);

    // Listed, each value once, nothing else: in the protocol saved beside
    // the project, and counted in the message.
    QStringList expected;
    for (const Planted& p : planted)
        expected << ClearedValueLine({p.table, p.key, p.column, valueText(p.literal)});
    QStringList listed = ReadTextLines(ConversionProtocolPath(older.path)); // lines ending with CR LF
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(older.messages.size(), 1); // the fixture answers the boxes
    EXPECT_TRUE(older.messages[0].contains(QString(": %1.").arg(planted.size()))) << older.messages[0].toStdString();

    // Planted cells now NULL, every other cell as it was; the schema the
    // template's, the counters kept; the format the current one.
    for (const Planted& p : planted)
        EXPECT_EQ(QueryValue(older.h(), QString("SELECT typeof(\"%1\") FROM \"%2\" WHERE rowid = ?").arg(p.column, p.table),
                             {p.rowid}),
                  "null")
            << p.table.toStdString() << '.' << p.column.toStdString();
    EXPECT_EQ(cellsBut(older.h(), planted), keptBefore);
    EXPECT_EQ(sequences(older.h()), sequenceBefore);
    EXPECT_EQ(schemaOf(older.h()), templateSchema);
    EXPECT_EQ(ProjectFormat(older.h()), kCurrentProjectFormat);
    EXPECT_EQ(QueryValue(older.h(), "PRAGMA foreign_keys").toInt(), 1);

    // Opened again: nothing more to do.
    const QString path = older.path;
    older.module->CloseDatabase();
    Opened again(path);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(older.messages.size(), 1);
}

// A refused, cancelled or unsaved conversion leaves the project as it was;
// an older project opened for reading only is refused, not read as it is.
TEST(ProjectConversion, WhatCannotBeConvertedIsLeftAsItWas)
{
    QTemporaryDir dir;
    MessageLog log;
    struct Case {
        const char* name;
        std::function<void(sqlite3*)> prepare;
        std::function<void()> before, after;
        QString error;
    };
    const QString path = dir.filePath("p.nuva");
    const std::vector<Case> cases = {
        {"a required number that is none",
         [](sqlite3* h) {
             ExecSql(h, "INSERT INTO Parcels (ID, CadastralNo2, KLADR, Area) VALUES (5, '01:01:1:5', '01', 'abc')");
         },
         {}, {},
         "Проект записан прежней версией программы, и в обязательных числовых столбцах у него записаны не числа:\n"
         "Таблица Parcels, строка ID = 5, столбец Area: «abc»\nПустое значение в них записать нельзя; проект не изменён."},
        {"opened for reading", [](sqlite3* h) { ExecSql(h, "UPDATE ProjectData2 SET VarValue = VarValue"); },
         [] { SetReadOnlyReasonCheck([](const QString&) { return QString("нет прав на запись в файл"); }); },
         [] { SetReadOnlyReasonCheck({}); },
         "Проект " + QDir::toNativeSeparators(path) + " записан прежней версией программы: его числа нужно один раз "
         "проверить и записать по-новому, а проект открыт только для чтения. Откройте его один раз с правом записи."},
        {"the protocol not saved",
         [](sqlite3* h) { ExecSql(h, "INSERT INTO Segments (ID, SegmentNo) VALUES (1, 'abc')"); },
         [&] { QDir().mkpath(ConversionProtocolPath(path) + "/x"); },
         [&] { QDir(ConversionProtocolPath(path)).removeRecursively(); }, "Протокол преобразования проекта не сохранён"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        WriteFixtureProject(path, c.prepare, FixtureFormat::Previous);
        const QByteArray before = fingerprintOf(path);
        if (c.before)
            c.before();
        {
            Opened o(path);
            EXPECT_TRUE(o.error.startsWith(c.error)) << o.error.toStdString();
            EXPECT_FALSE(o.module->isConnected());
        }
        if (c.after)
            c.after();
        EXPECT_EQ(fingerprintOf(path), before);
        EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join('\n').toStdString();
    }

    // Cancelled at its first step of progress.
    QFile::remove(path);
    WriteFixtureProject(path, [](sqlite3* h) { plantEverywhere(h); }, FixtureFormat::Previous);
    const QByteArray before = fingerprintOf(path);
    {
        QSqlDatabase db = OpenConnection(path, "cancel");
        Feedback feedback;
        QObject::connect(&feedback, &Feedback::progressChanged, &feedback, [&feedback] { feedback.Cancel(); });
        EXPECT_THROW(AddNumberChecks(SqliteHandle(db), &feedback), DatabaseError);
        EXPECT_EQ(QueryValue(SqliteHandle(db), "PRAGMA foreign_keys").toInt(), 1);
        db = QSqlDatabase();
        CloseConnection("cancel");
    }
    EXPECT_EQ(fingerprintOf(path), before);
}

// Killed at any system call of the conversion (a write, a flush, the
// protocol's rename, ...): the project is the old one or the converted one.
TEST(ProjectConversion, AKilledConversionLeavesTheOldProjectOrTheNewOne)
{
    QTemporaryDir dir;
    const QString original = dir.filePath("original.nuva");
    WriteFixtureProject(original, [](sqlite3* h) { plantEverywhere(h); }, FixtureFormat::Previous);
    const QByteArray old = fingerprintOf(original);
    const QString path = dir.filePath("p.nuva");
    const auto convert = [&path] {
        sqlite3* h = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return 2;
        ConfigureSqliteHandle(h);
        AddNumberChecks(h, nullptr, [&path](const NumberCheckConversion&) {
            ReplaceError error;
            ReplaceFileContents(ConversionProtocolPath(path), "protocol\n", &error);
        });
        sqlite3_close(h);
        return 0;
    };
    const auto fresh = [&] {
        for (const QString& f : QDir(dir.path()).entryList({"p.*"}, QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(f));
        QFile::copy(original, path);
    };
    fresh();
    const TraceResult whole = TraceChild(convert);
    ASSERT_EQ(whole.exitCode, 0);
    const QByteArray converted = fingerprintOf(path);
    ASSERT_NE(converted, old);
    const int calls = int(whole.calls.size());
    int olds = 0, news = 0;
    // Every flush and rename, and calls spread over the whole run.
    for (int at = 1; at <= calls; ++at) {
        const TracedCall& call = whole.calls[size_t(at - 1)];
        if (!call.isFlush() && !call.isRename() && at % std::max(1, calls / 40) != 0)
            continue;
        fresh();
        const TraceResult r = TraceChild(convert, at);
        const QByteArray now = fingerprintOf(path);
        EXPECT_TRUE(now == old || now == converted) << "killed at call " << at << " of " << calls;
        (now == old ? olds : news) += 1;
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news + olds, 10);
}
