// Workbooks written by the spreadsheet export, read back from the file: a
// grid over a dataset with a two-row header above a text row, a hidden
// column, number formats and a footer; a grid over arrays; the page setups;
// a cancel in the middle of the rows; a save that fails.
#include "platform/TempFiles.h"
#include "ProjectFixture.h"
#include "WorkbookReader.h"
#include "grid/ExcelExport.h"
#include "grid/GridExport.h"
#include "grid/PexDBGrid.h"
#include "parcels/ParcelsData.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace {

class ExportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbPath = dir.filePath("export.nuva");
        QSqlDatabase db = OpenConnection(dbPath, name, OpenMode::Create);
        h = SqliteHandle(db);
        ExecSql(h, "CREATE TABLE Parcels (ID INTEGER PRIMARY KEY, Code TEXT(20), Area REAL, Note TEXT, Cost REAL)");
        ExecSql(h, "INSERT INTO Parcels VALUES (1, '01', 1.5, 'a', 1234.567)");
        ExecSql(h, "INSERT INTO Parcels VALUES (2, '02', NULL, 'b', 0)");
        ExecSql(h, "INSERT INTO Parcels VALUES (3, '0003', 2.25, NULL, -5.1)");
        module = std::make_unique<Tdm>();
        ds = new DataSet("adsParcels", module.get()); // the module's history records the exports
        ds->setConnection(name);
        ds->setSql("SELECT * FROM Parcels WHERE ID >= :first");
        ds->setParam("first", 1);
        ds->setKeyField("ID");
        ds->setIndexFieldNames("Code DESC");
        ds->addField("Twice", FieldType::Float, FieldKind::Calculated);
        ds->onCalcFields = [](DataSet& d) {
            const Field* area = d.fieldByName("Area");
            if (!area->isNull())
                d.fieldByName("Twice")->setValue(area->asFloat() * 2);
        };
        ds->open();
        ds->fieldByName("Code")->setDisplayLabel("Кадастровый||номер");
        ds->fieldByName("Area")->setDisplayFormat("0.00;-0.00;#");
        ds->fieldByName("Cost")->setDisplayFormat("0.##");
        ds->fieldByName("Twice")->setDisplayLabel("Вдвое");
        module->session().currentOperation.OperationName.clear();
    }
    void TearDown() override
    {
        grid.reset();
        module.reset();
        CloseConnection(name);
    }

    // Number, code, area, a hidden note, cost, a calculated field (its texts
    // copied by the snapshot); a block "Показатели" over
    // area..cost, "№" over two rows, the caption row 1 and a text row of
    // column numbers under it; a footer "Итого" over number and code
    // (right-aligned) and a sum under the area.
    // With one header row: the caption row alone.
    TPexDBGrid& BuildGrid(int headerRows = 3)
    {
        grid = std::make_unique<TPexDBGrid>();
        grid->SetColCount(6);
        grid->SetFixedRows(headerRows);
        grid->Header.CaptionRow = headerRows == 3 ? 1 : 0;
        grid->GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
        const char* fields[] = {"Code", "Area", "Note", "Cost", "Twice"};
        for (int c = 1; c <= 5; ++c)
            grid->GetColumn(c).Field.BindField(ds->fieldByName(fields[c - 1]));
        for (int c = 0; c < 6; ++c)
            grid->SetColWidth(c, 70);
        grid->SetColWidth(3, -1);
        if (headerRows == 3) {
            grid->Header.MergeCells(0, 1, 0, 1);
            grid->GetHeaderCell(0, 1).Text = "№";
            grid->Header.MergeCells(2, 0, 2, 0);
            grid->GetHeaderCell(2, 0).Text = "Показатели";
            grid->GetHeaderCell(2, 1).Text = "Площадь,\r\nга";
            grid->GetHeaderCell(4, 1).Vertical = true;
            for (int c = 0; c < 6; ++c)
                grid->GetHeaderCell(c, 2).Text = QString("%1").arg(c + 1, 2, 10, QChar('0'));
        }
        grid->SetDataSource(ds);
        grid->Footer.SetRowCount(1);
        grid->Footer.MergeCells(0, 0, 1, 0);
        grid->Footer.Cell(0, 0).Text = "Итого";
        grid->Footer.Cell(0, 0).Alignment = 1;
        grid->Footer.Cell(2, 0).Text = "3,75";
        return *grid;
    }

    QTemporaryDir dir;
    QString dbPath;
    QString name = "exporttest";
    sqlite3* h = nullptr;
    std::unique_ptr<Tdm> module;
    DataSet* ds = nullptr;
    QString Recorded() const { return module->session().currentOperation.OperationName; }
    std::unique_ptr<TPexDBGrid> grid;
};

} // namespace

