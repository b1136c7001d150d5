// The program's links between its tables, the list the conversion of an
// older project keeps: the schema's foreign keys and the columns its lines
// note as holding another table's key. Every join the program's statements
// make relates a pair of columns the list carries, so that no key the
// conversion replaces leaves a join of the program on another row.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <set>

#include "shell/Database.h"
#include "shell/data/NumberChecks.h"
#include "shell/data/SqlStatement.h"

namespace {

QString readSource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every table of the schema with its columns, lower case.
std::map<QString, QStringList> schemaColumns()
{
    sqlite3* h = nullptr;
    sqlite3_open(":memory:", &h);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(h, sqlite3_close);
    ExecSql(h, "PRAGMA foreign_keys = OFF");
    const QString script = readSource(NUVA_SOURCE_DIR "/src/shell/schema/schema.sql");
    EXPECT_EQ(sqlite3_exec(h, script.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    std::map<QString, QStringList> out;
    SqlStatement st(h, "SELECT lower(m.name), lower(c.name) FROM sqlite_master m, pragma_table_info(m.name) c "
                       "WHERE m.type = 'table'");
    while (st.step())
        out[st.value(0).toString()] << st.value(1).toString();
    return out;
}

// The text of the string literals of a source file, run together as the
// compiler joins adjacent ones (statements written over several lines).
QString literalsOf(const QString& source)
{
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    QString out;
    for (auto m = literal.globalMatch(source); m.hasNext();)
        out += m.next().captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\n"), QStringLiteral(" "))
            + u' ';
    return out;
}

struct Join {
    QString file, text;
    QString leftTable, leftColumn, rightTable, rightColumn;
};

// The table a name of a statement stands for, as the text before it
// declares it: a table of the schema by its own name, or the last "Table
// alias" or "Table AS alias" before; empty when none.
QString tableNamed(const std::map<QString, QStringList>& tables, const QString& name, const QString& before)
{
    if (tables.count(name.toLower()))
        return name.toLower();
    const QRegularExpression named(
        QStringLiteral("\\b(\\w+)\\s+(?:AS\\s+)?%1\\b").arg(QRegularExpression::escape(name)),
        QRegularExpression::CaseInsensitiveOption);
    QString found;
    for (auto n = named.globalMatch(before); n.hasNext();) {
        const QString table = n.next().captured(1).toLower();
        if (tables.count(table))
            found = table;
    }
    return found;
}

// Whether the text makes a table of its own of the name: a common table
// expression, a subquery's name or a temporary table.
bool madeByTheStatements(const QString& text, const QString& name)
{
    const QString n = QRegularExpression::escape(name);
    const QRegularExpression made(
        QStringLiteral("(?:\\b(?:WITH(?:\\s+RECURSIVE)?|,)\\s*%1\\s*(?:\\([^)]*\\)\\s*)?AS\\s*\\("
                       "|\\)\\s*(?:AS\\s+)?%1\\b"
                       "|\\bTEMP(?:ORARY)?\\s+(?:TABLE|VIEW)\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?(?:temp\\.)?%1\\b)")
            .arg(n),
        QRegularExpression::CaseInsensitiveOption);
    return made.match(text).hasMatch();
}

// Whether the text before names the table of `alias` at run time ("JOIN %1
// T": the statement is made with arg()).
bool namedAtRunTime(const QString& before, const QString& alias)
{
    const QRegularExpression named(
        QStringLiteral("%\\d+\\s+(?:AS\\s+)?%1\\b").arg(QRegularExpression::escape(alias)),
        QRegularExpression::CaseInsensitiveOption);
    return named.match(before).hasMatch();
}

// Every join the statements of a text make, with the names read back to the
// tables they stand for (a name "D%1" made with arg() stands for any such
// name): each equality "a.x = b.y" of two tables' columns, wherever it is
// written (an ON, a WHERE, an EXISTS), and each column of a USING, which
// relates the table before the JOIN and the table joined. An equality whose
// name is no table of the schema nor one the text makes is named in
// `unknown`; one of a table the text makes is a statement's own, one of a
// table named at run time is not judged.
std::vector<Join> joinsOf(const QString& file, const QString& text, const std::map<QString, QStringList>& tables,
                          QStringList* unknown)
{
    static const QRegularExpression equality(QStringLiteral(
        "([A-Za-z_][\\w%]*)\\.\"?([\\w%]+)\"?\\s*==?\\s*([A-Za-z_][\\w%]*)\\.\"?([\\w%]+)\"?"));
    static const QRegularExpression usingJoin(
        QStringLiteral("\\bJOIN\\s+\"?(\\w+)\"?(?:\\s+(?:AS\\s+)?(\\w+))?\\s+USING\\s*\\(([^)]*)\\)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tableBefore(QStringLiteral("\\b(?:FROM|JOIN)\\s+\"?(\\w+)\"?"),
                                                QRegularExpression::CaseInsensitiveOption);
    constexpr qsizetype kStatementReach = 1000; // how far back a statement names its tables
    const auto beforeAt = [&](qsizetype at) {
        const qsizetype from = std::max<qsizetype>(0, at - kStatementReach);
        return text.mid(from, at - from);
    };
    std::vector<Join> out;
    for (auto e = equality.globalMatch(text); e.hasNext();) {
        const QRegularExpressionMatch q = e.next();
        const QString before = beforeAt(q.capturedStart(0));
        Join found{file, (before.right(120) + q.captured(0)).simplified(), tableNamed(tables, q.captured(1), before),
                   q.captured(2), tableNamed(tables, q.captured(3), before), q.captured(4)};
        if (!found.leftTable.isEmpty() && !found.rightTable.isEmpty()) {
            out.push_back(found);
            continue;
        }
        for (const QString& name : {q.captured(1), q.captured(3)})
            if (tableNamed(tables, name, before).isEmpty() && !madeByTheStatements(text, name)
                && !namedAtRunTime(before, name))
                *unknown << file + QStringLiteral(": «") + name + QStringLiteral("» in ") + found.text;
    }
    for (auto u = usingJoin.globalMatch(text); u.hasNext();) {
        const QRegularExpressionMatch m = u.next();
        const QString before = beforeAt(m.capturedStart(0));
        QString left;
        for (auto t = tableBefore.globalMatch(before); t.hasNext();)
            left = t.next().captured(1);
        const QString right = m.captured(1);
        const QString leftTable = tableNamed(tables, left, before), rightTable = tableNamed(tables, right, before);
        for (const QString& column : m.captured(3).split(u',', Qt::SkipEmptyParts)) {
            const QString c = column.trimmed().remove(u'"');
            if (leftTable.isEmpty() || rightTable.isEmpty()) {
                if (!madeByTheStatements(text, leftTable.isEmpty() ? left : right))
                    *unknown << file + QStringLiteral(": «") + (leftTable.isEmpty() ? left : right)
                            + QStringLiteral("» in ") + m.captured(0);
                continue;
            }
            out.push_back({file, (before.right(120) + m.captured(0)).simplified(), leftTable, c, rightTable, c});
        }
    }
    return out;
}

// The joins of the program's statements, the names no table stands for in
// `unknown`.
std::vector<Join> programJoins(const std::map<QString, QStringList>& tables, QStringList* unknown)
{
    std::vector<Join> out;
    QDirIterator files(NUVA_SOURCE_DIR "/src", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const std::vector<Join> joins = joinsOf(file.mid(qsizetype(qstrlen(NUVA_SOURCE_DIR)) + 1),
                                                literalsOf(readSource(file)), tables, unknown);
        out.insert(out.end(), joins.begin(), joins.end());
    }
    return out;
}

// The columns of a table a name stands for ("PriznID%1": each PriznID<n>;
// "ID%2": ID, the text put after it being the statement's next part).
QStringList columnsNamed(const std::map<QString, QStringList>& tables, const QString& table, const QString& name)
{
    QStringList parts;
    for (const QString& part : name.toLower().split(QRegularExpression("%\\d")))
        parts << QRegularExpression::escape(part);
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(parts.join("\\w*")));
    return tables.at(table).filter(pattern);
}

bool carried(const QString& childTable, const QString& childColumn, const QString& parentTable, const QString& parentColumn)
{
    for (const TableLink& l : ProgramTableLinks())
        if (l.childTable.compare(childTable, Qt::CaseInsensitive) == 0
            && l.childColumn.compare(childColumn, Qt::CaseInsensitive) == 0
            && l.parentTable.compare(parentTable, Qt::CaseInsensitive) == 0
            && l.parentColumn.compare(parentColumn, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// What a join relates that no link carries: empty when the link list
// carries it (or it relates a column with itself).
QString uncarried(const std::map<QString, QStringList>& tables, const Join& j)
{
    const QStringList left = columnsNamed(tables, j.leftTable, j.leftColumn);
    const QStringList right = columnsNamed(tables, j.rightTable, j.rightColumn);
    if (left.isEmpty() || right.isEmpty())
        return QStringLiteral("a column the schema does not have: ") + j.leftTable + u'.' + j.leftColumn + " = "
            + j.rightTable + u'.' + j.rightColumn;
    QStringList missing;
    for (const QString& a : left)
        for (const QString& b : right)
            if (!(j.leftTable == j.rightTable && a == b) && !carried(j.leftTable, a, j.rightTable, b)
                && !carried(j.rightTable, b, j.leftTable, a))
                missing << j.leftTable + u'.' + a + " = " + j.rightTable + u'.' + b;
    return missing.join(QStringLiteral(", "));
}

} // namespace

TEST(ProgramLinks, EveryJoinOfTheProgramRelatesALinkTheConversionKeeps)
{
    const std::map<QString, QStringList> tables = schemaColumns();
    ASSERT_GT(tables.size(), 50u);
    QStringList unknown;
    const std::vector<Join> joins = programJoins(tables, &unknown);
    // The scan sees the program's joins: those of the soil register's page
    // (a name made with arg() among them), of kind 1, of the parcels.
    EXPECT_GE(joins.size(), 40u);
    // A name of a join that is no table of the schema is one the statements
    // make (a common table expression, a subquery, a temporary table).
    EXPECT_TRUE(unknown.isEmpty()) << "names of joins no table of the schema nor of the statements stands for "
                                      "(name the table, or its alias after it):\n  "
                                   << unknown.join(QStringLiteral("\n  ")).toStdString();
    QStringList wrong;
    std::set<QString> seen;
    for (const Join& j : joins) {
        if (const QString missing = uncarried(tables, j); !missing.isEmpty())
            wrong << j.file + QStringLiteral(": ") + j.text + QStringLiteral("\n    ") + missing;
        for (const QString& a : columnsNamed(tables, j.leftTable, j.leftColumn))
            for (const QString& b : columnsNamed(tables, j.rightTable, j.rightColumn))
                seen.insert(j.leftTable + '.' + a + '=' + j.rightTable + '.' + b);
    }
    EXPECT_TRUE(wrong.isEmpty()) << "joins no link of the list carries (add a foreign key, or a \"-- -> Table "
                                    "(Column)\" note in the schema, or join by the link):\n"
                                 << wrong.join(u'\n').toStdString();
    for (const char* expected : {"regpochvy.pochvaid=pochvy.id", "regpochvy.priznid6=priznakidop.id",
                                 "zorpochvy.regpochvaid=regpochvy.id", "parcels.segmentid=segments.id"})
        EXPECT_TRUE(seen.count(QString(expected).toLower())) << expected;
}

// The scan finds a join wherever a statement writes it, and takes nothing
// else for one.
TEST(ProgramLinks, TheScanFindsAJoinInAnyFormAndNothingElse)
{
    const std::map<QString, QStringList> tables = schemaColumns();
    struct Case {
        const char* statement;
        const char* joined; // "left.column=right.column;…" as found, empty: no join
        bool carried;
    };
    const Case cases[] = {
        {"SELECT 1 FROM Parcels p JOIN Segments s ON p.SegmentID = s.ID", "parcels.SegmentID=segments.ID", true},
        {"SELECT 1 FROM Parcels p JOIN Segments s ON p.CalcNo = s.ID", "parcels.CalcNo=segments.ID", false},
        {"SELECT 1 FROM Parcels p, Segments s WHERE p.CalcNo = s.ID", "parcels.CalcNo=segments.ID", false},
        {"UPDATE Parcels SET Cost = 1 WHERE EXISTS (SELECT 1 FROM Segments WHERE Segments.ID = Parcels.CalcNo)",
         "segments.ID=parcels.CalcNo", false},
        {"SELECT 1 FROM Parcels JOIN Segments USING (ID)", "parcels.ID=segments.ID", false},
        {"SELECT 1 FROM Type1 JOIN Parcels USING (ID, KLADR)", "type1.ID=parcels.ID;type1.KLADR=parcels.KLADR",
         false},
        // Look-alikes: a parameter, a number, another comparison, one table's own column.
        {"SELECT 1 FROM Parcels WHERE Parcels.SegmentID = ?", "", true},
        {"SELECT 1 FROM Parcels WHERE Area > 1.5 AND 2.5 = Cost", "", true},
        {"SELECT 1 FROM Parcels p JOIN Segments s ON p.SegmentID <> s.ID", "", true},
        {"SELECT 1 FROM Parcels a JOIN Parcels b ON a.ID = b.ID", "parcels.ID=parcels.ID", true},
        {"SELECT 1 FROM Parcels P JOIN %1 T ON T.ParcelID = P.ID", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        QStringList unknown;
        const std::vector<Join> joins = joinsOf(QStringLiteral("case"), QString::fromUtf8(c.statement), tables, &unknown);
        QStringList found;
        bool allCarried = true;
        for (const Join& j : joins) {
            found << j.leftTable + u'.' + j.leftColumn + u'=' + j.rightTable + u'.' + j.rightColumn;
            allCarried = allCarried && uncarried(tables, j).isEmpty();
        }
        EXPECT_EQ(found.join(u';'), QString::fromUtf8(c.joined));
        EXPECT_EQ(allCarried, c.carried);
        EXPECT_TRUE(unknown.isEmpty()) << unknown.join(u'\n').toStdString();
    }
    // A name no table stands for is named, one the statements make is theirs.
    QStringList unknown;
    joinsOf(QStringLiteral("case"), QStringLiteral("SELECT 1 FROM Parcels JOIN Gone g ON g.ID = Parcels.ID"), tables,
            &unknown);
    EXPECT_EQ(unknown.size(), 1);
    EXPECT_TRUE(unknown.value(0).contains(QStringLiteral("«g»"))) << unknown.value(0).toStdString();
    for (const char* own : {"WITH k(ID) AS (SELECT 1) SELECT 1 FROM Parcels JOIN k ON k.ID = Parcels.ID",
                            "SELECT 1 FROM Parcels JOIN (SELECT 1 AS ID) AS k ON k.ID = Parcels.ID",
                            "CREATE TEMP TABLE k (ID INTEGER); SELECT 1 FROM Parcels JOIN k ON k.ID = Parcels.ID"}) {
        unknown.clear();
        joinsOf(QStringLiteral("case"), QString::fromUtf8(own), tables, &unknown);
        EXPECT_TRUE(unknown.isEmpty()) << own << ": " << unknown.join(u'\n').toStdString();
    }
}

// Every note of a link in the schema is read as one: a note the reading
// misses (two columns on its line, a misspelt table) fails here.
TEST(ProgramLinks, EveryNotedLinkIsALinkOfTheProgram)
{
    const std::map<QString, QStringList> tables = schemaColumns();
    const QString schema = readSource(NUVA_SOURCE_DIR "/src/shell/schema/schema.sql");
    const qsizetype notes = schema.count(QRegularExpression("--\\s*->"));
    ASSERT_GT(notes, 20);
    // The foreign keys are the links of the in-memory schema's own list.
    sqlite3* h = nullptr;
    sqlite3_open(":memory:", &h);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(h, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(h, schema.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    const qsizetype declared
        = QueryValue(h, "SELECT COUNT(*) FROM sqlite_master m, pragma_foreign_key_list(m.name) WHERE m.type = 'table'").toLongLong();
    EXPECT_EQ(qsizetype(ProgramTableLinks().size()), declared + notes);
    for (const TableLink& l : ProgramTableLinks()) {
        SCOPED_TRACE((l.childTable + '.' + l.childColumn + " -> " + l.parentTable + '.' + l.parentColumn).toStdString());
        ASSERT_TRUE(tables.count(l.childTable.toLower()) && tables.count(l.parentTable.toLower()));
        EXPECT_TRUE(tables.at(l.childTable.toLower()).contains(l.childColumn.toLower()));
        EXPECT_TRUE(tables.at(l.parentTable.toLower()).contains(l.parentColumn.toLower()));
    }
}
