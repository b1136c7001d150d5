// The export button of a table page writing real workbooks: the save dialog
// once per export with its folder and type remembered, the question before a
// file is replaced, the districts of one export in the dialog's folder, a
// cancel in the middle of the rows, a save that fails.
#include "SegmentsPage.h"
#include "WorkbookReader.h"
#include "grid/ExportToExcel.h"
#include "shell/data/KeyReadJob.h"
#include "grid/PexDBGrid.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QToolButton>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The segments as a page: a row-number column, a two-row header over name,
// code and number, the code column hidden.
class SegmentsPage : public SegmentsPageBase {
public:
    using SegmentsPageBase::SegmentsPageBase;
    std::vector<ExportArea> moreAreas; // districts after the chosen one

    void BuildGrid() override
    {
        SegmentsPageBase::BuildGrid();
        Grid->SetColWidth(2, -1);
        Grid->Header.MergeCells(1, 0, 1, 0);
        Grid->GetHeaderCell(1, 0).Text = QStringLiteral("Сегменты");
    }
    std::optional<ExportChoice> AskExportChoice() override
    {
        std::optional<ExportChoice> choice = TTablePage::AskExportChoice();
        choice->area = {QStringLiteral("0100100000000"), QStringLiteral("Район 1")};
        choice->allAreas = !moreAreas.empty();
        choice->namedByArea = true;
        return choice;
    }
    class Districts : public ExportUnits {
    public:
        explicit Districts(SegmentsPage& page) : page_(page) { }
        std::vector<ExportArea> areasAfter(const ExportArea&) override { return page_.moreAreas; }
        std::vector<ExportUnit> unitsOf(const ExportArea&) override { return {}; }

    private:
        SegmentsPage& page_;
    } districts{*this};
    ExportUnits& ExportUnitsSource() override { return districts; }
};

class ExportPage : public ::testing::Test {
protected:
    explicit ExportPage(int segments = 3)
        : p([segments](sqlite3* h) {
              for (int i = 1; i <= segments; ++i)
                  ExecSql(h, "INSERT INTO Segments (NameVRI, CodeVRI, SegmentNo) VALUES (?, ?, ?)",
                          {QStringLiteral("Сегмент %1").arg(i), QStringLiteral("0%1").arg(i), i});
          })
    {
        SetRegistryFolders(settings.filePath(QStringLiteral("machine")), settings.filePath(QStringLiteral("user")));
        saved = ExcelExportUi();
        ExcelExportUi().saveFile = [this](QWidget*, const QString& suggested, const QStringList& extensions) {
            suggestions << suggested;
            EXPECT_EQ(extensions.value(0), QStringLiteral(".xlsx"));
            return chosen;
        };
        p.session().currentOperation.ObjectName = QStringLiteral("aParcels");
        page.CreateGrid();
        page.resize(600, 300);
        page.show();
        chosen = QDir(out.path()).filePath(QStringLiteral("Список.xlsx"));
    }
    ~ExportPage() override
    {
        ExcelExportUi() = saved;
        SetRegistryFolders({}, {});
    }
    int historyRows() const { return HistoryRows(p, "tbExportExcel"); }

    QTemporaryDir settings, out;
    ProjectFixture p;
    SegmentsPage page{*p.module};
    ExcelExportWindows saved;
    QString chosen; // the save dialog's answer
    QStringList suggestions; // what the dialog was shown
};

} // namespace

