/*
 * Builds the points and titles of a soil chart from one grouped query. The chart kind picks a
 * family, the family picks the SQL, and LoadSoilChart reads the result by column position, so the
 * select lists and the reading loop must change together. Figures are rounded to whole numbers on
 * the way out. SQL errors and figures that are not finite end in a DatabaseError instead of a
 * partial chart.
 */
#include "soil_valuation/values/SoilCharts.h"

#include "shell/Database.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/StoredNumber.h"
#include "soil_valuation/SoilRules.h"
#include "soil_valuation/values/Currency.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <limits>

namespace soilvalues {

const QStringList& ChartKindNames()
{
    static const QStringList names{
        QStringLiteral("Площади ПР в разрезе групп пригодности (исходные)"),
        QStringLiteral("Количество ПР в разрезе групп пригодности (исходные)"),
        QStringLiteral("Площади ПР в разрезе групп пригодности (рассчетные)"),
        QStringLiteral("Количество ПР в разрезе групп пригодности (рассчетные)"),
        QStringLiteral("Площади ПР в разрезе агроподзон"),
        QStringLiteral("Количество ПР в разрезе агроподзон"),
        QStringLiteral("УПЗР по почвенным разностям"),
        QStringLiteral("Площади почвенных разностей"),
        QStringLiteral("УПЗР и площади почвенных разностей"),
        QStringLiteral("Соотношение УПЗР и площади ПР"),
    };
    return names;
}

QString SuitabilityName(const QVariant& priznakPrigodnId)
{
    // An empty group falls in with code 2, while a stored 0 gets the question marks. The query
    // groups NULL apart from 2, so a chart can hold two points with the same label.
    const int id = priznakPrigodnId.isNull() ? 2 : priznakPrigodnId.toInt();
    switch (id) {
    case 1:
        return QStringLiteral("Пашня");
    case 2:
        return QStringLiteral("Кормовые угодья");
    default:
        return QStringLiteral("?????");
    }
}

QString UseName(const QVariant& calcPrigodn)
{
    return KindOfUseText(calcPrigodn.isNull() ? 0 : calcPrigodn.toInt());
}

namespace {

enum class Family { Suitability, Use, Subzone, Soil };

Family familyOf(int kind)
{
    // Pie kinds come in pairs, the even one showing areas and the odd one counts from the same
    // query. Anything else lands in Soil, so the caller has to check the range first.
    if (kind <= 1)
        return Family::Suitability;
    if (kind <= 3)
        return Family::Use;
    if (kind <= 5)
        return Family::Subzone;
    return Family::Soil;
}

// The counts are of soil varieties: a group whose key is empty (soils never
// calculated, a register entry without its suitability) counts its rows too.
QString familySql(Family f)
{
    // The left joins keep soils that have no register entry or no unit row. Both places must be
    // filled by one two-argument arg() call: it puts a literal %1 back for the condition that
    // LoadSoilChart adds later, whereas chained calls would overwrite that %1 with the group
    // column.
    static const QString from = QStringLiteral(
        " FROM (ZorPochvy LEFT JOIN RegPochvy ON ZorPochvy.RegPochvaID=RegPochvy.ID) LEFT JOIN Zors ON "
        "ZorPochvy.ZorID=Zors.ID WHERE %1 GROUP BY %2");
    // The area is column 0 in every family; its scaled sum has to be read back through
    // FromScaledSum.
    static const QString area = QStringLiteral("SELECT ") + ScaledSum(QStringLiteral("ZorPochvy.Area"))
        + QStringLiteral(" AS Area, ");
    switch (f) {
    case Family::Suitability:
        return area + QStringLiteral("COUNT(*) AS Kolvo, RegPochvy.PriznakPrigodnID")
            + from.arg(QStringLiteral("%1"), QStringLiteral("RegPochvy.PriznakPrigodnID"));
    case Family::Use:
        return area + QStringLiteral("COUNT(*) AS Kolvo, ZorPochvy.CalcPrigodn")
            + from.arg(QStringLiteral("%1"), QStringLiteral("ZorPochvy.CalcPrigodn"));
    case Family::Subzone:
        return area + QStringLiteral("COUNT(*) AS Kolvo, ZorPochvy.AgroZoneNo")
            + from.arg(QStringLiteral("%1"), QStringLiteral("ZorPochvy.AgroZoneNo"));
    case Family::Soil:
        // Here column 1 is the code and column 2 the rent, with no count. Grouping by both gives a
        // code with two different rents two bars.
        return area + QStringLiteral("RegPochvy.Code, NUM(ZorPochvy.SCCost)")
            + from.arg(QStringLiteral("%1"), QStringLiteral("NUM(ZorPochvy.SCCost), RegPochvy.Code"));
    }
    return {};
}

double whole(double v)
{
    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    return RoundHalfEven(v, 0);
}

// A figure of a bar, checked: a sum or a rent that does not fit a number is
// named, never drawn as 0.
double shown(long double v, const QString& what, const QString& label)
{
    // Checked while still a long double, because a value beyond the range of double must be caught
    // before the cast below.
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<double>::max())
        throw DatabaseError(QStringLiteral("Диаграмма не построена: %1 «%2» не является конечным числом "
                                           "(переполнение при расчете).")
                                .arg(what, label));
    return whole(double(v));
}

} // namespace

