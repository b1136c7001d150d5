// The soil varieties page offscreen over the small value project: the rows of
// an area or a unit, adding with a pair free within the unit, the delete by
// the three-part key, the specific land rent, sorting, and the calculation
// started from the page with its progress window.
#include "../driver/SoilValueFixture.h"
#include "grid/PexDBGrid.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/app/PageModes.h"
#include "shell/data/DataSet.h"
#include "shell/forms/MainWindow.h"
#include "shell/forms/formMsgLog.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/KladrTree.h"
#include "shell/kladr/formTreeKLADR.h"
#include "soil_valuation/values/ChoiceDialogs.h"
#include "soil_valuation/values/SoilChartsWindow.h"
#include "soil_valuation/values/SoilValuePages.h"
#include "soil_valuation/varieties/SoilVarietiesPage.h"
#include "soil_valuation/varieties/formProgressCalcUPKS.h"
#include "soil_valuation/SoilValuationData.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <set>

namespace {

struct PageFixture {
    ValueProject p;
    QString code = QStringLiteral("0100000100000");
    TfrmZorPochvy page{*p.module};
    PageFixture()
    {
        p.session().currentOperation.ObjectName = QStringLiteral("aZorPochvy");
        TTablePage::AreaFrame frame;
        frame.code = [this] { return code; };
        frame.addressText = [] { return QStringLiteral("Район 1"); };
        frame.likePattern = [this] { return KLADRToLikePattern(code); };
        frame.setCode = [this](const QString& c) { code = c; };
        page.SetAreaFrame(frame);
        page.CreateGrid();
        page.resize(1000, 400);
        page.show();
    }
    DataSet& ds() { return *page.PageDataSet(); }
    QString text(const char* field) { return ds().fieldByName(QString::fromLatin1(field))->asString(); }
    void area(const QString& c)
    {
        code = c;
        page.AreaChosen();
    }
};

} // namespace

// Left to right: the editing buttons, the address, the unit with the
// calculations, then the tools.
TEST(SoilVarietiesPage, TheAddressStandsBeforeTheUnitAndItsCalculations)
{
    ValueProject p;
    TfrmZorPochvy page{*p.module};
    TTablePage::AreaFrame frame;
    frame.widget = new QLabel(QStringLiteral("Район 1"), &page);
    page.SetAreaFrame(frame);
    QStringList order;
    for (QAction* a : page.ToolBar->actions())
        if (QWidget* w = page.ToolBar->widgetForAction(a))
            order << w->objectName();
    const QStringList expected{QStringLiteral("tbDelete"), QStringLiteral("frmKLADR"), QStringLiteral("cbZors"),
                               QStringLiteral("tbCalcSpecificCost"), QStringLiteral("tbFind")};
    int last = -1;
    for (const QString& name : expected) {
        const int at = int(order.indexOf(name));
        EXPECT_GT(at, last) << name.toStdString() << " in " << order.join(u' ').toStdString();
        last = at;
    }
}

TEST(SoilVarietiesPage, RowsOfTheAreaOrOfTheChosenUnit)
{
    PageFixture f;
    ASSERT_TRUE(f.page.HasGrid());
    EXPECT_EQ(f.page.Grid->GetColCount(), 48);
    EXPECT_EQ(f.page.Grid->GetHeaderCell(1, 0).Text, QStringLiteral("Почвенные разности"));
    EXPECT_EQ(f.page.Grid->GetColumn(13).Field.FieldName, QStringLiteral("SCCost"));
    EXPECT_EQ(f.page.Grid->GetColumn(47).Field.FieldName, QStringLiteral("VY20"));
    EXPECT_EQ(f.page.cbZors->count(), 2); // the units of the district
    EXPECT_EQ(f.page.RecordCount(), 6); // no unit chosen: the whole district
    f.page.ChooseUnit(1);
    EXPECT_EQ(f.page.RecordCount(), 4);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(f.page.cbZors, &del);
    EXPECT_EQ(f.page.ChosenUnit(), 0);
    EXPECT_EQ(f.page.RecordCount(), 6);
    f.area(QString());
    EXPECT_EQ(f.page.RecordCount(), 0);
    EXPECT_EQ(f.page.cbZors->count(), 0);
}

