// The schema keeps the rule of a stored number: every column of the
// template whose affinity is numeric, and every factor column the program
// adds, refuses a value that is no finite number when written by plain SQL
// on the bare SQLite API (none of the program's functions on the handle),
// and names itself in the refusal; the columns of text affinity take any
// text. The cases are the template's columns as PRAGMA table_info gives them.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "market_model/factors/FactorChange.h"
#include "shell/Database.h"
#include "shell/data/NumberChecks.h"
#include "shell/data/SqlStatement.h"

namespace {

struct Column {
    QString table, name, type;
    bool numeric = false; // INTEGER, REAL or NUMERIC affinity, not the row's number
    bool whole = false; // INTEGER affinity
    bool rowNumber = false; // INTEGER PRIMARY KEY
    bool required = false; // NOT NULL, or a key that is not the row's number
};

// SQLite's affinity rules on the declared type (section 3.1 of its manual).
void classify(Column& c)
{
    const QString t = c.type.toUpper();
    const bool text = t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT");
    const bool blob = t.contains("BLOB") || t.isEmpty();
    c.whole = t.contains("INT");
    c.numeric = !c.rowNumber && (c.whole || (!text && !blob));
}

QString text(sqlite3_stmt* st, int i)
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return t ? QString::fromUtf8(t) : QString();
}

std::vector<Column> columnsOf(sqlite3* db)
{
    std::vector<Column> out;
    sqlite3_stmt* tables = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1,
                       &tables, nullptr);
    while (sqlite3_step(tables) == SQLITE_ROW) {
        const QString table = text(tables, 0);
        sqlite3_stmt* info = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, type, pk, (SELECT COUNT(*) FROM pragma_table_info(?1) WHERE pk > 0), "
                               "\"notnull\" FROM pragma_table_info(?1)",
                           -1, &info, nullptr);
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(info, 1, name.constData(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(info) == SQLITE_ROW) {
            Column c{table, text(info, 0), text(info, 1)};
            c.rowNumber = sqlite3_column_int(info, 2) == 1 && sqlite3_column_int(info, 3) == 1
                && c.type.compare("INTEGER", Qt::CaseInsensitive) == 0;
            c.required = !c.rowNumber && (sqlite3_column_int(info, 2) > 0 || sqlite3_column_int(info, 4) != 0);
            classify(c);
            out.push_back(c);
        }
        sqlite3_finalize(info);
    }
    sqlite3_finalize(tables);
    return out;
}

// Runs one statement; SQLite's extended code, and its message (a write
// that changed no row says so).
std::pair<int, QString> run(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    if (rc == SQLITE_OK && sqlite3_changes(db) != 1)
        return {SQLITE_NOTFOUND, "no row written"};
    return {rc == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(db), message};
}

QString quoted(const QString& name)
{
    return '"' + QString(name).replace('"', "\"\"") + '"';
}

// A row of the table to write into: one there, else one made of ones and
// "x" for every required column.
qint64 rowOf(sqlite3* db, const QString& table, const std::vector<Column>& columns)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rowid FROM " + quoted(table) + " LIMIT 1").toUtf8().constData(), -1, &st, nullptr);
    qint64 row = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    if (row >= 0)
        return row;
    QStringList names, values;
    for (const Column& c : columns)
        if (c.table == table && c.required) {
            names << quoted(c.name);
            values << (c.numeric ? "1" : "'x'");
        }
    const auto [rc, message] = run(db, names.isEmpty() ? QString("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table))
                                                       : QString("INSERT INTO %1 (%2) VALUES (%3)")
                                                             .arg(quoted(table), names.join(','), values.join(',')));
    EXPECT_EQ(rc, SQLITE_OK) << table.toStdString() << ": " << message.toStdString();
    return sqlite3_last_insert_rowid(db);
}

} // namespace

