// A number typed into the program is a finite number: every numeric field of
// every dataset the program makes, and every dialog that reads a number from
// typed text, read it with the one parser (ParseDisplayNumber: "," or ".",
// blanks between digit groups) and refuse "inf", "nan", "1e999", "0x10".
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "market_model/groups/Groupings.h"
#include "shell/app/ProjectProperties.h"
#include "shell/data/DataSet.h"
#include "shell/data/Field.h"

namespace {

const char* const kNotNumbers[] = {"inf", "-inf", "Infinity", "nan", "1e999", "-1e999", "0x10", "1,5e400"};

bool isNumeric(const Field& f)
{
    return f.dataType() == FieldType::Integer || f.dataType() == FieldType::Float
        || f.dataType() == FieldType::Currency;
}

} // namespace

TEST(TypedNumbers, EveryNumericFieldOfEveryDataSetRefusesWhatIsNoFiniteNumber)
{
    ProjectFixture p;
    int fields = 0;
    QStringList accepted;
    for (DataSet* ds : p.module->dataSets()) {
        if (ds->readOnly())
            continue;
        try {
            if (!ds->isActive())
                ds->open();
            ds->append();
        } catch (const DatabaseError&) {
            continue; // a dataset that needs its page's parameters to open
        }
        for (int i = 0; i < ds->fieldCount(); ++i) {
            Field& f = *ds->field(i);
            if (f.fieldKind() != FieldKind::Data || f.readOnly() || !isNumeric(f))
                continue;
            ++fields;
            const QVariant before = f.value();
            for (const char* text : kNotNumbers) {
                bool refused = false;
                try {
                    f.setText(QString::fromLatin1(text));
                } catch (const DatabaseError&) {
                    refused = true;
                }
                // A field with a text handler of its own (a pick list) may
                // store nothing without a word; no field stores the text.
                if ((!refused && !f.onSetText) || f.value() != before)
                    accepted << ds->name() + u'.' + f.fieldName() + u'=' + QString::fromLatin1(text);
            }
        }
        ds->cancel();
    }
    EXPECT_GT(fields, 40);
    EXPECT_TRUE(accepted.isEmpty()) << accepted.join(u'\n').toStdString();
}

TEST(TypedNumbers, DialogsReadTypedNumbersLikeTheGrid)
{
    SplitCandidate factor;
    factor.maxValue = 10;
    for (const char* text : kNotNumbers) {
        SCOPED_TRACE(text);
        const QString t = QString::fromLatin1(text);
        EXPECT_FALSE(ParseAmount(t));
        ProjectProperties byAmount;
        byAmount.typeCost6 = 0;
        byAmount.enterCost6 = t;
        EXPECT_EQ(CheckProjectProperties(byAmount, {}).field, PropertyField::EnterCost6);
        ProjectProperties bySpecific;
        bySpecific.typeCost6 = 1;
        bySpecific.enterSCCost6 = t;
        EXPECT_EQ(CheckProjectProperties(bySpecific, {}).field, PropertyField::EnterSCCost6);
        EXPECT_FALSE(CheckSplitChoice(&factor, int(SplitWay::Step), true, t).valid);
        EXPECT_FALSE(CheckSplitChoice(&factor, int(SplitWay::Count), true, t).valid);
    }
    // What the grid takes, every dialog takes.
    EXPECT_EQ(ParseAmount(QStringLiteral(" 1 234,5 ")), 1234.5);
    EXPECT_TRUE(CheckSplitChoice(&factor, int(SplitWay::Step), true, QStringLiteral("0,5")).valid);
    EXPECT_TRUE(CheckSplitChoice(&factor, int(SplitWay::Count), true, QStringLiteral("3")).valid);
}