TEST(SoilVarietiesPage, CostIsTheValueTimesKKAndSortingKeepsEachRowsValues)
{
    PageFixture f;
    f.p.exec("UPDATE ZorPochvy SET SCCost = 1000 + RegPochvaID * 10 + AgroZoneNo");
    f.page.Reload();
    f.ds().first();
    const double scc = f.ds().fieldByName("SCCost")->asFloat();
    EXPECT_DOUBLE_EQ(f.ds().fieldByName("Cost")->asFloat(), scc * 0.07);
    f.p.exec("UPDATE ZorPochvy SET SCCost = 1000 WHERE ZorID = 1 AND RegPochvaID = 1");
    f.page.ChooseUnit(1);
    f.ds().first();
    EXPECT_EQ(f.text("Code"), QStringLiteral("А-1"));
    EXPECT_DOUBLE_EQ(f.ds().fieldByName("Cost")->asFloat(), 70);

    // Sorted by the value, every row keeps its own code, key and value.
    f.p.exec("UPDATE ZorPochvy SET SCCost = 5000 - RegPochvaID * 100");
    f.page.Reload();
    f.page.Grid->FixedCellClick(13, 1);
    f.page.Grid->FixedCellClick(13, 1);
    double previous = 1e9;
    for (f.ds().first(); !f.ds().eof(); f.ds().next()) {
        const int soil = f.ds().fieldByName("RegPochvaID")->asInteger();
        const double value = f.ds().fieldByName("SCCost")->asFloat();
        EXPECT_DOUBLE_EQ(value, 5000 - soil * 100);
        EXPECT_EQ(f.text("Code"), f.p.value("SELECT Code FROM RegPochvy WHERE ID = ?", {soil}).toString());
        EXPECT_LE(value, previous);
        previous = value;
    }
}

TEST(SoilVarietiesPage, AddTakesAPairFreeWithinTheUnit)
{
    PageFixture f;
    // Every soil with every subzone is used somewhere, none by unit 3.
    f.p.exec("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID) "
             "VALUES (2, 3, 2, 1, 1), (2, 4, 1, 1, 1), (1, 1, 2, 1, 1), (1, 2, 1, 1, 1), (1, 3, 2, 1, 1), "
             "(1, 4, 1, 1, 1)");
    f.page.ChooseUnit(1);
    f.page.tbAdd->click();
    ASSERT_EQ(f.p.messages.size(), 1);
    EXPECT_EQ(f.p.messages[0], QStringLiteral("Все возможные комбинации почв и агроподзон уже имеются в таблице!!!"));
    f.p.messages.clear();

    f.area(QStringLiteral("0100200000000"));
    f.page.ChooseUnit(3);
    EXPECT_EQ(f.page.RecordCount(), 0);
    f.page.tbAdd->click();
    EXPECT_TRUE(f.p.messages.isEmpty()) << f.p.messages.join(u'|').toStdString();
    ASSERT_EQ(f.ds().state(), DataSetState::Insert);
    EXPECT_EQ(f.ds().fieldByName("ZorID")->asInteger(), 3);
    EXPECT_EQ(f.ds().fieldByName("RegPochvaID")->asInteger(), 1); // soil А-1, the first code
    EXPECT_EQ(f.ds().fieldByName("AgroZoneNo")->asInteger(), 1);
    f.ds().fieldByName("Area")->setValue(2.5);
    f.ds().post();
    EXPECT_EQ(f.p.value("SELECT Area FROM ZorPochvy WHERE ZorID = 3 AND RegPochvaID = 1 AND AgroZoneNo = 1").toDouble(),
              2.5);
}

TEST(SoilVarietiesPage, DeleteTakesTheThreePartKey)
{
    PageFixture f;
    f.page.ChooseUnit(2);
    ASSERT_TRUE(f.ds().locate(QStringLiteral("RegPochvaID"), {1}));
    f.page.tbDelete->click(); // the prompt answers yes
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM ZorPochvy WHERE ZorID = 2").toInt(), 1);
    // Soil 1 of unit 1 is another row: it stays.
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM ZorPochvy WHERE ZorID = 1 AND RegPochvaID = 1").toInt(), 1);
    EXPECT_EQ(f.page.RecordCount(), 1);
}

