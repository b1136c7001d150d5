/*
 * Cleans text for use in file names and splits an export's records into files. PlanExportFiles
 * asks ExportRowsPerFile for the capacity of one file and cuts the records into consecutive ranges
 * of that size, the last one taking the remainder. Nothing here keeps state or touches the disk.
 */
#include "grid/ExportFileNames.h"

#include <QDir>
#include <algorithm>

namespace {

bool IsInvalidFileNameChar(QChar c)
{
    static const QString invalid = QStringLiteral("\\/:*?\"<>|");
    return invalid.contains(c);
}

constexpr int kSheetRows = 1048576;
constexpr int kXlsRows = 65000;

} // namespace

QString ValidFileName(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        if (IsInvalidFileNameChar(c))
            c = u'_';
    return result;
}

QString RemoveInvalidFileNameChars(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (!IsInvalidFileNameChar(c))
            result += c;
    return result;
}

int ExportRowsPerFile(const QString& extension, int headerRows, int footerRows)
{
    if (extension.compare(QLatin1String(".xls"), Qt::CaseInsensitive) == 0)
        return kXlsRows;
    // The floor of 1 keeps the loop in PlanExportFiles advancing even when header and footer would
    // fill the sheet.
    return std::max(1, kSheetRows - std::max(0, headerRows) - std::max(0, footerRows));
}

std::vector<ExportFilePart> PlanExportFiles(const QString& folder, const QString& stem, const QString& extension,
                                            int records, int headerRows, int footerRows, bool overDataSet)
{
    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(u'/') && !base.endsWith(QDir::separator()))
        base += u'/';
    base += stem;
    if (!overDataSet)
        return {{base + extension, 0, std::max(0, records)}};
    if (records <= 0)
        return {};
    const int perFile = ExportRowsPerFile(extension, headerRows, footerRows);
    const bool xlsx = extension.compare(QLatin1String(".xlsx"), Qt::CaseInsensitive) == 0;
    // The numbering threshold is separate from the capacity: 65,000 .xls records fit one file,
    // still named "stem 1", and 70,000 .ods records under a short header also give a single
    // numbered file.
    const bool numbered = xlsx ? records > perFile : records >= kXlsRows;
    std::vector<ExportFilePart> parts;
    for (int first = 0, n = 1; first < records; first += perFile, ++n) {
        const QString name = numbered ? base + u' ' + QString::number(n) + extension : base + extension;
        parts.push_back({name, first, std::min(perFile, records - first)});
    }
    return parts;
}