namespace {

// The text of a source with its comments and string literals blanked (the
// lines kept where they are).
QString codeOf(const QString& text)
{
    static const QRegularExpression parts(QStringLiteral(R"re(/\*.*?\*/|//[^\n]*|"(?:\\.|[^"\\\n])*")re"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QString code = text;
    for (auto m = parts.globalMatch(text); m.hasNext();) {
        const auto hit = m.next();
        for (qsizetype i = hit.capturedStart(); i < hit.capturedEnd(); ++i)
            if (code[i] != u'\n' && code[i] != u'"')
                code[i] = u' ';
    }
    return code;
}

// What a ".toDouble(" is called on: the name before it, or the function
// whose call or the variable whose element it is.
struct Receiver {
    bool call = false;
    QString name;
};

Receiver receiverBefore(const QString& code, qsizetype at)
{
    qsizetype i = at - 1;
    while (i >= 0 && code[i].isSpace())
        --i;
    Receiver r;
    if (i >= 0 && (code[i] == u')' || code[i] == u']')) {
        const QChar close = code[i], open = close == u')' ? u'(' : u'[';
        r.call = close == u')';
        for (int depth = 0; i >= 0; --i) {
            depth += code[i] == close ? 1 : code[i] == open ? -1 : 0;
            if (depth == 0)
                break;
        }
    } else {
        ++i;
    }
    static const QRegularExpression last(QStringLiteral(R"((\w+)\s*(?:<[^<>]*>)?\s*$)"));
    r.name = last.match(code.left(std::max<qsizetype>(i, 0))).captured(1);
    return r;
}

// The places of src/ (under root) that turn text into a floating number
// another way than the one parser (platform/NumberFormat.cpp), each as
// "file:line what". A ".toDouble(" or ".toFloat(" is a reading of text
// unless it is called on a QVariant: a variable of the file or a member
// declared QVariant, or a function that returns one (Qt's value, data, ...).
QStringList textReadings(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QHash<QString, QString> code;
    QSet<QString> functions = {"value", "data", "property", "QVariant", "toVariant", "defaultValue", "lastInsertId",
                               "boundValue", "userData", "itemData", "headerData", "currentData", "fromValue"};
    QSet<QString> members;
    static const QRegularExpression function(QStringLiteral(R"(\bQVariant\s*&?\s+(?:\w+::)*(\w+)\s*\()"));
    static const QRegularExpression member(QStringLiteral(R"(\bQVariant\s+(\w+)\s*[;={])"));
    for (const QString& path : files) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        code[path] = codeOf(QString::fromUtf8(f.readAll()));
        for (auto m = function.globalMatch(code[path]); m.hasNext();)
            functions << m.next().captured(1);
        if (path.endsWith(QLatin1String(".h")))
            for (auto m = member.globalMatch(code[path]); m.hasNext();)
                members << m.next().captured(1);
    }
    static const QRegularExpression calls(QStringLiteral(
        R"(\b(?:from_chars|strto(?:d|f|ld|l|ll|ul|ull|imax|umax)|atof|atoi|atol|atoll|sto(?:d|f|ld|i|l|ll|ul|ull)|)"
        R"(v?s?f?scanf)\s*\(|\b(?:istringstream|istrstream)\b)"));
    static const QRegularExpression toFloating(QStringLiteral(R"(\.\s*to(?:Double|Float)\s*\()"));
    static const QRegularExpression variable(QStringLiteral(R"(\bQVariant(?:List)?\s*(?:const\s*)?&?\s*(\w+)\s*[;=,)({\[])"));
    QStringList found;
    for (const QString& path : files) {
        if (path.endsWith(QLatin1String("platform/NumberFormat.cpp")))
            continue; // the parser itself
        const QString& c = code[path];
        QSet<QString> variables;
        for (auto m = variable.globalMatch(c); m.hasNext();)
            variables << m.next().captured(1);
        const auto place = [&](qsizetype at, const QString& what) {
            found << path.mid(root.size()) + u':' + QString::number(c.left(at).count(u'\n') + 1) + u' ' + what;
        };
        for (auto m = calls.globalMatch(c); m.hasNext();) {
            const auto hit = m.next();
            place(hit.capturedStart(), hit.captured(0));
        }
        for (auto m = toFloating.globalMatch(c); m.hasNext();) {
            const auto hit = m.next();
            const Receiver r = receiverBefore(c, hit.capturedStart());
            const bool variant = r.call ? functions.contains(r.name) : variables.contains(r.name) || members.contains(r.name);
            if (!variant)
                place(hit.capturedStart(), r.name + hit.captured(0));
        }
    }
    return found;
}

} // namespace

// No code turns text into a floating number but the one parser: every
// spelling (QString's, QLocale's in any variable, the C and C++ library's)
// is found wherever it is added in src/.
TEST(TypedNumbers, NoTextIsReadAsANumberButByTheOneParser)
{
    const QStringList found = textReadings(QStringLiteral(NUVA_SOURCE_DIR "/src/"));
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();

    // A file with each way around the parser is caught, line by line; the
    // readings of a QVariant, a comment and a string are not.
    QTemporaryDir planted;
    QDir(planted.path()).mkpath(QStringLiteral("market_model/gui/kind3"));
    QFile f(planted.filePath(QStringLiteral("market_model/gui/kind3/Planted.cpp")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("double a(const QString& text) { return text.toDouble(); }\n"
            "double b(const QString& text) { bool ok; return text.trimmed().toFloat(&ok); }\n"
            "double c(const QString& t) { QLocale ru(QLocale::Russian); return ru.toDouble(t); }\n"
            "double d(const char* s, double& v) { std::from_chars(s, s + 3, v); return v; }\n"
            "double e(const char* s) { double v; sscanf(s, \"%lf\", &v); return v; }\n"
            "double f(const char* s) { return strtod(s, nullptr) + atof(s); }\n"
            "double g(const std::string& s) { return std::stod(s); }\n"
            "double h(const std::string& s) { std::istringstream in(s); double v; in >> v; return v; }\n"
            "double i(QLineEdit* e) { return e->text().toDouble(); }\n"
            "double fine(SqlStatement& st, const QVariant& v) { QVariant w = v; return st.value(1).toDouble() + v.toDouble() + w.toDouble(); }\n"
            "// text.toDouble() in a comment\n"
            "const char* s = \"x.toDouble()\";\n");
    f.close();
    const QStringList caught = textReadings(planted.path() + u'/');
    QStringList lines;
    for (const QString& place : caught)
        lines << place.section(u' ', 0, 0);
    lines.removeDuplicates();
    lines.sort();
    QStringList expected;
    for (int line = 1; line <= 9; ++line)
        expected << QStringLiteral("market_model/gui/kind3/Planted.cpp:%1").arg(line);
    EXPECT_EQ(lines, expected) << caught.join(u'\n').toStdString();
}