TEST(SoilVarietiesPage, CalculationFromThePageKeepsTheRowAndColumn)
{
    PageFixture f;
    f.page.ChooseUnit(1);
    f.ds().setRecNo(2);
    f.page.Grid->SetCol(13);
    QStringList soilLabels;
    f.page.ProgressForm()->OnShown = [&](TfrmProgressCalcUPKS& form) { soilLabels << form.lbZor->text(); };
    TfrmMsgLog log;
    f.page.msgLog = &log;

    // Not the administrator: refused, nothing computed.
    f.p.session().isAdmin = false;
    f.p.session().programUserName = QStringLiteral("user");
    f.page.tbCalcSpecificCost->click();
    EXPECT_EQ(f.p.value("SELECT COUNT(SCCost) FROM ZorPochvy").toInt(), 0);
    EXPECT_FALSE(f.p.messages.isEmpty());
    f.p.session().isAdmin = true;
    f.p.session().programUserName = QStringLiteral("admin");

    f.page.tbCalcSpecificCost->click();
    EXPECT_EQ(soilLabels, QStringList{QStringLiteral("Колхоз")});
    EXPECT_EQ(f.p.value("SELECT COUNT(SCCost) FROM ZorPochvy WHERE ZorID = 1").toInt(), 3); // Г-4 is left out
    EXPECT_EQ(f.p.value("SELECT COUNT(SCCost) FROM ZorPochvy WHERE ZorID = 2").toInt(), 0);
    EXPECT_EQ(f.ds().recNo(), 2);
    EXPECT_EQ(f.page.Grid->GetCol(), 13);
    EXPECT_FALSE(f.ds().fieldByName("SCCost")->isNull()); // the page shows the stored values
    EXPECT_TRUE(f.p.resultsStored(kSoilValueResults));
    EXPECT_TRUE(f.page.LastReport().protocol.join(u'\n').contains(QStringLiteral("Г-4")));
    // The soil left out is named in the protocol window.
    EXPECT_TRUE(log.isVisible());
    EXPECT_TRUE(log.mLog->toPlainText().contains(QStringLiteral("Г-4"))) << log.mLog->toPlainText().toStdString();
    log.hide();

    // The district: every unit of the area, one history row per unit with soil varieties.
    const int before = f.p.value("SELECT COUNT(*) FROM Logs").toInt();
    f.page.ChooseUnit(0);
    f.page.tbCalcSpecificCost2->click();
    EXPECT_EQ(f.p.value("SELECT COUNT(SCCost) FROM ZorPochvy WHERE ZorID = 2").toInt(), 2);
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM Logs").toInt() - before, 2);
}

TEST(SoilVarietiesPage, CancelInTheProgressWindowKeepsTheStoredValues)
{
    PageFixture f;
    f.p.exec("UPDATE ZorPochvy SET SCCost = 777");
    f.page.ChooseUnit(1);
    TfrmProgressCalcUPKS* form = f.page.ProgressForm();
    form->OnShown = [](TfrmProgressCalcUPKS& w) { w.btCancel->click(); };
    f.page.tbCalcSpecificCost3->click();
    EXPECT_TRUE(f.page.LastReport().cancelled);
    // Units the run did not reach keep what they had.
    std::set<int> reached;
    for (const auto& u : f.page.LastReport().units)
        reached.insert(u.zorId);
    for (int unit : {1, 2}) {
        if (!reached.count(unit)) {
            EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM ZorPochvy WHERE ZorID = ? AND SCCost = 777", {unit}).toInt(),
                      unit == 1 ? 4 : 2);
        }
    }
    EXPECT_LT(reached.size(), 2u);
    EXPECT_FALSE(form->btCancel->isEnabled());
    EXPECT_EQ(ProgressOfTotal(3, 12), QStringLiteral("3 (Всего 12)"));
}

