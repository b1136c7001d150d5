// The cores read a stored number only through the one reader
// (shell/data/StoredNumber.h: StoredNumber, SqlStatement::number, NUM() in
// SQL): a scan of every core's sources fails on a raw column read as a double,
// a query value taken with toDouble, or an aggregate over a bare numeric
// column of the project's schema (or over a column named at run time, as the
// factor columns are).
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The numeric columns the template declares (REAL, INTEGER, NUMERIC, FLOAT,
// CURRENCY, ... in the declared type), but keys: a row's ID or a reference
// to one is never a value a calculation reads.
QSet<QString> numericSchemaColumns()
{
    const QString schema = readText(QStringLiteral(NUVA_SOURCE_DIR "/src/shell/schema/schema.sql"));
    static const QRegularExpression table(QStringLiteral(R"(CREATE TABLE \w+\s*\((.*?)\);)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression column(QStringLiteral(R"re(^\s*"?(\w+)"?\s+(.*)$)re"));
    static const QRegularExpression numeric(QStringLiteral("REAL|INT|NUMERIC|FLOAT|DOUBLE|CURRENCY|DECIMAL"),
                                            QRegularExpression::CaseInsensitiveOption);
    QSet<QString> names;
    for (auto t = table.globalMatch(schema); t.hasNext();)
        for (const QString& line : t.next().captured(1).split(u'\n')) {
            const auto m = column.match(line);
            if (!m.hasMatch())
                continue;
            const QString declared = m.captured(2).toUpper();
            if (declared.contains(QLatin1String("PRIMARY KEY")) || declared.contains(QLatin1String("REFERENCES")))
                continue;
            if (numeric.match(declared).hasMatch())
                names.insert(m.captured(1));
        }
    return names;
}

QString withoutComments(const QString& text)
{
    static const QRegularExpression line(QStringLiteral(R"((^|\s)//[^\n]*)"));
    static const QRegularExpression block(QStringLiteral(R"(/\*.*?\*/)"), QRegularExpression::DotMatchesEverythingOption);
    QString t = text;
    t.remove(block);
    t.remove(line);
    return t;
}

// The places of one source that read a stored number another way.
QStringList bypasses(const QString& text, const QSet<QString>& numericColumns)
{
    static const QRegularExpression raw(QStringLiteral(R"(\bsqlite3_column_double\s*\()"));
    static const QRegularExpression queryValue(
        QStringLiteral(R"(\b(?:value|QueryValue)\s*\([^;{}]*?\)\s*\.\s*toDouble\s*\()"));
    static const QRegularExpression aggregate(QStringLiteral(R"(\b(MAX|MIN|AVG|SUM|TOTAL)\s*\()"));
    static const QRegularExpression reader(QStringLiteral(R"(\bNUM\((?:[^()]|\([^()]*\))*\))"));
    static const QRegularExpression word(QStringLiteral(R"(%\d|\b[A-Za-z_]\w*)"));
    const QString code = withoutComments(text);
    QStringList found;
    const auto lineOf = [&](qsizetype at) { return QString::number(code.left(at).count(u'\n') + 1); };
    for (const QRegularExpression* re : {&raw, &queryValue})
        for (auto m = re->globalMatch(code); m.hasNext();) {
            const auto hit = m.next();
            found << lineOf(hit.capturedStart()) + u' ' + hit.captured(0);
        }
    for (auto m = aggregate.globalMatch(code); m.hasNext();) {
        const auto hit = m.next();
        qsizetype end = hit.capturedEnd();
        for (int depth = 1; end < code.size() && depth > 0; ++end)
            depth += code[end] == u'(' ? 1 : code[end] == u')' ? -1 : 0;
        QString argument = code.mid(hit.capturedEnd(), end - hit.capturedEnd() - 1);
        argument.remove(reader);
        for (auto w = word.globalMatch(argument); w.hasNext();) {
            const QString name = w.next().captured(0);
            if (name.startsWith(u'%') || numericColumns.contains(name)) {
                found << lineOf(hit.capturedStart()) + u' ' + hit.captured(1) + u'(' + argument.simplified() + u')';
                break;
            }
        }
    }
    return found;
}

// Every core's sources under root ("<subsystem>/core/..."), each bypass as
// "file:line what".
QStringList scan(const QString& root, const QSet<QString>& numericColumns)
{
    // The reader itself and the generic readers under it: the statement's
    // value (numbers as stored, for display and keys), and the dataset's row
    // copy of the group modification (the grid's values, as stored).
    static const QStringList readers = {
        "shell/core/data/StoredNumber.cpp",
        "shell/core/data/SqlStatement.cpp",
        "shell/core/data/DataSetPartialWalk.cpp",
    };
    QStringList found;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = path.mid(root.size());
        if (!name.contains(QLatin1String("/core/")) || readers.contains(name))
            continue;
        for (const QString& place : bypasses(readText(path), numericColumns))
            found << name + u':' + place;
    }
    found.sort();
    return found;
}

} // namespace

TEST(StoredNumberScan, CoresReadStoredNumbersOnlyThroughTheReader)
{
    const QSet<QString> columns = numericSchemaColumns();
    for (const char* c : {"Area", "Cost", "SCCost", "AvSCCost", "MarketCost", "MaxValue"})
        EXPECT_TRUE(columns.contains(QLatin1String(c))) << c;
    EXPECT_FALSE(columns.contains(QStringLiteral("ID")));
    EXPECT_FALSE(columns.contains(QStringLiteral("CadastralNo")));

    const QStringList found = scan(QStringLiteral(NUVA_SOURCE_DIR "/src/"), columns);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();

    // A new core file with each way around the reader is caught; the reader's
    // forms and a comment are not.
    QTemporaryDir planted;
    QDir(planted.path()).mkpath(QStringLiteral("parcels/core/kinds"));
    QFile f(planted.filePath(QStringLiteral("parcels/core/kinds/Planted.cpp")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("double a(sqlite3_stmt* s) { return sqlite3_column_double(s, 1); }\n"
            "double b(SqlStatement& st) { return st.value(2).toDouble(); }\n"
            "double c(sqlite3* h) { return QueryValue(h, \"SELECT Area FROM Parcels\").toDouble(); }\n"
            "const char* d = \"SELECT SUM(Parcels.Area * 2) FROM Parcels\";\n"
            "const QString e = QStringLiteral(\"SELECT MAX(%1) FROM Type3\");\n"
            "const char* fine = \"SELECT SUM(NUM(Area)), MAX(NUM(%1)), SUM(TotalCost), MIN(CadastralNo)\";\n"
            "double g(SqlStatement& st) { return st.number(2).value_or(0); } // value(1).toDouble()\n");
    f.close();
    const QStringList caught = scan(planted.path() + u'/', columns);
    ASSERT_EQ(caught.size(), 5) << caught.join(u'\n').toStdString();
    for (int line = 1; line <= 5; ++line)
        EXPECT_TRUE(caught[line - 1].startsWith(QStringLiteral("parcels/core/kinds/Planted.cpp:%1 ").arg(line)))
            << caught[line - 1].toStdString();
}
