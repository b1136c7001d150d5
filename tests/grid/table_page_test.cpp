// A table page built on the common base, offscreen over a small project:
// its buttons with the user's rights, the delete question, the filter with
// its pressed state, the column view and the page modes' parts.
#include "SegmentsPage.h"
#include "grid/ColumnChooser.h"
#include "grid/FilterDialog.h"
#include "grid/FindDialog.h"
#include "grid/ModifyDialog.h"
#include "grid/PexDBGrid.h"
#include "grid/TablePage.h"
#include "shell/app/PageIdleRules.h"
#include "shell/app/PageModes.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The segments as a page: its SQL, its grid, the filter dialog's answer.
class SegmentsPage : public SegmentsPageBase {
public:
    using SegmentsPageBase::SegmentsPageBase;
    QString nextFilter; // what the filter dialog gives
    int filterDialogs = 0;
    bool realFilterDialog = false; // the page's own filter dialog instead

    QString KeyTable() const override { return QStringLiteral("Segments"); }
    void InitNewRecord(DataSet& d) override
    {
        d.fieldByName(QStringLiteral("NameVRI"))->setValue(QStringLiteral("Новый"));
    }
    void OpenFilter() override
    {
        if (realFilterDialog) {
            TTablePage::OpenFilter();
            return;
        }
        ++filterDialogs;
        ApplyFilter(nextFilter);
    }
};

struct PageFixture {
    ProjectFixture p{[](sqlite3* h) {
        for (int i = 1; i <= 3; ++i)
            ExecSql(h, "INSERT INTO Segments (NameVRI, CodeVRI, SegmentNo) VALUES (?, ?, ?)",
                    {QStringLiteral("Сегмент %1").arg(i), QStringLiteral("0%1").arg(i), i});
    }};
    SegmentsPage page{*p.module};
    PageFixture()
    {
        p.session().currentOperation.ObjectName = QStringLiteral("aParcels");
        page.CreateGrid();
        page.resize(600, 300);
        page.show();
    }
    int rows() const { return p.value("SELECT COUNT(*) FROM Segments").toInt(); }
    int historyRows(const char* operation) const { return HistoryRows(p, operation); }
    void asUser(bool admin)
    {
        p.session().isAdmin = admin;
        p.session().programUserName = admin ? QStringLiteral("admin") : QStringLiteral("user");
    }
};

} // namespace

TEST(TablePage, DataChangingButtonsCheckTheRightsThemselves)
{
    PageFixture f;
    ASSERT_TRUE(f.page.HasGrid());
    ASSERT_EQ(f.page.RecordCount(), 3);
    f.asUser(false);
    // Clicked even though the idle pass would have disabled them.
    f.page.tbAdd->click();
    f.page.tbEdit->click();
    f.page.tbDelete->click();
    f.page.tbModify->click();
    f.page.tbLoadExcel->click();
    EXPECT_EQ(f.rows(), 3);
    EXPECT_FALSE(f.page.tbEdit->isChecked());
    EXPECT_FALSE(f.page.Grid->GetOptions() & goEditing);
    ASSERT_EQ(f.p.messages.size(), 5);
    for (const QString& m : f.p.messages)
        EXPECT_TRUE(m.startsWith(QStringLiteral("Недостаточно прав"))) << m.toStdString();
    EXPECT_EQ(f.historyRows("tbAdd") + f.historyRows("tbDelete"), 0);
}

