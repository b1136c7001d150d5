/*
 * Seeds a project database through the function handed to the ProjectFixture constructor, and adds
 * a probe for the columns that factor changes create and drop. Tests take the struct as their
 * starting state and read results back through it.
 */
#pragma once
// A small kind-3 project for the factor tests: six kind-3 parcels in two
// districts (002: parcels 1-4, 003: parcels 5-6) and three analogs.
#include "ProjectFixture.h"

inline void AddKind3Parcels(sqlite3* h)
{
    ExecSql(h,
            "INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('LenCost', '2'), ('LenSCCost', '4'), "
            "('TypeCost6', '0'), ('EnterCost6', '0'), ('EnterSCCost6', '0'), ('KLADR', '0100000000000')");
    for (int id = 1; id <= 6; ++id) {
        // Area is 1000 * ID and SCCost 10 * ID, so expected figures follow from the ID: parcel 2
        // has 2000 and 20, hence a cost of 40000.
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost) "
                "VALUES (?, ?, ?, ?, 3, ?, ?)",
                {id, QStringLiteral("01:02:0000003:%1").arg(id), QStringLiteral("01:02:0000003:%1").arg(id),
                 id <= 4 ? QStringLiteral("0100200000000") : QStringLiteral("0100300000000"), 1000.0 * id, 10.0 * id});
        ExecSql(h, "INSERT OR IGNORE INTO Type3 (ParcelID) VALUES (?)", {id});
    }
    ExecSql(h,
            "INSERT INTO Analogs (Name, Area, SCCost, \"Exclude\") VALUES ('Аналог 0001', 100, 5, 0), "
            "('Аналог 0002', 200, 6, 0), ('Аналог 0003', 300, 7, 0)");
}

struct FactorFixture : ProjectFixture {
    FactorFixture() : ProjectFixture(AddKind3Parcels) { }
    bool hasColumn(const char* table, const QString& column) const
    {
        return !value("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", {QString::fromLatin1(table), column})
                    .isNull();
    }
};
