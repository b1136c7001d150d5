/*
 * Derives a parcel's cost figures from its stored values in two parallel ways: as nested SQL text
 * and as C++ arithmetic on optionals. Settings are read first, the use then picks a shape, and
 * shape and settings together drive either the statement builder or the evaluator. Both go through
 * the same steps in the same order (base, correction, cap, minimum), and each step works on
 * already rounded results, so a change to one side needs the same change on the other. The rest
 * reports which stored inputs were not numbers, as a bit mask decoded against a shared input
 * table.
 */
#include "parcels/CostChain.h"
#include "platform/NumberFormat.h"

#include <cmath>

#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "shell/Database.h"
#include "shell/ProjectSettings.h"

// The statement is a stack of selects, one per step of the chain, because a
// column of a select list cannot be used by a later column of the same list.
// The innermost select reads the stored values under names of its own (the
// caller's columns become C1, C2, ...); every further level adds the columns
// that need the previous ones and passes the rest on with "*". SQLite merges
// the levels into one select (copying each column's expression into the ones
// that use it); over a million parcels that is faster than keeping the levels
// apart, which copies every column from level to level.

namespace {

// The same limit as text for the statement and as a double for the evaluator; the two must stay
// equal.
const QString kFloor = QStringLiteral("0.000001");
constexpr double kFloorValue = 0.000001;

QString num(int n)
{
    return QString::number(n);
}

// The kinds whose result is their stored Cost.
std::vector<int> kindsByCost(const CostChainSettings& settings)
{
    // EvaluateCostChain spells this list out again in its costKind test, so a change of kinds has
    // to be made in both places.
    return settings.kind6BySpecificValue() ? std::vector<int>{2, 4, 7} : std::vector<int>{2, 4, 6, 7};
}

QString costKindTest(const CostChainSettings& settings)
{
    // A NULL StoredCalcNo makes IN give NULL, which IIF takes as false: a parcel without a kind
    // goes by its SCCost.
    QStringList kinds;
    for (const int kind : kindsByCost(settings))
        kinds << num(kind);
    return QStringLiteral("StoredCalcNo IN (") + kinds.join(QStringLiteral(", ")) + u')';
}

// The two base columns: the first needs only stored values, the second uses
// the first.
std::pair<QString, QString> baseColumns(const CostChainShape& shape, const CostChainSettings& settings)
{
    // The pair is in order of computation, not of output. Going through the first rounded value
    // matters: with two decimals, area 3 and a stored cost of 1000, FromCost gives 1000 and
    // 333.33, while FromSpecific with 333.33 gives a cost of 999.99.
    const QString s = num(settings.lenSCCost);
    const QString c = num(settings.lenCost);
    const QString kind = costKindTest(settings);
    // A NULL cost fails the comparison and stays NULL, so a missing value does not become 0; a
    // negative one does.
    const QString flooredCost = QStringLiteral("IIF(StoredCost < %1, 0, StoredCost)").arg(kFloor);
    const QString flooredSpecific = QStringLiteral("IIF(StoredSCCost < %1, 0, StoredSCCost)").arg(kFloor);
    switch (shape.base) {
    case CostBase::ByKindFloored: {
        const QString first
            = QStringLiteral("ROUND(IIF(%1, %2/Area, %3), %4) AS SCCost2").arg(kind, flooredCost, flooredSpecific, s);
        // With TypeCost6 at 1 the floors act on SCCost2 alone and Cost2 takes its operands as they
        // are; EvaluateCostChain has the same branch.
        if (settings.kind6BySpecificValue())
            return {first, QStringLiteral("ROUND(IIF(%1, StoredCost, SCCost2 * Area), %2) AS Cost2").arg(kind, c)};
        return {first,
                QStringLiteral("ROUND(IIF(%1, %2, IIF(SCCost2 < %3, 0, SCCost2) * Area), %4) AS Cost2")
                    .arg(kind, flooredCost, kFloor, c)};
    }
    case CostBase::ByKind:
        return {QStringLiteral("ROUND(IIF(%1, StoredCost/Area, StoredSCCost), %2) AS SCCost2").arg(kind, s),
                QStringLiteral("ROUND(IIF(%1, StoredCost, SCCost2 * Area), %2) AS Cost2").arg(kind, c)};
    case CostBase::FromCost:
        return {QStringLiteral("ROUND(StoredCost, %1) AS Cost2").arg(c),
                QStringLiteral("ROUND(Cost2/Area, %1) AS SCCost2").arg(s)};
    case CostBase::FromSpecific:
        return {QStringLiteral("ROUND(StoredSCCost, %1) AS SCCost2").arg(s),
                QStringLiteral("ROUND(SCCost2 * Area, %1) AS Cost2").arg(c)};
    case CostBase::FromSpecificFloored:
        return {QStringLiteral("ROUND(%1, %2) AS SCCost2").arg(flooredSpecific, s),
                QStringLiteral("ROUND(SCCost2 * Area, %1) AS Cost2").arg(c)};
    }
    return {};
}

QString level(const QString& inner, const QStringList& columns)
{
    // The new columns can be used by name only from the next level outwards, so a column and the
    // ones it is computed from must go into separate calls.
    return QStringLiteral("SELECT *, ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM (") + inner
        + QStringLiteral(")");
}

struct CallerColumn {
    QString expression;
    QString name;
};

CallerColumn splitCallerColumn(const QString& item)
{
    // A bare identifier, a name in double quotes or one in square brackets. The group does not
    // capture, so the capture numbers in the patterns below stay as they are.
    static const QString ident = QStringLiteral(R"((?:[A-Za-z_][A-Za-z0-9_]*|"[^"]+"|\[[^\]]+\]))");
    // The name is anchored at the end, so an inner AS belongs to the expression: "CAST(x AS TEXT)
    // AS T" splits into "CAST(x AS TEXT)" and "T". The dot matches line breaks too, for
    // expressions written over several lines.
    static const QRegularExpression aliased(QStringLiteral(R"(^\s*(.*\S)\s+AS\s+(%1)\s*$)").arg(ident),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    // Without an alias the column's own name is taken and the table prefix dropped from it:
    // "Parcels.Area" is named "Area", while the expression keeps the prefix.
    static const QRegularExpression plain(QStringLiteral(R"(^\s*(?:%1\s*\.\s*)?(%1)\s*$)").arg(ident));
    if (const auto m = aliased.match(item); m.hasMatch())
        return {m.captured(1), m.captured(2)};
    if (const auto m = plain.match(item); m.hasMatch())
        return {item.trimmed(), m.captured(1)};
    // Reached by "*" and by an expression without an alias, since the outer select could not refer
    // to either by name.
    throw std::invalid_argument("a column of a cost statement needs a name: " + item.toStdString());
}

using Value = std::optional<double>;

Value roundTo(Value v, int decimals)
{
    return v ? Value(RoundHalfAway(*v, decimals)) : std::nullopt;
}
// A comparison that a NULL makes fail, as IIF takes it.
bool less(Value a, Value b)
{
    return a && b && *a < *b;
}
bool nonZero(Value a)
{
    // A missing correction counts as none, as a NULL fails the "<> 0" test in the statement.
    return a && *a != 0;
}
Value sum(Value a, Value b)
{
    return a && b ? Value(*a + *b) : std::nullopt;
}
Value product(Value a, Value b)
{
    return a && b ? Value(*a * *b) : std::nullopt;
}
Value quotient(Value a, Value b)
{
    // A zero divisor gives no value, as division by zero gives NULL in SQLite.
    return a && b && *b != 0 ? Value(*a / *b) : std::nullopt;
}
Value floored(Value v)
{
    // 0.0000005 and negative values become 0, 0.000001 itself is kept, and a missing value stays
    // missing.
    return less(v, kFloorValue) ? Value(0.0) : v;
}
} // namespace

