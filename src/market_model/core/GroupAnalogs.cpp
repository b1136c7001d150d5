/*
 * Reads the analogs of a parcel group from the table Analogs, splits them into samples by position
 * and sorts loaded rows in memory. The order of the factor column list given to LoadGroupAnalogs,
 * such as the one GroupAnalogFactorColumns returns, fixes what index k means in FactorValues, in
 * FactorNull and in sort column 11 + k. Sample membership is settled by the order of the SQL
 * query, so a later SortAnalogs changes only the sequence of the rows.
 */
#include "market_model/GroupAnalogs.h"

#include "market_model/FactorHelpers.h"
#include "market_model/groups/GroupClause.h"
#include "shell/Database.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"

#include <algorithm>
#include <optional>

namespace {

// The group clause is written for Type3, so its column prefixes are turned to Analogs. ID breaks
// ties of SCCost; without it, analogs of equal value could change places between runs and move
// from one sample to the other. LoadGroupAnalogs replaces the " SELECT * FROM" text, so the two
// must stay in step.
QString analogsSql(QString groupWhere)
{
    groupWhere.replace(QStringLiteral("Type3."), QStringLiteral("Analogs."));
    return QStringLiteral(" SELECT * FROM Analogs ") + groupWhere + QStringLiteral(" ORDER BY SCCost ASC, ID ASC ");
}

} // namespace

QStringList GroupAnalogFactorColumns(sqlite3* db)
{
    QStringList columns;
    SqlStatement st(db, QStringLiteral("SELECT name FROM pragma_table_info('Analogs')"));
    SqlStatement factor(db, QStringLiteral("SELECT COUNT(*) FROM Factors WHERE ID = ?"));
    while (st.step()) {
        const QString name = st.value(0).toString();
        QString prefix;
        const int id = FactorColumnId(name, &prefix);
        if (id < 0 || prefix == QLatin1String("FI"))
            continue;
        factor.bind(1, id);
        if (factor.step() && factor.int64(0) > 0)
            columns << name;
        // The one prepared statement serves each column in turn and has to be reset before the
        // next bind.
        factor.reset();
    }
    return columns;
}

int SampleCapacity(int n, AnalogSample sample)
{
    // The odd analog goes to training: n = 5 gives 3 and 2. With n = 1 the control share is 0 and
    // is raised to 1.
    const int rows = sample == AnalogSample::Training ? (n + 1) / 2 : sample == AnalogSample::Control ? n / 2 : n;
    return std::max(rows, 1);
}

std::vector<AnalogRow> LoadGroupAnalogs(sqlite3* db, qint64 groupId, AnalogSample sample,
                                        const QStringList& factorColumns)
{
    if (groupId == 0)
        return {};
    return LoadGroupAnalogs(db, BuildGroupWhere(db, groupId), sample, factorColumns);
}

std::vector<AnalogRow> LoadGroupAnalogs(sqlite3* db, const QString& groupWhere, AnalogSample sample,
                                        const QStringList& factorColumns)
{
    std::vector<AnalogRow> rows;
    QString columns = QStringLiteral("ID, Name, CadastralNo, Area, Source, PromoText, SCCost, Cost, Category, "
                                     "Elaboration, \"Exclude\"");
    for (const QString& c : factorColumns)
        columns += QStringLiteral(", ") + QuoteIdent(c);
    QString sql = analogsSql(groupWhere);
    sql.replace(QStringLiteral(" SELECT * FROM"), QStringLiteral(" SELECT ") + columns + QStringLiteral(" FROM"));
    SqlStatement st(db, sql);
    // The position advances on skipped rows too, which keeps the samples disjoint: of five
    // analogs, training takes 1, 3, 5 and control 2, 4.
    for (int position = 1; st.step(); ++position) {
        if ((sample == AnalogSample::Training && position % 2 == 0)
            || (sample == AnalogSample::Control && position % 2 == 1))
            continue;
        AnalogRow r;
        r.ID = st.int64(0);
        r.Name = st.value(1).toString();
        r.CadastralNo = st.value(2).toString();
        const std::optional<double> area = st.number(3), cost = st.number(7);
        r.Area = area.value_or(0.0);
        r.AreaNull = !area;
        r.Source = st.value(4).toString();
        r.PromoText = st.value(5).toString();
        r.SCCost = st.number(6).value_or(0.0);
        r.Cost = cost.value_or(0.0);
        r.CostNull = !cost;
        r.Category = st.value(8).toInt();
        r.Elaboration = st.value(9).toString();
        r.Exclude = st.value(10).toBool() ? 1 : 0;
        for (int k = 0; k < factorColumns.size(); ++k) {
            // The factor columns follow the eleven fixed ones, 0 to 10, of the SELECT list; a
            // column added there shifts this offset. Both vectors grow together, so index k means
            // the same factor in each.
            const std::optional<double> value = st.number(11 + k);
            r.FactorNull.push_back(!value);
            r.FactorValues.push_back(value.value_or(0.0));
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

void SortAnalogs(std::vector<AnalogRow>& rows, const AnalogSortColumn& key, bool ascending)
{
    const int c = key.column;
    auto text = [&key](double v) -> std::optional<QString> {
        // Value IDs are held as doubles in FactorValues; adding a half before the cut rounds a
        // positive one to the nearest whole ID, 11.9999 to 12.
        const qint64 id = qint64(v + 0.5);
        for (const auto& [valueId, t] : key.valueTexts)
            if (valueId == id)
                return t;
        return std::nullopt;
    };
    // -1, 0, 1; 0 also for a pair that cannot be compared.
    auto compare = [&](const AnalogRow& a, const AnalogRow& b) -> int {
        auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : y < x ? 1 : 0; };
        switch (c) {
        case 1:
            return cmp(a.Exclude, b.Exclude);
        case 2:
            return cmp(a.Name, b.Name);
        case 3:
            return cmp(a.CadastralNo, b.CadastralNo);
        case 4:
            return cmp(a.Area, b.Area);
        case 5:
            return cmp(a.Source, b.Source);
        case 6:
            return cmp(a.PromoText, b.PromoText);
        case 7:
            return cmp(a.SCCost, b.SCCost);
        case 8:
            return cmp(a.Cost, b.Cost);
        case 9:
            return cmp(a.Category, b.Category);
        case 10:
            return cmp(a.Elaboration, b.Elaboration);
        default:
            break;
        }
        // Column 12 gives k = 1, the second factor. Below 11 the unsigned k wraps round, so c is
        // tested before k is used; a column beyond a row's values compares as equal.
        const std::size_t k = std::size_t(c - 11);
        if (c < 11 || k >= a.FactorValues.size() || k >= b.FactorValues.size())
            return 0;
        if (key.valueTexts.empty())
            return cmp(a.FactorValues[k], b.FactorValues[k]);
        const auto ta = text(a.FactorValues[k]), tb = text(b.FactorValues[k]);
        return ta && tb ? cmp(*ta, *tb) : 0;
    };
    if (c < 1)
        return;
    std::stable_sort(rows.begin(), rows.end(), [&](const AnalogRow& a, const AnalogRow& b) {
        const int r = compare(a, b);
        // Descending asks for r > 0 rather than negating r < 0: equal rows must not count as
        // preceding each other, or the sort's ordering rule breaks and ties lose their order.
        return ascending ? r < 0 : r > 0;
    });
}
