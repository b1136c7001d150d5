/*
 * Checks CalculateYields on hand-built inputs, with expected numbers worked out from the
 * coefficients set here. Inputs() supplies the tables, one subzone, prices and names, and
 * CostedSoil() a soil row with costs; the tests change copies of these and read yields, incomes,
 * costs, error lines and the data protocol by row and crop number. Most expectations go back to
 * the yield of crop 1, so a change to Inputs() shifts numbers in many tests. Later tests cover
 * reuse of coefficients, failures that stay within one soil, cancelling, and the same calculation
 * run as a YieldsJob.
 */
#include <gtest/gtest.h>

#include "Kind1Fixtures.h"
#include "soil_valuation/kind1/Yields.h"

using namespace kind1;
using namespace kind1::testing;

namespace {

// Subzone 1: AP 3, VK5 7, VK6 2, reference shares of crops 1 and 3 only.
// KoefK1 of 2.0 % is 1.1, KoefK2 of 30 cm 0.9, KoefK3 of 15 % 1.0; KoefK5 0.8, KoefK6 (67, 48) 0.9.
CalcInputs Inputs()
{
    CalcInputs in;
    // The C locale writes a decimal point; the protocol test switches to Russian to get decimal
    // commas.
    in.locale = QLocale::c();
    FillHumusCoefficients(in.tables);
    // Table keys are whole numbers: humus is counted in tenths of a percent, so 2.0 % is row 20,
    // while 30 cm and 15 % keep their own values.
    in.tables.koefK1.set(20, "VAll", 1.1);
    in.tables.koefK2.set(30, "VAll", 0.9);
    in.tables.koefK3.set(15, "VAll", 1.0);
    // Found by the peat soil of type 671 with feature 48. Type 852 has no row here, which is what
    // gets it rejected.
    in.tables.koefK6.set(67, 48, "VAll", 0.9);
    FillByCrop(in.tables.t5_1, 8, 14);
    // The empty first entry makes the index equal to the crop number, 1 to 16; 14 is bare fallow,
    // 15 hayfield and 16 pasture.
    const char* names[] = {"",
                           "Пшеница озимая",
                           "Ячмень",
                           "Пшеница яровая",
                           "Рожь",
                           "Картофель",
                           "Многолетние травы",
                           "Однолетние травы",
                           "Кукуруза на силос",
                           "Кукуруза на зерно",
                           "Лен-долгунец",
                           "Сахарная свекла",
                           "Подсолнечник",
                           "Соя",
                           "Чистый пар",
                           "Сенокос",
                           "Пастбище"};
    for (int i = 1; i <= 16; ++i)
        in.tables.vegetables[i] = Vegetable{i, QString::fromUtf8(names[i])};
    AgroZone z;
    z.no = 1;
    z.ap = 3;
    // VK multiplies the base yield: crop 5 gives 7 x 13.80456 = 96.63192 and crop 6 gives 2 x
    // 13.80456 = 27.60912.
    z.vk[5] = 7;
    z.vk[6] = 2;
    // The size of the share does not enter the yield: 20 for crop 1 and 10 for crop 3 lead to the
    // same 13.80456. A crop from 2 to 4 without a share yields 0.
    z.vp[1] = 20;
    z.vp[3] = 10;
    in.zones[1] = z;
    // Entries are optional values, so crops 14 to 16 stay without a price; hayfield and pasture
    // are valued at the 60 of crop 6.
    PriceRow prices{};
    for (int i = 1; i <= 13; ++i)
        prices[i] = 10 * i;
    in.prices[1] = prices;
    in.zorNames[1] = "Колхоз";
    return in;
}

// Costs differ by crop so that a shifted index shows up: crop 1 costs 1001 plus 11 per unit of
// yield, crop 16 costs 1016 plus 26.
SoilRow CostedSoil(const QString& code = "101")
{
    SoilRow s = PlainSoil(code);
    for (int i = 1; i <= 16; ++i) {
        s.zv[i] = 1000 + i;
        s.zu[i] = 10 + i;
    }
    // Crop 5 leaves the pattern, which gives a cost of 5000 + 20 x 96.63192 = 6932.6384.
    s.zv[5] = 5000;
    s.zu[5] = 20;
    return s;
}

constexpr double kBase = 13.80456; // 3 x 46.48 x 1.1 x 0.9 x 1.0 x 1 x 0.1

} // namespace

