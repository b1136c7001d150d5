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

// Each equality "a.x = b.y" of the ON part of every JOIN of the program's
// statements, with the aliases read back to the tables they name (a name
// "D%1" made with arg() stands for any such name).
std::vector<Join> programJoins(const std::map<QString, QStringList>& tables, int* unresolved)
{
    static const QRegularExpression join(QStringLiteral("\\bJOIN\\s+\"?(\\w+)\"?(?:\\s+(?:AS\\s+)?([\\w%]+))?\\s+ON\\s+"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression equality(
        QStringLiteral("([\\w%]+)\\.\"?([\\w%]+)\"?\\s*=\\s*([\\w%]+)\\.\"?([\\w%]+)\"?"));
    static const QRegularExpression end(
        QStringLiteral("\\b(?:WHERE|JOIN|ORDER|GROUP|LEFT|INNER|CROSS|UNION|LIMIT|SELECT)\\b|[)]"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<Join> out;
    QDirIterator files(NUVA_SOURCE_DIR "/src", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString text = literalsOf(readSource(file));
        for (auto m = join.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch j = m.next();
            const qsizetype from = j.capturedEnd(0);
            const QRegularExpressionMatch stop = end.match(text, from);
            const QString on = text.mid(from, (stop.hasMatch() ? stop.capturedStart(0) : text.size()) - from);
            const QString before = text.mid(std::max<qsizetype>(0, j.capturedStart(0) - 600), j.capturedEnd(0) - std::max<qsizetype>(0, j.capturedStart(0) - 600));
            // The table an alias names: itself, or the last "Table alias"
            // or "Table AS alias" before the ON.
            const auto tableOf = [&](const QString& alias) -> QString {
                if (tables.count(alias.toLower()))
                    return alias.toLower();
                const QRegularExpression named(QStringLiteral("\\b(\\w+)\\s+(?:AS\\s+)?%1\\b")
                                                   .arg(QRegularExpression::escape(alias)),
                                               QRegularExpression::CaseInsensitiveOption);
                QString found;
                for (auto n = named.globalMatch(before); n.hasNext();) {
                    const QString table = n.next().captured(1).toLower();
                    if (tables.count(table))
                        found = table;
                }
                return found;
            };
            for (auto e = equality.globalMatch(on); e.hasNext();) {
                const QRegularExpressionMatch q = e.next();
                Join found{file.mid(qsizetype(qstrlen(NUVA_SOURCE_DIR)) + 1), (j.captured(0) + on).simplified(),
                           tableOf(q.captured(1)), q.captured(2), tableOf(q.captured(3)), q.captured(4)};
                if (found.leftTable.isEmpty() || found.rightTable.isEmpty())
                    ++*unresolved; // a temporary table, a statement's own result
                else
                    out.push_back(found);
            }
        }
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

} // namespace

TEST(ProgramLinks, EveryJoinOfTheProgramRelatesALinkTheConversionKeeps)
{
    const std::map<QString, QStringList> tables = schemaColumns();
    ASSERT_GT(tables.size(), 50u);
    int unresolved = 0;
    const std::vector<Join> joins = programJoins(tables, &unresolved);
    // The scan sees the program's joins (50 today, 6 more of temporary
    // tables and statements' own results): those of the soil register's
    // page (a name made with arg() among them), of kind 1, of the parcels.
    EXPECT_GE(joins.size(), 40u);
    std::set<QString> seen;
    for (const Join& j : joins) {
        SCOPED_TRACE((j.file + ": " + j.text).toStdString());
        const QStringList left = columnsNamed(tables, j.leftTable, j.leftColumn);
        const QStringList right = columnsNamed(tables, j.rightTable, j.rightColumn);
        EXPECT_FALSE(left.isEmpty() || right.isEmpty()) << "a column the schema does not have";
        for (const QString& a : left)
            for (const QString& b : right) {
                EXPECT_TRUE(carried(j.leftTable, a, j.rightTable, b) || carried(j.rightTable, b, j.leftTable, a))
                    << (j.leftTable + '.' + a + " = " + j.rightTable + '.' + b).toStdString()
                    << ": no link of the list carries it (a foreign key, or a \"-- -> Table (Column)\" note in the "
                       "schema)";
                seen.insert(j.leftTable + '.' + a + '=' + j.rightTable + '.' + b);
            }
    }
    for (const char* expected : {"regpochvy.pochvaid=pochvy.id", "regpochvy.priznid6=priznakidop.id",
                                 "zorpochvy.regpochvaid=regpochvy.id", "parcels.segmentid=segments.id"})
        EXPECT_TRUE(seen.count(QString(expected).toLower())) << expected;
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
