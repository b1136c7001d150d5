#include <gtest/gtest.h>

#include "Kind1Fixtures.h"
#include "soil_valuation/kind1/HumusBalance.h"

using namespace kind1;
using namespace kind1::testing;

namespace {

// Crop 5 with a hand-computed chain; MSostav K 1.2 for clay class 3.
CalcInputs HumusInputs()
{
    CalcInputs in;
    in.locale = QLocale::c();
    Vegetable potato{5, "Картофель", 2, 1, 0.5, 1.5, 0.8, 0.5, 10, 0.5, 0.2};
    in.tables.vegetables[5] = potato;
    in.tables.vegetables[14] = Vegetable{14, "Чистый пар"};
    in.tables.equations[5] = {Equation{0, 200, 0.5, 2, 0.1, 1, 0.2, 3}};
    for (int id = 1; id <= 5; ++id)
        in.tables.msostav[id] = 1.0 + id / 10.0; // class 3: 1.3
    in.tables.msostav[3] = 1.2;
    AgroZone z;
    z.no = 1;
    z.g1t = 0.5;
    z.cena1t = 250;
    z.mgp = 2.0;
    z.vp[5] = 50;
    in.zones[1] = z;
    return in;
}

std::array<double, kCropStride> Yields(double potato)
{
    std::array<double, kCropStride> y{};
    y[5] = potato;
    y[1] = 40; // no share of crop 1 in the rotations below
    return y;
}

SoilRow ClaySoil(int clay)
{
    SoilRow s = PlainSoil();
    s.percentGl = clay;
    return s;
}

} // namespace

TEST(Kind1Humus, HandComputedChainOfOneCrop)
{
    const CalcInputs in = HumusInputs();
    const auto y = Yields(100);
    const HumusBalance b = CalculateHumusBalance(ClaySoil(25), y.data(), in, true);
    ASSERT_TRUE(b.ok()) << b.message.toStdString();
    const auto& c = b.rows[4];
    const std::pair<int, double> expected[] = {
        {2, 0.5},     {3, 100},    {4, 52},     {5, 11},       {6, 23},      {7, 34},   {12, 2},      {13, 0.52},
        {14, 0.055},  {15, 0.345}, {16, 2.92},  {17, 0.8},     {18, 2.336},  {19, 0.4}, {20, 0.5},    {21, 0.2},
        {22, 10},     {23, 0.292}, {24, 1.844}, {25, 0.5},     {26, 0.922},  {27, 1.2}, {28, 1.1064}, {29, 1.1064},
        {30, 22.128}, {31, 0.2},   {32, 6.8},   {33, -15.328}, {34, -7.664},
    };
    for (const auto& [col, value] : expected)
        EXPECT_NEAR(c[col], value, 1e-9) << "column " << col;
    EXPECT_NEAR(b.CropBalance(5), -15.328, 1e-9);
    // Crops without a share: nothing at all, though crop 1 has a yield.
    for (int col = 0; col < 35; ++col)
        EXPECT_EQ(b.rows[0][col], col == 0 ? b.totalBalance : 0.0) << col;
    EXPECT_NEAR(b.totalBalance, -7.664, 1e-9);
    EXPECT_DOUBLE_EQ(b.humusPerTon, 0.5);
    EXPECT_NEAR(b.manureAmount, 15.328, 1e-9);
    EXPECT_DOUBLE_EQ(b.manurePrice, 250);
    EXPECT_NEAR(b.manureCost, 3832, 1e-9);
    EXPECT_NEAR(b.rows[4][0], 3832, 1e-9); // results also in element 0 of rows 0..4
    EXPECT_NEAR(b.rows[2][0], 15.328, 1e-9);
}

TEST(Kind1Humus, BareFallowSurplusAndOwnRotation)
{
    CalcInputs in = HumusInputs();
    in.zones[1].vp[5] = 0;
    in.zones[1].vp[14] = 10;
    const auto y = Yields(100);
    // Bare fallow, share 10 %, MGP 2.0, K 1.2, no residues: column 30 = 2.4, column 34 = -0.24.
    HumusBalance b = CalculateHumusBalance(ClaySoil(25), y.data(), in, true);
    ASSERT_TRUE(b.ok());
    EXPECT_NEAR(b.rows[13][30], 2.4, 1e-12);
    EXPECT_NEAR(b.rows[13][34], -0.24, 1e-12);
    EXPECT_NEAR(b.totalBalance, -0.24, 1e-12);

    // The soil's own rotation with a humus-forming crop: a surplus gives 0, never a negative manure.
    in.tables.vegetables[5].g31 = 5;
    SoilRow own = ClaySoil(25);
    own.vp[5] = 100;
    b = CalculateHumusBalance(own, y.data(), in, false);
    ASSERT_TRUE(b.ok());
    EXPECT_GT(b.rows[4][34], 0);
    EXPECT_EQ(b.totalBalance, 0);
    EXPECT_EQ(b.manureAmount, 0);
    EXPECT_FALSE(std::signbit(b.manureAmount));
    EXPECT_EQ(b.manureCost, 0);
    // A soil never calculated (all own shares 0): an all-zero table.
    b = CalculateHumusBalance(ClaySoil(25), y.data(), in, false);
    for (const auto& row : b.rows)
        for (int col = 1; col < 35; ++col)
            EXPECT_EQ(row[col], 0);
}

