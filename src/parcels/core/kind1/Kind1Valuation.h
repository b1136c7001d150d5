#pragma once
// The valuation of the kind-1 parcels from the soil values of their land-use
// unit. Every soil variety of a unit has its specific cadastral value in
// roubles per hectare (ZorPochvy.SCCost); the unit's value per square metre
// is the area-weighted mean of those values times 0.0001, and each kind-1
// parcel of the unit gets it as SCCost and that value times its Area as
// Cost. A unit without soil varieties takes the mean over the units of its
// KLADR area, and when that area has none either, the mean over the region.
//
// The area and region means are kept for the run of one command (a run over
// a district or the region computes each of them once). A mean is taken only
// over varieties that are all valued and whose area is not zero: otherwise
// the unit is refused with a message and nothing is written for it.
//
// Runs on any connection: the window's or a worker's own.
#include "shell/data/ChangeHistory.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/Session.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class Feedback;
struct Session;
struct sqlite3;

// Where the command was given: one unit, the units of a district, the region.
enum class Kind1Scope { Unit, District, Region };

// The refusal of a command whose soil varieties are not all valued.
QString Kind1NotCalculatedMessage(Kind1Scope scope);
// The line of a run's message about the parcels left without a value for want of an area.
QString Kind1WithoutAreaMessage(int parcels);

struct Kind1Unit {
    qint64 id = 0;
    QString name;
};

class Kind1Valuation {
public:
    explicit Kind1Valuation(sqlite3* db) : db_(db) { }

    // Forgets the area and region means (every command starts afresh).
    void ResetCaches();
    // The unit's value in roubles per square metre, with the six decimals
    // it is stored with. Throws DatabaseError with the reason when the unit
    // (or the area or region it falls back to) cannot be valued.
    double UnitValue(qint64 zorId);
    // Writes the value into every kind-1 parcel of the unit (by Type1,
    // whatever the parcel's CalcNo), in one transaction; the number of
    // parcels written. A parcel without a usable area (not a number, zero
    // or less, infinite) gets no value; withoutArea counts them. A parcel
    // whose value comes out as no finite number is left without one and
    // named in unvalued.
    int ValueUnit(qint64 zorId, int* withoutArea = nullptr, QStringList* unvalued = nullptr);

    // How many area and region means were summed so far (the caches at work).
    int FallbackMeansComputed() const { return fallbackMeans_; }

private:
    double areaMean(const QString& pattern);
    double regionMean();

    sqlite3* db_;
    QString cachedZorKLADR_;
    std::optional<double> cachedDistrictValue_;
    std::optional<double> cachedRegionValue_;
    int fallbackMeans_ = 0;
};

// The units of a command in the order they are valued.
// District: the units of the area pattern, by name.
std::vector<Kind1Unit> Kind1AreaUnits(sqlite3* db, const QString& likePattern);
// Region: the units of each area in turn (areaCodes in the address tree's
// order), each unit once, then every unit no area took (a unit whose code is
// the region itself, or a code of no area), by name.
std::vector<Kind1Unit> Kind1RegionUnits(sqlite3* db, const QStringList& areaCodes);
// True when no soil variety (of the land-use unit, or of the whole project
// for -1) lacks a value; a value of 0 counts as missing.
bool AllSoilsCalculated(sqlite3* db, qint64 zorId);
// The first unit some of whose soil varieties are not valued; -1 when all are.
int FirstUnitNotCalculated(sqlite3* db, const std::vector<Kind1Unit>& units);

struct Kind1RunOutcome {
    int valued = 0; // units written
    int parcels = 0;
    int withoutArea = 0; // parcels of those units left without a value: no usable area
    QStringList unvalued; // a line per parcel whose value came out as no finite number
    bool canceled = false;
    QString error; // why the run stopped at a unit (its name in it); empty otherwise
};

// Computes the units' values in turn, polling the feedback's cancel before
// each unit and after the last, then writes the parcels of every unit valued
// in one transaction. A unit that cannot be valued, or a cancel, ends the
// run: the units valued before it are written. onValued runs for each unit written, after the commit (the
// change history's row of the unit). A user who may not change the project
// (the session's rights, a project opened for reading) is refused before
// anything is read: the refusal is the outcome's error.
Kind1RunOutcome
ValueKind1Units(const Session& session, sqlite3* db, const std::vector<Kind1Unit>& units, Feedback* feedback,
                const std::function<void(const Kind1Unit& unit, TDateTime start, TDateTime end)>& onValued = {});

// The message of a cancelled run: how many units were written before the
// cancel, and the notes of the run.
QString Kind1CanceledMessage(int valued, const QStringList& notes);

// What a command values: one unit (the one listed), the units of a district
// (its KLADR pattern; listed: those the window showed) or of the region (the
// address tree's area codes).
struct Kind1Request {
    Kind1Scope scope = Kind1Scope::Region;
    std::vector<Kind1Unit> listed;
    QString likePattern;
    QStringList areaCodes;
};

// The valuation of units on the job's own connection. The units, and whether
// their soil varieties are all valued, are read in the run's write
// transaction; a unit the window listed that is gone since is named (one
// unit: the run is refused). Done and Canceled carry the message for the
// user (a cancelled run names the units it wrote); Failed the reason. The
// history row of each unit written travels in the result; the window thread
// writes them.
class Kind1ValuationJob : public DatabaseJob {
public:
    Kind1ValuationJob(const Session& session, Kind1Request request)
        : DatabaseJob(session.projectPath()), session_(session), request_(std::move(request))
    { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    const Session session_; // copied in the window thread: who runs it
    Kind1Request request_;
};
