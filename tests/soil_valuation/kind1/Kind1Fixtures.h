#pragma once
// Small synthetic normative tables of the right shape, with values that tell
// the rows and columns apart.
#include "soil_valuation/kind1/Kind1Data.h"

namespace kind1::testing {

// KoefK1: VAll = tenths / 100. KoefK11: V<c> = tenths / 100 + c / 1000, VAll = tenths / 100.
// KoefK2: VAll = 1 + cm / 1000. KoefK3: VAll = 1 + clay / 1000. KoefK5: VAll = 0.8.
inline void FillHumusCoefficients(NormativeTables& t)
{
    for (int tenths = 10; tenths <= 80; ++tenths)
        t.koefK1.set(tenths, "VAll", tenths / 100.0);
    for (int tenths = 5; tenths <= 9; ++tenths) {
        for (int c : {1, 5, 6, 9, 12})
            t.koefK11.set(tenths, QStringLiteral("V%1").arg(c), tenths / 100.0 + c / 1000.0);
        t.koefK11.set(tenths, "VAll", tenths / 100.0);
    }
    for (int cm = 1; cm <= 160; ++cm)
        t.koefK2.set(cm, "VAll", 1 + cm / 1000.0);
    for (int clay = 1; clay <= 80; ++clay)
        t.koefK3.set(clay, "VAll", 1 + clay / 1000.0);
    for (int crop = 1; crop <= 13; ++crop)
        t.koefK5.set(crop, "VAll", 0.8);
}

// A table keyed by crop (T5_1, T5_2) with P<col> = 0.8 + col / 100 for every crop column.
inline void FillByCrop(NormTable& table, int firstColumn, int lastColumn)
{
    for (int crop : {1, 5, 6, 7, 9, 10, 11, 12, 13})
        for (int c = firstColumn; c <= lastColumn; ++c)
            table.set(crop, QStringLiteral("P%1").arg(c), 0.8 + c / 100.0);
}

inline NormativeTables HumusFixture()
{
    NormativeTables t;
    FillHumusCoefficients(t);
    return t;
}

// A humus soil that no correction table of K4 touches: lithology 1, no features.
inline SoilRow PlainSoil(const QString& code = QStringLiteral("101"))
{
    SoilRow s;
    s.code = code;
    s.zorId = 1;
    s.agroZoneNo = 1;
    s.pochvaId = 341;
    s.litologyId = 1;
    s.priznakPrigodnId = 1;
    s.percentG = 2.0;
    s.heightG = 30;
    s.percentGl = 15;
    return s;
}

} // namespace kind1::testing