TEST(Kind1Yields, HumusSoilYieldsIncomesCosts)
{
    const CalcInputs in = Inputs();
    const YieldResults r = CalculateYields({CostedSoil()}, in);
    ASSERT_EQ(r.rows, 1);
    EXPECT_EQ(r.computed[0], 1);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.text().toStdString();
    EXPECT_NEAR(r.Yield(0, 1), kBase, 1e-9);
    EXPECT_EQ(r.Yield(0, 2), 0); // no reference share of crop 2
    EXPECT_NEAR(r.Yield(0, 3), kBase, 1e-9);
    EXPECT_EQ(r.Yield(0, 4), 0);
    EXPECT_NEAR(r.Yield(0, 5), 96.63192, 1e-9);
    EXPECT_NEAR(r.Yield(0, 6), 2 * kBase, 1e-9);
    EXPECT_EQ(r.Yield(0, 7), 0); // VK7 = 0
    // Hayfield and pasture are fixed parts of crop 6: 27.60912 x 0.8 = 22.087296 and 27.60912 x
    // 0.256 = 7.06793472.
    EXPECT_NEAR(r.Yield(0, 15), 22.087296, 1e-9);
    EXPECT_NEAR(r.Yield(0, 16), 7.06793472, 1e-9);
    EXPECT_EQ(r.Yield(0, 14), 0);
    // Income = yield x price; hayfield and pasture priced as crop 6.
    EXPECT_NEAR(r.Income(0, 5), 96.63192 * 50, 1e-9);
    EXPECT_NEAR(r.Income(0, 15), 22.087296 * 60, 1e-9);
    EXPECT_NEAR(r.Income(0, 16), 7.06793472 * 60, 1e-9);
    EXPECT_EQ(r.Income(0, 14), 0);
    // Cost = ZV + ZU x yield where there is a yield; bare fallow ZV14 alone.
    EXPECT_NEAR(r.Cost(0, 5), 6932.6384, 1e-9);
    EXPECT_NEAR(r.Cost(0, 1), 1001 + 11 * kBase, 1e-9);
    EXPECT_EQ(r.Cost(0, 2), 0);
    EXPECT_EQ(r.Cost(0, 14), 1014);
    EXPECT_NEAR(r.Cost(0, 16), 1016 + 26 * 7.06793472, 1e-9);
}

// Peat takes K5 and K6 in place of K1 to K3 and a base of 24.64 in place of 46.48. Suitability 2
// removes crops 1 to 13 with their incomes and costs, but leaves the fallow cost, hayfield and
// pasture as on a fully suitable soil.
TEST(Kind1Yields, PeatSoilAndSuitabilityTwo)
{
    const CalcInputs in = Inputs();
    SoilRow peat = CostedSoil("Т1");
    peat.pochvaId = 671;
    peat.prizn = {48, 0, 0, 0, 0, 0};
    SoilRow fodder = CostedSoil("С2");
    fodder.priznakPrigodnId = 2;
    const YieldResults r = CalculateYields({peat, fodder}, in);
    EXPECT_NEAR(r.Yield(0, 1), 5.32224, 1e-9); // 3 x 24.64 x 1 x 0.8 x 0.9 x 0.1
    EXPECT_NEAR(r.Yield(0, 15), 2 * 5.32224 * 0.8, 1e-9);
    for (int i = 1; i <= 13; ++i) {
        EXPECT_EQ(r.Yield(1, i), 0) << i;
        EXPECT_EQ(r.Income(1, i), 0) << i;
        EXPECT_EQ(r.Cost(1, i), 0) << i;
    }
    EXPECT_EQ(r.Cost(1, 14), 1014);
    EXPECT_NEAR(r.Yield(1, 15), 22.087296, 1e-9);
    EXPECT_NEAR(r.Yield(1, 16), 7.06793472, 1e-9);
    EXPECT_EQ(r.computed, (std::vector<unsigned char>{1, 1}));
}

