// A project whose schema lacks a number check (written before the checks, or
// given a column without one) is converted at its open: every value that is
// no number in a numeric column (of every table, planted column by column
// from the schema, required columns and factor columns included) is replaced
// and listed in the protocol saved beside the project; everything else, the
// schema's indexes, relations and counters and the user's own views,
// triggers and tables included, is as a project made now has it. A refused,
// cancelled or killed conversion leaves the project as it was.
#include "platform/TextFile.h"
#include "ProjectFixture.h"
#include "ProcessTrace.h"
#include "ChildProcess.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlQuery>
#include <optional>
#include <gtest/gtest.h>

#include "platform/Feedback.h"
#include "platform/ReplaceFile.h"
#include "shell/data/JobHost.h"
#include "shell/TableWrites.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/hold/ProjectOwners.h"
#include "shell/data/NumberChecks.h"
#include "shell/data/ProjectConversion.h"

namespace {

const QStringList kPlanted = {"'abc'", "''", "9e999", "-9e999", "x'3132'", "'12,5'", "'1 000'"};
const QStringList kRequired = {"'abc'", "'12,5'", "'1 000'", "x'3132'"};

struct Planted {
    QString table, key, column, literal;
    qint64 rowid = 0;
};

QString valueText(const QString& literal)
{
    static const QHash<QString, QString> texts = {{"'abc'", "«abc»"},
                                                  {"''", "«»"},
                                                  {"9e999", "бесконечность"},
                                                  {"-9e999", "минус бесконечность"},
                                                  {"x'3132'", "двоичные данные (2 байта)"},
                                                  {"2.5", "2.5"},
                                                  {"1e300", "1.0000000000000001e+300"},
                                                  {"'12,5'", "«12,5»"},
                                                  {"'1 000'", "«1 000»"}};
    return texts.value(literal);
}

// Whether the table's column is declared a whole-number one, and required.
bool isWhole(sqlite3* h, const QString& table, const QString& column)
{
    return QueryValue(h, "SELECT upper(type) LIKE '%INT%' FROM pragma_table_info(?) WHERE name = ?", {table, column})
        .toBool();
}
bool isRequired(sqlite3* h, const QString& table, const QString& column)
{
    return QueryValue(h, "SELECT \"notnull\" FROM pragma_table_info(?) WHERE name = ?", {table, column}).toBool();
}

// The link of a column of the project, if it holds a key of a table.
std::optional<TableLink> linkOf(sqlite3* h, const QString& table, const QString& column)
{
    for (const TableLink& l : ConversionLinks(h))
        if (l.childTable == table && l.childColumn == column)
            return l;
    return std::nullopt;
}

// The number a link to no row is given in a required column, as the
// protocol and the value checks write it: any number no parent row holds.
const QString kFreeNumber = QStringLiteral("#");
QString withFreeNumber(QString line)
{
    static const QRegularExpression free(QStringLiteral("записано -?\\d+, ни с одной"));
    return line.replace(free, QStringLiteral("записано #, ни с одной"));
}

// The line the protocol gives a planted value, and the value (quote())
// the converted project holds. A planted value of a linked column refers to
// no row (no key is planted): it is named as a broken link.
std::pair<QString, QString> expectedOf(sqlite3* h, const Planted& p)
{
    static const QHash<QString, double> reads = {{"'12,5'", 12.5}, {"'1 000'", 1000}};
    const bool whole = isWhole(h, p.table, p.column);
    ClearedValue v{p.table, p.key, p.column, valueText(p.literal)};
    if (const std::optional<TableLink> l = linkOf(h, p.table, p.column)) {
        v.by = ReplacedBy::BrokenLink;
        v.link = QString("%1 (%2)").arg(l->parentTable, l->parentColumn);
        const bool required = isRequired(h, p.table, p.column);
        v.kept = required ? QVariant(kFreeNumber) : QVariant();
        return {ClearedValueLine(v), required ? kFreeNumber : "NULL"};
    }
    const auto read = reads.constFind(p.literal);
    if (read != reads.cend() && (!whole || *read == std::trunc(*read))) {
        v.by = ReplacedBy::ReadNumber;
        v.read = *read;
        const QString integral = QString::number(qint64(*read));
        return {ClearedValueLine(v), whole ? integral : *read == std::trunc(*read) ? integral + ".0" : "12.5"};
    }
    if (isRequired(h, p.table, p.column)) {
        v.by = ReplacedBy::Zero;
        return {ClearedValueLine(v), whole ? "0" : "0.0"};
    }
    return {ClearedValueLine(v), "NULL"};
}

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

// A row of the table: its first, or one added of ones and "x" for every
// required column.
qint64 rowOf(sqlite3* h, const QString& table)
{
    if (QueryValue(h, QString("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt() > 0)
        return QueryValue(h, QString("SELECT MIN(rowid) FROM \"%1\"").arg(table)).toLongLong();
    QStringList names, values;
    SqlStatement st(h, "SELECT name, upper(type) FROM pragma_table_info(?) WHERE \"notnull\" OR pk");
    st.bind(1, table);
    while (st.step()) {
        names << '"' + st.value(0).toString() + '"';
        values << (st.value(1).toString().contains("TEXT") ? "'x'" : "1");
    }
    ExecSql(h, names.isEmpty() ? QString("INSERT INTO \"%1\" DEFAULT VALUES").arg(table)
                               : QString("INSERT INTO \"%1\" (%2) VALUES (%3)").arg(table, names.join(','), values.join(',')));
    return sqlite3_last_insert_rowid(h);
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
        const qint64 row = rowOf(h, table);
        const QString key = keyOf(h, table, row);
        for (const QString& column : columns) {
            const QString literal = kPlanted[turn++ % kPlanted.size()];
            ExecSql(h, QString("UPDATE \"%1\" SET \"%2\" = %3 WHERE rowid = ?").arg(table, column, literal), {row});
            out.push_back({table, key, column, literal, row});
        }
    }
    // Required columns: texts the reading of a typed number reads, and texts
    // it does not.
    int required = 0;
    for (const QString& table : ProjectTables(h)) {
        const QStringList columns = numericColumns(h, table, true);
        if (columns.isEmpty())
            continue;
        const qint64 row = rowOf(h, table);
        const QString key = keyOf(h, table, row);
        for (const QString& column : columns) {
            // A key column keeps the row's name the protocol gives.
            if (QueryValue(h, "SELECT pk FROM pragma_table_info(?) WHERE name = ?", {table, column}).toInt() > 0)
                continue;
            const QString literal = kRequired[required++ % kRequired.size()];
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
        const bool rowless = QueryValue(h, "SELECT sql LIKE '%WITHOUT ROWID' FROM sqlite_master WHERE name = ?", {table})
                                 .toBool();
        SqlStatement st(h, QString("SELECT %1, %2 FROM \"%3\" ORDER BY 1")
                               .arg(rowless ? "NULL" : "rowid", selected.join(','), table));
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


// What a user or an earlier version added to a project: factor columns (in
// the older project without their checks, as that version added them), a
// view and a trigger on the program's tables, tables of the user's own with
// columns of kinds the program does not make.
void addFactorColumns(sqlite3* h, bool checked)
{
    for (const QString table : {"Type3", "Analogs"})
        for (const QString definition : {"FF5 DOUBLE", "FI6 INT"})
            if (checked)
                AddFactorColumn(h, table, definition);
            else
                ExecSql(h, QString("ALTER TABLE %1 ADD COLUMN %2").arg(table, definition));
}

const QStringList kUserTables = {"UserNotes", "UserKeyed"};

void addUserObjects(sqlite3* h)
{
    ExecSql(h, "CREATE VIEW v_cost AS SELECT ID, Area * 2 AS Twice FROM Parcels");
    ExecSql(h, "CREATE TRIGGER t_segment AFTER UPDATE ON Segments BEGIN UPDATE Parcels SET Area = Area WHERE 0; END");
    ExecSql(h, "CREATE TABLE UserNotes (ID INTEGER PRIMARY KEY, N NUMERIC, F FLOAT, V VARCHAR(20), U)");
    ExecSql(h, "CREATE TABLE UserKeyed (K TEXT PRIMARY KEY, N NUMERIC) WITHOUT ROWID");
    ExecSql(h, "INSERT INTO UserNotes (N, F, V, U) VALUES ('abc', '12,5', 'x', x'31')");
    ExecSql(h, "INSERT INTO UserKeyed VALUES ('a', 'не число')");
}

// The numeric columns of the program's tables (by the declared types, the
// row's number aside), each written a text: the count refused by a check
// naming it, by table, and those stored.
std::pair<QMap<QString, int>, QStringList> writeTextEverywhere(sqlite3* h)
{
    QMap<QString, int> refused;
    QStringList stored;
    ExecSql(h, "BEGIN");
    for (const QString& table : ProjectTables(h)) {
        if (!ProgramTables().contains(table.toLower()))
            continue;
        const QStringList columns = numericColumns(h, table, false) + numericColumns(h, table, true);
        if (columns.isEmpty())
            continue;
        const qint64 row = rowOf(h, table);
        for (const QString& column : columns) {
            const QString sql = QString("UPDATE \"%1\" SET \"%2\" = 'abc' WHERE rowid = %3").arg(table, column).arg(row);
            const int rc = sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK && sqlite3_extended_errcode(h) == SQLITE_CONSTRAINT_CHECK
                && QString::fromUtf8(sqlite3_errmsg(h)).endsWith(table + '.' + column))
                ++refused[table];
            else
                stored << table + '.' + column;
        }
    }
    ExecSql(h, "ROLLBACK");
    return {refused, stored};
}

// The number checks each table's definition holds, by table.
QMap<QString, int> checksOf(sqlite3* h)
{
    QMap<QString, int> out;
    SqlStatement st(h, "SELECT name, sql FROM sqlite_master WHERE type = 'table'");
    while (st.step())
        if (const int n = int(st.value(1).toString().count("CONSTRAINT \"" + st.value(0).toString() + '.')); n > 0)
            out[st.value(0).toString()] = n;
    return out;
}

} // namespace

TEST(ProjectConversion, AnOlderProjectIsConvertedListingEveryValueThatIsNoNumberAndKeepingWhatTheUserMade)
{
    std::vector<Planted> planted;
    QStringList keptBefore, sequenceBefore;
    QStringList currentSchema; // a project's made now with the same additions, for the converted one to equal
    {
        ProjectFixture current([](sqlite3* h) {
            addFactorColumns(h, true);
            addUserObjects(h);
        });
        currentSchema = schemaOf(current.h());
    }
    QStringList expectedLines, expectedValues;
    ProjectFixture older(
        [&](sqlite3* h) {
            addFactorColumns(h, false);
            ExecSql(h, "INSERT INTO Segments (NameVRI) VALUES ('С1'), ('С2')");
            planted = plantEverywhere(h);
            // A planted cell in every required numeric column of the
            // program's tables, as table_info counts them (keys aside: their
            // test is the one of keys).
            QStringList required, plantedRequired;
            for (const QString& table : ProjectTables(h))
                for (const QString& column : numericColumns(h, table, true))
                    if (QueryValue(h, "SELECT pk FROM pragma_table_info(?) WHERE name = ?", {table, column}).toInt() == 0)
                        required << table + '.' + column;
            for (const Planted& p : planted)
                if (isRequired(h, p.table, p.column))
                    plantedRequired << p.table + '.' + p.column;
            required.sort();
            plantedRequired.removeDuplicates();
            plantedRequired.sort();
            EXPECT_GT(required.size(), 5);
            EXPECT_EQ(plantedRequired, required);
            for (const Planted& p : planted) {
                const auto [line, value] = expectedOf(h, p);
                expectedLines << line;
                expectedValues << value;
            }
            addUserObjects(h);
            // A counter past the largest key: a key once given is never given again.
            ExecSql(h, "INSERT INTO Segments (ID, NameVRI) VALUES (99, 'С3')");
            ExecSql(h, "DELETE FROM Segments WHERE ID = 99");
            keptBefore = cellsBut(h, planted);
            sequenceBefore = sequences(h);
            EXPECT_EQ(QueryValue(h, "PRAGMA user_version").toInt(), 0);
        },
        FixtureFormat::Previous);
    ASSERT_GT(planted.size(), 300u);
    for (const char* column : {"FF5", "FI6"})
        EXPECT_TRUE(std::any_of(planted.begin(), planted.end(), [&](const Planted& p) { return p.column == column; }));

    // Listed, each value once, and the user's tables named: in the protocol
    // saved beside the project, and counted in a short message.
    for (const QString& table : kUserTables)
        expectedLines << QString("Таблица %1 программе не известна: оставлена как есть").arg(table);
    QStringList listed = ReadTextLines(ConversionProtocolPath(older.path)); // lines ending with CR LF
    for (QString& line : listed)
        line = withFreeNumber(line);
    listed.sort();
    QStringList expected = expectedLines;
    expected.sort();
    EXPECT_EQ(listed, expected) << "listed only: "
                                << QStringList(QSet<QString>(listed.begin(), listed.end()).subtract(QSet<QString>(expected.begin(), expected.end())).values()).mid(0, 5).join('\n').toStdString()
                                << "\nexpected only: "
                                << QStringList(QSet<QString>(expected.begin(), expected.end()).subtract(QSet<QString>(listed.begin(), listed.end())).values()).mid(0, 5).join('\n').toStdString();
    ASSERT_EQ(older.messages.size(), 1); // the fixture answers the boxes
    EXPECT_TRUE(older.messages[0].contains(QString(": %1 (").arg(planted.size()))) << older.messages[0].toStdString();
    EXPECT_LT(older.messages[0].size(), 4000);

    // Planted cells replaced, every other cell as it was; the schema that of
    // a project made now, the counters kept; the format the current one.
    for (size_t i = 0; i < planted.size(); ++i) {
        const Planted& p = planted[i];
        const QString now = QueryValue(older.h(), QString("SELECT quote(\"%1\") FROM \"%2\" WHERE rowid = ?").arg(p.column, p.table),
                                       {p.rowid})
                                .toString();
        if (expectedValues[int(i)] == kFreeNumber) {
            // A number, and no parent row's key.
            const std::optional<TableLink> l = linkOf(older.h(), p.table, p.column);
            ASSERT_TRUE(l.has_value());
            EXPECT_NE(now, "NULL");
            EXPECT_EQ(QueryValue(older.h(), QString("SELECT COUNT(*) FROM \"%1\" WHERE \"%2\" = %3").arg(l->parentTable, l->parentColumn, now))
                          .toInt(),
                      0)
                << p.table.toStdString() << '.' << p.column.toStdString() << " = " << now.toStdString();
            continue;
        }
        EXPECT_EQ(now, expectedValues[int(i)])
            << p.table.toStdString() << '.' << p.column.toStdString() << " = " << p.literal.toStdString();
    }
    {
        const QStringList kept = cellsBut(older.h(), planted);
        EXPECT_TRUE(kept == keptBefore) << "now: "
            << QStringList(QSet<QString>(kept.begin(), kept.end()).subtract(QSet<QString>(keptBefore.begin(), keptBefore.end())).values()).mid(0, 5).join('\n').toStdString()
            << "\nbefore: "
            << QStringList(QSet<QString>(keptBefore.begin(), keptBefore.end()).subtract(QSet<QString>(kept.begin(), kept.end())).values()).mid(0, 5).join('\n').toStdString();
    }
    EXPECT_EQ(sequences(older.h()), sequenceBefore);
    EXPECT_EQ(schemaOf(older.h()), currentSchema);
    EXPECT_EQ(ProjectFormat(older.h()), kCurrentProjectFormat);
    EXPECT_EQ(QueryValue(older.h(), "PRAGMA foreign_keys").toInt(), 1);
    EXPECT_EQ(QueryValue(older.h(), "SELECT COUNT(*) FROM v_cost").toInt(),
              QueryValue(older.h(), "SELECT COUNT(*) FROM Parcels").toInt());

    // The other way: every numeric column of the program's tables, as
    // table_info gives them, now refuses a text, as many per table as the
    // table's definition holds checks.
    const auto [refused, stored] = writeTextEverywhere(older.h());
    EXPECT_EQ(stored.join(' ').toStdString(), "");
    EXPECT_EQ(refused, checksOf(older.h()));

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
        {"opened for reading", [](sqlite3* h) { ExecSql(h, "UPDATE ProjectData2 SET VarValue = VarValue"); },
         [] { SetReadOnlyReasonCheck([](const QString&) { return QString("нет прав на запись в файл"); }); },
         [] { SetReadOnlyReasonCheck({}); },
         "Проект " + QDir::toNativeSeparators(path) + " записан прежней версией программы (или изменён другой "
         "программой): его числа нужно один раз проверить и записать по-новому, а проект открыт только для чтения. "
         "Откройте его один раз с правом записи."},
        {"the protocol not written",
         [](sqlite3* h) { ExecSql(h, "INSERT INTO Segments (ID, SegmentNo) VALUES (1, 'abc')"); },
         [] { SetFileStepHook([](const char* step, const QString&) { return std::string(step) != "write"; }); },
         [] { SetFileStepHook({}); },
         "Проект " + QDir::toNativeSeparators(path) + " не приведён к формату этой версии программы: Протокол "
         "преобразования проекта не сохранён"},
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

// Killed at the flushes and renames of the conversion (the project's
// commit, the protocol's placing) and at a few calls between: the project is
// the old one or the converted one, and the protocol is under its name only
// beside the converted one.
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
        QString unsaved;
        AddNumberChecks(h, nullptr, ProtocolAroundCommit(h, ConversionProtocolPath(path), &unsaved));
        sqlite3_close(h);
        return 0;
    };
    const auto fresh = [&] {
        for (const QString& f : QDir(dir.path()).entryList({"p.*", "p_*", ".p_*"}, QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(f));
        QFile::copy(original, path);
    };
    fresh();
    const TraceResult whole = TraceChild(convert);
    ASSERT_EQ(whole.exitCode, 0);
    const QByteArray converted = fingerprintOf(path);
    ASSERT_NE(converted, old);
    const QStringList wholeList = ReadTextLines(ConversionProtocolPath(path));
    ASSERT_GT(wholeList.size(), 300);
    const int calls = int(whole.calls.size());
    int olds = 0, news = 0;
    // Every flush and rename, and calls spread over the whole run.
    for (int at = 1; at <= calls; ++at) {
        const TracedCall& call = whole.calls[size_t(at - 1)];
        if (!call.isFlush() && !call.isRename() && at % std::max(1, calls / 8) != 0)
            continue;
        fresh();
        const TraceResult r = TraceChild(convert, at);
        // The protocol is under its name only beside the converted project,
        // and a converted project always has it: placed now, or at its next
        // open from the list the commit kept in it.
        const bool listed = QFileInfo::exists(ConversionProtocolPath(path));
        const bool stillOld = fingerprintOf(path) == old;
        EXPECT_TRUE(!listed || !stillOld) << "protocol beside the old project, killed at call " << at;
        if (!stillOld) {
            BringProjectToCurrentFormat(path);
            EXPECT_EQ(ReadTextLines(ConversionProtocolPath(path)), wholeList) << "killed at call " << at;
        }
        const QByteArray now = fingerprintOf(path);
        EXPECT_TRUE(now == old || now == converted) << "killed at call " << at << " of " << calls;
        (now == old ? olds : news) += 1;
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news + olds, 10);
}

// Cancel reaches a long statement: the copy of a large table stops inside
// it, before the old table is dropped, and nothing is changed.
TEST(ProjectConversion, ACancelStopsTheConversionInsideAStatement)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.nuva");
    WriteFixtureProject(
        path,
        [](sqlite3* h) {
            ExecSql(h, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                       "INSERT INTO Segments (ID, NameVRI, SegmentNo) SELECT i, 'С' || i, i FROM n");
        },
        FixtureFormat::Previous);
    const QByteArray before = fingerprintOf(path);
    {
        QSqlDatabase db = OpenConnection(path, "cancel-inside");
        sqlite3* h = SqliteHandle(db);
        QStringList begun;
        sqlite3_trace_v2(
            h, SQLITE_TRACE_STMT,
            [](unsigned, void* context, void* statement, void*) {
                static_cast<QStringList*>(context)->append(
                    QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))));
                return 0;
            },
            &begun);
        Feedback feedback;
        QObject::connect(&feedback, &Feedback::statusChanged, &feedback, [&feedback](const QString& status) {
            if (status.contains("таблицы Segments") && status.startsWith("Преобразование"))
                feedback.Cancel();
        });
        EXPECT_THROW(AddNumberChecks(h, &feedback), DatabaseError);
        sqlite3_trace_v2(h, 0, nullptr, nullptr);
        const auto started = [&begun](const QString& text) {
            return std::any_of(begun.begin(), begun.end(), [&](const QString& sql) { return sql.startsWith(text); });
        };
        EXPECT_TRUE(started("INSERT INTO \"nuva_checked_Segments\""));
        EXPECT_FALSE(started("DROP TABLE \"Segments\""));
        db = QSqlDatabase();
        CloseConnection("cancel-inside");
    }
    EXPECT_EQ(fingerprintOf(path), before);
}

