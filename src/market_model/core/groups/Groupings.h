#pragma once
// The groupings of kind-3 parcels and their groups (tables Groups3,
// GroupFactors, Parcels3St): new groupings with their own ranges, the
// ranges by which a node is split, the building of its child groups and
// the deletion of groupings and splits. Every command works on the given
// connection inside the caller's transaction and throws DatabaseError; the
// caller asks the questions, checks the rights and writes the history row.
//
// A node's own ranges (Derive set) bound it; those with Break set restrict
// its parcels (its clause). Its splitting ranges (Derive clear, numbered
// by GroupNo) make its children: one child per combination of one range
// number of each splitting factor.
#include <QString>
#include <optional>
#include <vector>

struct Session;
struct sqlite3;

// ---- the ranges of a split ---------------------------------------------------

enum class SplitWay { Whole = 0, Count = 1, Step = 2 };

struct SplitRange {
    double minValue = 0, maxValue = 0;
    int groupNo = 0;
};

struct SplitResult {
    std::vector<SplitRange> ranges;
    QString error; // why nothing can be split (then no ranges)
};

// The most ranges one split gives, typed as a count or implied by a step:
// more subgroups than anyone reads through, and the split and its groups
// stay quick to make.
constexpr int kMaxSplitRanges = 1000;

// What is split: the span of the factor's values (the least and the
// largest value, a grouping's own range), or a range an earlier split gave
// the node, which bounds its parcels (its Break set).
enum class SplitSpan { Values, Range };

// The ranges of a factor's span [min, max] split in the given way (value:
// the number of ranges or the width of one; a count or a step that gives
// more than kMaxSplitRanges ranges is refused, naming the bound). Each range
// ends where the next begins, and only the last one may include its upper
// bound (GroupRangeTests), so that every value of the span is in exactly one.
// A span of values: the bounds are whole numbers (rounded half to even)
// shifted by 0.0001, or by a double's least step where 0.0001 does not show
// (from about 1e12 on); the first lower bound lies below the minimum and the
// last upper bound above the maximum (at it only for the largest double).
// A range of an earlier split: the first range starts at its lower bound and
// the last ends at its upper bound, so that the children partition their
// parent exactly; an inner bound is rounded as above where that keeps it
// above the bound before it and below the next exact division, else it is
// the exact division (never at the upper bound), so that no range is empty
// while the exact division gives none empty. A range of a single value is split only whole.
SplitResult SplitFactorRange(double min, double max, SplitWay way, double value,
                             SplitSpan span = SplitSpan::Values);

// Round half to even to a whole number.
double RoundHalfEven(double v);

// ---- the dialog's choices ------------------------------------------------------

// One factor the node may be split by: a factor of the node's own ranges
// that does not split it yet, with the span of those ranges (one item per
// factor, however many ranges a split above gave the node).
struct SplitCandidate {
    qint64 factorId = 0;
    QString name;
    bool numeric = true;
    bool splitsAncestor = false; // the own range's Break: shown red
    double minValue = 0, maxValue = 0; // the span of the own ranges
    int codeCount = 0; // qualitative: the number of distinct codes
};
std::vector<SplitCandidate> SplitCandidates(sqlite3* db, qint64 nodeId);

// Whether OK may be pressed: a factor chosen and, while the way is offered
// at all (showWay), a way; a whole count from 2 to kMaxSplitRanges, or a
// step above 0 that splits the factor's span into at most kMaxSplitRanges
// ranges. The message says what is wrong with the count or the step (empty
// while only the factor or the way is missing).
struct SplitChoiceCheck {
    bool valid = false;
    QString message;
};
SplitChoiceCheck CheckSplitChoice(const SplitCandidate* factor, int way, bool showWay, const QString& data);

// Writes the factor's splitting ranges on the node (Break of its own
// ranges, Modeling clear); a qualitative factor with at most one code gets
// one range over its own ranges. The span of all the node's own ranges of
// the factor is split; where they bound its parcels (Break), each range of
// that split is taken within each own range it meets, so that the children
// part every own range (a node of two ranges sharing a number of the split
// above is parted over both). With replacedFactor, that factor's
// splitting ranges are deleted after the new ones are written. Returns the
// number of range numbers (the children); refuses (DatabaseError), with its
// reason, a split that gives none.
int WriteSplittingRanges(sqlite3* db, qint64 nodeId, qint64 factorId, SplitWay way, double value,
                         std::optional<qint64> replacedFactor = std::nullopt);
void DeleteSplittingFactor(sqlite3* db, qint64 nodeId, qint64 factorId);
// A range with empty bounds and the next range number; returns its ID.
qint64 AddSplittingRange(sqlite3* db, qint64 nodeId, qint64 factorId);
void DeleteSplittingRange(sqlite3* db, qint64 rangeId);

// ---- groupings and groups ------------------------------------------------------

// A grouping with its valuation row and one own range per factor over the
// kind-3 parcels' values (none for a factor with a single value or none,
// or whose column the project lacks). Returns its ID.
qint64 AddGrouping(sqlite3* db, const QString& name);
void RenameGroup(sqlite3* db, qint64 groupId, const QString& name);

// Deletes the node's descendants with their ranges and valuation rows, and
// the node itself unless keepNode (its splitting ranges then stay).
// Returns the number of groups deleted.
int DeleteGroupSubtree(sqlite3* db, qint64 groupId, bool keepNode);

// Builds the node's children from its splitting ranges: per combination a
// group named "Группа k" under the grouping (isRoot) or "<node name>.k",
// its valuation row, its combination's ranges (Break set, Modeling clear)
// and copies of the node's other own ranges (Modeling set, bounds exact).
// Refuses a node that has children or no splitting factor, and a user of
// the session who may not change the project. Returns the IDs of the
// children in order.
std::vector<qint64> BuildGroups(const Session& session, sqlite3* db, qint64 nodeId, bool isRoot);

// Whether the node has children, and whether it has splitting factors.
bool GroupHasChildren(sqlite3* db, qint64 groupId);
bool GroupHasSplittingFactors(sqlite3* db, qint64 groupId);
