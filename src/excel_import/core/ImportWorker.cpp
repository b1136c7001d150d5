/*
 * Loads one workbook into the project on a database connection of its own. RunImport checks the
 * user's rights, reads the first sheet into memory, then opens a transaction and hands the cells
 * to the row function registered for the kind. Dependent values are reset and kind 6 values
 * refreshed in that same transaction, so they commit or roll back with the rows. Failures end up
 * as text in the result and as protocol lines. MakeImportJob wraps the run for a job runner, and
 * RecordImportHistory turns its result into a history row.
 */
#include "excel_import/ImportWorker.h"
#include "platform/ErrorText.h"

#include <QAtomicInteger>
#include <sqlite3.h>

#include "excel_import/ImportKinds.h"
#include "excel_import/WorkbookReader.h"
#include "parcels/kinds/Kind6Values.h"
#include "platform/Feedback.h"
#include "platform/Job.h"
#include "shell/Database.h"
#include "shell/app/Rights.h"
#include "shell/data/Confirmations.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"

namespace {

QString connectionName()
{
    // Qt finds connections by name, so two runs at once must not share one. Relaxed ordering is
    // enough because the number has to be unique and guards no other data.
    static QAtomicInteger<int> counter;
    return QStringLiteral("excel_import_%1").arg(counter.fetchAndAddRelaxed(1));
}

void importRows(ImportRun& run, ImportResult& result)
{
    const ImportKind* kind = FindImportKind(run.request.kind);
    result.imported = kind != nullptr; // no import for this kind: the workbook was read, nothing is written
    if (kind)
        kind->rows(run);
}

} // namespace

QStringList ImportUnitWords(int kind)
{
    const ImportKind* k = FindImportKind(kind);
    if (!k)
        return {};
    return {QString::fromUtf8(k->unitWords.one), QString::fromUtf8(k->unitWords.few),
            QString::fromUtf8(k->unitWords.many)};
}

ImportResult RunImport(const QString& projectPath, const Session& session, const ImportRequest& request,
                       Feedback& feedback)
{
    ImportResult result;
    result.startTime = NowTDateTime();
    const QString name = connectionName();
    try {
        QSqlDatabase db = OpenConnection(projectPath, name, OpenMode::Existing);
        result.refusal = ChangeRefusal(session, db);
        if (!result.refusal.isEmpty()) {
            // Qt wants no QSqlDatabase copy alive when a connection is removed, so the local
            // handle is emptied before the close. On the other paths it goes out of scope with the
            // try block.
            db = QSqlDatabase();
            CloseConnection(name);
            result.endTime = NowTDateTime();
            return result;
        }
        sqlite3* h = SqliteHandle(db);

        feedback.SetStatus(QStringLiteral("Инициализация... Может потребоваться несколько минут."));
        feedback.SetProgress(1, 3);
        CellBlock cells;
        // Tells a sheet that was read from one that failed or was cancelled; an empty block of
        // cells could not.
        bool read = false;
        try {
            WorkbookReadOptions options;
            options.canceled = [&feedback] { return feedback.IsCanceled(); };
            cells = ReadFirstSheet(request.workbookPath, options);
            read = true;
        } catch (const WorkbookCanceled&) {
            result.canceled = true;
        } catch (const WorkbookError& e) {
            result.error = e.text;
            feedback.AddProtocolLine(e.text);
        }
        feedback.SetProgress(3, 3);

        if (read && !feedback.IsCanceled()) {
            // A large page cache keeps a long transaction from writing the
            // same index pages out again and again.
            ExecSql(h, QStringLiteral("PRAGMA cache_size = -65536"));
            // IMMEDIATE takes the write lock at once, so a database locked by someone else is
            // noticed here and not in the middle of the rows.
            ExecSql(h, QStringLiteral("BEGIN IMMEDIATE"));
            const sqlite3_int64 changesBefore = sqlite3_total_changes64(h);
            {
                ImportRun run(h, cells, request, feedback);
                run.setUnitWords(ImportUnitWords(request.kind));
                // Set before the row function starts, so an exception thrown ahead of its first
                // row still names a row.
                run.currentRow = request.firstRow;
                try {
                    importRows(run, result);
                } catch (const std::exception& e) {
                    // No rollback here: control goes on to the COMMIT below, which keeps the rows
                    // finished before the break.
                    result.error = QStringLiteral("Загрузка прервана на строке %1: %2")
                                       .arg(QString::number(run.currentRow), ExceptionText(e));
                    feedback.AddProtocolLine(result.error);
                }
                result.storedRows = run.storedRows();
                result.stopRow = run.loadedRow();
            }
            try {
                // Rows undone again (a row refused after its first statement)
                // count as changes but leave nothing: only stored rows, or
                // the rows a replacing run deleted, take the values with them.
                const bool wrote
                    = result.storedRows > 0 || (request.deleteFirst && sqlite3_total_changes64(h) != changesBefore);
                if (request.dependentReset.any() && wrote) {
                    ApplyDependentReset(h, request.dependentReset);
                    result.dependentReset = true;
                }
                // Parcels that became kind 6 take the values of the minimum-cost rule.
                if (request.kind == 1 && result.storedRows > 0) {
                    QStringList unvalued;
                    RefreshKind6Values(db, std::nullopt, &unvalued);
                    for (const QString& line : unvalued)
                        feedback.AddProtocolLine(line);
                }
                ExecSql(h, QStringLiteral("COMMIT"));
            } catch (const DatabaseError& e) {
                // The return code is ignored because SQLite ends the transaction itself after some
                // errors, and ROLLBACK then merely fails.
                sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
                result.storedRows = 0;
                result.dependentReset = false;
                result.error = QStringLiteral("Загрузка не сохранена: %1").arg(e.text);
                feedback.AddProtocolLine(result.error);
            }
        }
        // A cancel during the rows marks the result as cancelled although the finished rows are
        // already committed.
        result.canceled = result.canceled || feedback.IsCanceled();
        feedback.SetStatus(QStringLiteral("Завершение... Может потребоваться несколько минут."));
    } catch (const DatabaseError& e) {
        result.error = e.text;
        feedback.AddProtocolLine(e.text);
    }
    CloseConnection(name);
    result.endTime = NowTDateTime();
    return result;
}

std::unique_ptr<Job> MakeImportJob(const QString& projectPath, const Session& session, const ImportRequest& request)
{
    // The lambda holds copies, since the job may run after the caller's arguments are gone.
    return std::make_unique<FunctionJob>([projectPath, session, request](Feedback& feedback) {
        const ImportResult result = RunImport(projectPath, session, request, feedback);
        // A run that failed also comes back as Done; the receiver has to look at the result's
        // error and refusal.
        return result.canceled ? JobResult::Canceled(result) : JobResult::Done(result);
    });
}

void RecordImportHistory(Tdm& module, const ImportResult& result)
{
    if (!result.refusal.isEmpty())
        return;
    WriteHistoryRow(module, {QString(), HistoryOp::LoadExcel, result.startTime, result.endTime, result.storedRows});
}