TEST_F(ExportFixture, RoundTripOfHeaderRowsFooterAndNumbers)
{
    const GridExportSnapshot snapshot = GridExportSnapshotOf(BuildGrid());
    const ExportOutcome out = ExportGrid(snapshot, dir.path(), "Участки", ".xlsx");
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(out.dataRows, 3);
    ASSERT_EQ(out.files, QStringList{dir.filePath("Участки.xlsx")});
    const Workbook wb = ReadWorkbook(out.files[0]);

    // Header: "№" over two rows, the block over area and cost (the hidden
    // note leaves no gap), the caption's line break as a blank, an empty
    // caption-row cell showing the field's label.
    QStringList merges = wb.merges;
    merges.sort();
    EXPECT_EQ(merges, QStringList({"A1:A2", "A7:B7", "C1:D1"}));
    EXPECT_EQ(wb.Text("A1"), "№");
    EXPECT_EQ(wb.Text("C1"), "Показатели");
    EXPECT_EQ(wb.Text("B2"), "Кадастровый номер");
    EXPECT_EQ(wb.Text("C2"), "Площадь, га");
    EXPECT_EQ(wb.Text("D2"), "Cost");
    EXPECT_EQ(wb.Text("E2"), "Вдвое");
    EXPECT_FALSE(wb.cells.contains("F2"));
    // The text row keeps its leading zeros: texts in the text format.
    for (const auto& [ref, text] : {std::pair{"A3", "01"}, {"B3", "02"}, {"C3", "03"}, {"D3", "05"}, {"E3", "06"}}) {
        EXPECT_TRUE(wb.IsText(ref)) << ref;
        EXPECT_EQ(wb.Text(ref), text) << ref;
        EXPECT_EQ(wb.Format(ref), "@") << ref;
    }
    // Data in the dataset's order (code descending: "02", "01", "0003"):
    // numbers typed as numbers with the columns' formats (the row number in
    // the general format), codes as texts with their leading zeros.
    EXPECT_EQ(wb.Text("B4"), "02");
    EXPECT_TRUE(wb.IsText("B4"));
    EXPECT_EQ(wb.Text("A4"), "1");
    EXPECT_TRUE(wb.IsNumber("A4"));
    EXPECT_EQ(wb.Format("A4"), "General");
    EXPECT_FALSE(wb.cells.contains("C4")); // NULL area: no cell, the data's borders hold it
    EXPECT_EQ(wb.borderedRange, "A4:E6");
    EXPECT_EQ(wb.Format("C5"), "0.00;-0.00;#");
    EXPECT_TRUE(wb.IsNumber("D4"));
    EXPECT_EQ(wb.Text("D4"), "0");
    EXPECT_TRUE(wb.IsNumber("C5"));
    EXPECT_DOUBLE_EQ(wb.Text("C5").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(wb.Text("D5").toDouble(), 1234.567);
    EXPECT_EQ(wb.Format("D5"), "0.0#");
    EXPECT_EQ(wb.Text("B6"), "0003");
    EXPECT_DOUBLE_EQ(wb.Text("C6").toDouble(), 2.25);
    EXPECT_DOUBLE_EQ(wb.Text("D6").toDouble(), -5.1);
    EXPECT_EQ(wb.Text("A6"), "3");
    // The calculated column: its texts ("4,5") become numbers again.
    EXPECT_FALSE(wb.cells.contains("E4"));
    EXPECT_TRUE(wb.IsNumber("E5"));
    EXPECT_DOUBLE_EQ(wb.Text("E5").toDouble(), 3);
    EXPECT_DOUBLE_EQ(wb.Text("E6").toDouble(), 4.5);
    // A completed file reports its change-history row; the window thread writes it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Recorded().isEmpty());
    ASSERT_EQ(out.history.size(), 1u);
    EXPECT_EQ(out.history[0].operation, "tbExportExcel");
    EXPECT_EQ(out.history[0].count, 7); // three header rows, three data rows, the footer
    WriteHistoryRow(*module, out.history[0]);
    EXPECT_EQ(Recorded(), "tbExportExcel");
    // Footer: merged within its row, right-aligned, the sum a number.
    EXPECT_EQ(wb.lastRow, 7);
    EXPECT_EQ(wb.Text("A7"), "Итого");
    EXPECT_EQ(wb.Alignment("A7"), "right");
    EXPECT_TRUE(wb.IsNumber("C7"));
    EXPECT_DOUBLE_EQ(wb.Text("C7").toDouble(), 3.75);
    // AutoFilter on the last header row, the page header, no page setup.
    EXPECT_EQ(wb.autoFilter, "A3:E3");
    EXPECT_EQ(wb.oddHeader, "&L&F&RСтраница &P");
    EXPECT_TRUE(wb.pane.isEmpty());
}

// An infinite stored value and a text whose bytes are not UTF-8 used to
// reach the sheet as "INF" and as those bytes, a file office programs
// reject: the number becomes an empty cell, the text gets replacement
// characters, and the sheet is well-formed XML (checked by the reader).
TEST_F(ExportFixture, InfinitiesAndBytesThatAreNoUtf8LeaveAReadableWorkbook)
{
    ExecSql(h, "UPDATE Parcels SET Cost = 9e999, Code = CAST(X'3032C3' AS TEXT) WHERE ID = 2");
    ExecSql(h, "UPDATE Parcels SET Cost = -9e999 WHERE ID = 3");
    ds->requery();
    const ExportOutcome out = ExportGrid(GridExportSnapshotOf(BuildGrid()), dir.path(), "Участки", ".xlsx");
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    const Workbook wb = ReadWorkbook(out.files.value(0));
    EXPECT_EQ(wb.Text("B4"), QStringLiteral("02\uFFFD"));
    EXPECT_FALSE(wb.cells.contains("D4")); // as a NULL: no cell
    EXPECT_FALSE(wb.cells.contains("D6"));
    EXPECT_DOUBLE_EQ(wb.Text("D5").toDouble(), 1234.567);
}

// A killed export leaves its hidden ".NAME.PID-N.part" file: the next export
// into the folder removes those of processes that are gone, and only those.
TEST_F(ExportFixture, PartsOfKilledExportsAreRemovedByTheNextExport)
{
    const QString gone = ComputerTag() + QStringLiteral(".2147483000");
    const QString own = ComputerTag() + u'.' + QString::number(QCoreApplication::applicationPid());
    const QStringList before{".Старое.xlsx." + gone + "-3.part", ".Другое.xlsx." + own + "-7.part",
                             ".Проект.nuva." + gone + ".part"};
    for (const QString& n : before) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const ExportOutcome out = ExportGrid(GridExportSnapshotOf(BuildGrid()), dir.path(), "Участки", ".xlsx");
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    QStringList parts = QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden);
    parts.sort();
    EXPECT_EQ(parts, (QStringList{".Другое.xlsx." + own + "-7.part", ".Проект.nuva." + gone + ".part"}));
}

