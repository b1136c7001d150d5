/*
 * Fills the database that the value tests compute on, small enough to trace a value by hand.
 * SeedValueProject writes the tables through the raw SQLite handle, first the coefficients, then
 * subzones, prices and costs, and last the units and their soils, which refer to these by number.
 * ValueProject hands that function to ProjectFixture and, once the base is built, adds the two
 * project numbers through the module's own connection.
 */
#pragma once
// A small project whose soils the whole value chain computes: synthetic
// normative tables, two subzones (reference rotation of winter wheat, spring
// wheat and potato), one cost set, one land-use unit with three soils and
// one soil that the yield calculation rejects (suitability 3); a second unit
// of the same district with two soils and a unit of another district without.
#include "ProjectFixture.h"
#include "shell/ProjectSettings.h"

inline void SeedValueProject(sqlite3* h)
{
    // Keys are whole tenths from 10 to 80, and the value grows with them from 0.7 to 1.4, so no
    // two rows agree.
    for (int tenths = 10; tenths <= 80; ++tenths)
        ExecSql(h, "INSERT INTO KoefK1 (PercentG, VAll) VALUES (?, ?)", {tenths, 0.6 + tenths / 100.0});
    for (int cm = 1; cm <= 160; ++cm)
        ExecSql(h, "INSERT INTO KoefK2 (HeightG, VAll) VALUES (?, ?)", {cm, 0.8 + cm / 1000.0});
    for (int clay = 1; clay <= 80; ++clay)
        ExecSql(h, "INSERT INTO KoefK3 (PercentGl, VAll) VALUES (?, ?)", {clay, 1 + clay / 1000.0});
    for (int crop : {1, 5, 6, 7, 9, 10, 11, 12, 13})
        ExecSql(h, "INSERT INTO T5_1 (VegetableID, P8, P9, P10, P11, P12, P13, P14) VALUES (?, 1, 1, 1, 1, 1, 1, 1)",
                {crop});
    // Two rows per crop split the range at 40, which closes the first and opens the second; hence
    // the crop is bound twice.
    for (int crop = 1; crop <= 14; ++crop) {
        ExecSql(h,
                "INSERT INTO Uravnenia (VegetableID, Ymin, Ymax, a1, b1, a2, b2, a3, b3) "
                "VALUES (?, 0, 40, 0.9, 2, 0.1, 1, 0.3, 4), (?, 40, 100000, 0.8, 5, 0.12, 1, 0.25, 6)",
                {crop, crop});
    }
    // Cleared first, so that IDs 1 to 5 cannot clash with rows already there.
    ExecSql(h, "DELETE FROM MSostav");
    ExecSql(h, "INSERT INTO MSostav (ID, K) VALUES (1, 1.3), (2, 1.2), (3, 1.1), (4, 1.0), (5, 0.9)");
    // Without a WHERE every crop gets the same numbers, but only rows that exist already are
    // changed.
    ExecSql(h,
            "UPDATE Vegetables SET G8 = 2.1, G9 = 0.6, G10 = 0.8, G11 = 1.2, G17 = 0.7, G20 = 0.4, G22 = 5, "
            "G25 = 0.9, G31 = 0.2");
    for (int zone = 1; zone <= 2; ++zone) {
        ExecSql(h,
                "INSERT INTO AgroZones (\"No\", AP, G1T, MGP, Cena1T, VK5, VK6, VK7, VP1, VP3, VP5) "
                "VALUES (?, ?, 0.5, 2, 20, 6.5, 2, 3, 40, 35, 25)",
                {zone, 2.5 + zone * 0.5});
        // Crop 6 costs 300 everywhere; the others differ by crop and subzone: crop 5 in subzone 2
        // costs 600 + 100 + 2 = 702.
        for (int crop = 1; crop <= 13; ++crop)
            ExecSql(h, "INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (?, ?, ?)",
                    {zone, crop, crop == 6 ? 300 : 600 + 20 * crop + zone});
    }
    QString costs = "INSERT INTO Zatraty (ID, \"Name\"";
    QString values = " VALUES (1, 'Затраты1'";
    // Columns and values grow in step: i = 1 gives ZV1 = 1050 and ZU1 = 6.
    for (int i = 1; i <= 16; ++i) {
        costs += QStringLiteral(", ZV%1, ZU%1").arg(i);
        values += QStringLiteral(", %1, %2").arg(1000 + 50 * i).arg(5 + i);
    }
    ExecSql(h, costs + ")" + values + ")");
    ExecSql(h,
            "INSERT INTO Zors (ID, \"Name\", KLADR, CalcCor) VALUES (1, 'Колхоз', '0100000100000', 'к3'), "
            "(2, 'Совхоз', '0100000100000', NULL), (3, 'Артель', '0100200000000', NULL)");
    ExecSql(h,
            "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID, PercentG, HeightG, PercentGl) "
            "VALUES (1, 'А-1', 341, 1, 1, 2.0, 30, 15), (2, 'Б-2', 341, 1, 1, 3.5, 40, 25), "
            "(3, 'В-3', 342, 1, 1, 5.0, 60, 35), (4, 'Г-4', 341, 1, 3, 2.0, 30, 15)");
    // The second unit shares soils 1 and 2 with the first but swaps their subzones, so a row is
    // identified only together with ZorID.
    ExecSql(h,
            "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID) "
            "VALUES (1, 1, 1, 10, 1), (1, 2, 2, 5, 1), (1, 3, 1, 7, 1), (1, 4, 2, 1, 1), (2, 1, 2, 3, 1), "
            "(2, 2, 1, 4, 1)");
}

struct ValueProject : ProjectFixture {
    ValueProject() : ProjectFixture(SeedValueProject)
    {
        // The unit run test repeats both numbers, 10 in its income formulas and 0.07 as the
        // divisor of the income; change them together.
        WriteProjectNumber(module->database(), "PP", 10);
        WriteProjectNumber(module->database(), "KK", 0.07);
    }
};