TEST(TablePage, AddEditModeAndDeleteWithItsQuestion)
{
    PageFixture f;
    f.page.tbAdd->click();
    EXPECT_EQ(f.rows(), 4);
    EXPECT_EQ(f.page.RecordCount(), 4);
    EXPECT_EQ(f.historyRows("tbAdd"), 1);
    EXPECT_TRUE(f.page.tbEdit->isChecked()); // adding leaves the grid editing
    EXPECT_TRUE(f.page.Grid->GetOptions() & goEditing);
    EXPECT_EQ(f.page.Grid->GetCol(), 1);

    f.page.tbEdit->click(); // off
    EXPECT_FALSE(f.page.tbEdit->isChecked());
    EXPECT_FALSE(f.page.Grid->GetOptions() & goEditing);
    f.page.tbEdit->click(); // on again
    EXPECT_TRUE(f.page.Grid->GetOptions() & goEditing);
    f.page.hide(); // hiding the page ends edit mode
    EXPECT_FALSE(f.page.tbEdit->isChecked());
    f.page.show();

    // No: nothing changes and no history row.
    f.p.messages.clear();
    f.p.answer = IDNO;
    f.page.ds.first();
    const qint64 firstKey = f.page.ds.currentKey();
    f.page.tbDelete->click();
    EXPECT_EQ(f.p.messages, QStringList{QStringLiteral("Вы действительно хотите удалить выделенную запись?")});
    EXPECT_EQ(f.rows(), 4);
    EXPECT_EQ(f.historyRows("tbDelete"), 0);
    // Yes: the current record goes, the rows are read again.
    f.p.answer = IDYES;
    f.page.tbDelete->click();
    EXPECT_EQ(f.rows(), 3);
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM Segments WHERE ID = ?", {firstKey}).toInt(), 0);
    EXPECT_EQ(f.page.RecordCount(), 3);
    EXPECT_EQ(f.historyRows("tbDelete"), 1);
}

TEST(TablePage, FilterButtonShowsPressedWhileAFilterIsSet)
{
    PageFixture f;
    f.page.nextFilter = QStringLiteral("SegmentNo >= 2");
    f.page.tbFilter->click(); // no filter: the dialog
    EXPECT_EQ(f.page.filterDialogs, 1);
    EXPECT_EQ(f.page.RecordCount(), 2);
    EXPECT_TRUE(f.page.tbFilter->isChecked());
    EXPECT_EQ(f.page.FilterText(), QStringLiteral("SegmentNo >= 2"));
    EXPECT_EQ(f.page.ds.sql(),
              QStringLiteral("SELECT ID, NameVRI, CodeVRI, SegmentNo FROM Segments WHERE "
                             "(SegmentNo >= 2) ORDER BY \"ID\""));
    EXPECT_TRUE(f.page.IdleState() & IdleOpen);

    f.page.tbFilter->click(); // a filter is set: the click removes it
    EXPECT_EQ(f.page.filterDialogs, 1);
    EXPECT_EQ(f.page.RecordCount(), 3);
    EXPECT_FALSE(f.page.tbFilter->isChecked());
    EXPECT_TRUE(f.page.FilterText().isEmpty());

    // The drop-down's items.
    f.page.mFilter->trigger();
    EXPECT_EQ(f.page.filterDialogs, 2);
    EXPECT_TRUE(f.page.tbFilter->isChecked());
    f.page.mFilterOff->trigger();
    EXPECT_FALSE(f.page.tbFilter->isChecked());
    EXPECT_EQ(f.page.RecordCount(), 3);

    // A condition the database refuses leaves the page unfiltered, its rows shown.
    f.p.messages.clear();
    f.page.nextFilter = QStringLiteral("NoSuchColumn = 1");
    f.page.mFilter->trigger();
    EXPECT_TRUE(f.page.ds.isActive());
    EXPECT_EQ(f.page.RecordCount(), 3);
    EXPECT_FALSE(f.page.tbFilter->isChecked());
    EXPECT_TRUE(f.page.FilterText().isEmpty());
    EXPECT_EQ(f.p.messages.size(), 1);
}