// Four soils fail for four different reasons and a good one follows them, so the test also shows
// that a rejected row does not stop the rows after it. Error lines come in row order.
TEST(Kind1Yields, RejectedSoilsWriteTheirErrorLines)
{
    CalcInputs in = Inputs();
    SoilRow unusable = CostedSoil("U");
    unusable.priznakPrigodnId = 3;
    SoilRow noZone = CostedSoil("Z");
    noZone.agroZoneNo = 4;
    SoilRow peatLithology = CostedSoil("L");
    // A humus soil with a peat lithology code is a contradiction in the input, so the row is
    // rejected and not calculated as peat.
    peatLithology.percentG = 0.8;
    peatLithology.litologyId = 16;
    SoilRow noK6 = CostedSoil("P");
    noK6.pochvaId = 852;
    YieldResults r = CalculateYields({unusable, noZone, peatLithology, noK6, CostedSoil()}, in);
    const QStringList expected = {
        "Почва с кодом U: По 1 ВР расчитываются почвы, пригодные для выращивания сельскохозяйственных культур. "
        "Измените пригодность почвы в землепользовании: Колхоз",
        "Почва с кодом Z: агроподзона 4 отсутствует в таблице климатических агроподзон (землепользование: Колхоз).",
        "Почва с кодом L: указано литологическое строение для торфяных почв.",
        "Почва с кодом P: содержит дополнительный признак, отсутствующий в таблице \"Приложение 7\" или не указана "
        "степень разложения торфа.",
    };
    EXPECT_EQ(r.errors.lines(), expected);
    EXPECT_EQ(r.computed, (std::vector<unsigned char>{0, 0, 0, 0, 1}));
    // A rejected row keeps its place in the results with zeros, so row numbers still match the
    // input.
    for (int row = 0; row < 4; ++row)
        for (int i = 1; i <= 16; ++i)
            EXPECT_EQ(r.Yield(row, i), 0);

    // Faults of the subzone table itself give one general line without a soil code, even though a
    // soil was passed in.
    in.zones[1].ap = 0;
    r = CalculateYields({CostedSoil()}, in);
    EXPECT_EQ(r.errors.lines(), QStringList({"Введите данные в таблицу агроклиматических подзон!!!"}));
    in.zones.clear();
    r = CalculateYields({CostedSoil()}, in);
    EXPECT_EQ(r.errors.lines(), QStringList({"Не заполнена таблица климатических агроподзон."}));
    // The zones are still empty here; without soils the result simply has no rows and no protocol.
    r = CalculateYields({}, in);
    EXPECT_EQ(r.rows, 0);
    EXPECT_TRUE(r.yield.empty());
    EXPECT_TRUE(r.data.isEmpty());
}

TEST(Kind1Yields, DataProtocolOfOneSoil)
{
    CalcInputs in = Inputs();
    in.locale = QLocale(QLocale::Russian, QLocale::Russia);
    SoilRow s = CostedSoil("775-1");
    s.pochvaId = 775; // solonchak: T5_1, column P14 = 0.94
    const YieldResults r = CalculateYields({s}, in);
    const QStringList lines = r.data.lines();
    const QStringList head = {
        "",
        "Почва с кодом 775-1: Данные для расчета урожайности культур ****************",
        "Номер строки: 1",
        "Тип почвы: 775",
        "Код литологического строения: 1",
        "Гумусовая почва",
        "Агроподзона: 1",
        "АП: 3",
        "K2 = 0,9",
        "K3 = 1",
        "",
        "      Пшеница озимая",
        "Солончаки (Табл. 5.1), K4 = 0,94",
        "K4 (окончательно) = 0,94",
        "K1 = 1,1",
        "",
        "      Ячмень",
        "K4 (окончательно) = 0,94",
        "K1 = 1,1",
    };
    ASSERT_GE(lines.size(), head.size());
    // Barley has no solonchak line of its own because it takes the K4 already found for crop 1.
    EXPECT_EQ(lines.mid(0, head.size()), head);
    // 15 crops with an empty line, the name, K4 and K1; the solonchak line for each computed crop (1, 5..13).
    EXPECT_EQ(lines.size(), 10 + 15 * 4 + 10);
    EXPECT_TRUE(lines.contains("Солончаки (Табл. 5.1), K4 = 0")); // crop 8
    EXPECT_TRUE(lines.contains("      Кукуруза на силос"));
    EXPECT_FALSE(lines.contains("      Чистый пар"));
    EXPECT_NEAR(r.Yield(0, 1), kBase * 0.94, 1e-9);
    // A K4 of 0 is a valid table value, not a missing row: the yield becomes 0 and no error stops
    // the soil.
    EXPECT_EQ(r.Yield(0, 8), 0);
}