namespace {

// The program's open routine (the main window's), with its message boxes
// recorded.
struct Program {
    MessageLog log;
    DataModuleBackend backend;
    Program()
    {
        Session& s = backend.State();
        s.computerName = "host";
        s.windowsUserName = "tester";
        s.programUserName = "admin";
        s.isAdmin = true;
    }
    ~Program() { backend.CloseDatabase(); }
    QString openFile() const { return QFileInfo(WrittenFileOf(backend.Module()->handle())).fileName(); }
};

QByteArray headerOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.read(100);
}

} // namespace

// A refused conversion leaves the project open before open, and the refused
// file as it was, its header (its journal mode) included.
TEST(ProjectConversion, ARefusedConversionLeavesTheOpenProjectAndTheFileAsTheyWere)
{
    QTemporaryDir dir;
    const QString open = dir.filePath("open.nuva"), older = dir.filePath("older.nuva");
    WriteFixtureProject(open);
    WriteFixtureProject(older, [](sqlite3* h) { ExecSql(h, "INSERT INTO Segments (ID, SegmentNo) VALUES (1, 'abc')"); },
                        FixtureFormat::Previous);
    const QByteArray header = headerOf(older);
    Program program;
    ASSERT_TRUE(program.backend.OpenDatabase(open));
    SetFileStepHook([](const char* step, const QString&) { return std::string(step) != "write"; });
    EXPECT_FALSE(program.backend.OpenDatabase(older));
    SetFileStepHook({});
    EXPECT_TRUE(program.backend.IsConnected());
    EXPECT_EQ(program.openFile(), "open.nuva");
    EXPECT_EQ(headerOf(older), header);
    EXPECT_FALSE(QFileInfo::exists(ConversionProtocolPath(older)));
    ASSERT_EQ(program.log.texts.size(), 1);
    EXPECT_TRUE(program.log.texts[0].contains(": Протокол преобразования проекта не сохранён")) << program.log.texts[0].toStdString();
}

