// Planted for the scan of the parcels' writers (built, never linked): the
// table named with its schema.
#include <sqlite3.h>

void PlantedSchemaWrite(sqlite3* h)
{
    sqlite3_exec(h, "UPDATE main.Parcels SET Area = 1", nullptr, nullptr, nullptr);
}
