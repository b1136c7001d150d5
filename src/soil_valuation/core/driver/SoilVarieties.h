#pragma once
// Rules of the soil varieties page: its query (the soil varieties of a
// land-use unit or of a KLADR area, with the specific land rent
// Cost = SCCost x KK), the pair a new soil variety starts with, and the
// delete by the three-part key.
#include <QString>
#include <optional>

class Tdm;
struct sqlite3;

namespace soilvalue {

// The page's SELECT without its condition; KK goes in as a number.
QString SoilVarietiesSelect(double kk);
// The rows of one unit (zorId > 0), else those of the units whose KLADR
// matches the pattern (none for an empty pattern).
QString SoilVarietiesCondition(int zorId, const QString& kladrLikePattern);

struct SoilPair {
    int regPochvaId = 0;
    int agroZoneNo = 0;
};
// The first (soil, subzone) pair the unit does not have yet, in code and
// subzone order; the refusal for the user when there is none (no subzones,
// no soils in the register, every pair already used by the unit).
std::optional<SoilPair> FreeSoilPair(sqlite3* db, int zorId, QString* refusal);

// Deletes one soil variety by its key; the number of rows deleted.
int DeleteSoilVariety(sqlite3* db, int zorId, int regPochvaId, int agroZoneNo);

} // namespace soilvalue
