// The kind-1 page: its statement for each choice, the pick list of the
// land-use column, the chart's bars, and the page offscreen (modes, the
// calculation commands with their refusals).
#include "Kind1Fixture.h"
#include "grid/FilterCondition.h"
#include "grid/PexDBGrid.h"
#include "parcels/CostChain.h"
#include "parcels/ParcelsData.h"
#include "parcels/kind1/Kind1Page.h"
#include "parcels/kind1/formType1.h"
#include "parcels/kind1/formType1Graph.h"
#include "shell/app/PageModes.h"
#include "shell/data/DataSet.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QBarSeries>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Builds the page's own query from the unit, the area pattern and the filter, then counts its rows
// by wrapping it in SELECT COUNT(*). The count therefore covers both the choice and the filter, as
// the assembled statement applies them.
int rowsOf(ProjectFixture& p, qint64 unit, const QString& pattern, const QString& filter)
{
    QString warning;
    const Kind1Condition condition = Kind1PageCondition(unit, pattern);
    PageQuery query;
    query.baseSql = Kind1PageSelect(ReadCostChainSettings(p.module->database(), warning));
    query.ownCondition = condition.text;
    query.filter = filter;
    SqlStatement st(p.h(), QStringLiteral("SELECT COUNT(*) FROM (") + AssemblePageQuery(query) + u')');
    // The condition text holds only placeholders, so each value it names has to be bound here; for
    // unit 0 with an empty pattern there is nothing to bind.
    for (const auto& [name, value] : condition.parameters)
        st.bind(name, value);
    // A count yields a row even when nothing matches, so -1 means that the step gave no row and
    // cannot be mistaken for an empty result.
    return st.step() ? st.value(0).toInt() : -1;
}

} // namespace

