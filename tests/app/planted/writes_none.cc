// Planted for the scan of the parcels' writers (built, never linked):
// look-alikes that write no parcels: reads of the table, its schema named;
// a write of a table whose name begins as its does; a dataset and a printf
// format that write another table.
#include "shell/data/DataSet.h"

#include <sqlite3.h>

void PlantedReads(sqlite3* h, DataSet& ds)
{
    sqlite3_exec(h, "SELECT * FROM main.Parcels", nullptr, nullptr, nullptr);
    sqlite3_exec(h, "UPDATE ParcelsArchive SET Area = 1", nullptr, nullptr, nullptr);
    sqlite3_exec(h, "UPDATE Segments SET NameVRI = 'x' WHERE ID IN (SELECT SegmentID FROM Parcels)", nullptr,
                 nullptr, nullptr);
    char* sql = sqlite3_mprintf("UPDATE %s SET NameVRI = 'x'", "Segments");
    sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    ds.setUpdateTable(QStringLiteral("Segments"), {QStringLiteral("ID")});
}
