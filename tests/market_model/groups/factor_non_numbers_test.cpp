// A factor or area stored as no finite number (a text, a text with a leading
// number, an infinity, a blob) counts exactly as NULL does: the aggregates
// over a factor column, the subgroups' parcels and counts, the kind-3
// valuation and the modelling's diagnostics give what the NULL twin gives.
#include "../MarketFixture.h"
#include "market_model/FactorHelpers.h"
#include "market_model/GroupValuation.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/MarketModelData.h"
#include "market_model/Modelling.h"
#include "market_model/groups/GroupClause.h"
#include "market_model/groups/GroupCounts.h"

#include <gtest/gtest.h>

namespace {

// What a planted cell holds, as SQL.
const char* const kNotNumbers[] = {"'abc'", "'12,5'", "'40 м'", "9e999", "-9e999", "X'3430'"};

// The parcels a subgroup's clause selects.
QList<int> parcelsOf(ProjectFixture& p, qint64 group)
{
    QList<int> ids;
    const QString sql = QStringLiteral("SELECT Type3.ParcelID FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID = "
                                       "Parcels.ID")
        + BuildGroupWhere(p.h(), group) + QStringLiteral(" ORDER BY 1");
    SqlStatement st(p.h(), sql);
    while (st.step())
        ids << int(st.int64(0));
    return ids;
}

struct Subgroups {
    QList<int> small, large;
    std::vector<qint64> bars;
    double largest = 0, least = 0;
    bool operator==(const Subgroups&) const = default;
};

// "Большие" now ends at the largest value (300, parcel 6): a range "up to the
// maximum"; parcel 5 sits on the bound of "Малые" [0, 100).
Subgroups subgroups(const char* planted)
{
    ProjectFixture p{AddMarketProject};
    WithoutNumberChecks(p.h());
    p.exec("UPDATE GroupFactors SET MaxValue = 300 WHERE GroupID = 3 AND FactorID = 12");
    p.exec("UPDATE Type3 SET FF12 = 100 WHERE ParcelID = 5");
    p.exec(QStringLiteral("UPDATE Type3 SET FF12 = %1 WHERE ParcelID = 4").arg(QString::fromUtf8(planted)));
    Subgroups s;
    s.small = parcelsOf(p, 2);
    s.large = parcelsOf(p, 3);
    GroupClauses clauses(p.h());
    for (const CountBar& b : GroupBars(clauses, 1))
        s.bars.push_back(b.count);
    s.largest = GetType3MaxValue(p.h(), "Type3.FF12");
    s.least = GetType3MinValue(p.h(), "Type3.FF12");
    return s;
}

} // namespace

TEST(FactorNonNumbers, MoveNoParcelBetweenSubgroups)
{
    const Subgroups twin = subgroups("NULL");
    ASSERT_EQ(twin.small, (QList<int>{1, 2, 3}));
    ASSERT_EQ(twin.large, (QList<int>{5, 6}));
    ASSERT_EQ(twin.largest, 300);
    for (const char* planted : kNotNumbers)
        EXPECT_EQ(subgroups(planted), twin) << planted;
}

TEST(FactorNonNumbers, AKind3ParcelIsValuedAsWithNull)
{
    struct Run {
        QList<QVariant> values;
        Kind3RunOutcome outcome;
        bool operator==(const Run& o) const
        {
            return values == o.values && outcome.error == o.outcome.error && outcome.messages == o.outcome.messages;
        }
    };
    // FF13 of parcel 1 planted; a linear model on FF13. Parcel 2 has no FF13.
    const auto run = [](const char* factor, const char* area) {
        ProjectFixture p{AddMarketProject};
    WithoutNumberChecks(p.h());
        p.exec(QStringLiteral("UPDATE Type3 SET FF13 = %1 WHERE ParcelID = 1").arg(QString::fromUtf8(factor)));
        p.exec(QStringLiteral("UPDATE Parcels SET Area = %1 WHERE ID = 3").arg(QString::fromUtf8(area)));
        const StoredModel model{{"FF13"}, {100, 2}, {{}}};
        SaveGroupValuation(p.h(), 2, AspLinear, &model);
        Run r;
        r.outcome = ValueKind3Groups(p.h(), Kind3LeavesUnder(p.h(), 2));
        for (int parcel = 1; parcel <= 4; ++parcel)
            for (const char* column : {"SCCost", "Cost"})
                r.values << p.value(QStringLiteral("SELECT %1 FROM Parcels WHERE ID = ?").arg(column), {parcel});
        return r;
    };
    const Run twin = run("NULL", "10");
    EXPECT_EQ(twin.outcome.error, "Малые - количество ошибок при вычислении УПКС: 2!!!"); // parcels 1 and 2
    EXPECT_DOUBLE_EQ(twin.values[5].toDouble(), 1080); // parcel 3: 10 * (100 + 2 * 4)
    Run unvalued = twin;
    unvalued.values[4] = unvalued.values[5] = QVariant();
    unvalued.outcome.messages
        << "Участок 01:01:0000001:3: сохранено не число (Area), УПКС и КС не записаны.";
    // An area is never NULL: one that is no number leaves its parcel without a value, named.
    for (const char* planted : kNotNumbers)
        EXPECT_EQ(run(planted, planted), unvalued) << planted;
}

TEST(FactorNonNumbers, AnAnalogsTextFactorIsAnEmptyValueOfTheModelling)
{
    const auto diagnostics = [](const char* planted) {
        ProjectFixture p{AddMarketProject};
    WithoutNumberChecks(p.h());
        // Analog 3 is a training analog, analog 4 a control one; parcel 4 a candidate.
        p.exec(QStringLiteral("UPDATE Analogs SET FF13 = %1 WHERE ID IN (3, 4)").arg(QString::fromUtf8(planted)));
        p.exec(QStringLiteral("UPDATE Type3 SET FF13 = %1 WHERE ParcelID = 4").arg(QString::fromUtf8(planted)));
        GroupModelling m;
        m.LoadGroupFactors(p.h(), 2);
        m.ScanGroupParcels(p.h(), 2);
        m.CalculateModels(p.h(), 2);
        std::vector<std::tuple<bool, bool, bool, double, double, double>> out;
        for (const FACTOR& f : m.Factors)
            out.emplace_back(f.EmptyInTraining, f.EmptyInControl, f.EmptyInParcels, f.TrainingMax, f.ControlMax,
                             f.ParcelsMax);
        std::vector<double> coefs;
        for (const KOEF_MODEL_DATA& c : m.LinearCoefs)
            coefs.push_back(c.Coef);
        return std::make_tuple(out, coefs, m.LastError);
    };
    const auto twin = diagnostics("NULL");
    const auto& factors = std::get<0>(twin);
    EXPECT_TRUE(std::any_of(factors.begin(), factors.end(), [](const auto& f) { return std::get<0>(f); }));
    EXPECT_TRUE(std::any_of(factors.begin(), factors.end(), [](const auto& f) { return std::get<1>(f); }));
    for (const char* planted : kNotNumbers)
        EXPECT_EQ(diagnostics(planted), twin) << planted;
}