TEST_F(ExportFixture, OneHeaderRowAndABlockOverAHiddenColumn)
{
    TPexDBGrid& g = BuildGrid(1);
    g.Header.MergeCells(0, 0, 1, 0); // number and code
    g.GetHeaderCell(0, 0).Text = "Участок";
    g.Header.MergeCells(2, 0, 1, 0); // area and the hidden note: one cell
    g.GetHeaderCell(2, 0).Text = "Площадь";
    const ExportOutcome out = ExportGrid(GridExportSnapshotOf(g), dir.path(), "one", ".xlsx");
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    const Workbook wb = ReadWorkbook(out.files[0]);
    EXPECT_EQ(wb.merges, QStringList({"A1:B1", "A5:B5"}));
    EXPECT_EQ(wb.Text("A1"), "Участок");
    EXPECT_EQ(wb.Text("C1"), "Площадь");
    EXPECT_EQ(wb.Text("D1"), "Cost");
    EXPECT_EQ(wb.autoFilter, "A1:E1");
    EXPECT_TRUE(wb.IsText("B2")); // no text row: the first data row follows
    EXPECT_EQ(wb.Text("B2"), "02");
}

TEST_F(ExportFixture, GridOverArrays)
{
    std::vector<double> values{1.25, 0, 3};
    std::vector<char16_t> names(3 * 8, 0);
    names[0] = u'А';
    names[16] = u'В';
    TPexDBGrid g;
    g.setObjectName("DBSSInfo");
    g.SetColCount(2);
    g.SetFixedRows(1);
    g.SetRowCount(4);
    g.GetColumn(0).Field.BindWideCharArray(&names);
    g.GetColumn(0).Field.SetStride(8);
    g.GetColumn(1).Field.BindDoubleArray(&values);
    g.GetColumn(1).Field.SetStride(1);
    g.GetColumn(1).Field.SetDisplayFormat("0.00");
    g.GetColumn(1).Field.SetCaption("Значение");
    g.SetColWidth(0, 50);
    g.SetColWidth(1, 50);
    const ExportOutcome out = ExportGrid(GridExportSnapshotOf(g), dir.path(), "arrays", ".xlsx");
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    const Workbook wb = ReadWorkbook(out.files[0]);
    EXPECT_EQ(wb.Text("B1"), "Значение");
    EXPECT_EQ(wb.Text("A2"), "А");
    EXPECT_TRUE(wb.IsNumber("B2"));
    EXPECT_DOUBLE_EQ(wb.Text("B2").toDouble(), 1.25);
    EXPECT_EQ(wb.Text("A3"), "-"); // an empty text of this grid
    EXPECT_EQ(wb.Text("B3"), "-");
    EXPECT_EQ(wb.Text("A4"), "В");
    EXPECT_DOUBLE_EQ(wb.Text("B4").toDouble(), 3);
}

