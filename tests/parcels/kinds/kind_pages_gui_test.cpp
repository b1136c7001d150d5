// The pages of kinds 2, 4, 5, 6 and 7 offscreen: their modes (columns and
// buttons, the column chooser), the document picker, the kind-5 valuation
// with its history row, the cost scale dialog and the capital construction
// load dialog.
#include "KindsFixture.h"
#include "WrittenTables.h"
#include "grid/ColumnChooser.h"
#include "shell/data/KeyReadJob.h"
#include "platform/Feedback.h"
#include "grid/PexDBGrid.h"
#include "grid/PexInplaceEdit.h"
#include "grid/PexLookupListBox.h"
#include "parcels/ParcelList.h"
#include "parcels/ParcelsData.h"
#include "parcels/kinds/Kind6Values.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/app/ProjectProperties.h"
#include "parcels/kinds/formKindPages.h"
#include "parcels/kinds/formMejCosts.h"
#include "parcels/kinds/SurveyCostScale.h"
#include "parcels/oks/formLoadOKS.h"
#include "shell/app/PageModes.h"
#include "shell/data/DataSet.h"

#include <algorithm>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class Host : public PageModeHost {
public:
    Host(TKindPage& page, Tdm& module) : page_(page), module_(module) { }
    DockedPage* page(const QString& name) override { return name == page_.objectName() ? &page_ : nullptr; }
    void setHeaderText(const QString&) override { }
    void dock(DockedPage&) override { }
    DataSet* dataSet(const QString& name) override
    {
        return name == QStringLiteral("adsType%1").arg(page_.Kind()) ? page_.PageDataSet() : nullptr;
    }
    void setCurrentDataSet(DataSet*) override { }
    int typeCost6() override { return rule; }
    int rule = 0;

private:
    TKindPage& page_;
    Tdm& module_;
};

template <class Page> struct PageFixture {
    ProjectFixture p{AddKindParcels};
    Page page;
    Host host{page, *p.module};
    template <class... Args> explicit PageFixture(Args... args) : page(*p.module, nullptr, args...)
    {
        p.session().currentOperation.ObjectName = QStringLiteral("aType%1Calc").arg(page.Kind());
        page.CreateGrid();
        page.resize(3000, 400);
        page.show();
    }
    void mode(const QString& action)
    {
        ASSERT_TRUE(ExecutePageMode(action, host));
        QCoreApplication::processEvents();
    }
    bool shown(const char* field) const
    {
        for (int c = 0; c < page.Grid->GetColCount(); ++c) {
            const Field* f = page.Grid->GetColumn(c).Field.GetField();
            if (f && f->fieldName() == QLatin1String(field))
                return page.Grid->GetColWidth(c) > 0;
        }
        return false;
    }
    bool offered(const char* field) const
    {
        for (const ColumnChoice& c : ColumnChoices(*page.Grid, ColumnChooserVariant::VisibleFields))
            if (page.Grid->GetColumn(c.column).Field.GetField()
                && page.Grid->GetColumn(c.column).Field.GetField()->fieldName() == QLatin1String(field))
                return true;
        return false;
    }
    int history(const char* operation) const
    {
        return p
            .value("SELECT SUM(Count) FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
                   "WHERE Operations.ProgName = ?",
                   {QString::fromLatin1(operation)})
            .toInt();
    }
};

} // namespace

TEST(KindPagesGui, AppraisalPagesShowTheirModesColumnsAndRows)
{
    for (int kind : {2, 4}) {
        SCOPED_TRACE(kind);
        PageFixture<TfrmAppraisalPage> f(kind);
        ASSERT_TRUE(f.page.HasGrid());
        EXPECT_EQ(f.page.Grid->GetColCount(), kind == 2 ? 24 : 25);
        EXPECT_EQ(f.page.RecordCount(), kind == 2 ? 2 : 1);
        f.mode(QStringLiteral("aType%1").arg(kind));
        EXPECT_TRUE(f.shown("Cost2"));
        EXPECT_TRUE(f.shown("DocNo"));
        EXPECT_FALSE(f.shown("TotalCost"));
        EXPECT_FALSE(f.offered("TotalCost")); // the chooser cannot bring it back
        EXPECT_TRUE(f.page.tbEdit->isVisibleTo(&f.page));
        f.mode(QStringLiteral("aType%1Calc").arg(kind));
        EXPECT_TRUE(f.shown("TotalCost"));
        EXPECT_FALSE(f.shown("FileName"));
        EXPECT_FALSE(f.offered("FileName"));
        EXPECT_FALSE(f.page.tbEdit->isVisibleTo(&f.page));
        EXPECT_EQ(f.page.ExportPageSetup(), PageSetupOf(QStringLiteral("TfrmType%1").arg(kind)));
    }
}