// Protocol lines of the table lookup serve as the counter: a second lookup for the repeated row
// would give 20 lines, not 10.
TEST(Kind1Yields, SameSoilTwiceComputesCoefficientsOnce)
{
    const CalcInputs in = Inputs();
    SoilRow s = CostedSoil("775-1");
    s.pochvaId = 775;
    const YieldResults r = CalculateYields({s, s}, in);
    const int solonchakLines = static_cast<int>(r.data.lines().filter("Солончаки").size());
    EXPECT_EQ(solonchakLines, 10); // crops 1 and 5..13 of the first row only
    for (int i = 1; i <= 16; ++i)
        EXPECT_EQ(r.Yield(0, i), r.Yield(1, i));

    // Two register rows that share a code are two soils: no coefficients of the other.
    SoilRow first = s;
    // The code and the other soil fields stay equal where possible, so the register id has to be
    // part of what identifies a soil. Were the code enough, the second row would inherit K4 =
    // 0.94.
    first.regPochvaId = 1;
    SoilRow second = CostedSoil("775-1");
    second.regPochvaId = 2;
    const YieldResults twins = CalculateYields({first, second}, in);
    EXPECT_NEAR(twins.Yield(0, 1), kBase * 0.94, 1e-9);
    EXPECT_NEAR(twins.Yield(1, 1), kBase, 1e-9);
}

TEST(Kind1Yields, MissingNormativeRowStopsThatSoilOnly)
{
    CalcInputs in = Inputs();
    in.tables.t5_1.clear();
    // Crops 2 to 4 reuse the row of crop 1, so the first lookup that fails is the one for crop 5.
    in.tables.t5_1.set(1, "P14", 0.9); // only crop 1: crop 5 is missing
    SoilRow solonchak = CostedSoil("775-1");
    solonchak.pochvaId = 775;
    SoilRow noK2 = CostedSoil("H");
    noK2.heightG = 31;
    in.tables.koefK2.clear();
    // The table is rebuilt for 1 to 30 cm, so 31 is the first depth without a row while the 30 cm
    // of the other soils still gives 0.9.
    for (int cm = 1; cm <= 30; ++cm)
        in.tables.koefK2.set(cm, "VAll", 0.9);
    SoilRow noPrice = CostedSoil("Ц");
    noPrice.agroZoneNo = 2;
    // The copy makes subzone 2 equal to subzone 1 except for the price removed below, so rows 3
    // and 4 can be compared crop by crop.
    in.zones[2] = in.zones[1];
    in.zones[2].no = 2;
    in.prices[2] = in.prices[1];
    in.prices[2][10].reset(); // no price row of crop 10 in subzone 2
    // The failing solonchak is passed twice: its error must be written for both rows, and the
    // repeat must not pick up the unfinished coefficients of the first.
    const YieldResults r = CalculateYields({solonchak, solonchak, noK2, noPrice, CostedSoil()}, in);
    const QStringList expected = {
        "Почва с кодом 775-1: в нормативной таблице T5_1 нет строки с VegetableID = 5. Ошибка при определении К4 по "
        "таблице №1",
        "Почва с кодом 775-1: в нормативной таблице T5_1 нет строки с VegetableID = 5. Ошибка при определении К4 по "
        "таблице №1",
        "Почва с кодом H: в нормативной таблице KoefK2 нет строки с HeightG = 31",
        "Почва с кодом Ц: в таблице VegetableCosts нет строки с AgroZoneNo = 2, VegetableID = 10: доход по почве не "
        "рассчитан",
    };
    EXPECT_EQ(r.errors.lines(), expected);
    // The soil without a price counts as computed, since its yields and costs are complete.
    EXPECT_EQ(r.computed, (std::vector<unsigned char>{0, 0, 0, 1, 1}));
    // No half results: crop 1 was computed before crop 5 failed, but the soil has none.
    EXPECT_EQ(r.Yield(0, 1), 0);
    EXPECT_EQ(r.Yield(1, 1), 0);
    // A missing price takes that soil's incomes only: its yields and costs are those of the priced soil.
    for (int crop = 1; crop <= 16; ++crop) {
        EXPECT_EQ(r.Income(3, crop), 0) << crop;
        EXPECT_EQ(r.Yield(3, crop), r.Yield(4, crop)) << crop;
        EXPECT_EQ(r.Cost(3, crop), r.Cost(4, crop)) << crop;
    }
    EXPECT_GT(r.Yield(3, 5), 0);
    EXPECT_GT(r.Income(4, 5), 0);
    EXPECT_NEAR(r.Yield(4, 1), kBase, 1e-9);
}