// Each case checks the condition's text and the number of rows it selects. A chosen unit wins over
// the pattern: unit 1 lies in district 002, yet with the pattern of district 003 its parcels 1 and
// 7 are still found. With the filter on TotalCost, district 002 keeps parcels 1 and 2 (5000 and
// 2000 at 99 give 495,000 and 198,000), while parcel 3 stays below the limit with 99,000.
TEST(Kind1Page, StatementOfEachChoiceWithAndWithoutFilter)
{
    ProjectFixture p{AddKind1Region};
    const struct {
        qint64 unit;
        const char* pattern;
        const char* filter;
        int rows;
        const char* condition;
    } cases[] = {
        {1, "01003000%", "", 2, "ZorID = :ZorID"}, // the unit, whatever the area
        {0, "01002000%", "", 4, "KLADR LIKE :KLADRPattern"},
        {0, "", "", 7, ""}, // every kind-1 parcel
        {1, "", "Area > 1000", 1, "ZorID = :ZorID"},
        {0, "01002000%", "TotalCost > 100000", 2, "KLADR LIKE :KLADRPattern"},
        {0, "", "ZorName = 'Регион'", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(Kind1PageCondition(c.unit, QString::fromLatin1(c.pattern)).text, QString::fromLatin1(c.condition));
        EXPECT_EQ(rowsOf(p, c.unit, QString::fromLatin1(c.pattern), QString::fromUtf8(c.filter)), c.rows);
    }
    // A pattern with an apostrophe is a value, not SQL.
    EXPECT_EQ(rowsOf(p, 0, QStringLiteral("01' OR '1'='1"), QString()), 0);
}

// The code is compared as a whole, not as a prefix: 0100200000100 finds no unit, although parcels
// 1 and 7 carry it and their unit's district code begins the same way. An empty code finds the
// unit whose KLADR is NULL.
TEST(Kind1Page, PickListHasTheUnitsOfExactlyTheParcelsCode)
{
    ProjectFixture p{AddKind1Region};
    // The doubled apostrophes are SQL escapes: unit 8 is stored with the name Кавычка' and the
    // code 01'%, so the lookup below must take both the quote and the percent sign literally.
    p.exec("INSERT INTO Zors (ID, Name, KLADR) VALUES (7, 'Без кода', NULL), (8, 'Кавычка''', '01''%')");
    auto names = [&](const QString& code) {
        QStringList out;
        for (const auto& [name, id] : Kind1UnitsOfCode(p.h(), code))
            out << name;
        return out;
    };
    EXPECT_EQ(names(QStringLiteral("0100200000000")), QStringList({"Альфа", "Бета", "Гамма"}));
    EXPECT_EQ(names(QStringLiteral("0100200000100")), QStringList());
    EXPECT_EQ(names(QString()), QStringList({"Без кода"}));
    EXPECT_EQ(names(QStringLiteral("01'%")), QStringList({"Кавычка'"}));
}

// Bars are grouped by the stored value, not by the label, and come in ascending order with the
// missing value first. Parcels 4 (1.71) and 3 (1.74) both read 1,7 but keep separate bars of 4000
// and 1000. The four parcels left at 99 add up to 5000 + 3000 + 1000 + 100 = 9100.
TEST(Kind1Page, ChartBarsPerStoredValueForTheUnitTheAreaOrEveryParcel)
{
    ProjectFixture p{AddKind1Region};
    p.exec("UPDATE Parcels SET SCCost = NULL WHERE ID = 2");
    p.exec("UPDATE Parcels SET SCCost = 1.74 WHERE ID = 3");
    p.exec("UPDATE Parcels SET SCCost = 1.71 WHERE ID = 4");
    // Writes each bar as label:area:count, with "none" for a bar that has no area, so that a
    // missing sum cannot pass for an area of 0.
    auto describe = [&](qint64 unit, const QString& pattern) {
        QStringList out;
        for (const Kind1ChartBar& b : Kind1ChartBars(p.h(), unit, pattern))
            out << QStringLiteral("%1:%2:%3").arg(b.Label()).arg(b.area ? QString::number(*b.area) : QStringLiteral("none")).arg(b.count);
        return out;
    };
    // Without a value: its own bar labelled 0 with no count; two values of one label stay two bars.
    EXPECT_EQ(describe(0, QString()), QStringList({"0:2000:0", "1,7:4000:1", "1,7:1000:1", "99:9100:4"}));
    EXPECT_EQ(describe(1, QString()), QStringList({"99:5100:2"}));
    EXPECT_EQ(describe(0, QStringLiteral("01003000%")), QStringList({"1,7:4000:1"}));
    // Areas whose sum passes the largest number: no area rather than an
    // infinity or 0; a sum that ends below it is right whatever the order of
    // its parts (the bar of 99 holds parcels 1, 5, 6 and 7).
    p.exec("UPDATE Parcels SET Area = 1.5e308 WHERE ID IN (1, 7)");
    // Twice 1.5e308 is 3e308, beyond the largest double of about 1.8e308; the area is dropped but
    // the count of 2 stays.
    EXPECT_EQ(describe(1, QString()), QStringList({"99:none:2"}));
    // Parcel 5 now cancels one of the two large areas, so the full sum is back in range at
    // 1.5e308, even though adding parcels 1 and 7 first would overflow.
    p.exec("UPDATE Parcels SET Area = -1.5e308 WHERE ID = 5");
    EXPECT_EQ(describe(0, QString()).last(), "99:1.5e+308:4");
}

namespace {

// The main window as the page commands see it.
class Host : public PageModeHost {
public:
    Host(TfrmType1& page, Tdm& module) : page_(page), module_(module) { }
    // Only this page's name is answered; a mode that asks for another page gets null.
    DockedPage* page(const QString& name) override { return name == QLatin1String("frmType1") ? &page_ : nullptr; }
    void setHeaderText(const QString& text) override { header = text; }
    void dock(DockedPage&) override { }
    DataSet* dataSet(const QString& name) override
    {
        return name == QLatin1String("adsType1") ? ParcelData(module_).adsType1 : nullptr;
    }
    void setCurrentDataSet(DataSet*) override { }
    int typeCost6() override { return 0; }
    QString header;

private:
    TfrmType1& page_;
    Tdm& module_;
};

// The members are built in the order they are declared and destroyed in reverse: the page needs
// the project's module, and the host refers to both, so this order must stay.
struct PageFixture {
    ProjectFixture p{AddKind1Region};
    TfrmType1 page{*p.module, nullptr};
    Host host{page, *p.module};
    PageFixture()
    {
        // Tests that never call mode() still run with the calculation mode as the session's
        // current operation.
        p.session().currentOperation.ObjectName = QStringLiteral("aType1Calc");
        page.SetKLADR(QStringLiteral("0100000000000")); // the region: every unit in the combo
        page.CreateGrid();
        // The combo is filled from the page's current code, so this has to follow SetKLADR; the
        // tests that change the code fill it again or call AreaChosen.
        page.FillUnits();
        page.resize(3000, 400); // every button in the tool bar
        page.show();
    }
    // A failed ASSERT here leaves only this helper, not the calling test, which goes on with its
    // own checks.
    void mode(const char* action)
    {
        ASSERT_TRUE(ExecutePageMode(QString::fromLatin1(action), host));
        QCoreApplication::processEvents(); // the tool bar lays its buttons out
    }
    // A hidden column stays in the grid with width 0, so the width decides. The answer is also
    // false for a field that no column has; columns without a field are passed over.
    bool shown(const char* field) const
    {
        for (int c = 0; c < page.Grid->GetColCount(); ++c) {
            const Field* f = page.Grid->GetColumn(c).Field.GetField();
            if (f && f->fieldName() == QLatin1String(field))
                return page.Grid->GetColWidth(c) > 0;
        }
        return false;
    }
    double sccost(int parcel) const { return p.value("SELECT SCCost FROM Parcels WHERE ID = ?", {parcel}).toDouble(); }
    // Counts the log entries of the valuation command. The district command is logged under the
    // same name, once for each unit it values.
    int history() const
    {
        return p
            .value("SELECT COUNT(*) FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
                   "WHERE Operations.ProgName = 'tbCalcSpecificCost'")
            .toInt();
    }
};

} // namespace

// Switching modes changes widths and buttons, not the set of columns: the 27 counted here include
// those a mode hides. The two modes are opposites for the fields and buttons checked.
TEST(Kind1Page, ModesShowTheirButtonsAndColumns)
{
    PageFixture f;
    ASSERT_TRUE(f.page.HasGrid());
    EXPECT_EQ(f.page.Grid->GetColCount(), 27);
    f.mode("aType1Calc");
    EXPECT_TRUE(f.shown("TotalCost"));
    EXPECT_FALSE(f.shown("RazrIsp"));
    EXPECT_TRUE(f.page.tbCalcAll->isVisibleTo(&f.page));
    EXPECT_FALSE(f.page.tbEdit->isVisibleTo(&f.page));
    f.mode("aType1");
    EXPECT_FALSE(f.shown("TotalCost"));
    EXPECT_TRUE(f.shown("RazrIsp"));
    EXPECT_FALSE(f.page.tbCalcAll->isVisibleTo(&f.page));
    EXPECT_TRUE(f.page.tbEdit->isVisibleTo(&f.page));
    EXPECT_EQ(f.host.header, QStringLiteral("1 ВР - Земельные участки"));
}

// Unit 1 is worth (30 × 10,000 + 70 × 20,000) / 100 ha = 17,000 roubles per hectare, or 1.7 per
// square metre.
TEST(Kind1Page, UnitCommandValuesItsParcelsAndRefusesAnUnvaluedUnit)
{
    PageFixture f;
    f.mode("aType1Calc");
    f.page.SelectUnit(1);
    EXPECT_EQ(f.page.RecordCount(), 2);
    f.page.tbCalcSpecificCostClick();
    EXPECT_DOUBLE_EQ(f.sccost(1), 1.7);
    EXPECT_EQ(f.history(), 1);
    // The page's data set must show the new value as well, not just the table, so the command has
    // to reload it.
    EXPECT_EQ(ParcelData(*f.p.module).adsType1->fieldByName("SCCost2")->value().toDouble(), 1.7);

    // One variety without a value is enough to refuse the whole unit, although the other still has
    // its 10,000.
    f.p.exec("UPDATE ZorPochvy SET SCCost = NULL WHERE ZorID = 1 AND RegPochvaID = 2");
    // A value other than 1.7 makes a second valuation visible: were the refusal to come too late,
    // parcel 1 would no longer read 5.
    f.p.exec("UPDATE Parcels SET SCCost = 5");
    f.p.messages.clear();
    f.page.tbCalcSpecificCostClick();
    EXPECT_EQ(f.p.messages, QStringList({"Не рассчитаны УПКС по всем почвам землепользования!!!"}));
    EXPECT_DOUBLE_EQ(f.sccost(1), 5);
}

// The bad unit is put last on purpose. If units were checked and valued one at a time, Бета and
// Гамма would already have changed by the time it was reached.
TEST(Kind1Page, DistrictCommandChecksEveryUnitFirstAndSelectsTheBadOne)
{
    PageFixture f;
    f.mode("aType1Calc");
    f.page.SetKLADR(QStringLiteral("0100200000000"));
    f.page.FillUnits();
    ASSERT_EQ(f.page.cbZors->count(), 3);
    f.p.exec("UPDATE Zors SET Name = 'Яблоня' WHERE ID = 1"); // the last unit of the combo
    // The combo holds the names read earlier, so the renamed unit moves to the end only after
    // another fill.
    f.page.FillUnits();
    // A value of 0 counts as not calculated, just as NULL does for the single unit.
    f.p.exec("UPDATE ZorPochvy SET SCCost = 0 WHERE ZorID = 1 AND RegPochvaID = 1");
    f.page.tbCalcSpecificDescCostClick();
    EXPECT_EQ(f.p.messages, QStringList({"Не рассчитаны УПКС по всем почвам района!!!"}));
    EXPECT_EQ(f.page.CurrentUnitId(), 1);
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM Parcels WHERE SCCost <> 99").toInt(), 0);

    f.p.exec("UPDATE ZorPochvy SET SCCost = 10000 WHERE ZorID = 1 AND RegPochvaID = 1");
    f.page.tbCalcSpecificDescCostClick();
    EXPECT_DOUBLE_EQ(f.sccost(2), 1.7); // Бета from the district's mean
    EXPECT_DOUBLE_EQ(f.sccost(4), 99); // another district
    // One entry for each of the district's three units; the refused run before it added none.
    EXPECT_EQ(f.history(), 3);
}

// Both the unit command and the command for all parcels must stop before writing, and the user has
// to be told.
TEST(Kind1Page, CommandsChangeNothingForAUserWithoutRights)
{
    PageFixture f;
    f.p.session().isAdmin = false;
    f.page.SelectUnit(1);
    f.page.tbCalcSpecificCostClick();
    f.page.tbCalcAllClick();
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM Parcels WHERE SCCost <> 99").toInt(), 0);
    EXPECT_FALSE(f.p.messages.isEmpty());
}

// All parcels start at 99, so there is a single bar, whose height is their whole area of 16,100;
// choosing unit 1 leaves 5000 + 100.
TEST(Kind1Page, ChartFollowsThePageChoice)
{
    PageFixture f;
    f.page.tbGraphClick();
    TfrmType1Graph& chart = *f.page.frmType1Graph;
    EXPECT_EQ(chart.BarLabels(), QStringList({"99"}));
    EXPECT_EQ(chart.BarValues(), QList<double>({16100}));
    f.page.SelectUnit(1); // the page's query redraws the chart
    EXPECT_EQ(chart.BarValues(), QList<double>({5100}));
    EXPECT_EQ(chart.Title(), QStringLiteral("Альфа"));
    // The second chart type shows the number of parcels instead of their area, so unit 1's bar
    // drops from 5100 to 2.
    chart.cbTypeGraph->setCurrentIndex(1);
    chart.RefreshChart();
    EXPECT_EQ(chart.BarValues(), QList<double>({2}));
    EXPECT_EQ(chart.BarHint(0), QStringLiteral("99"));
    chart.cbMarks->setChecked(false);
    EXPECT_FALSE(chart.Chart->series().isEmpty()
                 && static_cast<QBarSeries*>(chart.Chart->series().first())->isLabelsVisible());
    chart.close();
}

// The unit is carried to the next area by name, not by ID: Альфа of district 002 (1) becomes Альфа
// of district 003 (9). That unit has no parcels, so the page is empty although the district has
// one. Where the name does not exist, the choice falls back to the whole area.
TEST(Kind1Page, AnotherAreaKeepsAUnitOfTheSameNameAndDelClearsTheChoice)
{
    PageFixture f;
    f.p.exec("INSERT INTO Zors (ID, Name, KLADR) VALUES (9, 'Альфа', '0100300000000')");
    f.page.SetKLADR(QStringLiteral("0100200000000"));
    f.page.AreaChosen();
    f.page.SelectUnit(1);
    f.page.SetKLADR(QStringLiteral("0100300000000"));
    f.page.AreaChosen();
    EXPECT_EQ(f.page.CurrentUnitId(), 9); // the other area's unit of that name
    EXPECT_EQ(f.page.RecordCount(), 0);
    f.page.SetKLADR(QStringLiteral("0100400000000"));
    f.page.AreaChosen();
    EXPECT_EQ(f.page.CurrentUnitId(), 0);
    EXPECT_EQ(f.page.RecordCount(), 1); // the area's parcels

    f.page.SetKLADR(QStringLiteral("0100200000000"));
    f.page.AreaChosen();
    f.page.SelectUnit(1);
    ASSERT_EQ(f.page.RecordCount(), 2);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent delivers the key at once and does not take ownership, so the event can live on the
    // stack and the result can be checked on the next line.
    QCoreApplication::sendEvent(f.page.cbZors, &del);
    EXPECT_EQ(f.page.CurrentUnitId(), 0);
    EXPECT_EQ(f.page.RecordCount(), 4); // back to the area
}

// With stored kind-1 results present, the page asks before it imports. Answering no must stop it
// before RunImport is called; answering yes hands over a request that names the results to be
// reset.
TEST(Kind1Page, ImportAsksAboutTheKind1ValuesFirst)
{
    PageFixture f;
    f.p.storeResults(kKind1ParcelResults);
    std::optional<TTablePage::ImportRequest> asked;
    // Stands in for the import itself: it keeps a copy of the request and reports success, so no
    // workbook is read.
    f.page.RunImport = [&](TTablePage&, const TTablePage::ImportRequest& request) {
        asked = request;
        return true;
    };
    f.p.answer = IDNO;
    f.page.tbLoadExcelClick();
    EXPECT_FALSE(asked.has_value());
    EXPECT_EQ(f.p.messages.size(), 1);
    f.p.answer = IDYES;
    f.page.tbLoadExcelClick();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->kind, 11);
    EXPECT_FALSE(asked->dataExists);
    EXPECT_EQ(asked->dataSet, ParcelData(*f.p.module).adsType1);
    // The import's worker deletes the values; nothing stays pending in the window thread.
    EXPECT_TRUE(asked->dependentReset.contains(kKind1ParcelResults));
    EXPECT_FALSE(f.p.module->pendingReset().any());
}