SoilChart LoadSoilChart(const QSqlDatabase& db, int kind, int zorId, const QString& likePattern, double kk)
{
    SoilChart chart;
    chart.kind = kind;
    // Titles are set before the early return, so an empty bar chart still has its axis titles.
    switch (kind) {
    case 6:
        chart.leftTitle = QStringLiteral("УПЗР (руб./га)");
        break;
    case 7:
    case 9:
        chart.leftTitle = QStringLiteral("Площадь (га)");
        break;
    case 8:
        chart.leftTitle = QStringLiteral("УПЗР (руб./га), Площадь (га)");
        chart.firstTitle = QStringLiteral("УПЗР");
        chart.secondTitle = QStringLiteral("Площадь");
        break;
    default:
        break;
    }
    if (kind == 9)
        chart.bottomTitle = QStringLiteral("УПЗР (руб./га)");
    else if (kind >= 6)
        chart.bottomTitle = QStringLiteral("Код ПР");
    // Guards familyOf against kinds out of range and avoids a query without a source.
    if (kind < 0 || kind >= kChartKinds || (zorId <= 0 && likePattern.isEmpty()))
        return chart;

    const Family family = familyOf(kind);
    // A unit number takes precedence over the pattern. Only this fixed text goes into the SQL; the
    // value itself is bound, and its choice below must follow the same test.
    const QString condition = zorId > 0 ? QStringLiteral("ZorID = ?") : QStringLiteral("KLADR LIKE ?");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(familySql(family).arg(condition)))
        throw DatabaseError(SqlErrorText(q.lastError()));
    q.addBindValue(zorId > 0 ? QVariant(zorId) : QVariant(likePattern));
    if (!q.exec())
        throw DatabaseError(SqlErrorText(q.lastError()));
    const bool counts = kind == 1 || kind == 3 || kind == 5;
    while (q.next()) {
        ChartPoint p;
        const long double area = FromScaledSum(StoredNumber(q.value(0)));
        switch (family) {
        case Family::Suitability:
            p.label = SuitabilityName(q.value(2));
            break;
        case Family::Use:
            p.label = UseName(q.value(2));
            break;
        case Family::Subzone:
            p.label = q.value(2).toString();
            break;
        case Family::Soil:
            p.label = q.value(1).toString();
            break;
        }
        const QString areaName = QStringLiteral("площадь группы");
        if (family == Family::Soil) {
            // A missing rent counts as 0. The product is formed in long double so that an overflow
            // caused by kk reaches the check in shown(). A rent of 120.4 with kk 2 gives 240.8,
            // drawn as 241.
            const long double rent = static_cast<long double>(StoredNumber(q.value(2)).value_or(0.0)) * kk;
            const QString rentName = QStringLiteral("УПЗР почвы");
            // Kind 9 plots area against rent, so the rounded rent replaces the soil code as label.
            // The code is still passed to shown() here, so an error in the rent names the soil; a
            // later error in the area names the rent.
            if (kind == 9)
                p.label = QString::number(shown(rent, rentName, p.label), 'f', 0);
            // Kinds 6 and 8 draw the rent as the bar, 7 and 9 the area; kind 8 adds the area as
            // its second series below.
            p.value = kind == 6 || kind == 8 ? shown(rent, rentName, p.label) : shown(area, areaName, p.label);
        } else {
            p.value = counts ? whole(StoredNumber(q.value(1)).value_or(0.0)) : shown(area, areaName, p.label);
        }
        if (kind == 8)
            p.second = shown(area, areaName, p.label);
        chart.points.push_back(std::move(p));
    }
    return chart;
}

} // namespace soilvalues
