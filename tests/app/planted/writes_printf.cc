// Planted for the scan of the parcels' writers (built, never linked): the
// table named by a printf format.
#include <sqlite3.h>

void PlantedFormattedWrite(sqlite3* h)
{
    char* sql = sqlite3_mprintf("UPDATE %s SET Area = 1", "Parcels");
    sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
}
