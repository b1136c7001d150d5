#pragma once
// The register XML export: the parcels' cadastral values as "LandValuation"
// documents (parcels under their districts, or under their blocks), the
// district statistics of agricultural land as one "Cadastral_Cost_Dictionary"
// document, and the parcels' costs as "interact_entry_realty" documents in a
// folder named by the run's GUID.
//
// A run reads the project on the connection it is given (a job's own), reads
// the parcels in the order of their cadastral numbers through the cost chain,
// and writes each document as "<?xml version="1.0" encoding="UTF-8"?>", CR LF
// and the root element in UTF-8 on one line, without a byte-order mark. The
// size of the document being filled is counted as it grows (UTF-16
// characters), and a new file is started before a parcel when:
//  - its region differs from the previous parcel's and the regions go to
//    separate files, or the document holds regionChangeChars or more;
//  - the document holds more than fileChars.
// Every run ends with a result: the files written (also those of a run that
// failed or was cancelled), the parcels written, and the error, if any.
#include <QDate>
#include <QSqlDatabase>
#include <QStringList>
#include <memory>
#include <vector>

#include "shell/data/ChangeHistory.h"
#include "shell/data/DatabaseJob.h"
#include "xml_exchange/export/RegisterExportFormat.h"

class Feedback;
struct CostChainSettings;
struct StatisticsTable;
class Tdm;

// One row of the district statistics by segment as the dictionary reads it:
// the 11-character KLADR prefix and, for segments 1 to 6, the least and the
// average specific value.
struct DictionaryStatsRow {
    QString code;
    double minimum[6] = {};
    double average[6] = {};
};

enum class RegisterExportMode {
    LandValuation = 0, // parcels under their districts
    LandValuationByBlocks = 1, // parcels under their blocks
    CostDictionary = 2,
    RealtyEntry = 3,
};

struct ExportSplitLimits {
    qint64 regionChangeChars = 4'000'000;
    qint64 fileChars = 4'500'000;
};

struct RegisterExportInput {
    RegisterExportMode mode = RegisterExportMode::LandValuationByBlocks;
    RegisterRequisites requisites;
    QString dateMask; // the setting XMLDateFmt as typed ("ГГГГ-ММ-ДД")
    ExportNaming naming; // its kind follows the mode; its date is the day of the export
    ExportSplitLimits limits;
    // The cost dictionary: the statistics by segment as the statistics page
    // computed them (row 0 the region). Empty: the run refuses.
    std::vector<DictionaryStatsRow> dictionary;
};

struct RegisterExportResult {
    QStringList files; // written, in order
    int written = 0; // parcels (objects; statistics rows of the dictionary)
    int skipped = 0; // parcels left out: the number does not read, or no cost (unvalued)
    bool dictionary = false; // the cost dictionary: written counts statistics rows, skipped districts
    bool canceled = false;
    QString error; // empty: the run succeeded
    QString operationName; // of the change-history row
    TDateTime startTime = 0;
    TDateTime endTime = 0;
    bool Failed() const { return !error.isEmpty(); }
    // The count of the change-history row.
    int HistoryCount() const { return written; }
};

// The parcels of the LandValuation and realty entry documents: the cost chain
// with CadastralNo, CadastralNo2, CalcNo, TotalCost and TotalSCCost, in the
// order of the cadastral numbers.
QString RegisterExportSelect(const CostChainSettings& settings);

// One run. Never throws: a failure is the result's error, the protocol lines
// (parcels skipped) go to the feedback.
RegisterExportResult RunRegisterExport(const QSqlDatabase& db, const RegisterExportInput& in,
                                       Feedback* feedback = nullptr);

// The run as a job on its own connection to the project; its result carries
// the RegisterExportResult however the run ends
// (result.Value<RegisterExportResult>()).
class RegisterExportJob : public DatabaseJob {
public:
    RegisterExportJob(const QString& projectPath, RegisterExportInput input);

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    RegisterExportInput input_;
};


// The change-history row of a run that ended (done or cancelled): object
// "aParcelsTotal", the run's operation, the parcels written; none for a run
// that wrote no file.
void RecordRegisterExport(Tdm& module, const RegisterExportResult& result);

// What the user is told when the run has ended: the error or the cancel, and
// the files written.
QString RegisterExportReport(const RegisterExportResult& result);

// ---- District statistics --------------------------------------------------

// The rows of the dictionary from a table of the statistics by segment, in
// its order (the row of the parcels without a KLADR code left out, as it is
// no district); none for an empty table.
std::vector<DictionaryStatsRow> DictionaryStatsFrom(const StatisticsTable& table);

// What the user is told when the statistics were not computed for the
// project that is open.
QString CostDictionaryRefusal();
