#pragma once
// The kind-3 valuation: every kind-3 parcel of a leaf group at or below the
// chosen group gets its specific value (SCCost) and its value (Cost = Area *
// SCCost) from the group's valuation record: the reference parcel's market
// value per square metre, or the stored model evaluated on the parcel's own
// factor values. Membership of a group is the rule of its ranges' clause
// (GroupRangeTests), decided for every group in one read before the run's
// first write, so that no parcel is valued twice. The run is one write
// transaction from that read to its last write: another copy's commit waits
// for the run's end. A grouping by a column the run writes (the cost, the
// specific value) is refused before anything is read, naming the factor: its
// groups would hold other parcels after the run, and a second run would value
// them otherwise. A parcel that the run's own writes move to another group
// (a trigger of the project) is named once the groups are written and loses
// its value. Each group is written under a savepoint of its own.
//
// A group that is not valued (no way of valuation chosen, modelling without
// a model, a reference parcel without an area or a market value or with a
// negative one, a chosen model without coefficients, no kind-3 parcels) is
// passed over with a line naming it and why, and the run goes on.
//
// A parcel whose model cannot be evaluated (a factor value missing, a code
// without a label, a result that is not a finite number or reaches 3e29)
// counts as an error and a negative result as a negative; both lose their
// old values, which would otherwise look valid. The first group with
// errors (or else negatives) ends the run with a message naming it; the
// groups before it, and that group itself, keep what was written. A
// cancel ends the run before the next group: the groups valued so far keep
// their values, and the user is told how many groups and parcels those are.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

#include "shell/data/DatabaseJob.h"
#include "shell/data/Session.h"

class Feedback;
class Tdm;
struct sqlite3;

constexpr double Kind3ErrorThreshold = 3e29;

// The parcel columns the run writes: the specific value, then the value.
const QStringList& Kind3WrittenColumns();

struct Kind3Group {
    qint64 id = 0;
    QString name;
};

// The leaf groups at or below the group in tree order: a parent before its
// children, children by ascending ID. The group itself when it is a leaf.
std::vector<Kind3Group> Kind3LeavesUnder(sqlite3* db, qint64 groupId);

struct Kind3RunOutcome {
    int groupsValued = 0; // groups whose values were written
    int parcelsStored = 0; // parcels given a value
    int parcelsCleared = 0; // parcels whose value was cleared (errors, negatives)
    QStringList messages; // the groups and parcels passed over, in their order
    QString error; // the message that ended the run
    bool canceled = false;
};

// Values the groups in turn; polls the feedback's cancel while the sets are
// read (a cancel then writes nothing) and before each group. A parcel that
// several of the groups hold, or one of the top group (the group the leaves
// were taken under) that none holds, is valued by none and its old values
// are cleared first, since beside new values they would look valid; the
// messages name each, before the groups'.
Kind3RunOutcome ValueKind3Groups(sqlite3* db, const std::vector<Kind3Group>& groups, Feedback* feedback = nullptr,
                                 const std::optional<Kind3Group>& top = std::nullopt);

// The kind-3 valuation of the leaves under a group as a job on its own
// connection; the leaves are read in the run's write transaction, and a
// group gone since the window chose it is named and nothing is written. The job checks the session's rights and returns its
// Kind3RunOutcome with the change history's row "tbCalcCost" (once per run);
// a run ended by a group's message is a failed result that still carries
// the outcome.
class Kind3ValuationJob : public DatabaseJob {
public:
    Kind3ValuationJob(Tdm& module, qint64 groupId);

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    Session session_;
    qint64 groupId_;
    QString shownName_; // the group's name as the window knew it, for a group gone since
};

// What the page tells the user after a run: the message that ended it, or
// for a cancelled run the groups and parcels valued before the stop, or for
// a complete run that stored no value that it valued nothing. Empty for a
// complete run that stored values. The groups and parcels passed over are
// the lines of the run's protocol.
QString Kind3RunReport(const JobResult& result);

// In the window thread when the job has finished: writes the run's history
// row.
void ApplyKind3ValuationResult(Tdm& module, const JobResult& result);
