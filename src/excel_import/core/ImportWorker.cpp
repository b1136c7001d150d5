#include "excel_import/ImportWorker.h"
#include "platform/ErrorText.h"

#include <QAtomicInteger>
#include <sqlite3.h>

#include "excel_import/FactorImports.h"
#include "excel_import/KindTableImports.h"
#include "excel_import/ParcelsImport.h"
#include "excel_import/SoilImports.h"
#include "excel_import/WorkbookReader.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/app/Rights.h"
#include "shell/data/Confirmations.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"

namespace {

QString connectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("excel_import_%1").arg(counter.fetchAndAddRelaxed(1));
}

void importRows(ImportRun& run, ImportResult& result)
{
    result.imported = true;
    switch (run.request.kind) {
    case 1:
        ImportParcels(run);
        break;
    case 2:
        ImportRegPochvy(run);
        break;
    case 3:
        ImportZorPochvy(run);
        break;
    case 4:
        ImportRegZatraty(run);
        break;
    case 5:
        ImportType3Factors(run);
        break;
    case 6:
        ImportType2Plain(run);
        break;
    case 7:
        ImportAnalogs(run);
        break;
    case 11:
        ImportType1Links(run);
        break;
    case 12:
    case 14:
    case 15:
    case 16:
    case 17:
        ImportKindTable(run);
        break;
    case 18:
        ImportVegetableCosts(run);
        break;
    case 19:
        ImportFactors(run);
        break;
    default:
        result.imported = false; // no import for this kind: the workbook was read, nothing is written
        break;
    }
}

} // namespace

QString ImportUnitWord(int kind)
{
    switch (kind) {
    case 1:
    case 7:
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
    case 17:
        return QStringLiteral(" участков");
    case 2:
    case 3:
        return QStringLiteral(" почв");
    case 4:
        return QStringLiteral(" строк");
    case 5:
    case 19:
        return QStringLiteral(" факторов");
    case 6:
        return QStringLiteral(" стоимостей");
    case 18:
        return QStringLiteral(" цен");
    default:
        return {};
    }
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
            db = QSqlDatabase();
            CloseConnection(name);
            result.endTime = NowTDateTime();
            return result;
        }
        sqlite3* h = SqliteHandle(db);

        feedback.SetStatus(QStringLiteral("Инициализация... Может потребоваться несколько минут."));
        feedback.SetProgress(1, 3);
        CellBlock cells;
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
            ExecSql(h, QStringLiteral("BEGIN IMMEDIATE"));
            const sqlite3_int64 changesBefore = sqlite3_total_changes64(h);
            {
                ImportRun run(h, cells, request, feedback);
                run.setUnitWord(ImportUnitWord(request.kind));
                run.currentRow = request.firstRow;
                try {
                    importRows(run, result);
                } catch (const std::exception& e) {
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
                ExecSql(h, QStringLiteral("COMMIT"));
            } catch (const DatabaseError& e) {
                sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
                result.storedRows = 0;
                result.dependentReset = false;
                result.error = QStringLiteral("Загрузка не сохранена: %1").arg(e.text);
                feedback.AddProtocolLine(result.error);
            }
        }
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

void RecordImportHistory(Tdm& module, const ImportResult& result)
{
    if (!result.refusal.isEmpty())
        return;
    WriteHistoryRow(module, {QString(), HistoryOp::LoadExcel, result.startTime, result.endTime, result.storedRows});
}
