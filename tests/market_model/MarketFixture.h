#pragma once
// A small market-model project: three value factors (12 numeric, splits the
// groups; 13 numeric, not splitting; 7 qualitative with codes 1 to 4), a
// grouping "Все" with two leaves "Малые" (F12 from 0 to 100) and "Большие"
// (F12 from 100 to 1000), their kind-3 parcels, the analogs of "Малые" and a
// few rows of the Fisher table.
//
//   parcel  Area  F12  F7  F13   group
//     1      10    10   1   2    Малые
//     2      10    20   1   -    Малые
//     3      10    50   3   4    Малые
//     4      10    30   2   1    Малые
//     5     100   200   1   1    Большие
//     6     200   300   3   1    Большие
//
//   analog  SCCost  F12  F7  F13   (sample order: training = 1, 3, 5, 7)
//     1       10     5    1   1
//     2       11     8    1   2
//     3       20    14    2   2
//     4       21    18    2   3
//     5       30    22    3   5
//     6       31    29    3   4
//     7       40    31    4   6
//     8       41    38    4   7
//     9       15   500    1   1    (outside the group)
#include "ProjectFixture.h"

inline void AddMarketProject(sqlite3* h)
{
    ExecSql(h, "PRAGMA foreign_keys = OFF");
    ExecSql(h,
            "INSERT INTO Factors (ID, Name, Numeric, DataSource, EdIzm, Standart, Modeling) VALUES "
            "(12, 'Площадь', 1, 'User', 'кв.м', 1, 1), (13, 'Удалённость', 1, 'User', 'км', 1, 1), "
            "(7, 'Район', 0, 'User', '', 1, 1)");
    ExecSql(h,
            "INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (7, 'Центр', 1), (7, 'Середина', 2), "
            "(7, 'Окраина', 3), (7, 'Пригород', 4)");
    for (const char* table : {"Type3", "Analogs"})
        for (const char* column : {"FF12 REAL", "FF13 REAL", "FI7 INTEGER", "VID7 INTEGER"})
            AddFactorColumn(h, table, column);
    ExecSql(h,
            "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, NULL, 'Все'), (2, 1, 'Малые'), (3, 1, 'Большие')");
    ExecSql(h,
            "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", Modeling) VALUES "
            "(2, 12, 0, 100, 1, 1, 1), (2, 7, 1, 4, 1, 0, 0), (2, 13, 0, 10, 1, 0, 0), "
            "(3, 12, 100, 1000, 1, 1, 1), (1, 12, 0, 1000, 0, 0, 0)");
    ExecSql(h, "INSERT INTO Parcels3St (GroupID) VALUES (1), (2), (3)");
    const struct {
        int id;
        double area;
        double f12;
        int f7;
        QVariant f13;
    } parcels[] = {{1, 10, 10, 1, 2.0}, {2, 10, 20, 1, QVariant()}, {3, 10, 50, 3, 4.0},
                   {4, 10, 30, 2, 1.0}, {5, 100, 200, 1, 1.0},      {6, 200, 300, 3, 1.0}};
    for (const auto& p : parcels) {
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost) "
                "VALUES (?, ?, ?, '0100000000000', 3, ?, 99, 99)",
                {p.id, QStringLiteral("01:01:0000001:%1").arg(p.id), QStringLiteral("01:01:0000001:%1").arg(p.id),
                 p.area});
        ExecSql(h, "INSERT INTO Type3 (ParcelID, FF12, FI7, FF13) VALUES (?, ?, ?, ?)", {p.id, p.f12, p.f7, p.f13});
    }
    const double analogs[][5] = {{1, 10, 5, 1, 1},  {2, 11, 8, 1, 2},  {3, 20, 14, 2, 2}, {4, 21, 18, 2, 3},
                                 {5, 30, 22, 3, 5}, {6, 31, 29, 3, 4}, {7, 40, 31, 4, 6}, {8, 41, 38, 4, 7},
                                 {9, 15, 500, 1, 1}};
    for (const auto& a : analogs)
        ExecSql(h, "INSERT INTO Analogs (ID, \"Exclude\", Name, SCCost, FF12, FI7, FF13) VALUES (?, 0, ?, ?, ?, ?, ?)",
                {int(a[0]), QStringLiteral("Аналог %1").arg(int(a[0])), a[1], a[2], int(a[3]), a[4]});
    for (int nm1 = 1; nm1 <= 6; ++nm1)
        ExecSql(h, "INSERT INTO Fisher (NM1, K1, K2, K3, K12, K24, KM) VALUES (?, ?, ?, ?, 1, 1, 1)",
                {nm1, 100.0 / nm1, 50.0 / nm1, 25.0 / nm1});
    ExecSql(h, "PRAGMA foreign_keys = ON");
}
