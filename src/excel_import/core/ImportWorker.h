#pragma once
// One workbook loaded into the project: the long operation behind the
// import dialog. It runs on its own connection (any thread), reports through
// a Feedback (progress, status, protocol lines, cancel) and asks nothing: the
// add-or-replace choice and the column map come in the request, the outcome
// goes back in the result. The rows are written in one transaction with a
// savepoint per sheet row; a cancelled or broken-off run keeps the rows it
// finished.
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <memory>

#include "excel_import/ImportRun.h"
#include "shell/data/ChangeHistory.h"

class Feedback;
class Job;
class Tdm;
struct Session;

struct ImportResult {
    QString refusal; // the user may not change the project: nothing was read or written
    QString error; // the workbook could not be read, or the run broke off (also a protocol line)
    bool canceled = false;
    bool imported = false; // an import of the kind ran (a kind without one only reads)
    int storedRows = 0; // rows stored (the history counts these)
    int stopRow = 0; // the sheet row the run stopped at ("Всего загружено: ...")
    bool dependentReset = false; // the request's dependent values were deleted with the rows
    TDateTime startTime = 0;
    TDateTime endTime = 0;
    bool succeeded() const { return refusal.isEmpty() && error.isEmpty() && !canceled; }
};
Q_DECLARE_METATYPE(ImportResult)

// Loads the request's workbook into the project file. The session is read
// only for the user's rights; the caller's session forgets the request's
// dependent values when the result says they were deleted.
ImportResult RunImport(const QString& projectPath, const Session& session, const ImportRequest& request,
                       Feedback& feedback);

// The run as a job for the job runner: its ImportResult comes back as
// Done(result), or Canceled(result) with the rows stored before the cancel.
std::unique_ptr<Job> MakeImportJob(const QString& projectPath, const Session& session, const ImportRequest& request);

// The change-history row of a finished run ("tbLoadExcel", the rows stored);
// none for a refused run. Call in the window thread or any other.
void RecordImportHistory(Tdm& module, const ImportResult& result);

// The noun of a kind's progress text in its three forms ("участок",
// "участка", "участков"); empty for a kind with none.
QStringList ImportUnitWords(int kind);
