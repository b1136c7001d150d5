// Planted for the scan of the parcels' writers (built, never linked): a
// dataset that writes its rows back to the table.
#include "shell/data/DataSet.h"

void PlantedWriteBack(DataSet& ds)
{
    ds.setUpdateTable(QStringLiteral("Parcels"), {QStringLiteral("ID")});
}
