#pragma once
// The statistics of the valuation results by territory: one row per node of
// the project's address tree (the region first, then its districts and towns
// in tree order) with, per group, the least, the average and the greatest
// specific value (TotalSCCost of the cost chain) and the parcel count, and per
// node the average and the count over all its groups. A group is a segment
// number (1 to 14), a kind of calculation (1 to 7) or a leaf of a kind-3
// grouping (see SubgroupStatistics.h).
//
// Averages are total cost over total area (never a mean of specific values)
// of the parcels that have a cost, rounded to LenSCCost decimals with halves
// to even, and only over an area above 0.001. The sums are kept in a range no
// sum of finite values leaves (the database sums them scaled down by 2^32,
// which is exact; the nodes and the region add them as long doubles), so that
// an average is never made from an overflow; it lies between the least and
// the greatest specific value of its parcels (a rounding of the sums that
// would take it past them is held at them). A parcel whose cost or specific
// value comes out of the cost chain as no finite number (an overflow of
// finite figures, a division by a tiny area) counts nowhere and is named in a
// message. A node takes every parcel whose KLADR code begins with the
// node's 11-character code, whatever the code's last characters; parcels of
// a code that matches no node count nowhere and each is named in a message.
// Parcels without a code (an empty or blank KLADR) count in the region's row
// and in a last row of their own, "без кода КЛАДР", which has no code.
// Groups outside their range (a parcel without a segment reads as segment 0)
// count in the node's and the region's totals only.
//
// The tables live in memory only, on the page that shows them. The register
// XML export of the cost dictionary takes the rows of the segment page's
// table (row 0 the region: its code and segments 1 to 6; rows 1 and up the
// districts and towns); that table is cleared when a project opens.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "parcels/CostChain.h"
#include "shell/data/StoredNumber.h"

class Feedback;

// What the statistics pages tell the user of their averages (the hint of the
// table): they count the area of the parcels that have a cost only, and the
// correction's caps are those averages.
QString AverageRuleText();

// Rounds to the given number of decimals, halves to even (2.5 -> 2,
// 3.5 -> 4 at 0 decimals; 0.125 -> 0.12 at 2); a value too large to have a
// digit at those decimals stays as it is. None for a value that is no finite
// number.
std::optional<double> RoundToHalfEven(double value, int decimals);

// A node of the address tree as the statistics use it.
struct StatisticsNode {
    QString name; // the node's text
    QString code; // its KLADR code (13 characters; the first 11 are used)
};

// One row of the statistics (DISTRICT_STATS). A value not computed is 0.
struct DistrictStats {
    QString name; // the node's text, at most 79 characters
    QString code; // the first 11 characters of the node's KLADR code
    // Per group (element k = segment k + 1, kind k + 1, or leaf k).
    std::vector<double> average, minimum, maximum, count;
    double nodeAverage = 0; // over all the node's groups
    double nodeCount = 0;
    // The parcels matched to this node itself (for the region those under
    // its own code; for the others the same as nodeCount): not shown, the
    // correction run reads them.
    double ownCount = 0;
    long double ownArea = 0;
};

// A final group (a leaf) of a grouping of the kind-3 parcels.
struct SubgroupLeaf {
    qint64 id = 0; // Groups3.ID
    QString name;
};

struct StatisticsTable {
    QString projectPath; // the project the rows were computed on
    int groupCount = 0;
    std::vector<DistrictStats> rows; // row 0: the region
    // "Статистика некорректная. Обнаружен непонятный КЛАДР участка ...",
    // one line per parcel of a code that matches no node (UnknownCodeLines),
    // then one per parcel left out for a cost that is no finite number
    // (NonFiniteCostLines).
    QStringList messages;
    // The full codes that match no node, in the order met.
    QStringList unknownCodes;
    // The settings' warning (the cost scale to fill), empty when none.
    QString warning;
    // The tables of the project the computation read: the page that shows
    // the figures follows their writes.
    QStringList tablesRead;
    // The groups by leaves of a grouping, as collected with the figures.
    std::vector<SubgroupLeaf> leaves;
    bool IsEmpty() const { return rows.empty(); }
};

// The figures of one group of parcels under one full KLADR code, as a grouped
// query gives them.
struct GroupFigures {
    QString kladr;
    int group = 0; // 1-based: segment number, kind, or leaf index + 1
    double count = 0;
    long double area = 0; // SUM(Area) of the stored areas of the parcels with a cost
    long double cost = 0; // SUM(TotalCost)
    std::optional<double> minimum, maximum; // of TotalSCCost
};

// The name of the row of the parcels without a KLADR code.
QString NoCodeRowName();

// The table for the nodes (tree order, the region first) from the grouped
// figures, in any order. Pure: the accumulation every statistics page uses;
// the codes that match no node are listed in unknownCodes, not yet named.
StatisticsTable AccumulateStatistics(const std::vector<StatisticsNode>& nodes, int groupCount, int lenSCCost,
                                     const std::vector<GroupFigures>& figures);

// By segment: capped false ignores the district caps (the statistics of the
// correction run), true applies them. By kind: always capped. Database errors
// are thrown (DatabaseError); the feedback gets progress.
enum class StatisticsGrouping { Segment, Kind };
StatisticsTable ComputeDistrictStatistics(const QSqlDatabase& db, const std::vector<StatisticsNode>& nodes,
                                          StatisticsGrouping grouping, bool capped, Feedback* feedback = nullptr);

// The message lines for parcels left out for a code that matches no node:
// one line per parcel naming its cadastral number and its code, in the
// order of the IDs given; past kMaxUnknownCodeLines one closing line counts
// the rest.
constexpr int kMaxUnknownCodeLines = 1000;
QStringList UnknownCodeLines(const QSqlDatabase& db, const std::vector<qint64>& parcelIds);
// The same for parcels left out for a cost or specific value that is no
// finite number.
QStringList NonFiniteCostLines(const QSqlDatabase& db, const std::vector<qint64>& parcelIds);

// True when a cost-chain column holds a value that is no finite number, as
// an SQL condition (the column names a computed column of the chain).
QString NonFiniteCondition(const QString& column);

// The grouped query behind ComputeDistrictStatistics (one pass of the cost
// chain over all parcels): KLADR, group, count, scaled area, min, max, scaled
// cost, and the IDs of the parcels left out (comma-separated, NULL when none).
QString DistrictStatisticsSql(const CostChainSettings& settings, StatisticsGrouping grouping, bool capped);
