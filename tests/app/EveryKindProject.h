/*
 * Fills a test database in a fixed order: the soil and market seeds first, then the rows of the
 * other kinds, then corrected soils and normative rows in one transaction. The order matters
 * because AddEveryKind copies and updates parcels, analogs and groups by the IDs they already
 * have; without them those statements would match nothing and raise no error. The values follow
 * from loop counters, so repeated runs give the same rows.
 */
#pragma once
// A small project of every kind: the soil values' project, the market model's
// kind-3 parcels and groups, and parcels of kinds 1, 2 and 4 to 7 with what
// their calculations and exports read.
#include "MarketFixture.h"
#include "NormativeRows.h"
#include "SoilValueFixture.h"

#include "market_model/GroupValuation.h"

// Parcels of kinds 1, 2 and 4 to 7 beside the market model's kind-3 parcels
// (and more of those), more analogs, segments of the capped and reference
// codes, the survey cost scale, a reference parcel and a model.
inline void AddEveryKind(sqlite3* h)
{
    ExecSql(h, "INSERT INTO Segments (ID, NameVRI, CodeCalcVRI, SegmentNo) VALUES (1, 'С1', '01:087', 1), "
               "(2, 'С2', '01:182', 2), (3, 'С3', '03:012', 3)");
    ExecSql(h, "INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 0.5, 300, 0), (0.5, 100, 900, 1), "
               "(100, 1000, 20000, 0)");
    const char* kladr[] = {"0100000100000", "0100200000000"};
    // One counter numbers all parcels added here, so their IDs cannot collide: six kinds of 14
    // take 100 to 183, and the 30 kind-3 copies take 184 to 213.
    int id = 100;
    for (int kind : {1, 2, 4, 5, 6, 7})
        for (int i = 0; i < 14; ++i, ++id) {
            // Kinds 1 and 5 get a specific value and no Cost, the others the reverse. For kind 4
            // and i = 4 the ID is 132, the number 01:04:0000001:132, the Area 1000 and the Cost
            // 22000.
            const bool byCost = kind != 1 && kind != 5;
            const QString no = QStringLiteral("01:%1:000000%2:%3").arg(kind, 2, 10, QChar('0')).arg(i % 3).arg(id);
            // The remainders spread the optional columns: Servitut falls on i = 1, 6, 11 and
            // ServitutPercent on 2, 7, 12, so never both on one parcel. AvSCCost falls on 3, 7, 11
            // and thus meets each of them once.
            ExecSql(h,
                    "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, Cost, SCCost, CurCost, "
                    "Servitut, ServitutPercent, AvSCCost, InnerArea, SegmentID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?, ?, ?)",
                    {id, no, no, kladr[i % 2], kind, 400.0 + 150 * i, byCost ? QVariant(20000.0 + 500 * i) : QVariant(),
                     byCost ? QVariant() : QVariant(30.0 + i), 9000.0 + i, i % 5 == 1 ? QVariant(700.0) : QVariant(),
                     i % 5 == 2 ? QVariant(-10.0) : QVariant(), i % 4 == 3 ? QVariant(35.0) : QVariant(), 10.0,
                     1 + i % 3});
            if (kind == 1)
                ExecSql(h, "INSERT INTO Type1 (ParcelID, ZorID) VALUES (?, ?)", {id, 1 + i % 2});
            else if (kind == 5)
                ExecSql(h, "INSERT INTO Type5 (ParcelID, BorderPerimetrs, BorderSCCosts) VALUES (?, '40;60', '10;20')",
                        {id});
            else if (kind == 7)
                ExecSql(h, "INSERT INTO Type7 (ParcelID, \"Index\", IndexPercent) VALUES (?, 1.1, 10)", {id});
            else
                ExecSql(h, QStringLiteral("INSERT INTO Type%1 (ParcelID) VALUES (?)").arg(kind), {id});
            // Must follow the insert above, since an UPDATE needs the row to be there.
            if (kind == 2 || kind == 4)
                ExecSql(h,
                        QStringLiteral("UPDATE Type%1 SET DocNo = 'О-1', DocDate = '2023-05-17 00:00:00', File = 'C:', "
                                       "FileName = 'о.pdf', AppraisersFIO = 'Сидоров Сидор', AppraisersAddr = 'Майкоп' "
                                       "WHERE ParcelID = ?")
                            .arg(kind),
                        {id});
        }
    // More kind-3 parcels and analogs, copies of the market model's.
    for (int copy = 1; copy <= 5; ++copy) {
        // Copy 2 of parcel 3 becomes ID 192 with its source's Area plus 2, segment 1 and the
        // second KLADR code.
        for (int p = 1; p <= 6; ++p, ++id) {
            const QString no = QStringLiteral("01:03:00000%1:%2").arg(copy).arg(id);
            ExecSql(h,
                    "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost, SegmentID) "
                    "SELECT ?, ?, ?, ?, 3, Area + ?, SCCost, Cost, ? FROM Parcels WHERE ID = ?",
                    {id, no, no, kladr[p % 2], copy, 1 + p % 3, p});
            ExecSql(h, "INSERT INTO Type3 (ParcelID, FF12, FI7, FF13, VID7) SELECT ?, FF12 + ?, FI7, FF13, VID7 "
                       "FROM Type3 WHERE ParcelID = ?",
                    {id, copy, p});
        }
        // Cost is computed from the new Area and rate so that the three agree: source ID 4 with
        // SCCost 50 gives, in copy 3, Area 14, SCCost 53 and Cost 742. The divisor is written 10.
        // because integer division would turn the FF12 steps of 0.1 to 0.5 into 0.
        ExecSql(h, "INSERT INTO Analogs (\"Exclude\", Name, Area, SCCost, Cost, FF12, FI7, FF13) SELECT 0, "
                   "Name || ?, 10 + ID, SCCost + ?, (SCCost + ?) * (10 + ID), FF12 + ? / 10., FI7, FF13 FROM Analogs "
                   "WHERE ID <= 8",
                {QStringLiteral("-%1").arg(copy), copy, copy, copy});
    }
    // The copies already have an Area, so this fills only analogs that came without one, by the
    // same formula.
    ExecSql(h, "UPDATE Analogs SET Area = 10 + ID, Cost = SCCost * (10 + ID) WHERE Area IS NULL");
    // Uses the same remainder as the copies, so an original and its copies share a segment: ID 1
    // goes to 2, ID 2 to 3, ID 3 to 1.
    ExecSql(h, "UPDATE Parcels SET SegmentID = 1 + ID % 3, KLADR = '0100000100000' WHERE CalcNo = 3 AND ID <= 6");
    ExecSql(h, "UPDATE Parcels3St SET AspCode = 0, CadastralNo = '01:01:0000001:1', MarketCost = 5000, Area = 10, "
               "DocDate = '2024-01-10', DocNo = 'Э-5', AppraisersFIO = 'Петров Петр', AppraisersAddr = 'Краснодар', "
               "File = 'D:', FileName = 'э.pdf' WHERE GroupID = 2");
    ExecSql(h, "UPDATE Parcels3St SET AspCode = 1, ModelFactors = ?, FactorsData = ? WHERE GroupID = 3",
            {EncodeModelFactors({"FF12"}), EncodeFactorsData({12.5, 0.75})});
    ExecSql(h, "UPDATE Parcels3St SET LabelsData = ? WHERE GroupID = 3", {EncodeLabelsData({{}})});
    const QString settings = "INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('TypeCost6', '3'), "
                             "('EnterCost6', '100'), ('LenCost', '2'), ('LenSCCost', '2'), "
                             "('KLADR', '0100000000000'), ('PP', '10'), ('KK', '0.07')";
    ExecSql(h, settings);
}

// The whole project: the soils, the normative rows, the market model and
// every kind.
inline void AddEveryKindProject(sqlite3* h)
{
    // Has to precede BEGIN: SQLite refuses to change this setting inside a transaction.
    ExecSql(h, "PRAGMA synchronous = OFF"); // a test's file: no flush per row
    SeedValueProject(h);
    AddMarketProject(h);
    AddEveryKind(h);
    // SQLite does not nest BEGIN, so the two fillers below must not open a transaction of their
    // own.
    ExecSql(h, "BEGIN");
    AddCorrectedSoils(h);
    FillNormativeRows(h);
    ExecSql(h, "COMMIT");
}