CostChainShape CostChainShapeFor(CostChainUse use, const CostChainSettings& settings)
{
    // The shapes below are filled by position: base, family, leadingColumns, curSCCostFromStored,
    // totalOverServitutCost. A new field in the middle of CostChainShape would silently shift
    // these flags.
    const auto onSpecific = CorrectionFamily::OnSpecificValue;
    // The pages show no value that is no finite number.
    const auto page = [](CostChainShape shape) {
        shape.finiteOnly = true;
        return shape;
    };
    switch (use) {
    case CostChainUse::ParcelList:
        return page({CostBase::ByKindFloored, CorrectionFamily::OnCost});
    case CostChainUse::Kind1Page:
        return page({CostBase::FromSpecificFloored, onSpecific, true, true});
    case CostChainUse::Kind2Page:
        return page({CostBase::FromCost, onSpecific, true, true});
    case CostChainUse::Kind4Page:
    case CostChainUse::Kind7Page:
        return page({CostBase::FromCost, onSpecific});
    case CostChainUse::Kind3Page:
    case CostChainUse::Kind5Page:
        return page({CostBase::FromSpecific, onSpecific});
    case CostChainUse::Kind6Page:
        // Must agree with kindsByCost on kind 6, or the page would show another base than the
        // statistics and the export.
        return page({settings.kind6BySpecificValue() ? CostBase::FromSpecific : CostBase::FromCost, onSpecific});
    case CostChainUse::DistrictStatistics:
    case CostChainUse::KindStatistics:
    case CostChainUse::SubgroupStatistics:
        return {CostBase::ByKind, onSpecific, false};
    case CostChainUse::DistrictStatisticsUncapped:
        return {CostBase::ByKind, onSpecific, false, false, true};
    case CostChainUse::CorrectionSums:
        return {CostBase::ByKind, CorrectionFamily::OnCost, false, false, true};
    case CostChainUse::ResultExport:
        return {CostBase::ByKind, CorrectionFamily::OnCost};
    }
    return {};
}

