#pragma once
// What the import dialog decides without a window: the header and first-row
// numbers, the launch of the parcels import from the parcel list, and the
// run over one workbook or every workbook of a folder (the add-or-replace
// question once, a line per workbook, a stop after a cancelled one).
#include <QString>
#include <QStringList>
#include <functional>

#include "excel_import/ImportWorker.h"

struct sqlite3;

// "Названия столбцов в строке №" and "Загружать со строки №": the header row
// is at least 1, the first data row comes after it, both have two digits.
class RowNumbers {
public:
    int header() const { return header_; }
    int first() const { return first_; }
    // A header at or below the first row moves the first row after it.
    void setHeader(int row);
    // False (nothing changes) for a first row not after the header.
    bool setFirst(int row);

private:
    int header_ = 1;
    int first_ = 2;
};

// The parcel list's launch: the area chosen in its address frame (empty when
// only the region is chosen, so that the KLADR column may be mapped) and
// whether parcels of that area are stored already.
struct ParcelsLaunch {
    QString kladrCode;
    bool wholeRegion = true;
    bool dataExists = false;
};
ParcelsLaunch PrepareParcelsLaunch(sqlite3* db, const QString& frameCode);

enum class LoadChoice { Add, Replace, Cancel };

struct ImportRunSummary {
    int workbooks = 0; // workbooks the import ran over
    int storedRows = 0;
    bool canceled = false; // by the question or during a workbook
    QStringList errors;
};

// Loads the files one after another with the request as a pattern. When
// stored rows exist the question is asked once, before the first workbook:
// Replace deletes them before the first workbook only, Cancel loads nothing.
// Each workbook gets the line "*** Загрузка файла: <name>"; the run stops after
// a workbook in which the user cancelled. runOne runs one workbook (the
// worker, through the job runner in the program).
ImportRunSummary RunImports(const QStringList& files, const ImportRequest& pattern, bool dataExists,
                            const std::function<LoadChoice()>& ask,
                            const std::function<ImportResult(const ImportRequest&)>& runOne, Feedback& feedback);
