#pragma once
// A small region 01 for the kind-1 tests: land-use units in three districts
// and one at the region's own code, their soil varieties with soil values
// (roubles per hectare) and their kind-1 parcels.
//
//   unit 1 "Альфа"   district 002  30 ha @ 10,000 and 70 ha @ 20,000 -> 1.7
//   unit 2 "Бета"    district 002  no varieties -> the district's mean 1.7
//   unit 3 "Гамма"   district 002  no varieties
//   unit 4 "Дельта"  district 003  no varieties, none in the district -> region
//   unit 5 "Эпсилон" district 004  100 ha @ 30,000 -> 3.0
//   unit 6 "Регион"  the region    50 ha @ 4,000 -> 0.4
//   region mean: (1,700,000 + 3,000,000 + 200,000) / 250 ha = 19,600 -> 1.96
#include "ProjectFixture.h"

inline void AddKind1Region(sqlite3* h)
{
    ExecSql(h, "PRAGMA foreign_keys = OFF");
    ExecSql(h,
            "INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('LenCost', '2'), ('LenSCCost', '4'), "
            "('TypeCost6', '0'), ('EnterCost6', '0'), ('EnterSCCost6', '0'), ('KLADR', '0100000000000')");
    ExecSql(h,
            "INSERT INTO Zors (ID, Name, KLADR) VALUES (1, 'Альфа', '0100200000000'), (2, 'Бета', '0100200000000'), "
            "(3, 'Гамма', '0100200000000'), (4, 'Дельта', '0100300000000'), (5, 'Эпсилон', '0100400000000'), "
            "(6, 'Регион', '0100000000000')");
    ExecSql(h,
            "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, SCCost) VALUES "
            "(1, 1, 1, 30, 10000), (1, 2, 1, 70, 20000), (5, 1, 1, 100, 30000), (6, 1, 1, 50, 4000)");
    // Parcel i belongs to unit i; parcel 7 to unit 1 although its CalcNo says 3.
    const struct {
        int unit;
        double area;
        const char* kladr;
        int calcNo;
    } parcels[] = {{1, 5000, "0100200000100", 1}, {2, 2000, "0100200000000", 1}, {3, 1000, "0100200000000", 1},
                   {4, 4000, "0100300000000", 1}, {5, 3000, "0100400000000", 1}, {6, 1000, "0100000000000", 1},
                   {1, 100, "0100200000100", 3}};
    int id = 0;
    for (const auto& p : parcels) {
        ++id;
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost) "
                "VALUES (?, ?, ?, ?, ?, ?, 99, 99)",
                {id, QStringLiteral("01:02:0000001:%1").arg(id), QStringLiteral("01:02:0000001:%1").arg(id),
                 QString::fromLatin1(p.kladr), p.calcNo, p.area});
        ExecSql(h, "INSERT INTO Type1 (ParcelID, ZorID) VALUES (?, ?)", {id, p.unit});
    }
    ExecSql(h, "PRAGMA foreign_keys = ON");
}