CostChainSettings ReadCostChainSettings(const QSqlDatabase& db, QString& warning)
{
    CostChainSettings settings;
    QStringList errors;
    const IntSetting lenSCCost = ReadLenSCCostSetting(db);
    const IntSetting lenCost = ReadLenCostSetting(db);
    // Unreadable decimals become 0, so figures are rounded to whole units while settingsError
    // carries the reason.
    settings.lenSCCost = lenSCCost.value.value_or(0);
    settings.lenCost = lenCost.value.value_or(0);
    QString scale;
    // This can throw DatabaseError when the amount the rule needs is not a number; an unreadable
    // TypeCost6 comes back in rule.error instead.
    settings.rule = ReadMinimumCostRule(db, scale);
    for (const QString& e : {lenSCCost.error, lenCost.error, settings.rule.error})
        if (!e.isEmpty())
            errors << e;
    settings.settingsError = errors.join(u'\n');
    warning = settings.settingsError;
    // For an unreadable TypeCost6 `scale` holds the same text as rule.error, which is already in
    // the warning; the comparison keeps it from appearing twice.
    if (!scale.isEmpty() && scale != settings.rule.error)
        warning += (warning.isEmpty() ? QString() : QStringLiteral("\n")) + scale;
    return settings;
}

bool CostChainBaseIsCost(int calcNo, const CostChainSettings& settings)
{
    const std::vector<int> kinds = kindsByCost(settings);
    return std::find(kinds.begin(), kinds.end(), calcNo) != kinds.end();
}

QStringList CostChainColumns(const CostChainShape& shape)
{
    QStringList names;
    if (shape.leadingColumns)
        names << QStringLiteral("AvSCCost") << QStringLiteral("CurCost") << QStringLiteral("CurSCCost");
    // This order is the order of the result's columns and does not depend on the levels: FromCost
    // computes Cost2 first, yet SCCost2 is still listed before it.
    names << QStringLiteral("SCCost2") << QStringLiteral("Cost2") << QStringLiteral("ServitutCost")
          << QStringLiteral("ServitutSCCost") << QStringLiteral("ServitutSCCost2") << QStringLiteral("ServitutCost2")
          << QStringLiteral("TotalCost") << QStringLiteral("TotalSCCost");
    return names;
}