// The export starts at the chosen unit and goes forward. Choice 1 ends with the district, giving
// Бета and Гамма; choice 2 goes on through the later districts to Дельта and Эпсилон. Альфа, which
// comes before the chosen unit, is left out of both.
TEST(Kind1Page, ExportOfTheCurrentProjectPerUnitFromTheChosenOne)
{
    ProjectFixture p{AddKind1Region};
    // The model and the tree are declared before the page that uses them, so they are destroyed
    // after it.
    KladrAddressTree model;
    const int region = model.AddNode(QStringLiteral("0100000000000"), QStringLiteral("Адыгея Респ"), -1);
    model.AddNode(QStringLiteral("0100200000000"), QStringLiteral("Район 2"), region);
    model.AddNode(QStringLiteral("0100300000000"), QStringLiteral("Район 3"), region);
    model.AddNode(QStringLiteral("0100400000000"), QStringLiteral("Район 4"), region);
    TfrmTreeKLADR tree(nullptr, &model);
    TfrmType1 page(*p.module, &tree);
    Host host(page, *p.module);
    page.SetKLADR(QStringLiteral("0100200000000"));
    page.CreateGrid();
    page.FillUnits();
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aType1"), host)); // the data mode: this project only
    page.SelectUnit(2); // Бета
    QStringList files;
    // Records the file name and the number of rows shown at each step instead of writing a
    // workbook; the success it returns lets the export go on to the next unit.
    page.WriteWorkbook = [&](TTablePage& shown, const ExportStep& step) {
        files << step.stem + QStringLiteral(": %1").arg(shown.RecordCount());
        return ExportStepResult{true, p.dir.filePath(QStringLiteral("x.xlsx")), {}};
    };
    bool projectsAsked = false;
    // Set only to notice the question: in the data mode the choice between projects must not be
    // offered, whichever tables are chosen.
    page.AskProjectsChoice = [&](bool, bool) {
        projectsAsked = true;
        return std::optional<int>(0);
    };
    for (int choice : {1, 2}) {
        SCOPED_TRACE(choice);
        files.clear();
        // Both runs start from Бета in district 002, set anew each time, so the second does not
        // depend on where the first left the page.
        page.SetKLADR(QStringLiteral("0100200000000"));
        page.FillUnits();
        page.SelectUnit(2);
        page.AskTablesChoice = [&](bool unitChosen) {
            EXPECT_TRUE(unitChosen);
            return std::optional<int>(choice);
        };
        page.tbExportExcelClick();
        QStringList expected{"1 ВР - Земельные участки (Район 2 - Бета): 1",
                             "1 ВР - Земельные участки (Район 2 - Гамма): 1"};
        if (choice == 2)
            expected << "1 ВР - Земельные участки (Район 3 - Дельта): 1"
                     << "1 ВР - Земельные участки (Район 4 - Эпсилон): 1";
        EXPECT_EQ(files, expected) << files.join(u'|').toStdString();
    }
    EXPECT_FALSE(projectsAsked);
}