TEST_F(ExportFixture, PageSetupOfThePages)
{
    struct Case {
        const char* page;
        QHash<QString, QString> pane;
        QString orientation, fitWidth, fitHeight, titles;
    };
    const Case cases[] = {
        {"TfrmValDoxod",
         {{"xSplit", "2"}, {"ySplit", "3"}, {"topLeftCell", "C4"}, {"state", "frozen"}},
         "landscape",
         "2",
         "0",
         "Sheet1!$A:$A,Sheet1!$3:$3"},
        {"TfrmBalansG",
         {{"xSplit", "1"}, {"ySplit", "3"}, {"topLeftCell", "B4"}, {"state", "frozen"}},
         "landscape",
         "2",
         "",
         "Sheet1!$A:$A,Sheet1!$1:$3"},
        // Only the first row frozen.
        {"TfrmFactors",
         {{"ySplit", "1"}, {"topLeftCell", "A2"}, {"state", "frozen"}},
         "landscape",
         "2",
         "0",
         "Sheet1!$A:$B,Sheet1!$2:$2"},
        {"TfrmEcoInd", {}, "landscape", "", "", ""},
    };
    const GridExportSnapshot snapshot = GridExportSnapshotOf(BuildGrid());
    for (const Case& c : cases) {
        const ExportOutcome out = ExportGrid(snapshot, dir.path(), c.page, ".xlsx", PageSetupOf(c.page));
        ASSERT_TRUE(out.ok) << out.error.toStdString();
        const Workbook wb = ReadWorkbook(out.files[0]);
        QHash<QString, QString> pane = wb.pane;
        pane.remove("activePane");
        EXPECT_EQ(pane, c.pane) << c.page;
        EXPECT_EQ(wb.pageSetup.value("orientation"), c.orientation) << c.page;
        EXPECT_EQ(wb.pageSetup.value("fitToWidth"), c.fitWidth) << c.page; // 1 is the default, left out
        EXPECT_EQ(wb.pageSetup.value("fitToHeight"), c.fitHeight) << c.page;
        EXPECT_EQ(wb.definedNames.value("_xlnm.Print_Titles"), c.titles) << c.page;
    }
}