TEST(KindPagesGui, TheDocumentPickerStoresFolderAndNameAtOnce)
{
    PageFixture<TfrmAppraisalPage> f(2);
    f.page.ChooseDocumentFile = [] { return QStringLiteral("/data/Docs/Report 12.pdf"); };
    f.page.Grid->SetCol(f.page.ColumnOf("File"));
    WrittenTables written;
    f.page.SelectDocumentFile();
    const qint64 id = f.page.PageDataSet()->fieldByName("ParcelID")->asLargeInt();
    EXPECT_EQ(f.p.value("SELECT \"File\" FROM Type2 WHERE ParcelID = ?", {id}).toString(), "/data/Docs/");
    EXPECT_EQ(f.p.value("SELECT FileName FROM Type2 WHERE ParcelID = ?", {id}).toString(), "Report 12.pdf");
    EXPECT_EQ(f.page.PageDataSet()->state(), DataSetState::Browse);
    // A change on the page is told to the other pages.
    EXPECT_TRUE(written.wrote("Type2"));
    // Cancelled: nothing stored.
    f.page.ChooseDocumentFile = [] { return QString(); };
    f.p.exec("UPDATE Type2 SET FileName = 'x'");
    f.page.SelectDocumentFile();
    EXPECT_EQ(f.p.value("SELECT FileName FROM Type2 WHERE ParcelID = ?", {id}).toString(), "x");
}

TEST(KindPagesGui, Kind5ValuesTheRowsShownAndCountsThemInTheHistory)
{
    PageFixture<TfrmType5> f;
    f.mode("aType5Calc");
    EXPECT_TRUE(f.page.tbCalcSCCost->isVisibleTo(&f.page));
    f.page.SetKLADR(QStringLiteral("0100200000000"));
    f.page.OpenQuery();
    ASSERT_EQ(f.page.RecordCount(), 1);
    f.page.tbCalcSCCostClick();
    EXPECT_DOUBLE_EQ(f.p.value("SELECT SCCost FROM Parcels WHERE ID = 4").toDouble(), 16.2);
    EXPECT_DOUBLE_EQ(f.p.value("SELECT SCCost FROM Parcels WHERE ID = 5").toDouble(), 2); // another district
    EXPECT_EQ(f.history("tbCalcSCCost"), 1);
    EXPECT_DOUBLE_EQ(f.page.PageDataSet()->fieldByName("Cost2")->asFloat(), 16200);
    // Without the rights nothing is valued.
    f.p.session().isAdmin = false;
    f.p.exec("UPDATE Parcels SET SCCost = 1 WHERE ID = 4");
    f.page.tbCalcSCCostClick();
    EXPECT_DOUBLE_EQ(f.p.value("SELECT SCCost FROM Parcels WHERE ID = 4").toDouble(), 1);
}

TEST(KindPagesGui, Kind6ViewFollowsTheCostRule)
{
    PageFixture<TfrmType6> f;
    for (int rule : {0, 1, 2}) {
        SCOPED_TRACE(rule);
        f.host.rule = rule;
        f.p.exec("UPDATE ProjectData2 SET VarValue = ? WHERE VarName = 'TypeCost6'", {QString::number(rule)});
        f.page.OpenQuery();
        f.mode("aType6");
        EXPECT_EQ(f.shown("SCCost2"), rule == 1);
        EXPECT_EQ(f.shown("Cost2"), rule != 1);
        EXPECT_EQ(f.page.tbEdit->isVisibleTo(&f.page), rule == 2);
        EXPECT_EQ(f.page.PageDataSet()->fieldByName("Cost2")->readOnly(), rule != 2);
        f.mode("aType6Calc");
        EXPECT_FALSE(f.page.tbEdit->isVisibleTo(&f.page));
        EXPECT_TRUE(f.shown("TotalCost"));
    }
}

