/*
 * Runs the import job against a project database and small workbooks written by each test, then
 * compares the typed result, the protocol lines and the tables. WorkerFixture holds the request,
 * and its run() builds a new job from the request's current state, so a test that runs twice
 * carries over whatever it changed before. The cases cover stored and skipped rows, cancelling,
 * errors, refusal by rights, and the deletion of dependent values together with the stored rows.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ImportFixture.h"
#include "WorkbookFixtures.h"
#include "excel_import/ImportWorker.h"
#include "parcels/ParcelsData.h"
#include "platform/Job.h"

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

struct WorkerFixture : ImportFixture {
    QTemporaryDir files;
    // Initialised from files, so it has to stay declared after it; members are built in
    // declaration order.
    QString workbook = files.filePath(QStringLiteral("parcels.xlsx"));
    ImportRequest request;

    WorkerFixture()
    {
        // Column numbers count from 1 and follow the order of kHeader. A test that adds a column
        // to its sheet also has to add the relation for it.
        request.kind = 1;
        request.workbookPath = workbook;
        request.relations
            = {{1, QStringLiteral("CadastralNo2")}, {2, QStringLiteral("Area")}, {3, QStringLiteral("KLADR")}};
    }
    // The run as the dialog starts it: a job whose typed result is the
    // ImportResult, marked cancelled when the run was.
    ImportResult run()
    {
        // The path, session and request are read here, at each call, so changes to them must be
        // made before run().
        const JobResult job = MakeImportJob(path, session(), request)->Run(feedback);
        EXPECT_TRUE(job.Holds<ImportResult>());
        const ImportResult result = job.Value<ImportResult>();
        EXPECT_EQ(job.WasCanceled(), result.canceled);
        return result;
    }
};

// Takes sheet row 1, so the first data row is 2; the row numbers expected in the protocol and in
// stopRow count from there.
const QVariantList kHeader{S("КН"), S("Площадь"), S("КЛАДР")};
const QString kRegion = QStringLiteral("7700000000000");

TEST(ImportWorker, LoadsAWorkbookAndRecordsTheStoredRowsInTheHistory)
{
    WorkerFixture w;
    WriteSheetXlsx(w.workbook,
                   {kHeader, {S("1:1:1:1"), 5, kRegion}, {S("1:1:1"), 5, kRegion}, {S("1:1:1:2"), 6, kRegion}});
    const ImportResult r = w.run();
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_TRUE(r.imported);
    // Rows 2 and 4 are stored; row 3 has a three-part number and is skipped with a line, which is
    // not an error of the run. stopRow is one past the last row, 4 + 1 = 5.
    EXPECT_EQ(r.storedRows, 2);
    EXPECT_EQ(r.stopRow, 5);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Parcels"), 2);
    EXPECT_EQ(w.feedback.Protocol(),
              QStringList{S("Строка 3 пропущена, cтолбец \"КН\": значение \"1:1:1\" — неверный кадастровый номер")});

    // The history entry is written for the session's current operation, so that is filled in
    // first. Its Count is the 2 rows stored, not the 3 read.
    w.session().currentOperation.module = w.module.get();
    w.session().currentOperation.ObjectName = QStringLiteral("aParcels");
    const int before = w.count("SELECT COUNT(*) FROM Logs");
    RecordImportHistory(*w.module, r);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Logs"), before + 1);
    EXPECT_EQ(w.value("SELECT \"Count\" FROM Logs ORDER BY ID DESC LIMIT 1").toInt(), 2);
}

// The frame: an empty sheet, a first row below the data and a kind without
// an import read the workbook and write nothing.
TEST(ImportWorker, RunsWithoutRowsWriteNothing)
{
    WorkerFixture w;
    WriteSheetXlsx(w.workbook, {});
    ImportResult r = w.run();
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.storedRows, 0);
    // With no rows to read the run stops where it would have begun: at row 2 by default, and at
    // row 3 below when firstRow is 3 and the data ends at row 2.
    EXPECT_EQ(r.stopRow, 2);

    WriteSheetXlsx(w.workbook, {kHeader, {S("1:1:1:1"), 5, kRegion}});
    w.request.firstRow = 3;
    r = w.run();
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.stopRow, 3);

    w.request.firstRow = 2;
    // The sheet still has a valid data row and firstRow is 2 again, so it is the kind alone that
    // keeps the table empty. Such a run succeeds, yet imported stays false.
    w.request.kind = 13;
    r = w.run();
    EXPECT_TRUE(r.succeeded());
    EXPECT_FALSE(r.imported);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Parcels"), 0);
    EXPECT_TRUE(w.feedback.Protocol().isEmpty());
}

TEST(ImportWorker, CancelBeforeTheRowsRunsNoImport)
{
    WorkerFixture w;
    WriteSheetXlsx(w.workbook, {kHeader, {S("1:1:1:1"), 5, kRegion}});
    // Pressed before the job exists; the run has to notice it before its first row, although that
    // row is valid.
    w.feedback.Cancel();
    const ImportResult r = w.run();
    EXPECT_TRUE(r.canceled);
    EXPECT_FALSE(r.imported);
    EXPECT_EQ(r.storedRows, 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Parcels"), 0);
}

// Cancel in the middle keeps the rows before it, whole.
TEST(ImportWorker, CancelInTheMiddleKeepsTheRowsBeforeIt)
{
    WorkerFixture w;
    WriteSheetXlsx(w.workbook,
                   {kHeader,
                    {S("1:1:1:1"), 5, kRegion},
                    {S("1:1:1"), 5, kRegion}, // its protocol line presses Cancel
                    {S("1:1:1:3"), 5, kRegion}});
    // A direct connection calls the slot inside the emit, so Cancel is already set when the import
    // goes on from row 3. Row 4 is then not stored, and stopRow names it as the first row left
    // out.
    QObject::connect(
        &w.feedback, &Feedback::protocolLine, &w.feedback, [&] { w.feedback.Cancel(); }, Qt::DirectConnection);
    const ImportResult r = w.run();
    EXPECT_TRUE(r.canceled);
    EXPECT_EQ(r.storedRows, 1);
    EXPECT_EQ(r.stopRow, 4);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Parcels"), 1);
}

// An error the import does not expect ends it with a protocol line naming
// the row; the rows before it stay and the run is not reported as a success.
TEST(ImportWorker, AnUnexpectedErrorEndsTheRunWithALineAndKeepsEarlierRows)
{
    WorkerFixture w;
    w.request.relations.push_back({4, QStringLiteral("Category")});
    WriteSheetXlsx(w.workbook,
                   {{S("КН"), S("Площадь"), S("КЛАДР"), S("Кат")},
                    {S("1:1:1:1"), 5, kRegion, 1},
                    {S("1:1:1:2"), 5, kRegion, S("abc")},
                    {S("1:1:1:3"), 5, kRegion, 1}});
    // The direct slot throws through the emit into the import while it reports the bad category of
    // row 3. The test on "abc" in quotes matters: the closing error line lacks it, so that line
    // gets through to the protocol.
    QObject::connect(
        &w.feedback, &Feedback::protocolLine, &w.feedback,
        [](const QString& line) {
            if (line.contains(QStringLiteral("\"abc\"")))
                throw std::runtime_error("диск переполнен");
        },
        Qt::DirectConnection);
    const ImportResult r = w.run();
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.error, S("Загрузка прервана на строке 3: диск переполнен"));
    EXPECT_TRUE(w.feedback.Protocol().contains(r.error));
    // Only row 2 was stored; row 4 is valid but comes after the error.
    EXPECT_EQ(r.storedRows, 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Parcels"), 1);

    // Without a column for the cadastral number the run ends at its first data row, 2, instead of
    // skipping row after row.
    w.request.relations = {{2, QStringLiteral("Area")}};
    const ImportResult unmapped = w.run();
    EXPECT_EQ(unmapped.error, S("Загрузка прервана на строке 2: не указан столбец с кадастровым номером участка"));
}

TEST(ImportWorker, AUserWhoMayNotChangeTheProjectIsRefused)
{
    WorkerFixture w;
    WriteSheetXlsx(w.workbook, {kHeader, {S("1:1:1:1"), 5, kRegion}});
    w.session().isAdmin = false;
    const ImportResult r = w.run();
    // A refusal is reported in its own field, apart from error, and leaves no history entry even
    // with the current operation set.
    EXPECT_FALSE(r.refusal.isEmpty());
    EXPECT_TRUE(r.refusal.contains(QStringLiteral("администратор")));
    EXPECT_FALSE(r.imported);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Parcels"), 0);
    const int before = w.count("SELECT COUNT(*) FROM Logs");
    w.session().currentOperation.module = w.module.get();
    RecordImportHistory(*w.module, r);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Logs"), before);
}

TEST(ImportWorker, AnUnreadableWorkbookIsAnErrorAndWritesNothing)
{
    WorkerFixture w;
    // No workbook is written under this name, so opening it fails; the error text has to name the
    // file.
    w.request.workbookPath = w.files.filePath(QStringLiteral("нет.xlsx"));
    const ImportResult r = w.run();
    EXPECT_FALSE(r.succeeded());
    EXPECT_TRUE(r.error.contains(QStringLiteral("нет.xlsx")));
    EXPECT_FALSE(r.imported);
}

// The values the page's question let go are deleted in the run's own
// transaction, and only by a run that stores something.
TEST(ImportWorker, DeletesTheAgreedDependentValuesOnlyWithTheRowsItStores)
{
    WorkerFixture w;
    w.exec(QStringLiteral("INSERT INTO Parcels (CadastralNo2, CalcNo, Area, KLADR, SCCost, Cost) VALUES "
                          "('9:9:9:1', 1, 4, '7700000000000', 2.5, 10), ('9:9:9:2', 3, 4, '7700000000000', 3.5, 20)"));
    // The reset covers the kind-1 results only. Both parcels start with a Cost, so the count of 2
    // shows that nothing was deleted, and the kind-3 parcel shows at the end that the reset went
    // no further than agreed.
    w.request.dependentReset = w.module->resetOf(kKind1ParcelResults);
    WriteSheetXlsx(w.workbook, {kHeader});
    ImportResult r = w.run();
    EXPECT_TRUE(r.succeeded());
    EXPECT_FALSE(r.dependentReset);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Parcels WHERE Cost IS NOT NULL"), 2);

    WriteSheetXlsx(w.workbook, {kHeader, {S("1:1:1:1"), 5, kRegion}});
    w.request.kind = 11; // every row refused: nothing stored, nothing deleted
    r = w.run();
    EXPECT_FALSE(r.dependentReset);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Parcels WHERE Cost IS NOT NULL"), 2);

    // A land-use unit added for a parcel that then cannot be linked is undone: still nothing stored.
    w.exec(QStringLiteral("INSERT INTO Type1 (ParcelID) SELECT ID FROM Parcels WHERE CalcNo = 1"));
    // The trigger makes the link from Type1 to the new unit fail after the unit has been inserted.
    // Zors must therefore be empty afterwards, or the row was only half undone.
    w.exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF ZorID ON Type1 BEGIN SELECT RAISE(ABORT, 'no'); END"));
    WriteSheetXlsx(w.workbook, {{S("КН"), S("Землепользование")}, {S("9:9:9:1"), S("Колхоз")}});
    const auto relations = w.request.relations;
    w.request.relations = {{1, QStringLiteral("CadastralNo")}, {2, QStringLiteral("ZorName")}};
    r = w.run();
    EXPECT_EQ(r.storedRows, 0);
    EXPECT_FALSE(r.dependentReset);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Parcels WHERE Cost IS NOT NULL"), 2);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM Zors"), 0);
    // The mapping is put back for the last run, which needs the area and KLADR columns to add a
    // new parcel.
    w.request.relations = relations;
    WriteSheetXlsx(w.workbook, {kHeader, {S("1:1:1:1"), 5, kRegion}});

    w.request.kind = 1;
    r = w.run();
    EXPECT_EQ(r.storedRows, 1);
    // One stored row is enough: the kind-1 Cost of 10 is cleared, while the kind-3 Cost of 20
    // stays.
    EXPECT_TRUE(r.dependentReset);
    EXPECT_TRUE(w.value("SELECT Cost FROM Parcels WHERE CadastralNo2 = '9:9:9:1'").isNull());
    EXPECT_EQ(w.value("SELECT Cost FROM Parcels WHERE CadastralNo2 = '9:9:9:2'").toDouble(), 20);
}

} // namespace

// Parcels imported into kind 6 take the values of the minimum-cost rule in
// the import's transaction.
TEST(ImportWorker, ParcelsImportedIntoKind6TakeTheRuleValues)
{
    WorkerFixture w;
    w.exec(QStringLiteral("INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('TypeCost6', '0'), "
                          "('EnterCost6', '900')"));
    // The kind comes from the sheet here, row by row, while the request itself stays at kind 1.
    w.request.relations.push_back({4, QStringLiteral("CalcNo")});
    WriteSheetXlsx(w.workbook, {{S("КН"), S("Площадь"), S("КЛАДР"), S("Вид")},
                                {S("1:1:1:1"), 300, kRegion, 6},
                                {S("1:1:1:2"), 400, kRegion, 2}});
    const ImportResult r = w.run();
    ASSERT_EQ(r.storedRows, 2) << r.error.toStdString();
    // The kind-6 parcel takes the entered 900 as its Cost, and its SCCost is 900 / 300 = 3 by
    // area. The kind-2 parcel in the same load gets no value.
    EXPECT_DOUBLE_EQ(w.value("SELECT Cost FROM Parcels WHERE CadastralNo2 = '1:1:1:1'").toDouble(), 900);
    EXPECT_DOUBLE_EQ(w.value("SELECT SCCost FROM Parcels WHERE CadastralNo2 = '1:1:1:1'").toDouble(), 3);
    EXPECT_TRUE(w.value("SELECT Cost FROM Parcels WHERE CadastralNo2 = '1:1:1:2'").isNull());
}
