/*
 * Gives the calculations keyed access to the loaded inputs: a missing subzone yields a null
 * pointer, a missing price throws, and a missing crop name yields an empty string.
 */
#include "soil_valuation/kind1/Kind1Data.h"

namespace kind1 {

std::vector<NormTable*> NormativeTables::keyedTables()
{
    // The pointers lead into this object and must not outlive it.
    return {&koefK1, &koefK11, &koefK2, &koefK3, &koefK5, &koefK6, &t5_1,  &t5_2,  &t5_3,  &t5_4_5_6, &t5_7,
            &t5_8,   &t5_9,    &t5_10,  &t5_11,  &t5_12,  &t5_13,  &t5_14, &t5_15, &t5_16, &t5_17,    &t5_18};
}

const AgroZone* CalcInputs::zone(int no) const
{
    const auto it = zones.find(no);
    return it == zones.end() ? nullptr : &it->second;
}

double CalcInputs::price(int zoneNo, int crop) const
{
    // Hayfield 15 is looked up as 6, so the error names crop 6 too.
    const int column = (crop == kHayfield || crop == kPasture) ? kPerennialGrass : crop;
    const auto it = prices.find(zoneNo);
    if (it == prices.end() || column < 1 || column >= kCropStride || !it->second[column])
        throw NormativeError(QStringLiteral("в таблице VegetableCosts нет строки с AgroZoneNo = %1, VegetableID = %2")
                                 .arg(QString::number(zoneNo), QString::number(column)));
    return *it->second[column];
}

const QString& CalcInputs::cropName(int crop) const
{
    // Static, because the returned reference must outlive the call.
    static const QString empty;
    const auto it = tables.vegetables.find(crop);
    return it == tables.vegetables.end() ? empty : it->second.name;
}

} // namespace kind1