QString CostChainSelect(const CostChainShape& shape, const CostChainSettings& settings,
                        const QStringList& callerColumns, const QString& fromPart)
{
    const QString s = num(settings.lenSCCost);
    const QString c = num(settings.lenCost);

    QStringList stored, outer;
    // Numbered names keep a caller's "Area" or "Cost" from clashing with the chain's own columns
    // on the inner levels; the outer list gives the caller's names back.
    for (int i = 0; i < callerColumns.size(); ++i) {
        const CallerColumn col = splitCallerColumn(callerColumns[i]);
        const QString own = QStringLiteral("C") + num(i + 1);
        stored << col.expression + QStringLiteral(" AS ") + own;
        outer << own + QStringLiteral(" AS ") + col.name;
    }
    // Without an area every computed value is empty: the primary values are
    // dropped together with it.
    // Every stored value is read as a number only when stored as one (NUM):
    // a text, a blob or an infinity is missing, as NULL is.
    const QString withArea = QStringLiteral("IIF(NUM(Parcels.Area) > 0, %1, NULL)");
    const auto read = [](const char* column) { return QStringLiteral("NUM(Parcels.%1)").arg(QLatin1String(column)); };
    // An area that is missing, zero or negative becomes NULL here, so the divisions further out
    // never meet a zero. The corrections need no such guard, because adding to or multiplying a
    // NULL base gives NULL anyway.
    stored << withArea.arg(read("Area")) + QStringLiteral(" AS Area")
           << read("CalcNo") + QStringLiteral(" AS StoredCalcNo")
           << withArea.arg(read("Cost")) + QStringLiteral(" AS StoredCost")
           << withArea.arg(read("SCCost")) + QStringLiteral(" AS StoredSCCost")
           << read("Servitut") + QStringLiteral(" AS StoredServitut")
           << read("ServitutPercent") + QStringLiteral(" AS StoredServitutPercent")
           << read("AvSCCost") + QStringLiteral(" AS StoredAvSCCost")
           << read("CurCost") + QStringLiteral(" AS StoredCurCost");
    QString sql = QStringLiteral("SELECT ") + stored.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + fromPart;

    const auto [firstBase, secondBase] = baseColumns(shape, settings);
    QStringList first{firstBase}, second{secondBase};
    if (shape.leadingColumns) {
        first.prepend(QStringLiteral("ROUND(StoredAvSCCost, %1) AS AvSCCost").arg(s));
        first.insert(1, QStringLiteral("ROUND(StoredCurCost, %1) AS CurCost").arg(c));
        // From the stored value CurSCCost can be computed beside CurCost; from the rounded one it
        // has to wait for the second level. With CurCost 10.006 rounded to two decimals and area
        // 0.5 the results are 20.012 and 20.02.
        if (shape.curSCCostFromStored)
            first.insert(2, QStringLiteral("ROUND(StoredCurCost/Area, %1) AS CurSCCost").arg(s));
        else
            second.prepend(QStringLiteral("ROUND(CurCost/Area, %1) AS CurSCCost").arg(s));
    }
    sql = level(sql, first);
    sql = level(sql, second);

    // The families differ by the rounding in between. With two decimals, area 3, SCCost2 333.33,
    // Cost2 999.99 and 10 percent, OnCost gives 1099.99, while OnSpecificValue rounds 366.663 to
    // 366.66 and gives 1099.98.
    const QString percent = shape.family == CorrectionFamily::OnCost
        ? QStringLiteral("Cost2+Cost2*StoredServitutPercent/100.")
        : QStringLiteral("Area*ROUND((SCCost2+SCCost2*StoredServitutPercent/100.), %1)").arg(s);
    // The amount is tested first, so a percentage stored beside a non-zero amount is ignored.
    sql = level(sql,
                {QStringLiteral("ROUND(IIF(StoredServitut <> 0, Cost2+StoredServitut, "
                                "IIF(StoredServitutPercent <> 0, %1, Cost2)), %2) AS ServitutCost")
                     .arg(percent, c)});
    sql = level(sql, {QStringLiteral("ROUND(ServitutCost/Area, %1) AS ServitutSCCost").arg(s)});

    const QString cap = shape.leadingColumns ? QStringLiteral("AvSCCost") : QStringLiteral("StoredAvSCCost");
    // Both columns use the same strict test, so they are capped together or not at all. With a cap
    // of 300, ServitutSCCost 366.66 and area 3 they become 300 and 900; a cap equal to
    // ServitutSCCost leaves ServitutCost untouched.
    sql = level(sql,
                {QStringLiteral("ROUND(IIF(%1 IS NULL, ServitutSCCost, IIF(%1 < ServitutSCCost, %1, ServitutSCCost)), "
                                "%2) AS ServitutSCCost2")
                     .arg(cap, s),
                 QStringLiteral("ROUND(IIF(%1 IS NULL, ServitutCost, IIF(%1 < ServitutSCCost, %1*Area, ServitutCost)), "
                                "%2) AS ServitutCost2")
                     .arg(cap, c)});
    const QString operand
        = shape.totalOverServitutCost ? QStringLiteral("ServitutCost") : QStringLiteral("ServitutCost2");
    sql = level(sql,
                {QStringLiteral("ROUND(%1, %2) AS TotalCost").arg(TotalCostExpression(settings.rule, operand), c)});
    sql = level(sql, {QStringLiteral("ROUND(TotalCost/Area, %1) AS TotalSCCost").arg(s)});

    for (const QString& column : CostChainColumns(shape))
        outer << (shape.finiteOnly ? QStringLiteral("NUM(%1) AS %1").arg(column) : column);
    // The extra outer select lets the caller's appended WHERE or ORDER BY see the final names and
    // the values after NUM, instead of C1, C2 and the unfiltered columns of the level below.
    return QStringLiteral("SELECT * FROM (SELECT ") + outer.join(QStringLiteral(", ")) + QStringLiteral(" FROM (") + sql
        + QStringLiteral("))");
}