TEST_F(ExportFixture, CancelKeepsTheRowsWrittenAndReportsNoSuccess)
{
    for (int i = 4; i <= 2000; ++i)
        ExecSql(h, "INSERT INTO Parcels VALUES (?, ?, 1, 'x', 2)", {i, QString::number(i)});
    ds->requery();
    const GridExportSnapshot snapshot = GridExportSnapshotOf(BuildGrid());
    Feedback feedback;
    // Cancelled as soon as some rows are reported.
    QObject::connect(&feedback, &Feedback::statusChanged, [&](const QString& status) {
        if (status.startsWith("Выгружено") && status != "Выгружено: 0 %")
            feedback.Cancel();
    });
    const ExportOutcome out
        = ExportGrid(snapshot, dir.path(), "cancel", ".xlsx", PageSetupOf("TfrmParcels"), &feedback);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.canceled);
    EXPECT_TRUE(out.error.isEmpty());
    EXPECT_GE(out.dataRows, 256);
    EXPECT_LT(out.dataRows, 2000);
    ASSERT_EQ(out.files, QStringList{dir.filePath("cancel.xlsx")});
    const Workbook wb = ReadWorkbook(out.files[0]);
    EXPECT_EQ(wb.lastRow, 3 + out.dataRows); // the header and the rows gathered, no footer
    EXPECT_TRUE(wb.oddHeader.isEmpty());
    EXPECT_TRUE(wb.autoFilter.isEmpty());
    EXPECT_TRUE(wb.borderedRange.isEmpty());
    EXPECT_TRUE(wb.pane.isEmpty()); // the page setup is not applied
    EXPECT_TRUE(out.history.empty()); // no history row
}

TEST_F(ExportFixture, FailuresWriteNothingAndSayWhy)
{
    const GridExportSnapshot snapshot = GridExportSnapshotOf(BuildGrid());
    // A folder that is not there: the save fails.
    const QString missing = dir.filePath("нет такой папки");
    ExportOutcome out = ExportGrid(snapshot, missing, "x", ".xlsx");
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.canceled);
    EXPECT_TRUE(out.error.contains(QDir::toNativeSeparators(missing + "/x.xlsx"))) << out.error.toStdString();
    EXPECT_TRUE(out.files.isEmpty());

    // A statement that no longer has a column: the rows cannot be read; an
    // old file of the same name stays as it was.
    QFile old(dir.filePath("y.xlsx"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    GridExportSnapshot broken = snapshot;
    broken.columns[1].fieldName = "Gone";
    out = ExportGrid(broken, dir.path(), "y", ".xlsx");
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.error.contains("Gone")) << out.error.toStdString();
    EXPECT_EQ(QFileInfo(dir.filePath("y.xlsx")).size(), 3);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".part").size(), 0);
    EXPECT_TRUE(out.history.empty()); // no history row

    // A format that needs LibreOffice when it is missing.
    if (!SpreadsheetConverterAvailable()) {
        out = ExportGrid(snapshot, dir.path(), "z", ".ods");
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, ExportFormatsNote());
        EXPECT_EQ(ExportFileExtensions(), QStringList{".xlsx"});
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("z 1.ods")) || QFileInfo::exists(dir.filePath("z.ods")));
    }
}

