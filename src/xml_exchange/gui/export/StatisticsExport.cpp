/*
 * Connects the statistics pages to the register's export dialog, which then draws its dictionary
 * rows from the segment table.
 */
#include "xml_exchange/export/StatisticsExport.h"

#include "parcels/statistics/StatisticsPages.h"
#include "shell/data/Tdm.h"
#include "xml_exchange/export/formExportXML.h"

void JoinStatisticsExport(Tdm& module, TfrmExportXML& dialog, TfrmStatInfo& segments,
                          const std::vector<TStatisticsPage*>& pages)
{
    // Called when an export starts, not here; module and segments are captured by reference and
    // must outlive such calls.
    dialog.DictionaryRows = [&module, &segments] {
        // Computed again first when a write changed what they were computed from.
        const StatisticsTable& table = segments.StoredTable();
        if (!module.isConnected() || table.projectPath != module.database().databaseName())
            return std::vector<DictionaryStatsRow>{};
        return DictionaryStatsFrom(table);
    };
    for (TStatisticsPage* page : pages)
        QObject::connect(page, &TStatisticsPage::exportXMLRequested, &dialog, [&dialog] {
            dialog.setWindowTitle(QStringLiteral("Экспорт показателей в XML"));
            // Set before exec(), because showing the dialog loads settings that depend on the
            // mode.
            dialog.Mode = 2;
            dialog.exec();
        });
}