std::optional<double> ApplyMinimumCost(const MinimumCostRule& rule, std::optional<double> operand,
                                       std::optional<double> area)
{
    // A missing operand or minimum fails the comparison, so the operand comes back as it was,
    // missing included.
    const auto atLeast = [&](Value minimum) { return less(operand, minimum) ? minimum : operand; };
    if (rule.choice == 1)
        return atLeast(product(area, WrittenNumber(rule.enterSCCost6)));
    if (rule.choice == 0)
        return atLeast(WrittenNumber(rule.enterCost6));
    // The first band whose bound lies above the area decides; an area equal to a bound belongs to
    // the next band. For 2500 square metres at 8000 per hectare the minimum is 2000, so 1500 is
    // raised to 2000 and 2300 stays.
    for (const CostBand& band : rule.bands)
        if (less(area, BandUpperBound(band)))
            return atLeast(band.perHectare ? Value(*area / 10000. * WrittenNumber(band.cost))
                                           : Value(WrittenNumber(band.cost)));
    // Reached with an area beyond the last band, a missing area or an empty scale, which is also
    // the state after an unreadable TypeCost6: no minimum applies.
    return operand;
}

ParcelCosts EvaluateCostChain(const CostChainShape& shape, const CostChainSettings& settings,
                              const ParcelCostInput& parcel)
{
    const int s = settings.lenSCCost;
    const int c = settings.lenCost;
    // Mirrors the area guard of the statement: without a positive area the primary values are
    // dropped, while the cap and the current value are kept for the leading columns.
    const bool hasArea = parcel.area && *parcel.area > 0;
    const Value area = hasArea ? parcel.area : std::nullopt;
    const Value cost = hasArea ? parcel.cost : std::nullopt;
    const Value specific = hasArea ? parcel.scCost : std::nullopt;

    ParcelCosts r;
    if (shape.leadingColumns) {
        r.avSCCost = roundTo(parcel.avSCCost, s);
        r.curCost = roundTo(parcel.curCost, c);
        r.curSCCost = roundTo(quotient(shape.curSCCostFromStored ? parcel.curCost : r.curCost, area), s);
    }

    const int kind = parcel.calcNo.value_or(0);
    const bool costKind
        = parcel.calcNo && (kind == 2 || kind == 4 || kind == 7 || (kind == 6 && !settings.kind6BySpecificValue()));
    switch (shape.base) {
    case CostBase::ByKindFloored:
        r.scCost2 = roundTo(costKind ? quotient(floored(cost), area) : floored(specific), s);
        if (settings.kind6BySpecificValue())
            r.cost2 = roundTo(costKind ? cost : product(r.scCost2, area), c);
        else
            r.cost2 = roundTo(costKind ? floored(cost) : product(floored(r.scCost2), area), c);
        break;
    case CostBase::ByKind:
        r.scCost2 = roundTo(costKind ? quotient(cost, area) : specific, s);
        r.cost2 = roundTo(costKind ? cost : product(r.scCost2, area), c);
        break;
    case CostBase::FromCost:
        r.cost2 = roundTo(cost, c);
        r.scCost2 = roundTo(quotient(r.cost2, area), s);
        break;
    case CostBase::FromSpecific:
    case CostBase::FromSpecificFloored:
        r.scCost2 = roundTo(shape.base == CostBase::FromSpecific ? specific : floored(specific), s);
        r.cost2 = roundTo(product(r.scCost2, area), c);
        break;
    }

    Value corrected = r.cost2;
    // An amount on a missing cost gives a missing result, not the amount alone.
    if (nonZero(parcel.servitut))
        corrected = sum(r.cost2, parcel.servitut);
    else if (nonZero(parcel.servitutPercent)) {
        const double pct = *parcel.servitutPercent;
        // The operations run in the same order as in the SQL text, since regrouping them could
        // change the last bits and with them a rounding.
        if (shape.family == CorrectionFamily::OnCost)
            corrected = r.cost2 ? Value(*r.cost2 + *r.cost2 * pct / 100.) : std::nullopt;
        else
            corrected
                = product(area, roundTo(r.scCost2 ? Value(*r.scCost2 + *r.scCost2 * pct / 100.) : std::nullopt, s));
    }
    r.servitutCost = roundTo(corrected, c);
    r.servitutSCCost = roundTo(quotient(r.servitutCost, area), s);

    const Value cap = shape.leadingColumns ? r.avSCCost : parcel.avSCCost;
    const bool capped = less(cap, r.servitutSCCost);
    r.servitutSCCost2 = roundTo(capped ? cap : r.servitutSCCost, s);
    r.servitutCost2 = roundTo(capped ? product(cap, area) : r.servitutCost, c);

    r.totalCost = roundTo(
        ApplyMinimumCost(settings.rule, shape.totalOverServitutCost ? r.servitutCost : r.servitutCost2, area), c);
    r.totalSCCost = roundTo(quotient(r.totalCost, area), s);
    // Clearing comes last, as NUM stands only in the statement's outer list. Done earlier, it
    // would turn an overflow into a missing value, and the cap and the minimum would no longer be
    // compared with it.
    if (shape.finiteOnly)
        for (Value* v : {&r.avSCCost, &r.curCost, &r.curSCCost, &r.scCost2, &r.cost2, &r.servitutCost,
                         &r.servitutSCCost, &r.servitutSCCost2, &r.servitutCost2, &r.totalCost, &r.totalSCCost})
            if (*v && !std::isfinite(**v))
                v->reset();
    return r;
}