TEST_F(ExportPage, ButtonWritesTheGridAndRemembersFolderAndType)
{
    page.tbExportExcel->click();
    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_TRUE(p.messages.isEmpty()) << p.messages.join('\n').toStdString();
    ASSERT_TRUE(QFileInfo::exists(chosen));
    const Workbook wb = ReadWorkbook(chosen);
    // The block over name and (hidden) code is one cell; the code leaves no gap.
    EXPECT_EQ(wb.Text("B1"), QStringLiteral("Сегменты"));
    EXPECT_TRUE(wb.merges.isEmpty()) << wb.merges.join(',').toStdString();
    EXPECT_EQ(wb.Text("B2"), QStringLiteral("NameVRI"));
    EXPECT_EQ(wb.Text("C2"), QStringLiteral("SegmentNo"));
    EXPECT_EQ(wb.Text("B5"), QStringLiteral("Сегмент 3"));
    EXPECT_TRUE(wb.IsNumber("A3"));
    EXPECT_EQ(wb.Text("A5"), QStringLiteral("3"));
    EXPECT_TRUE(wb.IsNumber("C4"));
    EXPECT_EQ(wb.lastRow, 5);
    EXPECT_EQ(historyRows(), 1);
    EXPECT_EQ(ReadUserRegistryValue(QString::fromLatin1(kExportFolderSetting)), out.path());
    EXPECT_EQ(ReadUserRegistryValue(QString::fromLatin1(kExportTypeSetting)), QStringLiteral(".xlsx"));
    EXPECT_FALSE(page.ds.controlsDisabled());

    // The next export suggests the folder; the file is there: No keeps it.
    const qint64 size = QFileInfo(chosen).size();
    p.exec("INSERT INTO Segments (NameVRI, SegmentNo) VALUES ('Сегмент 4', 4)");
    page.Reload();
    p.answer = IDNO;
    page.tbExportExcel->click();
    ASSERT_EQ(suggestions.size(), 2);
    EXPECT_EQ(QFileInfo(suggestions[1]).absolutePath(), out.path());
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(p.messages[0].contains(QStringLiteral("уже существует"))) << p.messages[0].toStdString();
    EXPECT_EQ(QFileInfo(chosen).size(), size);
    EXPECT_EQ(historyRows(), 1);
    // Yes replaces it.
    p.answer = IDYES;
    page.tbExportExcel->click();
    EXPECT_EQ(ReadWorkbook(chosen).lastRow, 6);
    EXPECT_EQ(historyRows(), 2);
}

TEST_F(ExportPage, DistrictsOfOneExportShareTheDialogsFolder)
{
    page.moreAreas = {{QStringLiteral("0100200000000"), QStringLiteral("Район 2")},
                      {QStringLiteral("0100300000000"), QStringLiteral("Район 3")}};
    page.tbExportExcel->click();
    EXPECT_EQ(suggestions.size(), 1);
    EXPECT_TRUE(QFileInfo(suggestions[0]).fileName().contains(QStringLiteral("Район 1")));
    EXPECT_TRUE(QFileInfo::exists(chosen));
    const QStringList files = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 3) << files.join(',').toStdString();
    EXPECT_EQ(files.filter(QStringLiteral("(Район 3).xlsx")).size(), 1) << files.join(',').toStdString();
    EXPECT_EQ(historyRows(), 3);
    EXPECT_TRUE(p.messages.isEmpty()) << p.messages.join('\n').toStdString();
}

