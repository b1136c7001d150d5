// The group valuation record: the byte layout of the stored model, its round
// trip and the refusal of short blobs, the save rules, the tree mark, and the
// texts of the modelling (formulas, factor information, grid classes).
#include "MarketFixture.h"
#include "market_model/GroupValuation.h"
#include "market_model/ModelTexts.h"

#include <gtest/gtest.h>

namespace {

QLABEL label(int code, double value)
{
    QLABEL l;
    l.Code = code;
    l.Value = value;
    return l;
}

// The first coefficient is the free term, so a model has one more coefficient than columns: 100,
// then 2 for FF12 and -0.25 for FI7. Label lists run parallel to the columns, and an empty one
// marks a numeric factor. The sizes expected below follow from this: 3 * 8 = 24 bytes of
// coefficients and 4 + 4 + 2 * 12 = 32 bytes of labels.
StoredModel twoFactorModel()
{
    return {{"FF12", "FI7"}, {100, 2, -0.25}, {{}, {label(1, 0.8), label(3, 1.2)}}};
}

} // namespace

TEST(StoredModel, LayoutIsLittleEndianAndUnpadded)
{
    const StoredModel m = twoFactorModel();
    EXPECT_EQ(EncodeModelFactors(m.columns), "FF12;FI7");
    const QByteArray factors = EncodeFactorsData(m.coefs);
    ASSERT_EQ(factors.size(), 24);
    // 100.0 is 0x4059000000000000 as an IEEE double, so the low byte comes first and 59 40 ends
    // the value.
    EXPECT_EQ(factors.mid(0, 8).toHex(), "0000000000005940"); // 100.0
    EXPECT_EQ(factors.mid(8, 8).toHex(), "0000000000000040"); // 2.0
    const QByteArray labels = EncodeLabelsData(m.labels);
    ASSERT_EQ(labels.size(), 32);
    // Each column writes a 4-byte count, then that many pairs of a 4-byte code and an 8-byte value
    // with no padding between them. FF12 gives the count 0 alone; FI7 gives the count 2 and codes
    // 1 and 3.
    EXPECT_EQ(labels.toHex(),
              "00000000"
              "02000000"
              "01000000"
              "9a9999999999e93f" // 0.8
              "03000000"
              "333333333333f33f"); // 1.2
    // One numeric factor: 16 and 4 bytes.
    EXPECT_EQ(EncodeFactorsData({1, 2}).size(), 16);
    EXPECT_EQ(EncodeLabelsData({{}}).toHex(), "00000000");
    // A null ModelFactors stands for no stored model, so an empty column list has to encode as
    // empty but not null.
    EXPECT_FALSE(EncodeModelFactors({}).isNull()); // a model without factors is not "no model"
}