TEST(SoilVarietiesPage, FourViewsShowTheirColumnsAndButtons)
{
    PageFixture f;
    auto numbered = [](const char* prefix, int n) {
        QStringList l;
        for (int i = 1; i <= n; ++i)
            l << QStringLiteral("%1%2").arg(QString::fromLatin1(prefix)).arg(i);
        return l;
    };
    const std::pair<const char*, QStringList> views[] = {
        {"aZorPochvy", {"PercentGl", "Area", "ZorsName", "AgroZoneNo", "ZatratyName", "ZOR"}},
        {"aZorSevooborot", QStringList{"ZorsName", "CalcPrigodn"} + numbered("VP", 14)},
        {"aZorSevooborot2", QStringList{"ZorsName", "CalcPrigodn"} + numbered("VY", 20)},
        {"aZorPochvyUPKS", {"Area", "ZorsName", "AgroZoneNo", "ZatratyName", "CalcPrigodn", "Cost", "SCCost"}},
    };
    PageGridColumns& grid = *f.page.GridColumns();
    for (const auto& [action, expected] : views) {
        const PageMode* mode = FindPageMode(QString::fromLatin1(action));
        ASSERT_NE(mode, nullptr) << action;
        EXPECT_EQ(mode->page, QStringLiteral("frmZorPochvy"));
        ApplyModeColumns(mode->columns, grid);
        for (const QString& part : mode->shown)
            f.page.SetPartVisible(part, true);
        for (const QString& part : mode->hidden)
            f.page.SetPartVisible(part, false);
        QStringList shown;
        for (int c = 3; c < 48; ++c)
            if (grid.isShown(c))
                shown << grid.fieldName(c);
        EXPECT_EQ(shown, expected) << action;
        QCoreApplication::processEvents(); // the tool bar lays its buttons out
        const bool calc = QLatin1String(action) == QLatin1String("aZorPochvyUPKS");
        EXPECT_EQ(f.page.tbCalcSpecificCost->isVisible(), calc) << action;
        EXPECT_EQ(f.page.tbCalcSpecificCost3->isVisible(), calc) << action;
    }
}