TEST(TablePage, ColumnViewPartsAndIdleState)
{
    PageFixture f;
    // The column chooser: the second offered column unticked.
    f.page.RunColumnChooser = [](TfrmTableView& dialog) {
        dialog.clbColumns->item(1)->setCheckState(Qt::Unchecked);
        return true;
    };
    f.page.tbGridView->click();
    EXPECT_TRUE(f.page.Grid->IsColumnVisible(1));
    EXPECT_FALSE(f.page.Grid->IsColumnVisible(2));

    // The page modes reach the parts and the grid through the page interface.
    f.page.SetPartVisible(QStringLiteral("tbAdd"), false);
    QCoreApplication::processEvents(); // the tool bar lays its buttons out
    EXPECT_FALSE(f.page.tbAdd->isVisible());
    f.page.SetPartVisible(QStringLiteral("tbAdd"), true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.page.tbAdd->isVisible());
    EXPECT_EQ(f.page.Part(QStringLiteral("tbExportExcel")), f.page.tbExportExcel);
    PageGridColumns* columns = f.page.GridColumns();
    ASSERT_NE(columns, nullptr);
    ApplyModeColumns({ModeColumns::Kind::AllBut, {QStringLiteral("CodeVRI")}, 0, true}, *columns);
    NumberShownColumns(*columns, 0);
    EXPECT_TRUE(f.page.Grid->IsColumnVisible(3));
    EXPECT_FALSE(f.page.Grid->IsColumnVisible(2));
    EXPECT_FALSE(f.page.Grid->DrawingSuppressed);
    EXPECT_EQ(f.page.Grid->GetHeaderCell(3, 0).Text, QStringLiteral("03"));

    EXPECT_EQ(f.page.IdleState() & (IdleOpen | IdleRows | IdleBrowse), IdleOpen | IdleRows | IdleBrowse);
    f.page.ds.edit();
    EXPECT_FALSE(f.page.IdleState() & IdleBrowse);
    f.page.ds.cancel();
}

namespace {

// Districts after the chosen one, for an export over several.
class TwoMoreDistricts : public ExportUnits {
public:
    std::vector<ExportArea> areasAfter(const ExportArea&) override
    {
        return {{QStringLiteral("0100200000000"), QStringLiteral("Район 2")},
                {QStringLiteral("0100300000000"), QStringLiteral("Район 3")}};
    }
    std::vector<ExportUnit> unitsOf(const ExportArea&) override { return {}; }
};

class DistrictsPage : public SegmentsPage {
public:
    using SegmentsPage::SegmentsPage;
    TwoMoreDistricts districts;
    std::optional<ExportChoice> AskExportChoice() override
    {
        std::optional<ExportChoice> choice = TTablePage::AskExportChoice();
        choice->area = {QStringLiteral("0100100000000"), QStringLiteral("Район 1")};
        choice->allAreas = true;
        choice->namedByArea = true;
        return choice;
    }
    ExportUnits& ExportUnitsSource() override { return districts; }
    int ImportKind() const override { return 12; }
};

} // namespace

TEST(TablePage, ImportAndExportHooks)
{
    ProjectFixture p([](sqlite3* h) { ExecSql(h, "INSERT INTO Segments (NameVRI, SegmentNo) VALUES ('А', 1)"); });
    p.session().currentOperation.ObjectName = QStringLiteral("aParcels");
    DistrictsPage page(*p.module);
    page.show(); // shown before its grid: the showing builds it
    ASSERT_TRUE(page.HasGrid());
    page.ModeChanged(QStringLiteral("aParcels"), QStringLiteral("Все ВР - Все земельные участки"));

    // Import: edit mode released, the request filled, the rows read again after an import.
    page.tbEdit->click();
    ASSERT_TRUE(page.tbEdit->isChecked());
    std::vector<TTablePage::ImportRequest> requests;
    page.RunImport = [&](TTablePage&, const TTablePage::ImportRequest& r) {
        requests.push_back(r);
        ExecSql(p.h(), "INSERT INTO Segments (NameVRI, SegmentNo) VALUES ('Б', 2)");
        return true;
    };
    page.tbLoadExcel->click();
    EXPECT_FALSE(page.tbEdit->isChecked());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, 12);
    EXPECT_TRUE(requests[0].dataExists);
    EXPECT_EQ(requests[0].dataSet, &page.ds);
    EXPECT_EQ(page.RecordCount(), 2);

    // Export over the districts: the first file's folder kept, the walk
    // ends at the first cancelled file, the controls enabled again.
    std::vector<ExportStep> steps;
    page.WriteWorkbook = [&](TTablePage& exporting, const ExportStep& step) {
        EXPECT_TRUE(page.ds.controlsDisabled());
        EXPECT_EQ(&exporting, &page);
        steps.push_back(step);
        if (step.index == 1)
            return ExportStepResult{false, {}, {}}; // the save dialog cancelled
        return ExportStepResult{true, QStringLiteral("/tmp/out/first.xlsx"), {}};
    };
    p.messages.clear();
    page.tbExportExcel->click();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].stem, QStringLiteral("Все ВР - Все земельные участки (Район 1)"));
    EXPECT_TRUE(steps[0].folder.isEmpty());
    EXPECT_EQ(steps[1].folder, QStringLiteral("/tmp/out"));
    EXPECT_FALSE(page.ds.controlsDisabled());
    EXPECT_TRUE(p.messages.isEmpty()); // a cancel is no error

    // A writer that fails says why.
    page.WriteWorkbook = [](TTablePage&, const ExportStep&) {
        return ExportStepResult{false, {}, QStringLiteral("Нет места на диске")};
    };
    page.tbExportExcel->click();
    EXPECT_EQ(p.messages, QStringList{QStringLiteral("Нет места на диске")});
    EXPECT_FALSE(page.ds.controlsDisabled());
}

