/*
 * Puts soil rows into the order a page's key list asks for and turns a finished calculation into
 * one value vector per crop. LoadSoilsInOrder reads the rows and passes them to OrderSoilRows,
 * which answers with exactly one row per key, so position i in the key list, the soil list and the
 * crop vectors means the same soil. Set stores that state and refills the vectors; the accessors
 * then read it by row number.
 */
#include "soil_valuation/values/SoilMatrices.h"

#include <QHash>

namespace soilvalues {

using namespace kind1;

namespace {

// Only a lookup hash, since the shifted parts can overlap: keys (0, 1, 0) and (0, 0, 65536) both
// give 65536. Whoever uses it must compare the three fields afterwards.
quint64 keyHash(int zorId, int regPochvaId, int agroZoneNo)
{
    return (quint64(quint32(zorId)) << 40) ^ (quint64(quint32(regPochvaId)) << 16) ^ quint64(quint32(agroZoneNo));
}

} // namespace

std::vector<SoilRow> OrderSoilRows(std::vector<SoilRow> rows, const std::vector<SoilKey>& keys)
{
    QMultiHash<quint64, int> index;
    index.reserve(qsizetype(rows.size()));
    // QMultiHash returns the most recently inserted entry first, so filling it backwards makes the
    // lowest row index win when two rows have the same key.
    for (int i = int(rows.size()) - 1; i >= 0; --i)
        index.insert(keyHash(rows[size_t(i)].zorId, rows[size_t(i)].regPochvaId, rows[size_t(i)].agroZoneNo), i);
    std::vector<SoilRow> ordered;
    ordered.reserve(keys.size());
    for (const SoilKey& k : keys) {
        int found = -1;
        for (auto it = index.find(keyHash(k.zorId, k.regPochvaId, k.agroZoneNo));
             it != index.end() && it.key() == keyHash(k.zorId, k.regPochvaId, k.agroZoneNo); ++it) {
            const SoilRow& r = rows[size_t(*it)];
            if (r.zorId == k.zorId && r.regPochvaId == k.regPochvaId && r.agroZoneNo == k.agroZoneNo) {
                found = *it;
                break;
            }
        }
        if (found >= 0) {
            // Copied rather than moved, because the same key may occur again later in the list.
            ordered.push_back(rows[size_t(found)]);
        } else {
            SoilRow missing;
            missing.zorId = k.zorId;
            missing.regPochvaId = k.regPochvaId;
            missing.agroZoneNo = k.agroZoneNo;
            missing.priznakPrigodnId = 3; // unusable: rejected with a line of its own
            ordered.push_back(std::move(missing));
        }
    }
    return ordered;
}

std::vector<SoilRow> LoadSoilsInOrder(const QSqlDatabase& db, int zorId, const QString& kladr,
                                      const std::vector<SoilKey>& keys)
{
    const SoilSelection selection = zorId > 0 ? SoilSelection::Unit(zorId) : SoilSelection::ForKladr(kladr);
    return OrderSoilRows(LoadSoilRows(db, selection), keys);
}

// Resizes the columns to the number of soils and zeroes them before copying, so no value of an
// earlier calculation remains. Column 0 stays zero because crop numbers start at 1.
void SoilMatrices::Set(std::vector<SoilRow> soils, std::shared_ptr<const CalcInputs> inputs, YieldResults results)
{
    soils_ = std::move(soils);
    inputs_ = std::move(inputs);
    results_ = std::move(results);
    const int n = int(soils_.size());
    for (int crop = 0; crop < kCropStride; ++crop) {
        yield[size_t(crop)].assign(size_t(n), 0.0);
        income[size_t(crop)].assign(size_t(n), 0.0);
        cost[size_t(crop)].assign(size_t(n), 0.0);
    }
    // Results for another number of rows can't be matched to these soils; the columns then stay
    // zero at the right length.
    if (results_.rows != n)
        return;
    for (int r = 0; r < n; ++r)
        for (int crop = 1; crop < kCropStride; ++crop) {
            yield[size_t(crop)][size_t(r)] = results_.Yield(r, crop);
            income[size_t(crop)][size_t(r)] = results_.Income(r, crop);
            cost[size_t(crop)][size_t(r)] = results_.Cost(r, crop);
        }
}

void SoilMatrices::Clear()
{
    // Passes the current inputs back in, so the tables stay available after the rows are gone.
    Set({}, inputs_, YieldResults{});
}

const SoilRow* SoilMatrices::Soil(int row) const
{
    return row >= 0 && row < RowCount() ? &soils_[size_t(row)] : nullptr;
}

const double* SoilMatrices::Yields(int row) const
{
    return row >= 0 && row < results_.rows ? results_.YieldRow(row) : nullptr;
}

const double* SoilMatrices::Incomes(int row) const
{
    // The incomes lie row after row in one array; row 2 starts at element 2 * kCropStride.
    return row >= 0 && row < results_.rows ? results_.income.data() + row * kCropStride : nullptr;
}

} // namespace soilvalues
