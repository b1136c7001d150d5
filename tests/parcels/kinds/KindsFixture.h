/*
 * Seeds a project database so that tests can name parcels by fixed IDs and work out the expected
 * results by hand. AddKindParcels has the signature a ProjectFixture takes, so a test gets the
 * data by constructing the fixture with it. Settings go in first, then for each parcel a common
 * row in Parcels and a row in its kind's own table, joined by ParcelID. The lists and indexes are
 * added last, as updates of those rows.
 */
#pragma once
// A small project with parcels of kinds 2, 4, 5, 6 and 7 in two districts of
// region 01 (LenCost 2, LenSCCost 4, kind-6 rule 0 without a minimum).
//
//   ID  kind  district  area   Cost     SCCost
//   1   2     002       1000   1234.5678
//   2   2     003       2000   (none)
//   3   4     002       100    1234.5678
//   4   5     002       1000            1.5     borders "40;60" / "10,5; 20"
//   5   5     003       500             2       borders "50" / "10;20"
//   6   6     002       20000  600      0.03
//   7   7     002       1000   (none)           index 100
//   8   7     003       1000   5000             index 10 %
//   9   1     002       1000            7
#include "ProjectFixture.h"

inline void AddKindParcels(sqlite3* h)
{
    ExecSql(h,
            "INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('LenCost', '2'), ('LenSCCost', '4'), "
            "('TypeCost6', '0'), ('EnterCost6', '0'), ('EnterSCCost6', '0'), ('KLADR', '0100000000000')");
    // An empty QVariant marks a cost that is absent, which is not the same as a cost of 0.
    const struct {
        int id, kind;
        const char* district;
        double area;
        QVariant cost, scCost;
        const char* number;
    } parcels[] = {
        {1, 2, "002", 1000, 1234.5678, {}, "01:02:0000001:1"}, {2, 2, "003", 2000, {}, {}, "01:03:0000001:2"},
        {3, 4, "002", 100, 1234.5678, {}, "01:02:0000001:3"},  {4, 5, "002", 1000, {}, 1.5, "01:02:0000001:4"},
        {5, 5, "003", 500, {}, 2, "01:03:0000001:5"},          {6, 6, "002", 20000, 600, 0.03, "01:02:0000001:6"},
        {7, 7, "002", 1000, {}, {}, "01:02:0000001:7"},        {8, 7, "003", 1000, 5000, {}, "01:03:0000001:8"},
        {9, 1, "002", 1000, {}, 7, "01:02:0000001:9"},
    };
    for (const auto& p : parcels) {
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, Cost, SCCost) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {p.id, QString::fromLatin1(p.number), QString::fromLatin1(p.number),
                 QStringLiteral("01%100000000").arg(QString::fromLatin1(p.district)), p.kind, p.area, p.cost,
                 p.scCost});
        // The kind picks the table, so parcel 4 of kind 5 goes to Type5. The updates below change
        // nothing unless this row exists.
        ExecSql(h, QStringLiteral("INSERT INTO Type%1 (ParcelID) VALUES (?)").arg(p.kind), {p.id});
    }
    ExecSql(h, "UPDATE Type5 SET BorderPerimetrs = '40;60', BorderSCCosts = '10,5; 20' WHERE ParcelID = 4");
    // One share for two values: parcel 5 has no weighted sum, while parcel 4 gives 16.2.
    ExecSql(h, "UPDATE Type5 SET BorderPerimetrs = '50', BorderSCCosts = '10;20' WHERE ParcelID = 5");
    ExecSql(h, "UPDATE Type7 SET \"Index\" = 100 WHERE ParcelID = 7");
    ExecSql(h, "UPDATE Type7 SET IndexPercent = 10 WHERE ParcelID = 8");
}
