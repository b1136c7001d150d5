// A number typed into the program is a finite number: every numeric field of
// every dataset the program makes, and every dialog that reads a number from
// typed text, read it with the one parser (ParseDisplayNumber: "," or ".",
// blanks between digit groups) and refuse "inf", "nan", "1e999", "0x10".
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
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

// No code reads a number from text but the one parser: a conversion that
// takes "inf" or "nan" (QLocale/QString toDouble, strtod and its kin) fails
// this scan wherever it is added.
TEST(TypedNumbers, NoTextIsReadAsANumberButByTheOneParser)
{
    static const QRegularExpression conversion(
        QStringLiteral(R"(QLocale[^;]*\.to(Double|Float)\(|\b(strto[dfl]|strtold|atof|std::sto[dfl]|stold)\s*\(|)"
                       R"(\.to(Double|Float)\(\s*&)"));
    QStringList found;
    QDirIterator it(QStringLiteral(NUVA_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("platform/NumberFormat.cpp")))
            continue; // the parser itself
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString code = lines[i].section(QLatin1String("//"), 0, 0);
            if (conversion.match(code).hasMatch())
                found << path.mid(qsizetype(sizeof NUVA_SOURCE_DIR)) + u':' + QString::number(i + 1) + u' '
                        + lines[i].trimmed();
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