// The kind-6 page on show follows every change of its stored values made
// elsewhere at once, at the row it was on: the cost scale edited and then
// emptied (no rows listed without it, and listed again by the next change),
// the rule changed in the settings, a run over the parcels (a valuation, an
// import, a load).
TEST(KindPagesGui, AnOpenKind6PageShowsTheStoredValuesAtOnce)
{
    PageFixture<TfrmType6> f;
    f.p.exec("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area) "
             "VALUES (10, '01:02:0000001:10', '01:02:0000001:10', '0100200000000', 6, 166595)");
    f.p.exec("INSERT INTO Type6 (ParcelID) VALUES (10)");
    f.p.exec("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
    f.p.exec("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 100, 4000, 1)");
    const QSqlDatabase db = f.p.module->database();
    RefreshKind6Values(db);
    DataSet* bands = ParcelData(*f.p.module).adtMejCosts;
    bands->requery();
    f.page.OpenQuery();
    DataSet* ds = f.page.PageDataSet();
    const auto stored = [&] { return f.p.value("SELECT Cost FROM Parcels WHERE ID = 10"); };
    ASSERT_DOUBLE_EQ(stored().toDouble(), 66638);
    DataModuleBackend backend(f.p.module.get());
    const auto settings = [&](int rule, const char* specificCost) {
        ProjectProperties edited = LoadProjectProperties(db, f.p.session());
        edited.typeCost6 = rule;
        edited.enterSCCost6 = QString::fromLatin1(specificCost);
        StoreProjectProperties(db, edited, {}, f.p.session(),
                               [&](const QSqlDatabase& on, const QStringList& keys, QStringList& lines) { return backend.SettingsStored(on, keys, lines); });
    };
    const struct {
        const char* name;
        std::function<void()> make;
        bool listed;
    } changes[] = {
        {"the scale's cost of a hectare",
         [&] {
             bands->first();
             bands->edit();
             bands->fieldByName("Cost")->setValue(5000.0);
             bands->post();
         },
         true},
        {"a run over the parcels", [&] { f.p.exec("UPDATE Parcels SET Cost = 1234.5 WHERE ID = 10"); }, true},
        {"the rule in the settings", [&] { settings(1, "2"); }, true},
        {"the rule by the scale again", [&] { settings(3, "2"); }, true},
        {"the scale emptied by another program",
         [&] {
             f.p.exec("DELETE FROM MejCosts");
             RefreshKind6Values(db);
         },
         false},
        {"the rule in the settings while nothing is listed", [&] { settings(1, "3"); }, true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const bool wasListed = ds->isActive();
        if (wasListed) {
            ASSERT_TRUE(ds->locate("ParcelID", {10}));
        }
        const QVariant before = stored();
        c.make();
        ASSERT_NE(stored(), before);
        QCoreApplication::processEvents();
        if (!c.listed) {
            EXPECT_FALSE(ds->isActive()); // nothing old is left on show
            continue;
        }
        ASSERT_TRUE(ds->isActive());
        if (wasListed)
            EXPECT_EQ(ds->fieldByName("ParcelID")->asLargeInt(), 10); // the row it was on
        else
            ASSERT_TRUE(ds->locate("ParcelID", {10}));
        EXPECT_DOUBLE_EQ(ds->fieldByName("Cost2")->asFloat(), stored().toDouble()); // КС as stored
    }
    EXPECT_DOUBLE_EQ(stored().toDouble(), 3 * 166595.0);
}

TEST(KindPagesGui, Kind7IsAReadOnlyListWithItsIndexColumns)
{
    PageFixture<TfrmType7> f;
    EXPECT_EQ(f.page.Grid->GetColCount(), 20);
    EXPECT_EQ(f.page.tbEdit, nullptr);
    f.mode("aType7");
    EXPECT_TRUE(f.shown("Index"));
    EXPECT_FALSE(f.shown("Cost2"));
    f.mode("aType7Calc");
    EXPECT_TRUE(f.shown("Cost2"));
    EXPECT_EQ(f.page.RecordCount(), 2);
    // A row left in edit by a replacement is stored when the page goes.
    DataSet* ds = f.page.PageDataSet();
    ds->edit();
    ds->fieldByName("IndexPercent")->setValue(7.0);
    f.page.hide();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_DOUBLE_EQ(f.p.value("SELECT COUNT(*) FROM Type7 WHERE IndexPercent = 7").toDouble(), 1);
}

TEST(KindPagesGui, CostScaleBandsNeedBoundAndCostAndAnEmptyScaleIsSaid)
{
    PageFixture<TfrmType7> f;
    f.p.exec("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
    f.p.exec("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (1, 5, 300, 1), (0, 1, 1500, 0)");
    TfrmMejCosts dialog(*f.p.module);
    dialog.show();
    DataSet* bands = ParcelData(*f.p.module).adtMejCosts;
    ASSERT_TRUE(bands->isActive());
    bands->requery();
    // Listed by the lower bound.
    EXPECT_DOUBLE_EQ(bands->fieldByName("Cost")->asFloat(), 1500);
    // A new band starts in its first column, wherever the last one ended.
    dialog.Grid->SetCol(4);
    dialog.tbAddClick();
    EXPECT_EQ(dialog.Grid->GetCol(), 1);
    // The keys go where the user's would: into the cell's editor when the
    // grid shows one on its current cell, else to the grid, which opens it.
    const auto keysTarget = [&]() -> QWidget* {
        return dialog.Grid->Editor ? static_cast<QWidget*>(dialog.Grid->Editor.data()) : dialog.Grid;
    };
    QTest::keyClicks(keysTarget(), "5");
    QTest::keyClick(keysTarget(), Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(bands->fieldByName("Ot")->asFloat(), 5.0);
    bands->fieldByName("Cost")->setValue(100.0);
    const std::optional<DatabaseError> refused = ProjectFixture::refusal(bands);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->field, "Do");
    bands->cancel();
    // The last band is kept under the rule by the scale, in the words the
    // settings refuse that rule over an empty scale.
    f.p.answer = IDYES;
    while (bands->recordCount() > 1)
        dialog.tbDeleteClick();
    try {
        dialog.tbDeleteClick();
        ADD_FAILURE() << "the last band was deleted under the rule by the scale";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.text, EmptyScaleRefusal());
    }
    EXPECT_EQ(bands->recordCount(), 1);
    dialog.hide();
    // Emptied by another program: the page says the scale is empty and shows nothing.
    f.p.exec("DELETE FROM MejCosts");
    try {
        f.page.OpenQuery();
        ADD_FAILURE() << "the rows were shown without their minimum";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains("Стоимость межевания")) << e.text.toStdString();
    }
    EXPECT_FALSE(f.page.PageDataSet()->isActive());
    // The rule by parcel does without a scale.
    f.p.exec("UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'TypeCost6'");
    f.page.OpenQuery();
    EXPECT_EQ(f.page.RecordCount(), 2);
}

// Under the rule by area bands an empty scale is said once per open of the
// project, however many pages read their rows on their own; each page keeps
// its grid (without rows) instead of a tool bar alone.
TEST(KindPagesGui, AnEmptyScaleIsSaidOncePerOpenAndThePagesStayWhole)
{
    ProjectFixture p{AddKindParcels};
    p.exec("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
    const auto said = [&p] {
        return int(std::count_if(p.messages.begin(), p.messages.end(),
                                 [](const QString& m) { return m.contains("Стоимость межевания"); }));
    };
    TfrmType6 six(*p.module, nullptr);
    TfrmType7 seven(*p.module, nullptr);
    TfrmAppraisalPage two(*p.module, nullptr, 2);
    for (TKindPage* page : std::initializer_list<TKindPage*>{&six, &seven, &two}) {
        page->resize(800, 400);
        page->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(page->HasGrid()) << page->Kind();
        EXPECT_TRUE(page->Grid->isVisible());
        EXPECT_FALSE(page->PageDataSet()->isActive()) << page->Kind();
    }
    EXPECT_EQ(said(), 1);
    // Shown again, stale: still nothing more.
    p.exec("UPDATE Parcels SET Other = Other");
    QCoreApplication::processEvents();
    six.hide();
    six.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(said(), 1);

    // The project opened again: said once more, by the current page.
    p.module->CloseDatabase();
    ASSERT_TRUE(p.module->OpenDatabase());
    six.ProjectLoaded(true);
    seven.ProjectLoaded(false);
    two.ProjectLoaded(false);
    seven.hide();
    seven.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(said(), 2);

    // A band: the pages read their rows.
    p.exec("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 100, 500, 0)");
    six.OpenQuery();
    EXPECT_TRUE(six.PageDataSet()->isActive());
    EXPECT_GT(six.RecordCount(), 0);
}

// "За 1 га" of a band is a yes/no column: every way of choosing stores what
// was chosen, and a band per hectare makes the minimum follow the area.
TEST(KindPagesGui, CostScaleTakesPerHectareEveryWayAndTheMinimumFollowsTheArea)
{
    ProjectFixture p{AddKindParcels};
    p.exec("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
    p.exec("UPDATE Parcels SET Area = 166595, Cost = 0, SCCost = 0 WHERE ID = 6");
    p.exec("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 100, 4000, 0)");
    ParcelData(*p.module).adtMejCosts->requery();
    TfrmMejCosts dialog(*p.module);
    dialog.resize(600, 300);
    dialog.show();
    ASSERT_TRUE(dialog.Grid);
    dialog.tbEdit->click();
    TPexDBGrid& grid = *dialog.Grid;
    DataSet* bands = ParcelData(*p.module).adtMejCosts;
    const auto stored = [&] { return p.value("SELECT PerGa FROM MejCosts").toInt(); };
    const auto editor = [&]() -> TPexInplaceEdit* {
        const QModelIndex cell = grid.model()->index(0, 4);
        grid.setCurrentIndex(cell);
        if (!grid.Editor)
            grid.edit(cell);
        return grid.Editor.data();
    };
    const auto itemCentre = [](TPexDBLookupListBox* list, const QString& text) {
        const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
        return items.isEmpty() ? QPoint() : list->visualItemRect(items.first()).center();
    };
    const auto finish = [&](TPexInplaceEdit* e) {
        QTest::keyClick(e, Qt::Key_Return);
        QApplication::processEvents();
        if (bands->state() != DataSetState::Browse)
            bands->post();
    };
    const struct Way {
        const char* name;
        std::function<void(TPexInplaceEdit*, const QString&)> choose;
    } ways[] = {
        {"list pick",
         [&](TPexInplaceEdit* e, const QString& text) {
             e->DropDown();
             QTest::mouseClick(e->LookupList->viewport(), Qt::LeftButton, {}, itemCentre(e->LookupList, text));
         }},
        {"double click",
         [&](TPexInplaceEdit* e, const QString& text) {
             e->DropDown();
             QTest::mouseDClick(e->LookupList->viewport(), Qt::LeftButton, {}, itemCentre(e->LookupList, text));
         }},
        {"double click on the cell",
         [&](TPexInplaceEdit* e, const QString&) { QTest::mouseDClick(e, Qt::LeftButton, {}, e->rect().center()); }},
        {"typing",
         [&](TPexInplaceEdit* e, const QString& text) {
             for (const QChar c : text) {
                 QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                 QApplication::sendEvent(e, &press);
             }
             if (e->ListVisible())
                 QTest::keyClick(e->LookupList, Qt::Key_Return);
         }},
        {"up or down and return",
         [&](TPexInplaceEdit* e, const QString& text) {
             e->DropDown();
             QTest::keyClick(e->LookupList, text == "Да" ? Qt::Key_Up : Qt::Key_Down);
             QTest::keyClick(e->LookupList, Qt::Key_Return);
         }},
        {"space",
         [&](TPexInplaceEdit* e, const QString&) { QTest::keyClick(e, Qt::Key_Space); }},
    };
    for (const Way& way : ways) {
        for (const QString& text : {QStringLiteral("Да"), QStringLiteral("Нет")}) {
            TPexInplaceEdit* e = editor();
            ASSERT_TRUE(e) << way.name;
            way.choose(e, text);
            EXPECT_EQ(e->text(), text) << way.name;
            finish(e);
            EXPECT_EQ(stored(), text == "Да" ? 1 : 0) << way.name << " " << text.toStdString();
            EXPECT_EQ(grid.model()->index(0, 4).data().toString(), text) << way.name;
        }
    }
    // Per hectare: 4,000 a hectare of 16.6595 ha.
    editor();
    grid.Editor->DropDown();
    QTest::keyClick(grid.Editor->LookupList, Qt::Key_Up);
    QTest::keyClick(grid.Editor->LookupList, Qt::Key_Return);
    finish(grid.Editor.data());
    ASSERT_EQ(stored(), 1);
    // Touching a stored "Да" keeps it.
    editor();
    grid.Editor->DropDown();
    QTest::keyClick(grid.Editor->LookupList, Qt::Key_Return);
    finish(grid.Editor.data());
    EXPECT_EQ(stored(), 1);
    EXPECT_DOUBLE_EQ(
        p.value("SELECT TotalCost FROM (" + ParcelListSelect(*p.module) + ") WHERE ID = 6").toDouble(), 66638);
    // The dialog closes with its button, storing the band being typed.
    editor();
    grid.Editor->DropDown();
    QTest::keyClick(grid.Editor->LookupList, Qt::Key_Down);
    QTest::keyClick(grid.Editor->LookupList, Qt::Key_Return);
    ASSERT_TRUE(dialog.btClose);
    EXPECT_EQ(dialog.btClose->text(), "Закрыть");
    dialog.btClose->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(stored(), 0);
}

// Under the rule by the scale a band's post, insert and delete store the
// band and the kind-6 values together by a job: the window's connection
// writes nothing, «Отмена» stores neither and keeps the edit, and under
// another rule the band alone is written in the window.
TEST(KindPagesGui, CostScaleBandsAndTheKind6ValuesAreStoredByOneJob)
{
    ProjectFixture p{AddKindParcels};
    p.exec("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
    p.exec("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1, 5000, 0), (1, 10, 4000, 1)");
    int runs = 0;
    bool cancel = false;
    p.module->jobs().setRunner([&](std::unique_ptr<Job> job, const QString& caption) {
        if (dynamic_cast<const KeyReadJob*>(job.get()))
            return RunJobAndWait(std::move(job)); // the bands read again
        ++runs;
        EXPECT_EQ(caption, "Стоимость межевания");
        if (cancel) {
            Feedback feedback;
            feedback.Cancel();
            return job->Run(feedback);
        }
        return RunJobAndWait(std::move(job));
    });
    QStringList protocol;
    p.module->jobs().setProtocolView([&](const QString&, const QStringList& lines) { protocol << lines; });
    TfrmMejCosts dialog(*p.module);
    DataSet* bands = ParcelData(*p.module).adtMejCosts;
    bands->requery();
    sqlite3* window = p.module->handle();
    const auto cost6 = [&] { return p.value("SELECT Cost FROM Parcels WHERE ID = 6"); }; // 2 ha
    const auto bandCost = [&] { return p.value("SELECT Cost FROM MejCosts WHERE Ot = 1").toDouble(); };
    const sqlite3_int64 before = sqlite3_total_changes64(window);

    ASSERT_TRUE(bands->locate("Ot", {1}));
    bands->edit();
    bands->fieldByName("Cost")->setValue(3000);
    cancel = true;
    try {
        bands->post();
        ADD_FAILURE() << "a cancelled store was taken as stored";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains("отменён")) << e.text.toStdString();
    }
    EXPECT_EQ(bands->state(), DataSetState::Edit);
    EXPECT_DOUBLE_EQ(bandCost(), 4000);
    EXPECT_DOUBLE_EQ(cost6().toDouble(), 600);

    cancel = false;
    bands->post();
    EXPECT_DOUBLE_EQ(bandCost(), 3000);
    EXPECT_DOUBLE_EQ(cost6().toDouble(), 6000);
    // A band up to 3 ha of 7,000 a parcel, given its key; then deleted.
    bands->append();
    bands->fieldByName("Ot")->setValue(0.5);
    bands->fieldByName("Do")->setValue(3);
    bands->fieldByName("Cost")->setValue(7000);
    bands->fieldByName("PerGa")->setValue(false);
    bands->post();
    const QVariant key = bands->fieldByName("ID")->value();
    EXPECT_EQ(key, p.value("SELECT ID FROM MejCosts WHERE Ot = 0.5"));
    ASSERT_TRUE(bands->locate("Ot", {1}));
    bands->deleteRecord();
    EXPECT_DOUBLE_EQ(cost6().toDouble(), 7000);
    // A cost per hectare past any number: the parcel left without a value, named.
    ASSERT_TRUE(bands->locate("ID", {key}));
    bands->edit();
    bands->fieldByName("Cost")->setValue(1e308);
    bands->fieldByName("PerGa")->setValue(true);
    bands->post();
    EXPECT_TRUE(cost6().isNull());
    EXPECT_EQ(protocol.filter("01:02:0000001:6").size(), 1) << protocol.join(u'\n').toStdString();
    bands->deleteRecord();
    EXPECT_TRUE(cost6().isNull()); // beyond the last band
    EXPECT_EQ(runs, 6);
    EXPECT_EQ(sqlite3_total_changes64(window) - before, 0);

    // Under the rule by parcel the band alone, in the window.
    p.exec("UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'TypeCost6'");
    bands->first();
    bands->edit();
    bands->fieldByName("Cost")->setValue(100);
    bands->post();
    EXPECT_EQ(runs, 6);
    EXPECT_DOUBLE_EQ(p.value("SELECT Cost FROM MejCosts").toDouble(), 100);
}

TEST(KindPagesGui, LoadDialogKeepsItsProtocolAndClosesAfterNoChange)
{
    ProjectFixture p{AddKindParcels};
    p.session().currentOperation.ObjectName = QStringLiteral("aParcels");
    p.exec("UPDATE Parcels SET InnerCadastralNos = '11:22:333333:44' WHERE ID = 1");
    const QString oks = p.dir.filePath("objects.oks");
    {
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(oks).constData(), &h);
        ExecSql(h, "CREATE TABLE Buildings (ID INTEGER, CadastralNo TEXT, BuildingName TEXT, Assignation TEXT, "
                   "Area REAL)");
        ExecSql(h, "INSERT INTO Buildings VALUES (1, '11:22:0333333:0044', 'Дом', 'Жилое', 80)");
        sqlite3_close(h);
    }
    TfrmLoadOKS dialog(*p.module);
    dialog.ChooseObjectsFile = [oks](const QString&) { return oks; };
    EXPECT_FALSE(dialog.btFormLoad->isEnabled());
    dialog.btGetPathClick();
    EXPECT_TRUE(dialog.btFormLoad->isEnabled());
    dialog.show();
    dialog.btFormLoadClick();
    EXPECT_EQ(dialog.Protocol(), (QStringList{"Загрузка данных из файла: objects.oks",
                                              "11:22:333333:44: + названия + назначения + площадь",
                                              "Изменено 1 участок"}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(p.value("SELECT InnerNames FROM Parcels WHERE ID = 1").toString(), "Дом");
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
                      "WHERE Operations.ProgName = 'frmLoadOKS'")
                  .toInt(),
              1);
    // The protocol is saved as a text file.
    const QString saved = p.dir.filePath("protocol.txt");
    dialog.ChooseProtocolFile = [saved] { return saved; };
    dialog.bbSaveProtocolClick();
    EXPECT_TRUE(QFile::exists(saved));
    // Nothing to change: the dialog closes itself.
    p.exec("UPDATE Parcels SET InnerCadastralNos = '11:22:333333:99' WHERE ID = 1");
    dialog.btFormLoadClick();
    EXPECT_EQ(dialog.Protocol().size(), 2);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.edPath->text(), oks);
}