// A numbered export whose tenth name would not fit (the first nine do) is
// refused before any file is written, naming that name and its length.
TEST_F(ExportFixture, ANumberedExportWhoseLastNameWouldNotFitWritesNothing)
{
    GridExportSnapshot snapshot = GridExportSnapshotOf(BuildGrid());
    snapshot.dataRows = 9 * ExportRowsPerFile(".xlsx", snapshot.headerRows(), snapshot.footerRows()) + 1;
    const QString stem(124, u'ж'); // "stem 1.xlsx": 255 bytes, "stem 10.xlsx": 256
    const ExportOutcome out = ExportGrid(snapshot, dir.path(), stem, ".xlsx");
    EXPECT_FALSE(out.ok);
    const QString last = stem + " 10.xlsx";
    EXPECT_EQ(out.error, "Не удалось выгрузить таблицу в файл \"" + QDir::toNativeSeparators(dir.filePath(last))
                             + "\": имя \"" + last + "\" слишком длинное: 256 байт (допускается не больше 255)");
    EXPECT_TRUE(out.files.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({"*.xlsx*"}, QDir::Files | QDir::Hidden), QStringList());
}

// The conversion to .xls and .ods through the office suite, with a stand-in
// "soffice" first on the search path: the call it gets, the result placed
// under the target's name, each way it fails reported with nothing placed,
// and a cancel while it works stopping it with nothing placed.
TEST_F(ExportFixture, TheOfficeSuiteConvertsAndItsFailureIsReported)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString calls = bin.filePath("calls.txt");
    // Writes its arguments one a line; by MODE: converts (the workbook's
    // bytes under the new extension in --outdir), fails with a word, or ends
    // well without writing anything.
    QFile script(bin.filePath("soffice"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$CALLS\"; done\n"
                 "case \"$MODE\" in\n"
                 "fail) echo 'source file could not be loaded' >&2; exit 3 ;;\n"
                 "silent) exit 0 ;;\n"
                 "work) : > \"$CALLS.started\"; sleep 120 & wait; exit 0 ;;\n"
                 "esac\n"
                 "eval in=\\${$#}; ext=$4; base=$(basename \"$in\" .xlsx)\n"
                 "cp \"$in\" \"$6/$base.$ext\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    qputenv("CALLS", QFile::encodeName(calls));
    struct Restore {
        QByteArray path;
        ~Restore()
        {
            qputenv("PATH", path);
            qunsetenv("CALLS");
            qunsetenv("MODE");
        }
    } restore{path};
    ASSERT_TRUE(SpreadsheetConverterAvailable());
    EXPECT_EQ(ExportFileExtensions(), (QStringList{".xlsx", ".xls", ".ods"}));

    qputenv("MODE", "convert");
    ExportOutcome out = ExportGrid(GridExportSnapshotOf(BuildGrid()), dir.path(), "v", ".ods");
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    QFile placed(dir.filePath("v.ods"));
    ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(placed.read(2) == "PK"); // the workbook written, under its new name
    QFile called(calls);
    ASSERT_TRUE(called.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(called.readAll()).split(u'\n', Qt::SkipEmptyParts);
    called.close();
    ASSERT_EQ(args.size(), 7) << args.join(u' ').toStdString();
    const QString work = args[5];
    EXPECT_EQ(args[0], "-env:UserInstallation=file://" + work + "/profile");
    EXPECT_EQ(args.mid(1, 4), (QStringList{"--headless", "--convert-to", "ods", "--outdir"}));
    EXPECT_EQ(args[6], work + "/workbook.xlsx");
    EXPECT_FALSE(QFileInfo::exists(work)); // the work folder is gone
    QFile::remove(calls);

    // The suite fails, or ends without a file: said, and the old file stays.
    const struct {
        const char* mode;
        const char* error;
    } failures[] = {
        {"fail", "LibreOffice не смог записать файл .xls: source file could not be loaded"},
        {"silent", "LibreOffice не записал файл .xls"},
    };
    QFile old(dir.filePath("w.xls"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    for (const auto& f : failures) {
        SCOPED_TRACE(f.mode);
        qputenv("MODE", f.mode);
        out = ExportGrid(GridExportSnapshotOf(BuildGrid()), dir.path(), "w", ".xls");
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.error.contains(QString::fromUtf8(f.error))) << out.error.toStdString();
        EXPECT_EQ(QFileInfo(dir.filePath("w.xls")).size(), 3);
        EXPECT_TRUE(out.history.empty());
    }

    // Cancelled once the suite works (were the cancel not looked at, the
    // export would end with the suite, as placed).
    qputenv("MODE", "work");
    Feedback feedback;
    std::thread canceller([&] {
        const QDeadlineTimer net(60000);
        while (!QFileInfo::exists(calls + ".started") && !net.hasExpired())
            QThread::msleep(5);
        feedback.Cancel();
    });
    out = ExportGrid(GridExportSnapshotOf(BuildGrid()), dir.path(), "w", ".xls", nullptr, &feedback);
    canceller.join();
    EXPECT_TRUE(QFileInfo::exists(calls + ".started"));
    EXPECT_TRUE(out.canceled);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, QString());
    EXPECT_TRUE(out.files.isEmpty());
    EXPECT_EQ(QFileInfo(dir.filePath("w.xls")).size(), 3);
    EXPECT_EQ(QDir(dir.path()).entryList({"w.xls*", ".w.xls*"}, QDir::AllEntries | QDir::Hidden), QStringList{"w.xls"});
}

TEST_F(ExportFixture, NoRecordNoFile)
{
    ds->setParam("first", 100);
    ds->requery();
    const ExportOutcome out = ExportGrid(GridExportSnapshotOf(BuildGrid()), dir.path(), "empty", ".xlsx");
    EXPECT_TRUE(out.ok);
    EXPECT_TRUE(out.files.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("empty.xlsx")));
}

TEST_F(ExportFixture, NumbersWithAPointWhateverTheLocale)
{
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"))
        GTEST_SKIP() << "no Russian locale here";
    const ExportOutcome out = ExportGrid(GridExportSnapshotOf(BuildGrid()), dir.path(), "ru", ".xlsx");
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5); // the thread's own locale is kept
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_STREQ(buffer, "1,5");
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    const Workbook wb = ReadWorkbook(out.files.value(0));
    EXPECT_EQ(wb.Text("C5"), "1.5");
    EXPECT_EQ(wb.Text("D6"), "-5.1");
    EXPECT_EQ(wb.Text("C7"), "3.75");
}