// The protocol window gets every line the file holds, more than the
// message names; a protocol that cannot take its name after the commit is
// said so, its lines still shown.
TEST(ProjectConversion, TheProtocolWindowGetsEveryLine)
{
    QTemporaryDir dir;
    const QString older = dir.filePath("older.nuva");
    // Twice as many values cleared as the message names.
    const QStringList cleared = {"abc", "x1", "12,5 га", "один", "—", "1.2.3", "N/A", "?", "5 м", "ноль"};
    const auto write = [&] {
        QFile::remove(older);
        WriteFixtureProject(
            older,
            [&cleared](sqlite3* h) {
                ExecSql(h, "INSERT INTO Segments (ID, NameVRI, SegmentNo) VALUES (2, 'б', '1 000')");
                for (int i = 0; i < cleared.size(); ++i)
                    ExecSql(h, "INSERT INTO Segments (ID, NameVRI, SegmentNo) VALUES (?, 'а', ?)", {10 + i, cleared[i]});
                ExecSql(h, "CREATE TABLE Mine (N NUMERIC)");
            },
            FixtureFormat::Previous);
    };
    const qsizetype lines = cleared.size() + 2; // and the number read, the table without checks
    QStringList shown;
    const auto show = [&shown](const QString&, const QStringList& lines) { shown += lines; };
    {
        write();
        Program program;
        program.backend.Jobs().setProtocolView(show);
        ASSERT_TRUE(program.backend.OpenDatabase(older));
        EXPECT_EQ(shown.size(), lines);
        EXPECT_EQ(shown, ReadTextLines(ConversionProtocolPath(older)));
        EXPECT_TRUE(shown.contains("Таблица Segments, строка ID = 2, столбец SegmentNo: «1 000» — прочитано как 1 000")
                    || shown.contains("Таблица Segments, строка ID = 2, столбец SegmentNo: «1 000» — прочитано как 1000"))
            << shown.join('\n').toStdString();
        EXPECT_EQ(QueryValue(program.backend.Module()->handle(), "SELECT SegmentNo FROM Segments WHERE ID = 2").toInt(), 1000);
    }
    shown.clear();
    QFile::remove(ConversionProtocolPath(older));
    {
        write();
        Program program;
        program.backend.Jobs().setProtocolView(show);
        SetFileStepHook([](const char* step, const QString&) { return std::string(step) != "rename"; });
        const bool opened = program.backend.OpenDatabase(older);
        SetFileStepHook({});
        EXPECT_TRUE(opened);
        EXPECT_EQ(shown.size(), lines);
        EXPECT_FALSE(QFileInfo::exists(ConversionProtocolPath(older)));
        ASSERT_FALSE(program.log.texts.isEmpty());
        EXPECT_TRUE(program.log.texts[0].contains("Протокол преобразования не сохранён в файле")) << program.log.texts[0].toStdString();
    }
}