TEST(NumberChecks, EveryNumericColumnRefusesANonNumberWrittenByPlainSql)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("project.nuva");
    ASSERT_TRUE(QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb"), copy));
    {
        // The factor columns as the program adds them: a numeric factor and a
        // qualitative one.
        QSqlDatabase program = OpenConnection(copy, "numberchecks");
        for (const QStringList& list : {AddFactorColumnsSql(901, true), AddFactorColumnsSql(902, false)})
            for (const QString& sql : list)
                ExecSql(SqliteHandle(program), sql);
        program = QSqlDatabase();
        CloseConnection("numberchecks");
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const std::vector<Column> columns = columnsOf(db);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);

    const QStringList refused = {"'abc'", "''", "'12,5'", "9e999", "-9e999", "x'3132'"};
    int numeric = 0, whole = 0, factors = 0;
    QMap<QString, int> tested; // numeric columns tried, by table
    QStringList faults;
    for (const Column& c : columns) {
        const qint64 row = rowOf(db, c.table, columns);
        const QString update = QString("UPDATE %1 SET %2 = %3 WHERE rowid = %4").arg(quoted(c.table), quoted(c.name));
        const QString where = c.table + '.' + c.name;
        if (c.rowNumber)
            continue;
        if (!c.numeric) {
            // A text column takes a text.
            if (run(db, update.arg("'abc'").arg(row)).first != SQLITE_OK)
                faults << where + " refuses a text";
            continue;
        }
        ++numeric;
        ++tested[c.table];
        whole += c.whole;
        factors += c.name.contains(QRegularExpression("^(FF|FI|VID)90[12]$"));
        QStringList cases = refused;
        if (c.whole)
            cases << "2.5" << "1e300";
        for (const QString& value : cases) {
            const auto [rc, message] = run(db, update.arg(value).arg(row));
            if (rc != SQLITE_CONSTRAINT_CHECK || message != "CHECK constraint failed: " + where)
                faults << where + " = " + value + ": " + (rc == SQLITE_OK ? "stored" : message);
        }
        // A number and nothing are stored, a whole-number text as its number.
        for (const QString& value : {QString("NULL"), QString("'7'"), QString(c.whole ? "7.0" : "-2.5")}) {
            const auto [rc, message] = run(db, update.arg(value).arg(row));
            if (rc != SQLITE_OK && !message.contains("UNIQUE") && !(value == "NULL" && c.required))
                faults << where + " = " + value + " refused: " + message;
        }
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // Each table's numeric columns tried are as many as the checks its own
    // definition holds: a table, or a column, the walk left out fails here.
    QMap<QString, int> checks;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            if (const int n = int(text(st, 1).count("CONSTRAINT \"" + text(st, 0) + '.')); n > 0)
                checks[text(st, 0)] = n;
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    QStringList differ;
    for (const QString& table : QSet<QString>(tested.keyBegin(), tested.keyEnd()) + QSet<QString>(checks.keyBegin(), checks.keyEnd()))
        if (tested.value(table) != checks.value(table))
            differ << QString("%1: %2 numeric columns tried, %3 checks in its definition")
                          .arg(table)
                          .arg(tested.value(table))
                          .arg(checks.value(table));
    differ.sort();
    EXPECT_TRUE(differ.isEmpty()) << "give each numeric column its check (AddNumberChecks), or the walk its column:\n"
                                  << differ.join('\n').toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    // The template has numeric columns of both kinds, the factors' among them.
    EXPECT_GT(numeric, 300);
    EXPECT_GT(whole, 100);
    EXPECT_EQ(factors, 6); // three columns in each of Type3 and Analogs
}

// The refusal reaches the user in Russian, naming the column and the value
// the program gave; SQLite's English never.
TEST(NumberChecks, ARefusalNamesTheColumnAndTheValueInRussian)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("project.nuva");
    ASSERT_TRUE(QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb"), copy));
    QSqlDatabase program = OpenConnection(copy, "numbertexts");
    sqlite3* h = SqliteHandle(program);
    ExecSql(h, "INSERT INTO Segments (ID, NameVRI) VALUES (1, 'С1')");
    const auto refusal = [h](const QString& sql, const QVariantList& values) {
        try {
            ExecSql(h, sql, values);
        } catch (const DatabaseError& e) {
            return e.text;
        }
        return QString("stored");
    };
    struct Case {
        QString sql;
        QVariantList values;
        QString expected;
    };
    const QString rule = ": в нём может быть только число или пустое значение";
    const std::vector<Case> cases = {
        {"UPDATE Segments SET NameVRI = ?, SegmentNo = ? WHERE ID = 1", {"С2", "abc"},
         "В столбец SegmentNo таблицы Segments записывается не число («abc»)" + rule},
        {"UPDATE Segments SET SegmentNo = :no WHERE ID = 1", {QVariant(std::numeric_limits<double>::infinity())},
         "В столбец SegmentNo таблицы Segments записывается не число (бесконечность)" + rule},
        {"INSERT INTO MejCosts (Ot, \"Do\", Cost) VALUES (?, ?, ?)", {"0", "5", QByteArray("12")},
         "В столбец Cost таблицы MejCosts записывается не число (двоичные данные (2 байта))" + rule},
        {"INSERT INTO MejCosts (Ot, \"Do\", Cost) VALUES (?, ?, ?)", {0, -std::numeric_limits<double>::infinity(), 1},
         "В столбец Do таблицы MejCosts записывается не число (минус бесконечность)" + rule},
        // Written by SQL itself: the column is named.
        {"UPDATE Segments SET SegmentNo = 1e999 WHERE ID = 1", {},
         "В столбец SegmentNo таблицы Segments записывается не число" + rule},
        // A value the statement passes through a function: which one is refused cannot be told, so none
        // is named (never the first one given, a good text).
        {"UPDATE Segments SET NameVRI = ?, SegmentNo = TRIM(?) WHERE ID = 1", {"С2", "abc"},
         "В столбец SegmentNo таблицы Segments записывается не число" + rule},
        // A long text is named by its first 60 characters.
        {"UPDATE Segments SET SegmentNo = ? WHERE ID = 1", {QString(59, u'я') + "юэ" + QString(20, u'ж')},
         "В столбец SegmentNo таблицы Segments записывается не число («" + QString(59, u'я') + "ю…»)" + rule},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.sql, c.values), c.expected) << c.sql.toStdString();
    // SQLite's own report is translated where any writer reads it.
    EXPECT_EQ(SqliteErrorText(SQLITE_CONSTRAINT_CHECK, "CHECK constraint failed: Parcels.Area"),
              "В столбец Area таблицы Parcels записывается не число" + rule);
    program = QSqlDatabase();
    CloseConnection("numbertexts");
}
