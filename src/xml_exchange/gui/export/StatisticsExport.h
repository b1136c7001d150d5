#pragma once
// The statistics pages and the register's export of the cost dictionary.
#include <vector>

class TStatisticsPage;
class TfrmExportXML;
class TfrmStatInfo;
class Tdm;

// tbSaveXML of each page opens the export dialog for the cost dictionary
// (caption "Экспорт показателей в XML", mode 2, modally). Whichever page
// opened it, the dictionary is written from the table of the segment page,
// and only while that table was computed on the project that is open; a
// table whose figures a write made stale is computed again first.
void JoinStatisticsExport(Tdm& module, TfrmExportXML& dialog, TfrmStatInfo& segments,
                          const std::vector<TStatisticsPage*>& pages);