TEST(TablePage, ToolDialogsWorkOnTheRowsShown)
{
    PageFixture f;
    f.page.realFilterDialog = true;
    auto choose = [](QComboBox* box, int gridColumn) {
        const int i = box->findData(gridColumn);
        ASSERT_GE(i, 0);
        box->setCurrentIndex(i);
        emit box->activated(i);
    };
    // The filter dialog's condition, with quotes in the value, shows one row.
    ExecSql(f.p.h(), "UPDATE Segments SET NameVRI = 'Сегмент ''2''' WHERE SegmentNo = 2");
    QTimer::singleShot(0, &f.page, [&] {
        auto* dialog = f.page.findChild<TfrmFilter*>();
        ASSERT_TRUE(dialog && dialog->isVisible());
        TfrFilter* frame = dialog->Frames[0];
        choose(frame->cbFields, 1);
        frame->cbOp->setCurrentIndex(6); // "равно"
        emit frame->cbOp->activated(6);
        frame->cbData->setEditText("Сегмент '2'");
        dialog->BitBtn1->click();
    });
    f.page.mFilter->trigger();
    EXPECT_TRUE(f.page.IsFiltered());
    ASSERT_EQ(f.page.RecordCount(), 1);
    EXPECT_EQ(f.page.ds.fieldByName("SegmentNo")->asInteger(), 2);

    // Group modification changes the rows shown, and only those.
    QTimer::singleShot(0, &f.page, [&] {
        auto* dialog = f.page.findChild<TfrmModify*>();
        ASSERT_TRUE(dialog && dialog->isVisible());
        choose(dialog->cbFields, 2);
        dialog->cbValue->setEditText("99");
        dialog->bbOk->click();
    });
    f.page.tbModify->click();
    EXPECT_EQ(f.p.value("SELECT group_concat(CodeVRI) FROM (SELECT CodeVRI FROM Segments ORDER BY ID)").toString(),
              "01,99,03");
    EXPECT_EQ(f.historyRows("tbModify"), 1);

    // Find stays open beside the page.
    f.page.tbFind->click();
    auto* find = f.page.findChild<TfrmFind*>();
    ASSERT_TRUE(find);
    EXPECT_TRUE(find->isVisible());
    EXPECT_FALSE(find->isModal());
}

// The list pages' context menu reaches the page's grid: shown on a right
// click, its shortcuts working while the grid has the focus.
TEST(TablePage, GridGetsThePagesContextMenu)
{
    ProjectFixture p;
    SegmentsPage page{*p.module};
    QMenu menu;
    QAction* copy = menu.addAction(QStringLiteral("Копировать"));
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    page.GridMenu = &menu;
    page.CreateGrid();
    ASSERT_NE(page.Grid, nullptr);
    EXPECT_EQ(page.Grid->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(page.Grid->actions().contains(copy));
    EXPECT_EQ(copy->shortcutContext(), Qt::WidgetWithChildrenShortcut);
}