TEST_F(ExportPage, TheJobSaysItsStepsAndHandsTheHistoryRowToTheWindowThread)
{
    // The job on a thread of its own while the window thread waits without
    // serving its events.
    QStringList statuses;
    int historyAfterTheJob = -1;
    p.module->jobs().setRunner([&](std::unique_ptr<Job> job, const QString&) {
        if (dynamic_cast<const KeyReadJob*>(job.get()))
            return RunJobAndWait(std::move(job)); // the page's lists
        Feedback feedback;
        QObject::connect(
            &feedback, &Feedback::statusChanged, &feedback, [&](const QString& s) { statuses << s; },
            Qt::DirectConnection);
        JobResult result;
        std::thread worker([&] { result = job->Run(feedback); });
        worker.join();
        historyAfterTheJob = historyRows();
        return result;
    });
    page.tbExportExcel->click();
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), QStringLiteral("Выгрузка в файл: Список.xlsx"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Выгружено: 100 %"))) << statuses.join(u'|').toStdString();
    EXPECT_EQ(historyAfterTheJob, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(historyRows(), 1);
    EXPECT_TRUE(QFileInfo::exists(chosen));
}

TEST_F(ExportPage, FailedSaveIsShownOnceAndWritesNoHistory)
{
    page.moreAreas = {{QStringLiteral("0100200000000"), QStringLiteral("Район 2")}};
    // A folder nobody may write into, not even the administrator.
    chosen = QStringLiteral("/proc/Список.xlsx");
    page.tbExportExcel->click();
    EXPECT_EQ(suggestions.size(), 1);
    ASSERT_EQ(p.messages.size(), 1) << p.messages.join('\n').toStdString(); // the walk stopped at the first
    EXPECT_TRUE(p.messages[0].contains(QStringLiteral("Список.xlsx"))) << p.messages[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_EQ(historyRows(), 0);
    EXPECT_FALSE(page.ds.controlsDisabled());

    // A type that cannot be written is refused with its reason.
    p.messages.clear();
    chosen = QDir(out.path()).filePath(QStringLiteral("Список.txt"));
    page.tbExportExcel->click();
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(p.messages[0].contains(QStringLiteral(".xlsx"))) << p.messages[0].toStdString();
    EXPECT_TRUE(QDir(out.path()).isEmpty());
}

namespace {

class ExportManyRows : public ExportPage {
protected:
    ExportManyRows() : ExportPage(2000) { }
};

} // namespace

TEST_F(ExportManyRows, CancelKeepsTheRowsWrittenAndSaysSo)
{
    // The progress window: Cancel pressed at the first report of rows.
    QString lastStatus;
    p.module->jobs().setRunner([&](std::unique_ptr<Job> job, const QString&) {
        if (dynamic_cast<const KeyReadJob*>(job.get()))
            return RunJobAndWait(std::move(job)); // the page's lists
        Feedback feedback;
        QObject::connect(
            &feedback, &Feedback::progressChanged, &feedback, [&] { feedback.Cancel(); }, Qt::DirectConnection);
        JobRunner runner;
        EXPECT_TRUE(runner.Start(std::move(job), &feedback));
        EXPECT_TRUE(runner.WaitForFinished(60000));
        lastStatus = feedback.Status();
        return runner.LastResult();
    });
    page.tbExportExcel->click();
    EXPECT_TRUE(lastStatus.startsWith(QStringLiteral("Выгрузка прервана"))) << lastStatus.toStdString();
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(p.messages[0].contains(QStringLiteral("сохранены выгруженные строки"))) << p.messages[0].toStdString();
    ASSERT_TRUE(QFileInfo::exists(chosen));
    const Workbook wb = ReadWorkbook(chosen);
    EXPECT_GT(wb.lastRow, 2);
    EXPECT_LT(wb.lastRow, 2 + 2000);
    EXPECT_TRUE(wb.autoFilter.isEmpty());
    EXPECT_EQ(historyRows(), 0);
    EXPECT_FALSE(page.ds.controlsDisabled());
}

TEST_F(ExportPage, GridOfAPageWithoutTheBaseExportsIntoTheGivenFolder)
{
    // A grid over arrays, given a folder: no dialog, one file, never numbered.
    std::vector<double> values{1.5, 2};
    TPexDBGrid grid;
    grid.SetColCount(1);
    grid.SetFixedRows(1);
    grid.SetRowCount(3);
    grid.GetColumn(0).Field.BindDoubleArray(&values);
    grid.GetColumn(0).Field.SetStride(1);
    grid.GetColumn(0).Field.SetDisplayFormat("0.0");
    grid.GetColumn(0).Field.SetCaption("Значение");
    grid.SetColWidth(0, 60);
    EXPECT_TRUE(ExportToExcel(grid, QStringLiteral("Массив"), out.path()));
    EXPECT_TRUE(suggestions.isEmpty());
    const Workbook wb = ReadWorkbook(QDir(out.path()).filePath(QStringLiteral("Массив.xlsx")));
    EXPECT_EQ(wb.Text("A1"), QStringLiteral("Значение"));
    EXPECT_TRUE(wb.IsNumber("A3"));
    EXPECT_TRUE(p.messages.isEmpty()) << p.messages.join('\n').toStdString();

    // A folder that is gone: the reason is shown, nothing is written.
    EXPECT_FALSE(ExportToExcel(grid, QStringLiteral("Массив"), out.filePath(QStringLiteral("нет"))));
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(p.messages[0].contains(QStringLiteral("нет"))) << p.messages[0].toStdString();
}