TEST(StoredModel, RoundTripAndShortBlobsRefused)
{
    const StoredModel m = twoFactorModel();
    const QByteArray f = EncodeFactorsData(m.coefs), l = EncodeLabelsData(m.labels);
    StoredModel back;
    ASSERT_TRUE(DecodeStoredModel("FF12;FI7", f, l, back));
    EXPECT_EQ(back.columns, m.columns);
    EXPECT_EQ(back.coefs, m.coefs);
    ASSERT_EQ(back.labels.size(), 2u);
    EXPECT_TRUE(back.labels[0].empty());
    ASSERT_EQ(back.labels[1].size(), 2u);
    // Exact equality holds for the doubles because their bytes are stored, not a decimal text.
    EXPECT_EQ(back.labels[1][1].Code, 3);
    EXPECT_EQ(back.labels[1][1].Value, 1.2);
    // An empty name string must give zero columns, not one column with an empty name; the single
    // coefficient is then the free term and no label counts are expected.
    ASSERT_TRUE(DecodeStoredModel("", EncodeFactorsData({7}), {}, back));
    EXPECT_TRUE(back.columns.isEmpty());

    QString why;
    EXPECT_FALSE(DecodeStoredModel("FF12;FI7", f.left(23), l, back, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(DecodeStoredModel("FF12;FI7", f, l.left(31), back, &why)); // the last label cut
    EXPECT_FALSE(DecodeStoredModel("FF12;FI7", f, l.left(4), back, &why)); // the second count missing
    QByteArray huge = l;
    // Byte 4 is the low byte of the second count, after the 4 bytes of FF12's count.
    huge[4] = char(0xff); // count 255 announced, two given
    EXPECT_FALSE(DecodeStoredModel("FF12;FI7", f, huge, back, &why));
    QByteArray negative = l;
    // Byte 7 is the high byte of the same count, so 0x80 sets the sign bit and the count reads as
    // -2147483646. A check that merely compares the needed length with the bytes left would let it
    // through.
    negative[7] = char(0x80);
    EXPECT_FALSE(DecodeStoredModel("FF12;FI7", f, negative, back, &why));
}

TEST(GroupValuationRecord, SaveRulesStoreTheChoiceAndKeepTheDocumentColumns)
{
    ProjectFixture p{AddMarketProject};
    // The cost matters to the reference parcel's checks further down, and DocNo shows that saving
    // leaves the document columns alone.
    p.exec("UPDATE Parcels3St SET DocNo = 'N 5', MarketCost = 1000, Area = 10 WHERE GroupID = 2");
    const StoredModel m = twoFactorModel();
    EXPECT_EQ(ChooseAspCode(false, false, 1), std::nullopt);
    // The first flag outranks the index and gives 0, the code of the reference parcel. Without
    // either flag there is no choice; with the second alone, index 0 becomes 4 and index 3 stays
    // 3.
    EXPECT_EQ(ChooseAspCode(true, true, 2), std::optional<int>(0));
    EXPECT_EQ(ChooseAspCode(false, true, 0), std::optional<int>(4));
    EXPECT_EQ(ChooseAspCode(false, true, 3), std::optional<int>(3));

    SaveGroupValuation(p.h(), 2, AspMultiplicative, &m);
    auto row = ReadParcels3St(p.h(), 2);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->AspCode, std::optional<int>(2));
    EXPECT_EQ(row->ModelFactors.toString(), "FF12;FI7");
    EXPECT_EQ(row->FactorsData.size(), 24);
    EXPECT_EQ(row->LabelsData.size(), 32);
    EXPECT_TRUE(GroupValuationIsSet(*row));

    // A refit without coefficients replaces the stored model: the code as
    // chosen, the model columns NULL, the group not set.
    const StoredModel none;
    // The cast gives both list elements one type, without which the loop's initializer list cannot
    // be deduced. An empty model and a null pointer must act alike.
    for (const StoredModel* without : {&none, static_cast<const StoredModel*>(nullptr)}) {
        // A full model is saved anew in each pass, so the NULL columns checked below prove
        // clearing and not a row that was empty already.
        SaveGroupValuation(p.h(), 2, AspMultiplicative, &m);
        SaveGroupValuation(p.h(), 2, AspLinear, without);
        row = ReadParcels3St(p.h(), 2);
        EXPECT_EQ(row->AspCode, std::optional<int>(1));
        EXPECT_TRUE(row->ModelFactors.isNull());
        EXPECT_FALSE(row->hasFactorsData);
        EXPECT_FALSE(row->hasLabelsData);
        EXPECT_FALSE(GroupValuationIsSet(*row));
    }

    // The reference parcel clears the model; the document stays.
    SaveGroupValuation(p.h(), 2, AspMultiplicative, &m);
    SaveGroupValuation(p.h(), 2, AspReference, nullptr);
    row = ReadParcels3St(p.h(), 2);
    EXPECT_EQ(row->AspCode, std::optional<int>(0));
    EXPECT_TRUE(row->ModelFactors.isNull());
    EXPECT_FALSE(row->hasFactorsData);
    EXPECT_EQ(row->DocNo, "N 5");
    EXPECT_TRUE(GroupValuationIsSet(*row));
    // Code 0 counts as set only together with a market cost: with 1000 the group was set, with 0
    // it is not.
    p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 0 WHERE GroupID = 2");
    EXPECT_FALSE(GroupValuationIsSet(*ReadParcels3St(p.h(), 2)));
    EXPECT_FALSE(ReadParcels3St(p.h(), 99));
}

// A method code another program stored as no whole number (past the
// column's check) is no choice, as nothing stored is: never the reference
// parcel's 0 of a text, nor the 12 of a blob or of a text that begins so.
TEST(GroupValuationRecord, AMethodCodeStoredAsNoWholeNumberIsNoChoice)
{
    ProjectFixture p{AddMarketProject};
    p.exec("PRAGMA ignore_check_constraints = ON");
    // x'3132' is a blob holding the characters 12, and 9e999 overflows to infinity in SQLite. The
    // text '2' is a whole number and still reads as 2.
    const struct {
        const char* stored;
        std::optional<int> read;
    } cases[] = {{"NULL", std::nullopt}, {"'abc'", std::nullopt}, {"x'3132'", std::nullopt},
                 {"'12,5 га'", std::nullopt}, {"2.5", std::nullopt}, {"9e999", std::nullopt},
                 {"1", 1}, {"0", 0}, {"'2'", 2}};
    for (const auto& c : cases) {
        // The value is pasted in as an SQL literal, so NULL, text, blob and real each reach the
        // column as their own type.
        p.exec(QStringLiteral("UPDATE Parcels3St SET AspCode = %1 WHERE GroupID = 2").arg(QLatin1String(c.stored)));
        const auto row = ReadParcels3St(p.h(), 2);
        ASSERT_TRUE(row) << c.stored;
        EXPECT_EQ(row->AspCode, c.read) << c.stored;
    }
}

TEST(ModelTexts, FormulasInTheCFormat)
{
    std::vector<FACTOR> factors(3);
    factors[0].ShortLabel = "F7";
    factors[1].ShortLabel = "F12";
    factors[2].ShortLabel = "F1";
    auto coefs = [](std::vector<double> a) {
        std::vector<KOEF_MODEL_DATA> c;
        for (double v : a)
            c.push_back({v, 0, 0});
        return c;
    };
    MODEL_INFO ok, failed;
    failed.Failed = 1;
    // Coefficient 0 is the free term and coefficient i + 1 belongs to factors[index[i]]: with
    // index {2, 0}, 0.1 goes to F1 and -0.2 to F7. Terms are joined by a plus whatever their sign,
    // hence "+-0.25". A failed model, an empty coefficient list and an unknown kind all give the
    // error text.
    struct Case {
        int kind;
        std::vector<double> a;
        std::vector<int> index;
        const MODEL_INFO* info;
        const char* text;
    } cases[] = {
        {1, {10, -0.25}, {0}, &ok, "УПКС = 10+-0.25*F7"},
        {2, {2, 0.5}, {1}, &ok, "УПКС = 2*F12^0.5"},
        {3, {3, 0.1, -0.2}, {2, 0}, &ok, "УПКС = 3*EXP(0.1*F1+-0.2*F7)"},
        {3, {3}, {}, &ok, "УПКС = 3*EXP()"},
        {1, {1234567}, {}, &ok, "УПКС = 1.23457E+06"},
        {2, {2, 0.5}, {1}, &failed, "УПКС = ОШИБКА"},
        {1, {}, {}, &ok, "УПКС = ОШИБКА"},
        {4, {1}, {}, &ok, "УПКС = ОШИБКА"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatModelFormula(c.kind, *c.info, coefs(c.a), factors, c.index), QString::fromUtf8(c.text));
}

TEST(ModelTexts, FactorInformationLinesAreNumberedWithTheRangeLinesCounted)
{
    FACTOR f;
    f.ShortLabel = "F12";
    f.Numeric = true;
    f.EmptyInTraining = true;
    f.Correlation = 0.005;
    EXPECT_EQ(f.Suitability, 0);
    EXPECT_EQ(FactorInfoLines(f),
              (QStringList{"1. Фактор F12 содержит пустые значения в обучающей выборке.",
                           "2. Фактор F12 не коррелирует с УПКС."}));
    f.EmptyInTraining = false;
    f.ControlRangeDiffers = true;
    f.TrainingMin = 10;
    f.TrainingMax = 20;
    f.ControlMin = 9.5;
    f.ControlMax = 25.125;
    // The correlation is still 0.005, so its line follows the range lines and takes number 4,
    // though the two range lines show no number.
    const QStringList lines = FactorInfoLines(f);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], "Обучающая  : от 10.00 до 20.00");
    // 25.125 is exact in binary, a true tie, and must round up; rounding half to even would print
    // 25.12.
    EXPECT_EQ(lines[2], "Контрольная: от 9.50 до 25.13");
    EXPECT_TRUE(lines[3].startsWith("4. "));
    FACTOR q;
    q.ShortLabel = "F7";
    q.Correlation = 0.5;
    // Code "2" has no values, which is enough for the line about missing values; the correlation
    // of 0.5 adds none.
    q.Codes = {{"1", {10}}, {"2", {}}};
    EXPECT_EQ(FactorInfoLines(q), QStringList{"1. Не все значения фактора F7 представлены в обучающей выборке."});
}

