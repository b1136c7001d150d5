#include <gtest/gtest.h>

#include "Kind1Fixtures.h"
#include "soil_valuation/kind1/Coefficients.h"

using namespace kind1;
using namespace kind1::testing;

namespace {

struct K1Case {
    double percentG;
    int lith;
    int crop;
    double expected;
};

} // namespace

TEST(Kind1Coefficients, K1HumusTenthsClampAndColumns)
{
    const NormativeTables t = HumusFixture();
    CorrectionCoefficients co(t, QLocale::c());
    const K1Case cases[] = {
        {0.96, 3, 1, 0.10}, // tenths 10: KoefK1 row of 10
        {0.94, 3, 1, 0.09 + 0.001}, // tenths 9: KoefK11 row of 9, V1
        {0.3, 3, 1, 0.05 + 0.001}, // clamped to 5
        {12.0, 3, 1, 0.80}, // clamped to 80
        {0.7, 3, 2, 0.07 + 0.001}, // crops 2..4, 7, 10, 13 use V1
        {0.7, 3, 7, 0.07 + 0.001},
        {0.7, 3, 10, 0.07 + 0.001},
        {0.7, 3, 13, 0.07 + 0.001},
        {0.7, 3, 11, 0.07 + 0.005}, // crop 11 uses V5
        {0.7, 3, 5, 0.07 + 0.005},
        {0.7, 3, 6, 0.07 + 0.006},
        {0.7, 27, 9, 0.07 + 0.009},
        {0.7, 11, 12, 0.07 + 0.012},
        {0.7, 3, 8, 0.0}, // crop column 8 gives 0
        {0.7, 12, 8, 0.0},
        {0.7, 12, 5, 0.07}, // lithology 12..14, 21..26: VAll
        {0.7, 26, 1, 0.07},
        {0.7, 16, 1, -1.0}, // peat lithology excludes the soil
        {0.7, 16, 8, -1.0},
        {0.7, 1, 1, -1.0},
        {1.5, 16, 1, 0.15}, // from 1 % on the lithology does not matter
        {1e300, 3, 1, 0.80}, // far beyond the table still clamps to its ends
        {-1e300, 3, 1, 0.05 + 0.001},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(co.GetK1(HumusTenths(c.percentG), c.lith, c.crop), c.expected, 1e-12)
            << c.percentG << " " << c.lith << " " << c.crop;
}

TEST(Kind1Coefficients, K2K3K5Clamps)
{
    const NormativeTables t = HumusFixture();
    CorrectionCoefficients co(t);
    EXPECT_DOUBLE_EQ(co.GetK2(0), 1.001);
    EXPECT_DOUBLE_EQ(co.GetK2(45), 1.045);
    EXPECT_DOUBLE_EQ(co.GetK2(200), 1.160);
    EXPECT_DOUBLE_EQ(co.GetK3(-5), 1.001);
    EXPECT_DOUBLE_EQ(co.GetK3(99), 1.080);
    EXPECT_DOUBLE_EQ(co.GetK5(13), 0.8);
    EXPECT_DOUBLE_EQ(co.GetK5(14), 0.0);
    EXPECT_DOUBLE_EQ(co.GetK5(0), 0.0);
}

TEST(Kind1Coefficients, MissingNormativeRowIsAnErrorNamingTableAndKey)
{
    NormativeTables t = HumusFixture();
    t.koefK2.clear();
    t.koefK1.clear();
    CorrectionCoefficients co(t);
    try {
        co.GetK2(40);
        FAIL();
    } catch (const NormativeError& e) {
        EXPECT_EQ(e.text, "в нормативной таблице KoefK2 нет строки с HeightG = 40");
        EXPECT_EQ(e.k4Table, 0);
    }
    EXPECT_THROW(co.GetK1(25, 3, 1), NormativeError);
}

TEST(Kind1Coefficients, PeatTestAndK6Groups)
{
    for (int p : {671, 689, 699, 871, 852})
        EXPECT_TRUE(IsPeatSoil(p)) << p;
    for (int p : {661, 700, 851, 853, 341})
        EXPECT_FALSE(IsPeatSoil(p)) << p;

    NormativeTables t;
    t.koefK6.set(87, 49, "VAll", 0.7);
    t.koefK6.set(67, 48, "VAll", 0.9);
    CorrectionCoefficients co(t);
    SoilRow s;
    s.pochvaId = 852; // group 87, not 85
    s.prizn = {12, 0, 49, 48, 0, 0};
    EXPECT_DOUBLE_EQ(co.GetK6(s), 0.7);
    s.pochvaId = 675;
    s.prizn = {48, 0, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(co.GetK6(s), 0.9);
    s.prizn = {12, 47, 51, 0, 0, 0}; // no decomposition feature
    EXPECT_DOUBLE_EQ(co.GetK6(s), -1);
    s.prizn = {50, 0, 0, 0, 0, 0}; // no row
    EXPECT_DOUBLE_EQ(co.GetK6(s), -1);
}

TEST(Kind1Coefficients, SoilGroupMaps)
{
    EXPECT_EQ(SoilGroupMapA(823), 371);
    EXPECT_FALSE(SoilGroupMapB(823));
    EXPECT_EQ(SoilGroupMapB(821), 371);
    EXPECT_FALSE(SoilGroupMapA(821));
    EXPECT_EQ(SoilGroupMapC(821), 371);
    EXPECT_EQ(SoilGroupMapA(711), 711);
    EXPECT_EQ(SoilGroupMapB(851), 711);
    EXPECT_EQ(SoilGroupMapC(711), 372);
    EXPECT_EQ(SoilGroupMapA(601), 341);
    EXPECT_EQ(SoilGroupMapC(781), 342);
    EXPECT_EQ(SoilGroupMapA(732), 372);
    int a = 0, b = 0, c = 0;
    for (int p = 0; p < 1000; ++p) {
        a += SoilGroupMapA(p).has_value();
        b += SoilGroupMapB(p).has_value();
        c += SoilGroupMapC(p).has_value();
    }
    EXPECT_EQ(a, 30);
    EXPECT_EQ(b, 31);
    EXPECT_EQ(c, 31);
}

TEST(Kind1Coefficients, LithologyColumnsAndSlopeClasses)
{
    const int lithColumns[][2]
        = {{21, 12}, {24, 12}, {23, 14}, {26, 14}, {22, 13}, {25, 13}, {10, 9}, {11, 9}, {29, 28}, {3, 3}, {27, 27}};
    for (const auto& l : lithColumns)
        EXPECT_EQ(LithologyColumn(l[0]), l[1]) << l[0];
    struct Slope {
        int height, lith, cls;
    };
    const Slope slopes[] = {{41, 8, 2}, {41, 27, 2}, {41, 1, 2},  {40, 2, 1},  {40, 8, 1}, {40, 3, 3},  {20, 6, 3},
                            {41, 9, 4}, {10, 11, 4}, {41, 21, 5}, {41, 25, 6}, {40, 1, 0}, {41, 15, 0}, {40, 27, 0}};
    for (const auto& s : slopes)
        EXPECT_EQ(SlopeClass(s.height, s.lith), s.cls) << s.height << " " << s.lith;
}

namespace {

// Correction tables filled for the K4 cases below.
NormativeTables K4Fixture()
{
    NormativeTables t;
    FillByCrop(t.t5_1, 8, 14); // P<c> = 0.8 + c/100
    FillByCrop(t.t5_2, 15, 19); // no P20 column
    for (int f = 44; f <= 47; ++f)
        for (int c : {1, 6})
            t.t5_3.set(f, QStringLiteral("V%1").arg(c), 0.5);
    for (int cls = 1; cls <= 6; ++cls) // T5_10: six rows in (LitologyID, HeightGMin) order
        for (int p = 1; p <= 5; ++p)
            t.t5_10.set(cls * 2, cls % 2 == 0 ? 41 : 0, QStringLiteral("P%1").arg(p), cls / 10.0 + p / 100.0);
    t.t5_11.set(32, 3, "VAll", 0.85);
    t.t5_11.set(32, 3, "V5", 0.75);
    t.t5_11.set(32, 1, "VAll", 0.95);
    t.t5_11.set(38, 0, "VAll", 0.6);
    t.t5_4_5_6.set(12, "V1", 1.0);
    t.t5_7.set(372, 3, "V1", 0.7);
    t.t5_7.set(341, 3, "V1", 0.71);
    t.t5_8.set(371, "V1", 0.72);
    t.t5_13.set(1, 26, "L3", 0.73);
    t.t5_9.set(1, 26, "L3", 0.74);
    t.t5_15.set(341, 3, "V1", 0.76);
    t.t5_14.set(342, "V1", 0.77);
    t.t5_17.set(341, 3, "V6", 0.78);
    t.t5_16.set(26, "L3", 0.79);
    return t;
}

struct K4Run {
    double k4;
    QStringList lines;
};

K4Run RunK4(const NormativeTables& t, int pochvaId, int lith, std::array<int, 6> prizn, int crop, int height = 30)
{
    CorrectionCoefficients co(t, QLocale::c());
    SoilRow s;
    s.pochvaId = pochvaId;
    s.litologyId = lith;
    s.prizn = prizn;
    s.heightG = height;
    Protocol p;
    const double k4 = co.GetK4(s, crop, &p);
    return {k4, p.lines()};
}

} // namespace

TEST(Kind1Coefficients, K4SolonchakAppliesOnceFromStep2)
{
    const NormativeTables t = K4Fixture();
    // Soil 775 takes column P14 in step 2; the later features 9 and 12 change nothing.
    const K4Run r = RunK4(t, 775, 1, {9, 12, 0, 0, 0, 0}, 1);
    EXPECT_DOUBLE_EQ(r.k4, 0.94);
    EXPECT_EQ(r.lines, QStringList({"Солончаки (Табл. 5.1), K4 = 0.94"}));
    EXPECT_DOUBLE_EQ(RunK4(t, 775, 1, {}, 8).k4, 0.0); // crop 8 gives 0

    // Another soil: the first feature of 8..14 applies (12 uses P8), the second no more.
    const K4Run f = RunK4(t, 500, 1, {12, 9, 0, 0, 0, 0}, 5);
    EXPECT_DOUBLE_EQ(f.k4, 0.88);
    EXPECT_EQ(f.lines, QStringList({"Код доп. признака: 12", "Солончаки (Табл. 5.1), K4 = 0.88"}));
}

TEST(Kind1Coefficients, K4FeaturesCompactionAndSlope)
{
    const NormativeTables t = K4Fixture();
    // Solonetz thickness 45 (soil 741), stoniness 38, slope 3 on class 3, compaction 32 with melioration 99.
    const K4Run r = RunK4(t, 741, 3, {45, 38, 3, 32, 99, 0}, 6, 30);
    // 741 is a solonetz soil: T5_2 applies in step 3 with P15 = 0.95.
    const double expected = 0.95 * 0.5 * 0.6 * (0.3 + 0.03) * 0.85;
    EXPECT_NEAR(r.k4, expected, 1e-12);
    const QStringList lines = {
        "Солонцы (Табл. 5.2), K4 = 0.95",
        "Код доп. признака: 45",
        "Мощность солонцов (Табл. 5.3), K4 = 0.5",
        "Код доп. признака: 38",
        "Каменистость и щебнистость (Табл. 5.11), K4 = 0.6",
        "Код доп. признака: 3",
        "Крутизна склонов (Табл. 5.10), K4 = 0.33",
        "Код доп. признака: 32",
        "Код мелиорат. состояния: 3",
        "Уплотнение гумусовых горизонтов (Табл. 5.11), K4 = 0.85",
    };
    EXPECT_EQ(r.lines, lines);
    // Without a melioration code the compaction is looked up with 1; crop 5 reads V5 of T5_11.
    EXPECT_NEAR(RunK4(t, 500, 1, {32, 0, 0, 0, 0, 0}, 6).k4, 0.95, 1e-12);
    EXPECT_NEAR(RunK4(t, 500, 1, {32, 98, 0, 0, 0, 0}, 5).k4, 0.75, 1e-12);
}

TEST(Kind1Coefficients, K4WaterloggingFamiliesByMeliorationCode)
{
    const NormativeTables t = K4Fixture();
    // Without melioration: T5_7 by W 53 (group 372); T5_9 is not tried because T5_7 applied.
    K4Run r = RunK4(t, 999, 3, {53, 26, 0, 0, 0, 0}, 1);
    EXPECT_DOUBLE_EQ(r.k4, 0.7);
    EXPECT_EQ(r.lines, QStringList({"Код доп. признака: 53", "Переувлажнение (Табл. 5.7), K4 = 0.7"}));
    // Melioration 99 with W 53: T5_15 does not apply, T5_14 neither (lithology 3), so T5_13 with S.
    r = RunK4(t, 999, 3, {53, 26, 99, 0, 0, 0}, 1);
    EXPECT_DOUBLE_EQ(r.k4, 0.73);
    EXPECT_EQ(r.lines, QStringList({"Код доп. признака: 26", "Переувлажнение (Табл. 5.13), K4 = 0.73"}));
    // Melioration 99, soil of map A and C: T5_15 (group 341) and no T5_14 for lithology 3.
    r = RunK4(t, 341, 3, {99, 0, 0, 0, 0, 0}, 1);
    EXPECT_EQ(r.lines, QStringList({"Переувлажнение (Табл. 5.15), K4 = 0.76"}));
    // Melioration 99, lithology 12: T5_14 by map C (392 -> 342).
    EXPECT_DOUBLE_EQ(RunK4(t, 392, 12, {99, 0, 0, 0, 0, 0}, 1).k4, 0.77);
    // Without melioration, lithology 12: T5_8 by map B (821 -> 371); both first tables tried.
    EXPECT_DOUBLE_EQ(RunK4(t, 821, 12, {}, 1).k4, 0.72);
    // Any other melioration code: T5_17, T5_18, T5_16 give 0 for every crop but 6.
    EXPECT_DOUBLE_EQ(RunK4(t, 341, 3, {98, 0, 0, 0, 0, 0}, 1).k4, 0.0);
    EXPECT_DOUBLE_EQ(RunK4(t, 341, 3, {98, 0, 0, 0, 0, 0}, 6).k4, 0.78);
    EXPECT_DOUBLE_EQ(RunK4(t, 999, 3, {98, 26, 0, 0, 0, 0}, 6).k4, 0.79);
    EXPECT_DOUBLE_EQ(RunK4(t, 999, 3, {98, 26, 0, 0, 0, 0}, 12).k4, 0.0);
    // S = 0 with a soil of the T5_9 groups (div 10 = 62): T5_9 located with feature 0, which is missing.
    EXPECT_THROW(RunK4(t, 625, 3, {}, 1), NormativeError);
    // A soil outside every table: K4 = 1, no lines.
    r = RunK4(t, 999, 1, {}, 1);
    EXPECT_DOUBLE_EQ(r.k4, 1.0);
    EXPECT_TRUE(r.lines.isEmpty());
}

TEST(Kind1Coefficients, K4MissingRowOrColumnNamesTheTable)
{
    NormativeTables t = K4Fixture();
    struct Case {
        int pochvaId, lith;
        std::array<int, 6> prizn;
        int crop;
        QString message;
        int table;
    };
    const Case cases[] = {
        {775, 1, {}, 8 + 0, "", 1}, // crop 8 gives 0 without a lookup
        {500, 1, {20, 0, 0, 0, 0, 0}, 1, "в нормативной таблице T5_2 нет поля P20", 2},
        {999, 4, {51, 0, 0, 0, 0, 0}, 1, "в нормативной таблице T5_7 нет строки с PochvaID = 342, LitologyID = 4", 7},
        {742, 1, {44, 0, 0, 0, 0, 0}, 6, "", 3},
    };
    for (const auto& c : cases) {
        CorrectionCoefficients co(t);
        SoilRow s;
        s.pochvaId = c.pochvaId;
        s.litologyId = c.lith;
        s.prizn = c.prizn;
        if (c.message.isEmpty()) {
            EXPECT_NO_THROW(co.GetK4(s, c.crop, nullptr));
            continue;
        }
        try {
            co.GetK4(s, c.crop, nullptr);
            ADD_FAILURE() << c.message.toStdString();
        } catch (const NormativeError& e) {
            EXPECT_EQ(e.text, c.message);
            EXPECT_EQ(e.k4Table, c.table);
            EXPECT_EQ(co.K4TableNo, c.table);
        }
    }
    // T5_10 is read by row number: it must hold the six slope classes.
    t.t5_10.set(1, 0, "P3", 0.1);
    try {
        RunK4(t, 500, 3, {3, 0, 0, 0, 0, 0}, 1);
        ADD_FAILURE();
    } catch (const NormativeError& e) {
        EXPECT_EQ(e.text, "в нормативной таблице T5_10 должно быть 6 строк (классы крутизны склона), а в ней 7");
        EXPECT_EQ(e.k4Table, 10);
    }
    t.t5_1.clear();
    CorrectionCoefficients co(t);
    SoilRow s;
    s.pochvaId = 775;
    try {
        co.GetK4(s, 5, nullptr);
        FAIL();
    } catch (const NormativeError& e) {
        EXPECT_EQ(e.text, "в нормативной таблице T5_1 нет строки с VegetableID = 5");
    }
}

TEST(Kind1Coefficients, ProtocolLinesAndNumbers)
{
    Protocol p;
    WriteProtocolLine("0", "K2 = 1", &p);
    WriteProtocolLine("12а", "текст", &p);
    WriteProtocolLine("0", "x", nullptr);
    EXPECT_EQ(p.text(), QString("K2 = 1\r\nПочва с кодом 12а: текст\r\n"));
    EXPECT_EQ(p.lineCount(), 2);
    Protocol empty;
    empty.append({});
    EXPECT_EQ(empty.text(), QString("\r\n"));

    const ProtocolNumbers ru(QLocale(QLocale::Russian, QLocale::Russia));
    const ProtocolNumbers c(QLocale::c());
    EXPECT_EQ(ru(13.80456), "13,80456");
    EXPECT_EQ(ru(1234567.5), "1234567,5");
    EXPECT_EQ(ru(2), "2");
    EXPECT_EQ(ru(-0.25), "-0,25");
    EXPECT_EQ(c(0.1 + 0.2), "0.3");
    EXPECT_EQ(c(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(ru(0.0001), "0,0001");
    EXPECT_EQ(ru(0.000015), "1,5E-5");
    EXPECT_EQ(c(2e20), "2E20");
}

// T5_9 and T5_13 read the row of a crop's stand-in: crops 1..4 and 13 the row
// of crop 1, crops 9 and 12 the row of crop 5, crop 10 its own; crops 8 and
// 14..16 give 0.
TEST(Kind1Coefficients, K4CropRowsOfTheTablesOfWaterloggingByFeature)
{
    NormativeTables t;
    for (int row = 1; row <= 16; ++row) {
        t.t5_9.set(row, 26, "L3", 0.5 + row / 100.0);
        t.t5_13.set(row, 26, "L3", 0.3 + row / 100.0);
    }
    CorrectionCoefficients co(t, QLocale::c());
    const int rowOfCrop[17] = {0, 1, 1, 1, 1, 5, 6, 7, 0, 5, 10, 11, 5, 1, 0, 0, 0};
    for (int crop = 1; crop <= 16; ++crop) {
        const int row = rowOfCrop[crop];
        bool applies = false;
        EXPECT_DOUBLE_EQ(co.LookupT5_9(999, 3, 26, crop, applies), row ? 0.5 + row / 100.0 : 0.0) << "T5_9 " << crop;
        EXPECT_TRUE(applies);
        EXPECT_DOUBLE_EQ(co.LookupT5_13(999, 3, 26, crop, applies), row ? 0.3 + row / 100.0 : 0.0)
            << "T5_13 " << crop;
        EXPECT_TRUE(applies);
    }
}
