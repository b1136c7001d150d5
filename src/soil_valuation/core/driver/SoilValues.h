#pragma once
// The specific cadastral value of soil varieties (SCCost, roubles per
// hectare) with the chosen use, the rotation's crop shares and its crop
// sequence, computed for a land-use unit, a district or the region and
// written back into ZorPochvy.
//
// A run is prepared in the window thread (PrepareSoilValueRun: the units,
// the settings and every subzone check, reported once before anything
// starts) and then carried out by SoilValueJob on a connection of its own:
// per unit the normative yields and the humus balance (kind-1 library), the
// per-soil arrays, the rotation batch (memoised across the units of the run)
// and the write-back of the unit in one transaction. The window thread
// writes the history rows from the report afterwards.
#include "shell/data/ChangeHistory.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/Session.h"
#include "soil_valuation/kind1/Kind1Data.h"
#include "soil_valuation/refdata/ReferenceData.h"
#include "soil_valuation/rotation/Totalcalc.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;

namespace soilvalue {

// Return limits of potato, flax, sugar beet and sunflower of a land-use unit
// (Zors.CalcCor, e.g. "к4л6с5п5"): 5 unless the text gives a number after the
// letter; a letter followed by no digits gives 0, a letter at the very end
// of the text leaves 5. Letters are found case-insensitively.
struct ReturnCorrections {
    int potato = 5; // "к"
    int flax = 5; // "л"
    int sugarBeet = 5; // "с"
    int sunflower = 5; // "п"
    bool operator==(const ReturnCorrections&) const = default;
};
ReturnCorrections ParseCalcCor(const QString& text);

// What the optimisation is told of a soil.
bool SoilClassFlag(const kind1::SoilRow& soil); // PochvaID 791..872
bool SoilRestrictionFlag(const kind1::SoilRow& soil); // a feature 3 or 4
// 2 for PochvaID above 930 or a feature 5, else PriznakPrigodnID (1 when empty).
int SoilSuitability(const kind1::SoilRow& soil);

// The subzone arrays of a run, index = subzone number - 1.
struct ZoneArrays {
    int count = 0;
    std::vector<double> shares; // 16 per subzone, VP1..VP14
    std::vector<double> prices; // 16 per subzone, crops 1..13 by crop number
    std::vector<double> manurePrices; // Cena1T / G1T
};
// Builds the arrays from the subzones and the price matrix (subzone number,
// crop 1..13 by VegetableID). Empty when every subzone passed, else the
// message that stops the run: subzones numbered other than 1..z, a subzone
// without its manure price or its humus per ton, an incomplete price matrix.
// Every subzone is checked, whether a soil lies in it or not.
QString BuildZoneArrays(const std::map<int, kind1::AgroZone>& zones, const PriceMatrix& prices, ZoneArrays* out);

// A land-use unit of a run.
struct RunUnit {
    int zorId = 0;
    QString name;
    QString kladr;
    ReturnCorrections corrections;
};

enum class RunScope { Unit, District, Region };

// Everything the job needs, copied before it starts.
struct SoilValuePlan {
    QString projectPath;
    RunScope scope = RunScope::Unit;
    std::vector<RunUnit> units; // in run order
    std::vector<int> districtOfUnit; // 0-based district number of each unit
    QStringList districts; // KLADR district codes in run order
    ZoneArrays zones;
    rotation::RotationSettings settings; // PP, KK, field counts (corrections per unit)
    int threads = 0; // of the rotation batch; 0: one per processor
    Session session; // who runs it: the job checks the rights again on its own connection
};

// The units of a run: the one chosen (zorId), every unit of an area (a LIKE
// pattern of KLADR codes, ordered by name as the page lists them), or every
// unit of the region grouped by district (district code, then name).
std::vector<RunUnit> UnitsOfArea(const QSqlDatabase& db, const QString& kladrLikePattern);
std::vector<RunUnit> UnitsOfRegion(const QSqlDatabase& db);
std::vector<RunUnit> OneUnit(const QSqlDatabase& db, int zorId);

// The message naming the first soil variety of the units whose area is
// negative; empty when there is none. An area stored as no number counts as
// an empty one, as the calculation reads it.
QString BadSoilArea(sqlite3* db, const std::vector<RunUnit>& units);

// Checks the user's rights, reads the settings (PP, KK, field counts) and
// checks them, the subzones, the price matrix (no negative price) and the
// soil areas of the units, before the job starts. Empty when the plan may
// run, else the message for the user.
QString PrepareSoilValueRun(const QSqlDatabase& db, const Session& session, RunScope scope,
                            std::vector<RunUnit> units, int minFields, int maxFields, SoilValuePlan* plan);

// Progress of a run, written by the job and read by the progress window.
struct SoilValueProgress {
    std::atomic<int> unitNo{0}; // 1-based unit in work
    std::atomic<int> districtNo{0}; // 1-based district in work
    std::atomic<int> soilNo{0}; // 1-based soil of the unit in work
    std::atomic<int> soilCount{0}; // soils of the unit in work
};

// The per-soil arrays of one unit and what was left out.
struct UnitComputation {
    std::vector<kind1::SoilRow> soils; // every soil variety of the unit
    std::vector<int> batchRow; // per soil: its row in the batch, -1 when rejected
    QStringList rejected; // one line per soil left out of the optimisation
    rotation::CropRotationBatch batch;
    bool batchOk = true;
    QString error; // the batch's error text
};

// Yields, humus balance, per-soil arrays and the rotation batch of one unit's
// soils, in memory.
void ComputeUnit(std::vector<kind1::SoilRow> soils, const kind1::CalcInputs& inputs, const ZoneArrays& zones,
                 const rotation::RotationSettings& settings, const rotation::BatchControl& control,
                 UnitComputation* out);

// Writes the results of the computed soils (and clears those of the rejected
// ones) in one transaction; rows the batch did not reach stay as stored.
// A soil whose value came out as no finite number is written as a rejected
// one and named in `unvalued`. Returns the number of soils written; throws
// DatabaseError after a rollback.
int WriteUnitResults(sqlite3* db, const UnitComputation& unit, QStringList* unvalued = nullptr);

struct UnitOutcome {
    int zorId = 0;
    QString name;
    int soils = 0;
    int written = 0;
    TDateTime start = 0, end = 0;
};

// What a run did, for the window thread.
struct SoilValueReport {
    std::vector<UnitOutcome> units; // units with soil varieties that were computed (in order)
    QStringList protocol; // rejected soils, solver lines
    QString error; // the message that stopped the run
    int failedUnit = -1; // index in the plan of the unit that stopped it
    bool cancelled = false;
    bool anyComputed() const { return !units.empty(); }
};

// The run as a job; its result carries the SoilValueReport however the run
// ends (JobResultOf<SoilValueReport>). The progress is shared with the window that
// shows it while the job runs.
class SoilValueJob : public DatabaseJob {
public:
    explicit SoilValueJob(SoilValuePlan plan, std::shared_ptr<SoilValueProgress> progress = {});

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    JobResult run(QSqlDatabase& db, Feedback& feedback, SoilValueReport& report);
    SoilValuePlan plan_;
    std::shared_ptr<SoilValueProgress> progress_;
};


// The history rows of a finished run: one "tbCalcSpecificCost" per unit
// computed.
void FinishSoilValueRun(Tdm& module, const SoilValueReport& report);

// The message of a finished run for the message log: the error first, then
// the protocol lines; empty when there is nothing to say.
QString SoilValueRunMessage(const SoilValueReport& report);

} // namespace soilvalue
