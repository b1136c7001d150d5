#pragma once
// Rules of the kind-1 reference data: the regional soil register, the
// land-use units, the agro-climatic subzones with their crop prices and the
// cultivation cost sets. Every command here that changes data checks the
// user's rights itself, asks its questions through the module's prompt,
// runs in one transaction and writes its history row; it returns what
// happened for the page to show.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <vector>

class Tdm;
struct sqlite3;

// What a data-changing command did: `done` when it changed the project;
// `message` is the text for the user (a refusal, an error or the report).
struct RefCommandResult {
    bool done = false;
    bool refused = false; // refused by a rule or the rights (not a declined question)
    int count = 0;
    QString message;
};

// ---- soil register ----------------------------------------------------------

// The ready-made filters of the register: soils that need liming (by soil
// type) and drained soils (an additional feature 98 or 99).
QString LimingFilter();
QString DrainageFilter();
const std::vector<int>& LimingSoilTypes();

// A soil of the register still used by soil varieties is not deleted: the
// refusal names their count (empty when the soil may go).
QString SoilDeleteRefusal(sqlite3* db, qint64 soilId);

// Duplicate codes: per code the lowest ID is kept; each other row's soil
// varieties are moved to it and the row is deleted.
struct SoilMerge {
    qint64 keep = 0;
    qint64 duplicate = 0;
    QString code;
};
std::vector<SoilMerge> PlanDuplicateMerge(sqlite3* db);
// Soil varieties that the plan would give the key of another one (unit,
// soil, subzone), one line each; empty when the plan can run.
QStringList DuplicateMergeCollisions(sqlite3* db, const std::vector<SoilMerge>& plan);
// The duplicate remover: "Удалено N почвенных разностей." or the refusal.
RefCommandResult RemoveDuplicateSoils(Tdm& module);

// ---- land-use units ---------------------------------------------------------

// The page's rows: the units of an area (a LIKE pattern of KLADR codes), all
// units when the pattern is empty.
QString ZorsCondition(const QString& likePattern);
struct ZorDependents {
    int parcels = 0; // kind-1 parcels
    int soils = 0; // soil varieties
};
ZorDependents CountZorDependents(sqlite3* db, qint64 zorId);
QString ZorDeleteQuestion(const ZorDependents& d);
// Deletes one unit with its soil varieties and kind-1 parcel rows (the
// question and the history row are the caller's; the dependent-results
// question is asked here).
RefCommandResult DeleteZor(Tdm& module, qint64 zorId);
// Deletes every unit of the project without kind-1 parcels, with its soil
// varieties, after the question with the counts.
RefCommandResult DeleteZorsWithoutParcels(Tdm& module);

// Where the address tree drops down under a cell (screen coordinates): below
// the cell, as wide as it and `height` high; above it when the screen ends
// first.
struct PopupPlace {
    int left = 0, top = 0, width = 0, height = 0;
};
PopupPlace AddressTreePlace(int cellLeft, int cellTop, int cellWidth, int cellHeight, int screenBottom,
                            int height = 300);

// ---- subzones and crop prices -----------------------------------------------

constexpr int kPricedCrops = 13; // crops 1..13 have a price row per subzone
constexpr int kPriceStride = 17; // elements of one subzone in the price matrix

// Adds subzone MAX(No) + 1 with its 13 price rows in one transaction; a
// declined question or an error leaves nothing behind.
RefCommandResult AddAgroZone(Tdm& module);
QString AgroZoneDeleteRefusal(sqlite3* db, int zoneNo);
// Deletes an unused subzone with its price rows (the delete question and the
// history row are the caller's; the dependent-results question is asked here).
RefCommandResult DeleteAgroZone(Tdm& module, int zoneNo);

// The product prices by subzone number and crop: element j (1..13) of a
// subzone is the price of crop j; 0 and 14..16 stay 0.
struct PriceRow {
    int zoneNo = 0;
    int cropId = 0;
    double price = 0;
};
struct PriceMatrix {
    std::vector<int> zones; // subzone numbers in order
    std::vector<std::array<double, kPriceStride>> rows; // one per zone
    QString error; // empty when every subzone has crops 1..13 once each
    bool complete() const { return error.isEmpty(); }
    // The prices of a subzone; null when there is no such subzone.
    const std::array<double, kPriceStride>* zone(int zoneNo) const;
};
PriceMatrix BuildPriceMatrix(const std::vector<int>& zones, const std::vector<PriceRow>& prices);
PriceMatrix LoadPriceMatrix(sqlite3* db);

// ---- cost sets ----------------------------------------------------------------

// "Затраты" followed by the number of sets + 1, or the next number free.
QString NextCostSetName(sqlite3* db);
QString CostSetDeleteRefusal(sqlite3* db, qint64 setId);
