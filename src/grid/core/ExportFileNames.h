#pragma once
// The names of the files of a spreadsheet export and how the rows are shared
// among them.
#include <QString>
#include <vector>

// The text with each of \ / : * ? " < > | replaced by "_".
QString ValidFileName(const QString& text);
// The text with each of those nine characters removed.
QString RemoveInvalidFileNameChars(const QString& text);

// One file of an export: its full name and its share of the data rows.
struct ExportFilePart {
    QString filePath;
    int firstRecord = 0; // 0-based
    int recordCount = 0;
};

// Data rows that one file of the extension (".xlsx", ".xls", ".ods") holds
// beside its header and footer rows: 65,000 for .xls, else the sheet's limit
// of 1,048,576 rows less the header and footer.
int ExportRowsPerFile(const QString& extension, int headerRows, int footerRows);

// The files of an export of `records` data rows: folder + stem + extension,
// or "stem N" numbered from 1. A grid over a dataset with no record gives no
// file; a grid without dataset (overDataSet false) always one file, never
// numbered. .xls and .ods are numbered once there are 65,000 records; .xlsx
// only when its rows need more than one file.
std::vector<ExportFilePart> PlanExportFiles(const QString& folder, const QString& stem, const QString& extension,
                                            int records, int headerRows, int footerRows, bool overDataSet = true);
