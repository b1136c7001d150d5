#pragma once
// The data of the soil-variety charts: areas and counts by suitability group,
// by calculated use and by subzone (pies), and the specific land rent and the
// areas by soil code (bars), of one land-use unit or of a KLADR area.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace soilvalues {

constexpr int kChartKinds = 10;
// The items of the chart-kind list, by kind.
const QStringList& ChartKindNames();
inline bool IsPieChart(int kind)
{
    return kind >= 0 && kind <= 5;
}

// "Пашня", "Кормовые угодья" (also for an empty group) or "?????".
QString SuitabilityName(const QVariant& priznakPrigodnId);
// "Пашня", "Сенокос", "Пастбище" or "?????" (also for an empty use).
QString UseName(const QVariant& calcPrigodn);

struct ChartPoint {
    double value = 0; // rounded to a whole number
    QString label;
    double second = 0; // kind 8: the area, rounded
};

struct SoilChart {
    int kind = 0;
    std::vector<ChartPoint> points;
    QString leftTitle, bottomTitle; // axis titles of the bar kinds
    QString firstTitle, secondTitle; // series titles of kind 8 (the legend)
};

// Where the soil varieties come from: a unit (zorId > 0) or the KLADR codes of
// a LIKE pattern; no unit and an empty pattern give an empty chart. kk is the
// project setting "KK" (the land rent is SCCost × KK). Throws DatabaseError.
SoilChart LoadSoilChart(const QSqlDatabase& db, int kind, int zorId, const QString& likePattern, double kk);

} // namespace soilvalues
