/*
 * Fills a test project's SQLite database with linked rows and offers small helpers for its
 * history, user rights and address tree. SeedReferenceProject goes first, because the soils, units
 * and soil varieties added later refer to its types, lithology, subzones and cost sets. A soil
 * variety in turn needs its soil and unit to exist.
 */
#pragma once
// A small project for the reference pages: soil types 26, 171, 181, 261,
// two subzones with their 13 prices, two cost sets, land-use units with
// parcels and soil varieties as each test needs them.
#include "ProjectFixture.h"
#include "shell/kladr/KladrTree.h"

inline void SeedReferenceProject(sqlite3* h)
{
    // These ids may already be in the project, so existing rows are left alone; the plain inserts
    // below expect theirs to be free.
    ExecSql(h,
            "INSERT OR IGNORE INTO Pochvy (ID, Name) VALUES (26, 'Тип 26'), (171, 'Тип 171'), (181, 'Тип 181'), "
            "(261, 'Тип 261')");
    ExecSql(h, "INSERT OR IGNORE INTO Litology (ID, Stroenie) VALUES (2, 'Суглинок')");
    ExecSql(h, "INSERT OR IGNORE INTO PriznakiDop (ID, Priznak) VALUES (98, 'Осушена'), (99, 'Осушена II')");
    for (int zone = 1; zone <= 2; ++zone) {
        ExecSql(h, "INSERT INTO AgroZones (\"No\") VALUES (?)", {zone});
        // The price encodes its place: subzone 2, crop 5 costs 205.
        for (int crop = 1; crop <= 13; ++crop)
            ExecSql(h, "INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (?, ?, ?)",
                    {zone, crop, zone * 100 + crop});
    }
    ExecSql(h, "INSERT INTO Zatraty (ID, Name) VALUES (1, 'Затраты1'), (2, 'Затраты2')");
}

// Without prizn3 the empty QVariant is bound as NULL, a soil with no third feature.
inline void AddSoil(sqlite3* h, int id, const QString& code, int type, const QVariant& prizn3 = {})
{
    ExecSql(h,
            "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID, PriznID3) "
            "VALUES (?, ?, ?, 2, 1, ?)",
            {id, code, type, prizn3});
}

inline void AddUnit(sqlite3* h, int id, const QString& name, int parcels)
{
    ExecSql(h, "INSERT INTO Zors (ID, Name, KLADR) VALUES (?, ?, '0100000000000')", {id, name});
    for (int i = 0; i < parcels; ++i) {
        ExecSql(h, "INSERT INTO Parcels (CadastralNo2, Area, KLADR) VALUES (?, 1, '0100000000000')",
                {QStringLiteral("01:01:%1:%2").arg(id).arg(i)});
        // Must directly follow the parcel insert, since last_insert_rowid() is what ties the two
        // rows together.
        ExecSql(h, "INSERT INTO Type1 (ParcelID, ZorID) VALUES (last_insert_rowid(), ?)", {id});
    }
}

inline void AddSoilVariety(sqlite3* h, int zor, int soil, int zone, const QVariant& costSet = 1)
{
    ExecSql(h, "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID) VALUES (?, ?, ?, 1, ?)",
            {zor, soil, zone, costSet});
}

// Counts logged operations by program name, such as "tbDelete".
inline int HistoryRows(const ProjectFixture& p, const char* operation)
{
    return p
        .value("SELECT COUNT(*) FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
               "WHERE Operations.ProgName = ?",
               {QString::fromLatin1(operation)})
        .toInt();
}

inline void AsReader(ProjectFixture& p)
{
    p.session().isAdmin = false;
    p.session().programUserName = QStringLiteral("user");
}

// The region "Область" (0100000000000) with its districts "Район 1" .. "Район 3"
// (01001.., 01002.., 01003..).
inline void AddRegionWithThreeDistricts(KladrAddressTree& model)
{
    model.AddNode(QStringLiteral("0100000000000"), QStringLiteral("Область"), -1);
    // QString::arg reads "%10" as the place marker, so eight zeros remain: district 2 becomes 01 +
    // 002 + 00000000, thirteen digits. Parent 0 is the region, which holds only if the tree was
    // empty before.
    for (int d = 1; d <= 3; ++d)
        model.AddNode(QStringLiteral("01%1000000000").arg(d, 3, 10, QLatin1Char('0')),
                      QStringLiteral("Район %1").arg(d), 0);
}