TEST(SoilVarietiesPage, ExportWritesOneWorkbookPerUnitFromTheChosenOne)
{
    PageFixture f;
    f.p.exec("INSERT INTO Zors (ID, \"Name\", KLADR) VALUES (4, 'Агрофирма', '0100000100000'), "
             "(5, 'Ферма', '0100000100000')");
    f.p.exec("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID) VALUES (5, 1, 1, 1, 1), "
             "(3, 2, 1, 1, 1)");
    f.area(f.code);
    ASSERT_EQ(f.page.cbZors->count(), 4); // Агрофирма, Колхоз, Совхоз, Ферма
    TfrmWhatZPToExcel dialog(QStringLiteral("frmWhatZPToExcel"),
                             {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    int asked = 0, answer = 1;
    std::vector<bool> regionOffered, districtOffered;
    dialog.RunModal = [&](TfrmWhatToExcel& d) {
        ++asked;
        EXPECT_EQ(d.ItemIndex(), 0); // every showing starts at the current table
        regionOffered.push_back(d.ItemEnabled(2));
        districtOffered.push_back(d.ItemEnabled(1));
        d.SetItemIndex(answer);
        return true;
    };
    f.page.whatToExcel = &dialog;
    QStringList written;
    std::vector<int> rows;
    f.page.WriteWorkbook = [&](TTablePage& page, const ExportStep& step) {
        written << step.stem;
        rows.push_back(page.RecordCount());
        return ExportStepResult{true, QStringLiteral("/tmp/") + step.stem + QStringLiteral(".xlsx"), {}};
    };
    f.page.ChooseUnit(1);
    f.page.tbExportExcel->click();
    EXPECT_EQ(asked, 1);
    // From Колхоз on; Агрофирма lies before it, nothing of it; units without rows give no workbook.
    ASSERT_EQ(written.size(), 3) << written.join(u'|').toStdString();
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("(Район 1 - Колхоз)")));
    EXPECT_EQ(rows, (std::vector<int>{4, 2, 1}));
    EXPECT_EQ(f.page.ChosenUnit(), 1); // its own unit again
    EXPECT_EQ(regionOffered, std::vector<bool>{false}); // no address tree: no districts to walk

    // The region from the chosen unit on: then the units of the districts after it in the tree.
    KladrAddressTree model;
    model.AddNode(QStringLiteral("0100000000000"), QStringLiteral("Область"), -1);
    model.AddNode(f.code, QStringLiteral("Район 1"), 0);
    model.AddNode(QStringLiteral("0100200000000"), QStringLiteral("Район 2"), 0);
    TfrmTreeKLADR tree(nullptr, &model);
    f.page.AreaTree = &tree;
    answer = 2;
    written.clear();
    rows.clear();
    f.page.tbExportExcel->click();
    ASSERT_EQ(written.size(), 4) << written.join(u'|').toStdString();
    EXPECT_TRUE(written[3].endsWith(QStringLiteral("Район 2 - Артель)"))) << written[3].toStdString();
    EXPECT_EQ(rows, (std::vector<int>{4, 2, 1, 1}));
    EXPECT_EQ(regionOffered.back(), true);
    EXPECT_EQ(f.page.AreaCode(), f.code); // its own area and unit again
    EXPECT_EQ(f.page.ChosenUnit(), 1);
    EXPECT_EQ(f.page.RecordCount(), 4);

    // No unit chosen: the question without the district's choice; "Все по
    // региону" writes the whole table of each district, the current table one.
    written.clear();
    rows.clear();
    f.page.ChooseUnit(0);
    f.page.tbExportExcel->click();
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(districtOffered.back());
    EXPECT_TRUE(regionOffered.back());
    ASSERT_EQ(written.size(), 2) << written.join(u'|').toStdString();
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("(Район 1)"))) << written[0].toStdString();
    EXPECT_TRUE(written[1].endsWith(QStringLiteral("Район 2)"))) << written[1].toStdString();
    EXPECT_EQ(rows, (std::vector<int>{7, 1}));
    EXPECT_EQ(f.page.AreaCode(), f.code);
    EXPECT_EQ(f.page.ChosenUnit(), 0);
    answer = 0;
    written.clear();
    f.page.tbExportExcel->click();
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(written.size(), 1);
}

// The program's joining: the page's chart button opens the chart window of
// the unit the page shows, and a reload of the rows redraws it.
TEST(SoilVarietiesPage, ChartButtonOpensTheChartsOfTheUnitShown)
{
    PageFixture f;
    DataModuleBackend backend(f.p.module.get());
    TWndMain main(&backend);
    main.RegisterPage(QStringLiteral("frmZorPochvy"), &f.page);
    const SoilValuePages pages = MakeSoilValuePages(main, *f.p.module, nullptr, nullptr);
    ASSERT_NE(pages.charts, nullptr);
    ASSERT_NE(f.page.tbGraph, nullptr);
    EXPECT_EQ(main.Page(QStringLiteral("frmZorPochvy"))->Part(QStringLiteral("tbGraph")), f.page.tbGraph);
    auto total = [&] {
        double sum = 0;
        for (const auto& point : pages.charts->Data().points)
            sum += point.value;
        return sum;
    };
    f.page.ChooseUnit(1);
    EXPECT_FALSE(pages.charts->isVisible());
    f.page.tbGraph->click();
    EXPECT_TRUE(pages.charts->isVisible());
    EXPECT_EQ(total(), 23); // the areas of Колхоз's soils by suitability
    f.page.ChooseUnit(2);
    EXPECT_EQ(total(), 7); // redrawn with the rows of Совхоз
    // The bar kinds' marks are readable on the plot (the bar sets' default label colour is white).
    pages.charts->cbTypeGraph->setCurrentIndex(6);
    pages.charts->RefreshChart();
    auto* bars = qobject_cast<QBarSeries*>(pages.charts->Chart->chart()->series().value(0));
    ASSERT_NE(bars, nullptr);
    EXPECT_TRUE(bars->isLabelsVisible());
    for (QBarSet* set : bars->barSets())
        EXPECT_LT(set->labelColor().lightness(), 128);
    pages.charts->hide();
}
