// A number typed into the program is a finite number: every numeric field of
// every dataset the program makes, and every dialog that reads a number from
// typed text, read it with the one parser (ParseDisplayNumber: "," or ".",
// blanks between digit groups) and refuse "inf", "nan", "1e999", "0x10".
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "TextReadings.h"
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
    QStringList accepted, unopened, walked, writable;
    for (DataSet* ds : p.module->dataSets()) {
        if (ds->readOnly())
            continue;
        writable << ds->name();
        try {
            if (!ds->isActive())
                ds->open();
            ds->append();
        } catch (const DatabaseError& e) {
            unopened << ds->name() + QStringLiteral(": ") + e.text;
            continue;
        }
        walked << ds->name();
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
    // Every dataset that takes typed values is walked: one that cannot be
    // opened here is named, to be given what its page gives it.
    EXPECT_TRUE(unopened.isEmpty()) << "datasets not walked (open them as their page does):\n"
                                    << unopened.join(u'\n').toStdString();
    EXPECT_EQ(walked, writable);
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

// No code turns text into a number but the one parser: every spelling
// (QString's, QLocale's in any variable, the C and C++ library's, a stream's)
// is found wherever it is added in src/, each receiver judged by what its own
// file declares it to be.
TEST(TypedNumbers, NoTextIsReadAsANumberButByTheOneParser)
{
    const QStringList found = TextReadings(QStringLiteral(NUVA_SOURCE_DIR "/src/"));
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();

    // A file with each way around the parser is caught, line by line; the
    // readings of a QVariant, a word read from a stream, a comment and a
    // string are not. Another header declares QVariants under the names the
    // file's texts have: a name is judged by the file's own declarations.
    QTemporaryDir planted;
    const QString folder = planted.filePath(QStringLiteral("market_model/gui/kind3"));
    QDir().mkpath(folder);
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    ASSERT_TRUE(write(folder + QStringLiteral("/Planted.h"),
                      "class Planted {\n"
                      "    QVariant cached() const;\n"
                      "    QString shown() const;\n"
                      "    QVariant stored_;\n"
                      "    QString typed_;\n"
                      "};\n"
                      "struct Statement { QVariant value(int column) const; QString text(int column) const; };\n"));
    ASSERT_TRUE(write(planted.filePath(QStringLiteral("Other.h")),
                      "struct Other { QVariant value; QVariant parts; QVariant copy; QVariant text() const; };\n"
                      "QVariant typed();\n"));
    const struct {
        const char* line;
        bool caught;
    } lines[] = {
        {"double a(const QString& text) { return text.toDouble(); }", true},
        {"double b(const QString& text) { bool ok; return text.trimmed().toFloat(&ok); }", true},
        {"double c(const QString& t) { QLocale ru(QLocale::Russian); return ru.toDouble(t); }", true},
        {"double d(const char* s, double& v) { std::from_chars(s, s + 3, v); return v; }", true},
        {"double e(const char* s) { double v; sscanf(s, \"%lf\", &v); return v; }", true},
        {"double f(const char* s) { return strtod(s, nullptr) + atof(s); }", true},
        {"double g(const std::string& s) { return std::stod(s); }", true},
        {"double h(const std::string& s) { std::istringstream in(s); double v; in >> v; return v; }", true},
        {"double i(QLineEdit* e) { return e->text().toDouble(); }", true},
        {"double j(QLineEdit* e) { const QString value = e->text(); return value.toDouble(); }", true},
        {"double k(const QString& line) { const QStringList parts = line.split(u';'); return parts.value(1).toDouble(); }", true},
        {"double l(const QString& text) { return QVariant(text).toDouble(); }", true},
        {"double m(const std::string& s) { std::stringstream in(s); float v; in >> v; return v; }", true},
        {"int n(QFile* file) { QTextStream in(file); int v = 0; in >> v; return v; }", true},
        {"double o(const wchar_t* s) { return wcstod(s, nullptr); }", true},
        {"double p(const char* s, locale_t c) { return strtod_l(s, nullptr, c); }", true},
        {"double q(const QHash<QString, QString>& row) { return row.value(\"x\").toDouble(); }", true},
        {"double Planted::r() const { return typed_.toDouble() + shown().toDouble(); }", true},
        {"double s(const QString& t) { auto copy = t.trimmed(); return copy.toDouble(); }", true},
        {"double t(const QStringList& values) { for (const auto& v : values) return v.toDouble(); return 0; }", true},
        {"double u(const Statement& st) { return st.text(1).toDouble(); }", true},
        {"double w(const std::optional<QString>& typed) { return typed->toDouble(); }", true},
        {"double fine(const Statement& st, const QVariant& v, const QVariantList& list, QSqlQuery& query) {", false},
        {"    QVariant w = v; auto x = st.value(0);", false},
        {"    for (const QVariant& y : list) w = y.toDouble() + QVariant(v).toDouble();", false},
        {"    return st.value(1).toDouble() + v.toDouble() + w.toDouble() + x.toDouble() + list.value(0).toDouble()", false},
        {"        + query.value(0).toDouble() + list[1].toFloat(); }", false},
        {"double Planted::own(const Other& o) const { return stored_.toDouble() + cached().toDouble() + o.text().toDouble(); }", false},
        {"int word(QTextStream& in) { QString word; in >> word; return word.size(); }", false},
        {"quint64 shift(quint64 h) { return h >> 32; }", false},
        {"// text.toDouble() in a comment", false},
        {"const char* s = \"x.toDouble() strtod(x)\";", false},
    };
    QByteArray text;
    QStringList expected;
    for (int i = 0; i < int(std::size(lines)); ++i) {
        text += lines[i].line + QByteArray("\n");
        if (lines[i].caught)
            expected << QStringLiteral("market_model/gui/kind3/Planted.cpp:%1").arg(i + 1);
    }
    ASSERT_TRUE(write(folder + QStringLiteral("/Planted.cpp"), text));
    const QStringList caught = TextReadings(planted.path() + u'/');
    QStringList places;
    for (const QString& place : caught)
        places << place.section(u' ', 0, 0);
    places.removeDuplicates();
    places.sort();
    expected.sort();
    EXPECT_EQ(places, expected) << caught.join(u'\n').toStdString();
}