TEST(Kind1Humus, ClayClassBoundaries)
{
    const std::pair<int, int> cases[]
        = {{0, 1}, {10, 1}, {11, 2}, {19, 2}, {20, 3}, {29, 3}, {30, 4}, {39, 4}, {40, 5}, {95, 5}};
    for (const auto& [clay, cls] : cases)
        EXPECT_EQ(ClayClass(clay), cls) << clay;
    const CalcInputs in = HumusInputs();
    const auto y = Yields(100);
    EXPECT_DOUBLE_EQ(CalculateHumusBalance(ClaySoil(10), y.data(), in, true).rows[4][27], 1.1);
    EXPECT_DOUBLE_EQ(CalculateHumusBalance(ClaySoil(40), y.data(), in, true).rows[4][27], 1.5);
}

TEST(Kind1Humus, EquationChosenByTheNumberItself)
{
    CalcInputs in = HumusInputs();
    // Six significant digits would read both yields as 30 and pick the first equation.
    in.tables.equations[5] = {Equation{0, 30.0000001, 1, 0, 0, 0, 0, 0}, Equation{30.0000001, 100, 2, 0, 0, 0, 0, 0}};
    auto y = Yields(30.0000004);
    EXPECT_NEAR(CalculateHumusBalance(ClaySoil(25), y.data(), in, true).rows[4][4], 2 * 30.0000004, 1e-9);
    y = Yields(30.00000001);
    EXPECT_NEAR(CalculateHumusBalance(ClaySoil(25), y.data(), in, true).rows[4][4], 30.00000001, 1e-9);
}

TEST(Kind1Humus, ErrorStatusesAndFreshOutputs)
{
    CalcInputs in = HumusInputs();
    const auto y = Yields(100);

    in.zones[1].g1t = 0;
    HumusBalance b = CalculateHumusBalance(ClaySoil(25), y.data(), in, true);
    EXPECT_EQ(b.status, HumusStatus::NoHumusPerTon);
    EXPECT_EQ(b.message, "Введите данные в таблицу агроклиматических подзон (гумус в 1 т навоза)!!!");
    EXPECT_EQ(b.manureAmount, 0);
    EXPECT_EQ(b.manureCost, 0);

    in.zones[1].g1t = 0.5;
    in.zones[1].cena1t = 0;
    b = CalculateHumusBalance(ClaySoil(25), y.data(), in, true);
    EXPECT_EQ(b.status, HumusStatus::NoManurePrice);
    EXPECT_EQ(b.message, "Введите данные в таблицу агроклиматических подзон (цена 1 т навоза)!!!");
    EXPECT_NEAR(b.manureAmount, 15.328, 1e-9); // computed before the price is needed
    EXPECT_EQ(b.manureCost, 0);

    in.zones[1].cena1t = 250;
    // A yield beyond the only equation (or of a crop without one): no residues, the chain goes on.
    const auto high = Yields(250);
    b = CalculateHumusBalance(ClaySoil(25), high.data(), in, true);
    EXPECT_TRUE(b.ok()) << b.message.toStdString();
    for (int col : {4, 5, 6, 7, 13, 14, 15, 32})
        EXPECT_EQ(b.rows[4][col], 0) << col;
    EXPECT_NEAR(b.rows[4][12], 5, 1e-12); // the yield itself still carries nitrogen: 250 x 2 / 100
    in.tables.equations.erase(5);
    EXPECT_TRUE(CalculateHumusBalance(ClaySoil(25), y.data(), in, true).ok());

    in.tables.msostav.erase(3);
    b = CalculateHumusBalance(ClaySoil(25), y.data(), in, true);
    EXPECT_EQ(b.status, HumusStatus::MissingNormative);
    EXPECT_EQ(b.message, "в нормативной таблице MSostav нет строки с ID = 3");

    SoilRow elsewhere = ClaySoil(25);
    elsewhere.agroZoneNo = 2;
    b = CalculateHumusBalance(elsewhere, y.data(), in, true);
    EXPECT_EQ(b.status, HumusStatus::NoSubzone);
}