// The format is read from the schema at every open: a project of the
// current format is left as it is (its schema not touched), and one given a
// numeric column without its check after it was converted is converted again.
TEST(ProjectConversion, TheFormatIsReadFromTheSchema)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.nuva");
    WriteFixtureProject(path);
    const auto schemaVersion = [&path] {
        sqlite3* h = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
        const int v = QueryValue(h, "PRAGMA schema_version").toInt();
        sqlite3_close(h);
        return v;
    };
    const int before = schemaVersion();
    {
        Program program;
        ASSERT_TRUE(program.backend.OpenDatabase(path));
        EXPECT_TRUE(MissingNumberChecks(program.backend.Module()->handle()).tables.isEmpty());
    }
    EXPECT_EQ(schemaVersion(), before);
    {
        // A column added as an earlier version, or a tool, adds one.
        sqlite3* h = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
        ExecSql(h, "ALTER TABLE Analogs ADD COLUMN FF12 DOUBLE");
        EXPECT_EQ(ProjectFormat(h), kCurrentProjectFormat);
        EXPECT_EQ(MissingNumberChecks(h).tables, QStringList{"Analogs"});
        sqlite3_close(h);
    }
    Program program;
    ASSERT_TRUE(program.backend.OpenDatabase(path));
    sqlite3* h = program.backend.Module()->handle();
    EXPECT_TRUE(MissingNumberChecks(h).tables.isEmpty());
    EXPECT_TRUE(QueryValue(h, "SELECT sql FROM sqlite_master WHERE name = 'Analogs'")
                    .toString()
                    .contains("FF12 DOUBLE " + NumberConstraint("Analogs", "FF12", ColumnKind::Real)));
}