const std::vector<CostChainStoredInput>& CostChainStoredInputs()
{
    // The position is the bit number used by the two functions below: Area is 1, Cost 2, SCCost 4,
    // up to AvSCCost at 32. Reordering the entries changes the meaning of the masks.
    static const std::vector<CostChainStoredInput> inputs = {
        {"Area", "площадь", false},
        {"Cost", "КС", true},
        {"SCCost", "УПКС", true},
        {"Servitut", "поправка (руб.)", false},
        {"ServitutPercent", "поправка (%)", false},
        {"AvSCCost", "средний УПКС по району", false},
    };
    return inputs;
}

QString CostChainNotNumbersColumn(const QString& name)
{
    QStringList bits;
    const auto& inputs = CostChainStoredInputs();
    for (size_t i = 0; i < inputs.size(); ++i) {
        const QString column = QStringLiteral("Parcels.") + QLatin1String(inputs[i].column);
        // NULL sets no bit; only a value that is present but rejected by NUM does. A text in both
        // Area and AvSCCost gives 1 | 32 = 33.
        bits << QStringLiteral("IIF(%1 IS NOT NULL AND NUM(%1) IS NULL, %2, 0)").arg(column, QString::number(1u << i));
    }
    return QStringLiteral("(") + bits.join(QStringLiteral(" | ")) + QStringLiteral(") AS ") + name;
}

QStringList CostChainNotNumberNames(unsigned bits, std::optional<int> calcNo, const CostChainSettings& settings)
{
    // A missing kind is looked up as 0, which is not in the list, so such a parcel goes by SCCost
    // as in the chain.
    const bool byCost = CostChainBaseIsCost(calcNo.value_or(0), settings);
    QStringList names;
    const auto& inputs = CostChainStoredInputs();
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!(bits & (1u << i)))
            continue;
        // With both base bits set (2 | 4 = 6), kind 2 reports only Cost and kind 3 only SCCost.
        if (inputs[i].base && byCost != (qstrcmp(inputs[i].column, "Cost") == 0))
            continue; // the other base is not read
        names << QString::fromUtf8(inputs[i].name);
    }
    return names;
}
