// The economic indicators of a soil variety: the fixed-point currency with
// halves to even, the per-crop rows with and without the rotation, the land
// rent of the footer, the refusals and the summary.
#include "soil_valuation/refdata/ReferenceData.h"
#include "soil_valuation/values/Currency.h"
#include "soil_valuation/values/EconomicIndicators.h"

#include <gtest/gtest.h>

using namespace soilvalues;
using kind1::kCropStride;

TEST(Currency, RoundsHalvesToEven)
{
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    const Case cases[]
        = {{2.5, 0, 2},          {3.5, 0, 4},      {-2.5, 0, -2},    {0.00005, 4, 0.0},  {0.00015, 4, 0.0002},
           {0.00025, 4, 0.0002}, {0.125, 2, 0.12}, {0.135, 2, 0.14}, {1.23456, 2, 1.23}, {1.2351, 2, 1.24},
           // Near a half is no half: only the value's own digits make one.
           {13973.68501, 2, 13973.69}, {13973.68499, 2, 13973.68}, {17.56265001703, 4, 17.5627},
           {2.5000000001, 0, 3}, {2.675, 2, 2.68}, {0.5, 0, 0}, {9.995, 2, 10}, {-13973.68501, 2, -13973.69}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RoundHalfEven(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
    EXPECT_EQ(Currency::FromDouble(0.00015).Units(), 2);
    EXPECT_EQ(Currency::FromDouble(13973.68505001).Units(), 139736851);
    // The product is exact before it is rounded: 0.0003 × 0.5 = 0.00015 -> 0.0002, 0.0001 × 0.5 -> 0.
    EXPECT_EQ((Currency::FromUnits(3) * Currency::FromDouble(0.5)).Units(), 2);
    EXPECT_EQ((Currency::FromUnits(1) * Currency::FromDouble(0.5)).Units(), 0);
    EXPECT_EQ((Currency::FromDouble(-1.5) * Currency::FromDouble(0.0001)).Units(), -2); // -0.00015 -> -0.0002
}

TEST(Currency, FertilityCostOfTheBalance)
{
    // b = -2.4, G1T = 0.5, Cena1T = 300: 4.8 t of manure cost 1440.
    EXPECT_DOUBLE_EQ(FertilityCost(-2.4, 300, 0.5), 1440.0);
    // The manure amount is rounded first: 0.00005 t -> 0, 0.00015 t -> 0.0002 t.
    EXPECT_DOUBLE_EQ(FertilityCost(-0.00005, 10000, 1), 0.0);
    EXPECT_DOUBLE_EQ(FertilityCost(-0.00015, 10000, 1), 2.0);
}

namespace {

// One soil in subzone 1 with its yields, incomes, shares and balances.
struct Soil {
    kind1::SoilRow soil;
    kind1::AgroZone zone;
    PriceMatrix prices;
    kind1::HumusBalance humus;
    std::array<double, kCropStride> yields{}, incomes{};
    IndicatorInputs in;

    Soil()
    {
        soil.code = QStringLiteral("101");
        soil.agroZoneNo = 1;
        zone.no = 1;
        zone.g1t = 0.5;
        zone.cena1t = 300;
        std::vector<PriceRow> rows;
        for (int crop = 1; crop <= 13; ++crop)
            rows.push_back({1, crop, 10.0 * crop});
        prices = BuildPriceMatrix({1}, rows);
        in.soil = &soil;
        in.yields = yields.data();
        in.incomes = incomes.data();
        in.zone = &zone;
        in.prices = &prices;
        in.humus = &humus;
        in.pp = 20;
        in.lenSCCost = 2;
    }
    void crop(int s, double share, double y, double balance = 0)
    {
        if (s <= 14) {
            humus.rows[size_t(s - 1)][2] = share;
            humus.rows[size_t(s - 1)][33] = balance;
        }
        yields[size_t(s)] = y;
        incomes[size_t(s)] = y * (s <= 13 ? 10.0 * s : 60.0);
    }
};

} // namespace

TEST(EconomicIndicators, ProfitAndRentOfOneCrop)
{
    // PP = 20 with cost 1000 and fertility 200 (liming and drainage only) gives a profit of 240.
    Soil t;
    t.in.byRotation = false;
    t.soil.zv[5] = 1000;
    t.soil.zi = 150;
    t.soil.zo = 50;
    t.crop(5, 0.5, 10);
    const Indicators r = CalculateIndicators(t.in);
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    const auto& row = r.rows[5];
    EXPECT_DOUBLE_EQ(row[icYield], 10);
    EXPECT_DOUBLE_EQ(row[icPrice], 50);
    EXPECT_DOUBLE_EQ(row[icIncome], 500);
    EXPECT_DOUBLE_EQ(row[icCost], 1000);
    EXPECT_DOUBLE_EQ(row[icFertility], 200);
    EXPECT_DOUBLE_EQ(row[icProfit], 240);
    EXPECT_DOUBLE_EQ(row[icRent], 500 - 1000 - 200 - 240);
    EXPECT_FALSE(r.landRent.has_value()); // the footer is empty without the rotation
}

TEST(EconomicIndicators, WithoutTheRotationFertilityIsNeverNegative)
{
    Soil t;
    t.in.byRotation = false;
    t.crop(1, 0.2, 30, +1.0); // a surplus: F would be -600
    t.crop(3, 0.0, 30, -1.0); // no share: left at 0
    t.crop(15, 0, 40);
    t.crop(16, 0, 20);
    t.soil.zi = 10;
    t.soil.zo = 30;
    const Indicators r = CalculateIndicators(t.in);
    ASSERT_TRUE(r.ok());
    EXPECT_DOUBLE_EQ(r.rows[1][icFertility], 40); // 0 + ZI + ZO, k = 1
    EXPECT_DOUBLE_EQ(r.rows[1][icIncome], 30 * 10.0);
    EXPECT_DOUBLE_EQ(r.rows[3][icYield], 0);
    EXPECT_DOUBLE_EQ(r.rows[15][icFertility], 20); // hayfield: half of ZI + ZO
    EXPECT_DOUBLE_EQ(r.rows[16][icFertility], 0); // pasture: none
    EXPECT_DOUBLE_EQ(r.rows[15][icPrice], 60); // priced as crop 6
}

TEST(EconomicIndicators, RotationWeightsTheCropsAndSumsTheRent)
{
    Soil t;
    t.humus.manureCost = 100;
    t.soil.zv[1] = 100;
    t.soil.zu[1] = 2;
    t.crop(1, 0.5, 30, -0.8); // k = 0.5: F(-0.4) = 300 × 0.8 = 240
    t.crop(14, 0.5, 0, -2.4); // bare fallow: cost ZV14 × k, F(-1.2) = 720
    t.soil.zv[14] = 700;
    const Indicators r = CalculateIndicators(t.in);
    ASSERT_TRUE(r.ok());
    EXPECT_DOUBLE_EQ(r.rows[1][icIncome], 0.5 * 300);
    EXPECT_DOUBLE_EQ(r.rows[1][icCost], (2 * 30 + 100) * 0.5);
    EXPECT_DOUBLE_EQ(r.rows[1][icFertility], 240);
    EXPECT_DOUBLE_EQ(r.rows[14][icCost], 350);
    EXPECT_DOUBLE_EQ(r.rows[14][icFertility], 720);
    EXPECT_DOUBLE_EQ(r.rows[14][icYield], 0);
    const double rent1 = 150 - 80 - 240 - 0.2 * 320, rent14 = -350 - 720 - 0.2 * 1070;
    ASSERT_TRUE(r.landRent.has_value());
    EXPECT_DOUBLE_EQ(*r.landRent, RoundHalfEven(rent1 + rent14, 2));

    // A rotation without shares: crops 1..13 stay 0 and the rent is the greater of hayfield and pasture.
    Soil none;
    none.crop(1, 0, 30);
    none.crop(15, 0, 40);
    none.crop(16, 0, 50);
    const Indicators n = CalculateIndicators(none.in);
    EXPECT_DOUBLE_EQ(n.rows[1][icYield], 0);
    ASSERT_TRUE(n.landRent.has_value());
    EXPECT_DOUBLE_EQ(*n.landRent, std::max(n.rows[15][icRent], n.rows[16][icRent]));
    EXPECT_DOUBLE_EQ(*n.landRent, 50 * 60.0 / 1.0 - 0); // pasture: no costs at all
}

TEST(EconomicIndicators, RefusesWithoutManureHumusOrCompletePrices)
{
    Soil t;
    t.crop(1, 0.5, 30, -1);
    t.zone.g1t = 0;
    Indicators r = CalculateIndicators(t.in);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.message.contains(QStringLiteral("гумус в 1 т навоза")));
    EXPECT_DOUBLE_EQ(r.rows[1][icYield], 0);
    EXPECT_FALSE(r.landRent.has_value());

    Soil p;
    p.crop(1, 0.5, 30);
    p.prices = BuildPriceMatrix({1}, {{1, 1, 10.0}});
    r = CalculateIndicators(p.in);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message, p.prices.error);

    Soil z;
    z.soil.agroZoneNo = 7; // no such subzone in the price matrix
    r = CalculateIndicators(z.in);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.message.contains(QStringLiteral("подзона 7")));
}

TEST(EconomicIndicators, SummaryText)
{
    Indicators r;
    r.rows[1][icIncome] = 1000.005; // a half: to even
    r.rows[2][icIncome] = 234.5;
    r.rows[1][icCost] = 300;
    r.manureCost = 100.125;
    const QString text = IndicatorSummary(r, 20, u',');
    EXPECT_EQ(text.toStdString(),
              (QStringLiteral("Удельный валовой доход: 1234,5\r\n"
                              "Затраты на возделывание: 300\r\n"
                              "Затраты на плодородие  : 100,12\r\n"
                              "Прибыль предпринимателя: 80,02\r\n")
               + QString(69, u'-') + QStringLiteral("\r\nУдельный показатель земельной ренты: 754,36"))
                  .toStdString());
}