// The district's name of the parcel list is mapped from the KLADR column of
// the statement: one pass over the distinct codes when the export starts,
// not a text per row copied in the window thread; the sheet shows the names.
TEST(ExportWorkbook, DistrictNamesComeFromTheCodesOfTheStatement)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) VALUES "
                "(1, '01:01:0000001:1', '1:1:1:1', 10, '0100100000000', 3), "
                "(2, '01:01:0000001:2', '1:1:1:2', 20, '0100200000000', 3), "
                "(3, '01:01:0000001:3', '1:1:1:3', 30, '0100100000000', 3)");
    });
    int asked = 0;
    p.module->addressByCode = [&asked](const QString& code) {
        ++asked;
        return QStringLiteral("Район ") + code.mid(2, 3);
    };
    DataSet* parcels = ParcelData(*p.module).adsParcels;
    parcels->open();
    TPexDBGrid g;
    g.SetColCount(2);
    g.SetFixedRows(1);
    g.Header.CaptionRow = 0;
    g.GetColumn(0).Field.BindField(parcels->fieldByName("CadastralNo2"));
    g.GetColumn(1).Field.BindField(parcels->fieldByName("KLADRAddress"));
    for (int c = 0; c < 2; ++c)
        g.SetColWidth(c, 80);
    g.SetDataSource(parcels);
    asked = 0;
    const GridExportSnapshot snapshot = GridExportSnapshotOf(g);
    ASSERT_EQ(snapshot.columns[1].source, ExportColumn::Source::KeyTexts);
    EXPECT_EQ(asked, 2); // once per distinct code
    QTemporaryDir dir;
    const ExportOutcome out = ExportGrid(snapshot, dir.path(), "districts", ".xlsx");
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    const Workbook book = ReadWorkbook(out.files.value(0));
    QStringList names;
    for (int r = 2; r <= 4; ++r)
        names << book.Text(QStringLiteral("B%1").arg(r));
    EXPECT_EQ(names, (QStringList{"Район 001", "Район 002", "Район 001"}));
}