namespace {

// A numeric column of a primary key or unique index of the project's
// tables (PRAGMA index_list / index_info), and the other columns of it.
struct KeyCase {
    QString table, rule, column;
    QStringList ruleColumns;
};

std::vector<KeyCase> keyCases(sqlite3* h)
{
    std::vector<KeyCase> out;
    for (const QString& table : ProjectTables(h)) {
        const QStringList numeric = numericColumns(h, table, false) + numericColumns(h, table, true);
        for (const QString& rule : FirstColumn(h, "SELECT name FROM pragma_index_list(?) WHERE \"unique\"", {table})) {
            const QStringList columns = FirstColumn(h, "SELECT name FROM pragma_index_info(?) ORDER BY seqno", {rule});
            for (const QString& column : columns)
                if (numeric.contains(column))
                    out.push_back({table, rule, column, columns});
        }
    }
    return out;
}

// The columns of a table a row must fill: required ones and those of a
// unique rule, with whether each is numeric.
QList<std::pair<QString, bool>> filledColumns(sqlite3* h, const QString& table)
{
    QStringList unique;
    for (const QString& rule : FirstColumn(h, "SELECT name FROM pragma_index_list(?) WHERE \"unique\"", {table}))
        unique += FirstColumn(h, "SELECT name FROM pragma_index_info(?)", {rule});
    const QStringList numeric = numericColumns(h, table, false) + numericColumns(h, table, true);
    QList<std::pair<QString, bool>> out;
    // The row's number (INTEGER PRIMARY KEY) is given by SQLite.
    const QStringList rowNumber = FirstColumn(
        h, "SELECT name FROM pragma_table_info(?1) WHERE pk = 1 AND upper(type) = 'INTEGER' AND (SELECT COUNT(*) FROM "
           "pragma_table_info(?1) WHERE pk > 0) = 1",
        {table});
    for (const QString& column : FirstColumn(h, "SELECT name FROM pragma_table_info(?) WHERE \"notnull\" OR pk", {table}) + unique)
        if (!rowNumber.contains(column) && !std::any_of(out.begin(), out.end(), [&](const auto& c) { return c.first == column; }))
            out.append({column, numeric.contains(column)});
    return out;
}

struct PlantedKey {
    KeyCase where;
    qint64 rowid = 0;
    QString literal, key;
};

// Four rows for each case: two texts no number reads (both 0 in a required
// column, both NULL elsewhere) and a text that reads as a number beside that
// number; the rule's other columns alike in the four, every other column the
// rows fill different in each.
std::vector<PlantedKey> plantKeys(sqlite3* h, const std::vector<KeyCase>& cases)
{
    std::vector<PlantedKey> out;
    int serial = 0;
    for (const KeyCase& c : cases) {
        const bool whole = isWhole(h, c.table, c.column);
        const qint64 free = QueryValue(h, QString("SELECT COALESCE(MAX(CASE WHEN typeof(\"%1\") IN ('integer', 'real') "
                                                  "THEN \"%1\" END), 0) FROM \"%2\"")
                                              .arg(c.column, c.table))
                                .toLongLong()
            + 100 + serial;
        const QString number = whole ? QString::number(free) : QString::number(free) + ".5";
        const QString text = whole ? QString("'%1,0'").arg(free) : QString("'%1,5'").arg(free);
        for (const QString& literal : {QString("'abc'"), QString("'def'"), number, text}) {
            QStringList names, values;
            for (const auto& [column, isNumber] : filledColumns(h, c.table)) {
                names << '"' + column + '"';
                if (column == c.column)
                    values << literal;
                else if (c.ruleColumns.contains(column))
                    values << (isNumber ? "3" : "'k'");
                else
                    values << (isNumber ? QString::number(100000 + ++serial) : QString("'r%1'").arg(++serial));
            }
            ExecSql(h, QString("INSERT INTO \"%1\" (%2) VALUES (%3)").arg(c.table, names.join(','), values.join(',')));
            const qint64 rowid = sqlite3_last_insert_rowid(h);
            out.push_back({c, rowid, literal, keyOf(h, c.table, rowid)});
        }
    }
    return out;
}

QMap<QString, int> rowCounts(sqlite3* h)
{
    QMap<QString, int> out;
    for (const QString& table : ProjectTables(h))
        out[table] = QueryValue(h, QString("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt();
    return out;
}

} // namespace

// A value of a key or unique index that the conversion would make equal to
// another row's (two texts both 0, '12,5' beside 12.5), in every key and
// unique index of the schema and in one of the user's own: the project
// opens, every row is kept (the value made one no row has) and listed with
// the rule it met, and the rules hold. Objects of the user's with any name,
// and a column of a kind the program does not know, do not stop it.
TEST(ProjectConversion, EveryKeyAndUniqueIndexKeepsEveryRowAndListsIt)
{
    std::vector<KeyCase> cases;
    std::vector<PlantedKey> planted;
    QMap<QString, int> countsBefore;
    QStringList indexesBefore;
    QTemporaryDir dir;
    const QString path = dir.filePath("older.nuva");
    WriteFixtureProject(
        path,
        [&](sqlite3* h) {
            ExecSql(h, "PRAGMA foreign_keys = OFF");
            ExecSql(h, "CREATE UNIQUE INDEX UserCost ON Parcels (Cost)");
            ExecSql(h, "CREATE VIEW nuva_checked_Vegetables AS SELECT 1 AS x");
            ExecSql(h, "CREATE TABLE nuva_previous_Vegetables (x)");
            ExecSql(h, "ALTER TABLE Segments ADD COLUMN Odd WEIRD");
            cases = keyCases(h);
            planted = plantKeys(h, cases);
            countsBefore = rowCounts(h);
            indexesBefore = FirstColumn(h, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name");
        },
        FixtureFormat::Previous);
    // Generated from the schema: the program's keys and unique indexes
    // over numeric columns, and the user's.
    QStringList tables;
    for (const KeyCase& c : cases)
        tables << c.table;
    for (const char* table : {"Vegetables", "AgroZones", "VegetableCosts", "ZorPochvy", "Parcels"})
        EXPECT_TRUE(tables.contains(table)) << table;
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [](const KeyCase& c) { return c.rule == "UserCost"; }));

    Opened opened(path);
    ASSERT_EQ(opened.error, "");
    sqlite3* h = opened.module->handle();
    const QMap<QString, int> countsAfter = rowCounts(h);
    for (auto it = countsBefore.cbegin(); it != countsBefore.cend(); ++it)
        EXPECT_EQ(countsAfter.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(FirstColumn(h, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"), indexesBefore);
    EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM nuva_checked_Vegetables").toInt(), 1);
    EXPECT_TRUE(MissingNumberChecks(h).tables.isEmpty());

    const QStringList listed = ReadTextLines(ConversionProtocolPath(path));
    EXPECT_TRUE(listed.contains("Столбец Odd таблицы Segments («WEIRD») программе не известен: оставлен как есть"));
    const auto lineOf = [&listed](const PlantedKey& p) {
        const QString head = QString("Таблица %1, строка %2, столбец %3: %4 — ")
                                 .arg(p.where.table, p.key, p.where.column, valueText(p.literal).isEmpty()
                                          ? "«" + p.literal.mid(1, p.literal.size() - 2) + "»"
                                          : valueText(p.literal));
        for (const QString& line : listed)
            if (line.startsWith(head))
                return line;
        return QString();
    };
    for (size_t i = 0; i < planted.size(); ++i) {
        const PlantedKey& p = planted[i];
        SCOPED_TRACE((p.where.table + '.' + p.where.column + " (" + p.where.rule + ") = " + p.literal).toStdString());
        EXPECT_EQ(QueryValue(h, QString("SELECT COUNT(*) FROM \"%1\" WHERE rowid = ?").arg(p.where.table), {p.rowid}).toInt(), 1);
        if (!p.literal.startsWith('\'')) {
            // The number keeps its row's value; the text read as it gives way.
            EXPECT_EQ(QueryValue(h, QString("SELECT quote(\"%1\") FROM \"%2\" WHERE rowid = ?").arg(p.where.column, p.where.table),
                                 {p.rowid})
                          .toString()
                          .toDouble(),
                      p.literal.toDouble());
            continue;
        }
        const QString line = lineOf(p);
        EXPECT_FALSE(line.isEmpty()) << "not listed";
        const bool required = isRequired(h, p.where.table, p.where.column);
        if (const std::optional<TableLink> l = linkOf(h, p.where.table, p.where.column)) {
            // A linked value follows its parent's key (the parents' texts are
            // planted too) or is named as a link to no row: its own test is
            // the one of links.
            EXPECT_TRUE(line.contains(QString("%1 (%2)").arg(l->parentTable, l->parentColumn))) << line.toStdString();
            continue;
        }
        // The second text (0 again in a required column) and the text read
        // as its neighbour's number meet the rule.
        const bool clashes = p.literal.contains(',') || (required && p.literal == "'def'");
        if (clashes) {
            EXPECT_TRUE(line.contains("совпала бы с другой")) << line.toStdString();
            EXPECT_FALSE(line.contains("nuva_")) << line.toStdString();
        }
    }
}

// A conversion that cannot be made is refused naming the project, the table,
// the rows and what to do, in Russian; the project is left as it was.
TEST(ProjectConversion, ARefusalNamesTheProjectTheRowsAndWhatToDo)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString file;
        std::function<void(sqlite3*)> prepare;
        QStringList told;
    };
    const std::vector<Case> cases = {
        // A unique rule no value of the column can keep: the text becomes
        // NULL (a NULL is there), a free number (an integer is there).
        {"a rule no value keeps", "p.nuva",
         [](sqlite3* h) {
             ExecSql(h, "CREATE UNIQUE INDEX UserKind ON Parcels (typeof(Cost))");
             ExecSql(h, "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, Cost) VALUES "
                        "(901, 'a', 'a', 1, 'k', 1), (902, 'b', 'b', 1, 'k', NULL), (903, 'c', 'c', 1, 'k', 'abc')");
         },
         {"таблице Parcels", "строка ID = 903", "Cost = «abc»", "уникальный индекс UserKind", "откройте его снова"}},
        // A table of the program's remade by another program without row numbers.
        {"a table without row numbers", "w.nuva",
         [](sqlite3* h) {
             ExecSql(h, "PRAGMA foreign_keys = OFF");
             const QString sql = QueryValue(h, "SELECT sql FROM sqlite_master WHERE name = 'Vegetables'").toString();
             ExecSql(h, "DROP TABLE Vegetables");
             ExecSql(h, sql + " WITHOUT ROWID");
             ExecSql(h, "INSERT INTO Vegetables (ID, Name) VALUES (1, 'Овёс')");
         },
         {"Таблица Vegetables", "WITHOUT ROWID", "Сделайте таблицу Vegetables снова обычной"}},
        // A name that leaves no room for the journal beside it.
        {"a long name", QString(122, u'д') + ".nuva",
         [](sqlite3* h) {
             ExecSql(h, "PRAGMA journal_mode = DELETE");
             ExecSql(h, "INSERT INTO Segments (ID, NameVRI, SegmentNo) VALUES (1, 'С', 'abc')");
         },
         {"сократите имя", "слишком длинное"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString written = dir.filePath("written.nuva"), path = dir.filePath(c.file);
        QFile::remove(written);
        WriteFixtureProject(written, c.prepare, FixtureFormat::Previous);
        ASSERT_TRUE(QFile::rename(written, path));
        const QByteArray before = fingerprintOf(path);
        {
            Opened o(path);
            EXPECT_FALSE(o.module->isConnected());
            EXPECT_TRUE(o.error.contains("Проект " + QDir::toNativeSeparators(path))) << o.error.toStdString();
            for (const QString& part : c.told)
                EXPECT_TRUE(o.error.contains(part)) << part.toStdString() << " in " << o.error.toStdString();
            for (const char* internal : {"nuva_", "constraint", "UNIQUE", "failed"})
                EXPECT_FALSE(o.error.contains(internal)) << o.error.toStdString();
        }
        EXPECT_EQ(fingerprintOf(path), before);
        QFile::remove(path);
    }
}

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// A copy of the program that held the project (its owner file written, as
// the open routine does) and was killed with a row committed in the
// project's log: a log that belongs to the file.
void killCopyWithARowInItsLog(const QString& path)
{
    ASSERT_TRUE(RunAndKill([&path] {
        QSqlDatabase db = OpenConnection(path, "killed");
        ClaimProject(path);
        QSqlQuery q(db);
        return q.exec("PRAGMA wal_autocheckpoint = 0")
            && q.exec("INSERT INTO ProjectData2 (VarName, VarValue) VALUES ('Killed', 'row')");
    }));
    ASSERT_GT(QFileInfo(path + "-wal").size(), 0);
}

// A user's rule that no value a conversion writes keeps: the conversion
// is refused.
void ruleNoValueKeeps(sqlite3* h)
{
    ExecSql(h, "CREATE UNIQUE INDEX UserKind ON Parcels (typeof(Cost))");
    ExecSql(h, "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, Cost) VALUES "
               "(901, 'a', 'a', 1, 'k', 1), (902, 'b', 'b', 1, 'k', NULL), (903, 'c', 'c', 1, 'k', 'abc')");
}

} // namespace

// An older project beside the log of a copy killed while it held it (the
// project's own log): every way the conversion can be refused leaves the
// file, the log and the log's index byte for byte as they were, and says
// why; made, the conversion keeps what the log held.
TEST(ProjectConversion, ARefusalAfterAGoneCopysLogLeavesTheFileAndTheLogAsTheyWere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.nuva");
    const auto noNumber = [](sqlite3* h) { ExecSql(h, "INSERT INTO Segments (ID, NameVRI, SegmentNo) VALUES (1, 'С', 'abc')"); };
    struct Case {
        const char* name;
        std::function<void(sqlite3*)> prepare;
        std::function<void(JobHost&)> before;
        std::function<void()> after;
        QString told;
    };
    const std::vector<Case> cases = {
        {"a rule no value keeps", ruleNoValueKeeps, {}, {}, "уникальный индекс UserKind"},
        {"opened for reading", noNumber,
         [](JobHost&) { SetReadOnlyReasonCheck([](const QString&) { return QString("нет прав на запись в файл"); }); },
         [] { SetReadOnlyReasonCheck({}); }, "открыт только для чтения"},
        // Cancelled by the user, who is told nothing more.
        {"cancelled", noNumber,
         [](JobHost& jobs) {
             jobs.setRunner([](std::unique_ptr<Job> job, const QString&) {
                 Feedback feedback;
                 // At the conversion's first step (the open's check comes before it).
                 QObject::connect(
                     &feedback, &Feedback::progressChanged, &feedback,
                     [&feedback] {
                         if (feedback.Status() != QStringLiteral("Проверка файла проекта"))
                             feedback.Cancel();
                     },
                     Qt::DirectConnection);
                 return RunJobAndWait(std::move(job), &feedback);
             });
         },
         {}, ""},
        {"nothing can be written", noNumber,
         [](JobHost&) { SetFileStepHook([](const char* step, const QString&) { return std::string(step) != "write"; }); },
         [] { SetFileStepHook({}); }, "не приведён к формату этой версии программы"},
        {"the converted file cannot take the name", noNumber,
         [](JobHost&) { SetFileStepHook([](const char* step, const QString&) { return std::string(step) != "rename"; }); },
         [] { SetFileStepHook({}); }, "не приведён к формату этой версии программы"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(name));
        WriteFixtureProject(path, c.prepare, FixtureFormat::Previous);
        killCopyWithARowInItsLog(path);
        const QByteArray before[] = {bytesOf(path), bytesOf(path + "-wal"), bytesOf(path + "-shm")};
        {
            Program program;
            if (c.before)
                c.before(program.backend.Jobs());
            EXPECT_FALSE(program.backend.OpenDatabase(path));
            if (c.after)
                c.after();
            EXPECT_TRUE(program.log.texts.join('\n').contains(c.told)) << program.log.texts.join('\n').toStdString();
        }
        EXPECT_TRUE(bytesOf(path) == before[0]) << "the file was changed";
        EXPECT_TRUE(bytesOf(path + "-wal") == before[1]) << "the log was changed";
        EXPECT_TRUE(bytesOf(path + "-shm") == before[2]) << "the log's index was changed";
        EXPECT_FALSE(QFileInfo::exists(ConversionProtocolPath(path)));
        // The three files, and the gone copy's owner file at most.
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left.filter(QRegularExpression("^(?!\\..*\\.owner$)")).size(), 3) << left.join(' ').toStdString();
    }

    // Made: the log's row is in the converted project, and the log gone.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    WriteFixtureProject(path, noNumber, FixtureFormat::Previous);
    killCopyWithARowInItsLog(path);
    Program program;
    ASSERT_TRUE(program.backend.OpenDatabase(path)) << program.log.texts.join('\n').toStdString();
    sqlite3* h = program.backend.Module()->handle();
    EXPECT_EQ(QueryValue(h, "SELECT VarValue FROM ProjectData2 WHERE VarName = 'Killed'").toString(), "row");
    EXPECT_TRUE(MissingNumberChecks(h).tables.isEmpty());
    EXPECT_TRUE(QueryValue(h, "SELECT SegmentNo FROM Segments WHERE ID = 1").isNull());
    EXPECT_TRUE(ReadTextLines(ConversionProtocolPath(path)).join('\n').contains("«abc»"));
}

// The conversion's own job, run where no open has taken the gone copy's log
// in before it (another project of a folder, a conversion asked for by
// itself): the project is changed through a private copy only, so that a
// refusal leaves the file, the log and its index byte for byte as they were.
TEST(ProjectConversion, TheConversionJobChangesAGoneCopysProjectOnlyThroughAPrivateCopy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.nuva");
    WriteFixtureProject(path, ruleNoValueKeeps, FixtureFormat::Previous);
    killCopyWithARowInItsLog(path);
    const QByteArray before[] = {bytesOf(path), bytesOf(path + "-wal"), bytesOf(path + "-shm")};
    Feedback feedback;
    try {
        MakeProjectConversionJob(path)->Run(feedback);
        ADD_FAILURE() << "a conversion no value keeps was made";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains("уникальный индекс UserKind")) << e.text.toStdString();
    }
    EXPECT_TRUE(bytesOf(path) == before[0]) << "the file was changed";
    EXPECT_TRUE(bytesOf(path + "-wal") == before[1]) << "the log was changed";
    EXPECT_TRUE(bytesOf(path + "-shm") == before[2]) << "the log's index was changed";
}

// Killed at every flush and rename of a conversion made on a private copy
// (a gone copy's log beside the project) and at calls spread between: the
// project is the old one with its log's row or the converted one with it,
// never another; the protocol is beside the converted one only.
TEST(ProjectConversion, AConversionOnAPrivateCopyKilledLeavesTheOldProjectOrTheNewOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.nuva");
    WriteFixtureProject(path, [](sqlite3* h) { plantEverywhere(h); }, FixtureFormat::Previous);
    killCopyWithARowInItsLog(path);
    const QByteArray kept[] = {bytesOf(path), bytesOf(path + "-wal"), bytesOf(path + "-shm")};
    const auto fresh = [&] {
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(f));
        int n = 0;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile file(path + suffix);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(kept[n++]);
        }
    };
    const auto convert = [&path] {
        Feedback feedback;
        return MakeProjectConversionJob(path)->Run(feedback).Succeeded() ? 0 : 1;
    };
    const auto rowOf = [](const QString& p) {
        QSqlDatabase db = OpenConnection(p, "row");
        const QString v = QueryValue(SqliteHandle(db), "SELECT VarValue FROM ProjectData2 WHERE VarName = 'Killed'").toString();
        db = QSqlDatabase();
        CloseConnection("row");
        return v;
    };
    fresh();
    const QByteArray old = fingerprintOf(path);
    fresh();
    const TraceResult whole = TraceChild(convert);
    ASSERT_EQ(whole.exitCode, 0);
    EXPECT_EQ(rowOf(path), "row");
    const QByteArray converted = fingerprintOf(path);
    ASSERT_NE(converted, old);
    const int calls = int(whole.calls.size());
    int olds = 0, news = 0;
    for (int at = 1; at <= calls; ++at) {
        const TracedCall& call = whole.calls[size_t(at - 1)];
        if (!call.isFlush() && !call.isRename() && at % std::max(1, calls / 8) != 0)
            continue;
        fresh();
        TraceChild(convert, at);
        const bool listed = QFileInfo::exists(ConversionProtocolPath(path));
        EXPECT_EQ(rowOf(path), "row") << "killed at call " << at;
        const bool stillOld = fingerprintOf(path) == old;
        EXPECT_TRUE(!listed || !stillOld) << "protocol beside the old project, killed at call " << at;
        if (!stillOld)
            BringProjectToCurrentFormat(path); // the list the commit kept, placed
        const QByteArray now = fingerprintOf(path);
        EXPECT_TRUE(now == old || now == converted) << "killed at call " << at << " of " << calls;
        (now == old ? olds : news) += 1;
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

namespace {

// A row added to the table with the column set to the literal, every other
// column the row must fill given a value of its own.
qint64 addRow(sqlite3* h, const QString& table, const QString& column, const QString& literal, int& serial)
{
    QStringList names{'"' + column + '"'}, values{literal};
    for (const auto& [other, isNumber] : filledColumns(h, table))
        if (other != column) {
            names << '"' + other + '"';
            values << (isNumber ? QString::number(200000 + ++serial) : QString("'r%1'").arg(++serial));
        }
    ExecSql(h, QString("INSERT INTO \"%1\" (%2) VALUES (%3)").arg(table, names.join(','), values.join(',')));
    return sqlite3_last_insert_rowid(h);
}

struct PlantedLink {
    TableLink link;
    QString literal;
    qint64 child = 0; // the child row
    qint64 parent = 0; // the parent row it refers to; 0: none
};

} // namespace

// Every link of an older project, generated from the program's relations and
// the project's declared foreign keys (a user's table among them): the key
// of a parent row that is no number is replaced ('abc' and 'def' both 0 in a
// required key, '<n>,0' beside <n>), and every child row that referred to it
// refers to the parent's new key; a child that referred to no row is named
// as a broken link and refers to none. A key column that holds the largest
// whole number still finds free numbers (below).
TEST(ProjectConversion, AReplacedKeyKeepsEveryLinkOfItsRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("older.nuva");
    std::vector<TableLink> links;
    std::vector<PlantedLink> planted;
    WriteFixtureProject(
        path,
        [&](sqlite3* h) {
            ExecSql(h, "PRAGMA foreign_keys = OFF");
            ExecSql(h, "CREATE TABLE UserPrices (ID INTEGER PRIMARY KEY, Crop SMALLINT REFERENCES Vegetables (ID), "
                       "Note TEXT)");
            ExecSql(h, "INSERT INTO Vegetables (ID, Name) VALUES (9223372036854775807, 'Последняя')");
            links = ConversionLinks(h);
            int serial = 0;
            // A column that is the row's number holds no text.
            const auto rowNumber = [h](const QString& table, const QString& column) {
                return QueryValue(h, "SELECT pk = 1 AND upper(type) = 'INTEGER' FROM pragma_table_info(?) WHERE name = ?",
                                  {table, column})
                    .toBool();
            };
            for (const TableLink& l : links) {
                if (rowNumber(l.childTable, l.childColumn))
                    continue;
                const qint64 n = 300 + ++serial;
                // A text in a table the conversion leaves as it is stays as it is.
                QStringList literals;
                if (ProgramTables().contains(l.childTable.toLower()))
                    literals << "'nowhere'";
                if (!rowNumber(l.parentTable, l.parentColumn)) {
                    literals << "'abc'" << "'def'" << QString("'%1,0'").arg(n);
                    addRow(h, l.parentTable, l.parentColumn, QString::number(n), serial); // the neighbour
                }
                for (const QString& literal : literals) {
                    PlantedLink p{l, literal};
                    if (literal != "'nowhere'") {
                        p.parent = QueryValue(h, QString("SELECT rowid FROM \"%1\" WHERE \"%2\" = %3")
                                                     .arg(l.parentTable, l.parentColumn, literal))
                                       .toLongLong();
                        if (p.parent == 0)
                            p.parent = addRow(h, l.parentTable, l.parentColumn, literal, serial);
                    }
                    p.child = addRow(h, l.childTable, l.childColumn, literal, serial);
                    planted.push_back(p);
                }
            }
        },
        FixtureFormat::Previous);
    // Generated from what the program and the project declare: every
    // relation of the program's schema, and the user's.
    const auto covered = [&links](const TableLink& l) {
        return std::any_of(links.begin(), links.end(), [&](const TableLink& k) {
            return k.childTable.compare(l.childTable, Qt::CaseInsensitive) == 0
                && k.childColumn.compare(l.childColumn, Qt::CaseInsensitive) == 0
                && k.parentTable.compare(l.parentTable, Qt::CaseInsensitive) == 0
                && k.parentColumn.compare(l.parentColumn, Qt::CaseInsensitive) == 0;
        });
    };
    ASSERT_FALSE(ProgramTableLinks().empty());
    for (const TableLink& l : ProgramTableLinks())
        EXPECT_TRUE(covered(l)) << (l.childTable + '.' + l.childColumn).toStdString();
    EXPECT_TRUE(covered({"UserPrices", "Crop", "Vegetables", "ID"}));
    EXPECT_GE(std::count_if(planted.begin(), planted.end(), [](const PlantedLink& p) { return p.parent != 0; }), 6);

    Opened opened(path);
    ASSERT_EQ(opened.error, "");
    sqlite3* h = opened.module->handle();
    const QStringList listed = ReadTextLines(ConversionProtocolPath(path));
    for (const PlantedLink& p : planted) {
        const TableLink& l = p.link;
        SCOPED_TRACE((l.childTable + '.' + l.childColumn + " -> " + l.parentTable + '.' + l.parentColumn + " = "
                      + p.literal)
                         .toStdString());
        const QVariant child = QueryValue(h, QString("SELECT \"%1\" FROM \"%2\" WHERE rowid = ?").arg(l.childColumn, l.childTable),
                                          {p.child});
        const QVariant parent = p.parent == 0 ? QVariant()
                                              : QueryValue(h, QString("SELECT \"%1\" FROM \"%2\" WHERE rowid = ?")
                                                                  .arg(l.parentColumn, l.parentTable),
                                                           {p.parent});
        const QString link = QString("%1 (%2)").arg(l.parentTable, l.parentColumn);
        const auto line = [&](const QString& said) {
            return std::any_of(listed.begin(), listed.end(), [&](const QString& x) {
                return x.startsWith("Таблица " + l.childTable + ",") && x.contains(", столбец " + l.childColumn + ": ")
                    && x.contains(link) && x.contains(said);
            });
        };
        if (!parent.isNull() && !line("совпала бы")) {
            // The child follows its parent's new key.
            EXPECT_EQ(child.toString(), parent.toString());
            EXPECT_TRUE(line("записан новый ключ " + parent.toString()));
            continue;
        }
        // A link to no row (before, or made so) leads to no row, and is named.
        const int parents = child.isNull() ? 0
                                           : QueryValue(h, QString("SELECT COUNT(*) FROM \"%1\" WHERE \"%2\" = ?")
                                                               .arg(l.parentTable, l.parentColumn),
                                                        {child})
                                                 .toInt();
        EXPECT_EQ(parents, 0) << child.toString().toStdString();
        EXPECT_TRUE(line("нарушена")) << link.toStdString();
    }
    // The user's table is said to be left as it is but for the links its
    // lines above changed.
    EXPECT_TRUE(listed.contains("Таблица UserPrices программе не известна: оставлена как есть, кроме значений ссылок "
                                "на ключи таблиц программы, изменённых в строках выше"))
        << listed.filter("UserPrices").join('\n').toStdString();
    EXPECT_FALSE(listed.contains("Таблица UserPrices программе не известна: оставлена как есть"));
}

namespace {

// Pochvy made anew after the tables that refer to it (as another program
// that rebuilt it leaves it): the project's order of tables is its own.
void remakeAfterItsChildren(sqlite3* h, const QString& table)
{
    const QString sql = QueryValue(h, "SELECT sql FROM sqlite_master WHERE name = ?", {table}).toString();
    ExecSql(h, "PRAGMA legacy_alter_table = ON");
    ExecSql(h, QString("ALTER TABLE %1 RENAME TO Remade").arg(table));
    ExecSql(h, sql);
    ExecSql(h, QString("INSERT INTO %1 SELECT * FROM Remade").arg(table));
    ExecSql(h, "DROP TABLE Remade");
}

void soilsWithTextCodes(sqlite3* h)
{
    ExecSql(h, "PRAGMA foreign_keys = OFF");
    ExecSql(h, "INSERT INTO Pochvy (ID, Name) VALUES (1, 'Чернозём-1'), ('a', 'Песок-a'), ('b', 'Глина-b')");
    ExecSql(h, "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) VALUES "
               "(1, 'r-1', 1, 1, 1), (2, 'r-a', 'a', 1, 1), (3, 'r-b', 'b', 1, 1)");
}

// A crop whose key is a text, its price in a subzone, and a price of a
// crop 0 that no row of the crops holds.
void cropPrices(sqlite3* h)
{
    ExecSql(h, "PRAGMA foreign_keys = OFF");
    ExecSql(h, "INSERT INTO AgroZones (\"No\") VALUES (1)");
    ExecSql(h, "INSERT INTO Vegetables (ID, Name) VALUES ('abc', 'Культура-abc')");
    ExecSql(h, "INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (1, 'abc', 100), (1, 0, 200)");
}
const QString cropPricesJoin = "SELECT group_concat(c, ',') FROM (SELECT COALESCE(v.Name, '-') || '=' || c.CenaV AS c "
                               "FROM VegetableCosts c LEFT JOIN Vegetables v ON v.ID = c.VegetableID ORDER BY c.CenaV)";

} // namespace

// Links of an older project's text codes that no foreign key declares (the
// codes of the soil register, noted in the schema), a key replaced where a
// row already held the number it would become, a link to a row of the same
// table, and a child table made before its parent: after the open each row
// joins the row it joined before, and each link changed is named as a link.
TEST(ProjectConversion, EveryLinkJoinsTheRowItJoinedBefore)
{
    struct Case {
        const char* name;
        std::function<void(sqlite3*)> prepare;
        QString join; // rows as the program's join shows them
        const char* joined;
        QStringList said; // in the protocol
    };
    const QString regPochvy = "SELECT group_concat(c, ',') FROM (SELECT r.Code || '=' || COALESCE(p.Name, '-') AS c "
                              "FROM RegPochvy r LEFT JOIN Pochvy p ON r.PochvaID = p.ID ORDER BY r.Code)";
    const std::vector<Case> cases = {
        {"codes of the soil register", soilsWithTextCodes, regPochvy, "r-1=Чернозём-1,r-a=Песок-a,r-b=Глина-b",
         {"Таблица RegPochvy, строка ID = 2, столбец PochvaID: «a» — ключ строки Pochvy (ID), на которую указывает "
          "значение, заменён: записан новый ключ",
          "Таблица RegPochvy, строка ID = 3, столбец PochvaID: «b» — ключ строки Pochvy (ID), на которую указывает "
          "значение, заменён: записан новый ключ"}},
        {"a child table made before its parent",
         [](sqlite3* h) {
             soilsWithTextCodes(h);
             remakeAfterItsChildren(h, "Pochvy");
         },
         regPochvy, "r-1=Чернозём-1,r-a=Песок-a,r-b=Глина-b",
         {"Таблица RegPochvy, строка ID = 3, столбец PochvaID: «b» — ключ строки Pochvy (ID), на которую указывает "
          "значение, заменён: записан новый ключ"}},
        {"a new key that a link to no row held", cropPrices, cropPricesJoin, "Культура-abc=100.0,-=200.0",
         {"столбец ID: «abc» — не число, вместо него 0, но значение 0 уже записано в ссылках VegetableCosts "
          "(VegetableID), не указывающих ни на одну строку: записан новый ключ",
          "Таблица VegetableCosts, строка AgroZoneNo = 1, VegetableID = abc, столбец VegetableID: «abc» — ключ строки "
          "Vegetables (ID), на которую указывает значение, заменён: записан новый ключ"}},
        {"a key of a child table made before its parent",
         [](sqlite3* h) {
             cropPrices(h);
             remakeAfterItsChildren(h, "Vegetables");
         },
         cropPricesJoin, "Культура-abc=100.0,-=200.0",
         {"Таблица VegetableCosts, строка AgroZoneNo = 1, VegetableID = abc, столбец VegetableID: «abc» — ключ строки "
          "Vegetables (ID), на которую указывает значение, заменён: записан новый ключ"}},
        {"a link to a row of its own table",
         [](sqlite3* h) {
             soilsWithTextCodes(h);
             ExecSql(h, "ALTER TABLE Pochvy ADD COLUMN Parent SMALLINT REFERENCES Pochvy (ID)");
             ExecSql(h, "UPDATE Pochvy SET Parent = 'a' WHERE ID = 'b'");
         },
         "SELECT group_concat(c, ',') FROM (SELECT p.Name || '<' || COALESCE(q.Name, '-') AS c FROM Pochvy p "
         "LEFT JOIN Pochvy q ON p.Parent = q.ID ORDER BY p.Name)",
         "Глина-b<Песок-a,Песок-a<-,Чернозём-1<-",
         {"столбец Parent: «a» — ключ строки Pochvy (ID), на которую указывает значение, заменён: записан новый ключ"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("older.nuva");
        WriteFixtureProject(path, c.prepare, FixtureFormat::Previous);
        Opened opened(path);
        ASSERT_EQ(opened.error, "");
        EXPECT_EQ(QueryValue(opened.module->handle(), c.join).toString().toStdString(), std::string(c.joined));
        const QStringList listed = ReadTextLines(ConversionProtocolPath(path));
        for (const QString& said : c.said)
            EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const QString& l) { return l.contains(said); }))
                << said.toStdString() << "\n" << listed.join('\n').toStdString();
        EXPECT_FALSE(listed.join('\n').contains("нарушена")) << listed.join('\n').toStdString();
    }
}