TEST(ModelTexts, GridClasses)
{
    // The class bounds 0.3 and 0.7 belong to the upper class.
    EXPECT_EQ(CorrelationShade(0.29), 0);
    EXPECT_EQ(CorrelationShade(0.3), 1);
    EXPECT_EQ(CorrelationShade(0.69), 1);
    EXPECT_EQ(CorrelationShade(0.7), 2);
    MODEL_INFO m;
    m.TrainingFisher = 10;
    m.TableFisher = 0.0005;
    // A table value this close to zero gives -1, neither pass nor fail, although 10 exceeds it.
    EXPECT_EQ(ModelFigurePasses(m, 1), -1);
    m.TableFisher = 12;
    EXPECT_EQ(ModelFigurePasses(m, 1), 0);
    m.TrainingMeanError = 40;
    m.ControlMeanError = 50;
    EXPECT_EQ(ModelFigurePasses(m, 5), 1);
    // The control error passes at exactly 50 and fails at 50.5.
    EXPECT_EQ(ModelFigurePasses(m, 6), 1);
    m.ControlMeanError = 50.5;
    EXPECT_EQ(ModelFigurePasses(m, 6), 0);
    m.TrainingDetermination = 0.65;
    EXPECT_EQ(ModelFigurePasses(m, 3), 1);
}