TEST(Kind1Yields, CancelLeavesRowsNotReachedAtZero)
{
    const CalcInputs in = Inputs();
    std::vector<SoilRow> soils = {CostedSoil("1"), CostedSoil("2"), CostedSoil("3")};
    Feedback feedback;
    YieldOptions options;
    options.feedback = &feedback;
    std::vector<qint64> seen;
    // The connection has no receiver object, so the lambda runs inside the signal's emission and
    // the cancel is set before the calculation goes on with row 0.
    QObject::connect(&feedback, &Feedback::progressChanged, [&](qint64 row, qint64 total) {
        seen.push_back(row);
        EXPECT_EQ(total, 3);
        feedback.Cancel(); // while the first row is in work
    });
    const YieldResults r = CalculateYields(soils, in, options);
    EXPECT_TRUE(r.cancelled);
    // Progress is reported at the start of a row, and a row already begun is finished. The cancel
    // therefore takes effect before row 1, which sends no signal.
    EXPECT_EQ(seen, (std::vector<qint64>{0}));
    EXPECT_EQ(r.computed, (std::vector<unsigned char>{1, 0, 0}));
    EXPECT_NEAR(r.Yield(0, 1), kBase, 1e-9);
    for (int i = 1; i <= 16; ++i) {
        EXPECT_EQ(r.Yield(1, i), 0);
        EXPECT_EQ(r.Cost(2, i), 0);
    }
    EXPECT_EQ(r.data.lines().filter("Данные для расчета").size(), 1);
}

TEST(Kind1Yields, CropsTwoToFourTakeCropOneHayfieldAndPastureCropSix)
{
    CalcInputs in = Inputs();
    // Crop 6 gets a value different from the 0.94 of crop 1, so the yields reveal which crop's row
    // was used.
    in.tables.t5_1.set(6, "P14", 0.5);
    SoilRow s = CostedSoil();
    s.pochvaId = 775; // T5_1 column P14: 0.94 for crop 1, 0.5 for crop 6
    // This gravel share and lithology bring KoefK11 in place of the K1 of 1.1.
    s.percentG = 0.7; // KoefK11: V1 0.071, V6 0.076
    s.litologyId = 3;
    const YieldResults r = CalculateYields({s}, in);
    // The factors shared by the crops come to 12.5496; crop 3 then gives 12.5496 x 0.071 x 0.94,
    // about 0.8376.
    const double common = 3 * 46.48 * 0.9 * 1.0 * 0.1;
    EXPECT_NEAR(r.Yield(0, 3), common * 0.071 * 0.94, 1e-12);
    EXPECT_NEAR(r.Yield(0, 6), 2 * common * 0.076 * 0.5, 1e-12);
    EXPECT_NEAR(r.Yield(0, 15), 2 * common * 0.076 * 0.5 * 0.8, 1e-12);
    EXPECT_NEAR(r.Yield(0, 16), 2 * common * 0.076 * 0.5 * 0.256, 1e-12);
}

// The yields job's result is its run: done with every row, or cancelled with
// the rows computed before the cancel.
TEST(Kind1Yields, JobReturnsItsRunDoneOrCanceled)
{
    for (const bool cancel : {false, true}) {
        auto in = std::make_shared<const CalcInputs>(Inputs());
        YieldsJob job({CostedSoil("1"), CostedSoil("2")}, in);
        // A fresh Feedback for each pass keeps the cancel of one run out of the next.
        Feedback feedback;
        if (cancel)
            QObject::connect(&feedback, &Feedback::progressChanged, [&] { feedback.Cancel(); });
        const JobResult r = job.Run(feedback);
        EXPECT_EQ(r.outcome, cancel ? JobResult::Outcome::Canceled : JobResult::Outcome::Done) << cancel;
        ASSERT_TRUE(r.Holds<YieldsRun>()) << cancel;
        const YieldsRun run = r.Value<YieldsRun>();
        // The run keeps both input soils even after a cancel; the computed flags tell which rows
        // hold results.
        EXPECT_EQ(run.soils.size(), 2u);
        EXPECT_EQ(run.results.computed,
                  cancel ? (std::vector<unsigned char>{1, 0}) : (std::vector<unsigned char>{1, 1}));
        EXPECT_NEAR(run.results.Yield(0, 1), kBase, 1e-9);
    }
}
