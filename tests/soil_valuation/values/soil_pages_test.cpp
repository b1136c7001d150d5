// The soil value pages and windows offscreen over a small project with
// synthetic normative tables: the shared list and matrices, a header sort
// keeping each row's own values, the protocol file, the windows' refusals,
// the choice dialog and the chart data.
#include "../refdata/RefFixture.h"
#include "grid/PexDBGrid.h"
#include "platform/NumberFormat.h"
#include "platform/TextFile.h"
#include "shell/data/DataSet.h"
#include "shell/kladr/KladrTree.h"
#include "shell/kladr/formTreeKLADR.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/values/ChoiceDialogs.h"
#include "soil_valuation/values/SoilCharts.h"
#include "soil_valuation/values/SoilMatrixPage.h"
#include "soil_valuation/values/SoilValues.h"
#include "soil_valuation/values/ValueWindows.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace soilvalues;

namespace {

// Three soils of one unit whose humus (2, 3, 4 %) gives them K1 = 1.1, 1.2,
// 1.3: the yield of crop 5 is AP × 46.48 × K1 × K2 × K3 × 0.1 × VK5.
void seedSoils(sqlite3* h)
{
    // The order matters: the rows below update or refer to AgroZones, Vegetables and Zatraty rows
    // that this call must have put in place. An UPDATE that matches no row succeeds silently, so a
    // missing row would surface later as a wrong number and not as an SQL error here.
    SeedReferenceProject(h);
    ExecSql(h, "UPDATE AgroZones SET AP = 3, VK5 = 7, G1T = 0.5, Cena1T = 250, VP5 = 50, VP14 = 10");
    // The K1 table is keyed by ten times the humus percentage: a soil stored with 2.0 takes the
    // row 20 and K1 = 1.1, 3.0 takes 30 and 1.2, 4.0 takes 40 and 1.3.
    ExecSql(h, "INSERT INTO KoefK1 (PercentG, VAll) VALUES (20, 1.1), (30, 1.2), (40, 1.3)");
    ExecSql(h, "INSERT INTO KoefK2 (HeightG, VAll) VALUES (30, 0.9)");
    ExecSql(h, "INSERT INTO KoefK3 (PercentGl, VAll) VALUES (15, 1.0)");
    ExecSql(h, "INSERT INTO MSostav (\"Name\", K) VALUES ('1', 1.0), ('2', 1.1), ('3', 1.2), ('4', 1.3), ('5', 1.4)");
    ExecSql(h, "UPDATE Vegetables SET G8 = 2, G31 = 0.2 WHERE ID = 5");
    // Cost of crop 5 is ZV5 plus ZU5 times the yield. For soil б-1 the yield is 3 × 46.48 × 1.1 ×
    // 0.9 × 1.0 × 0.1 × 7 = 96.63, so the cost is 5000 + 20 × 96.63 = 6932.64.
    ExecSql(h, "UPDATE Zatraty SET ZV5 = 5000, ZU5 = 20 WHERE ID = 1");
    ExecSql(h, "INSERT INTO Zors (ID, \"Name\", KLADR) VALUES (1, 'Колхоз', '0100000000000')");
    // The codes run against the IDs on purpose of the sort test: by ID the first soil is б-1, by
    // code or description it is а-2, and descending it is в-3. Keep that if soils are added.
    const char* soils[][3] = {{"1", "б-1", "2.0"}, {"2", "а-2", "3.0"}, {"3", "в-3", "4.0"}};
    for (const auto& s : soils) {
        ExecSql(h,
                "INSERT INTO RegPochvy (ID, Code, Description, PochvaID, LitologyID, PriznakPrigodnID, PercentG, "
                "HeightG, PercentGl) VALUES (?, ?, ?, 341, 1, 1, ?, 30, 15)",
                {QString::fromUtf8(s[0]).toInt(), QString::fromUtf8(s[1]), QStringLiteral("Почва ") + s[1],
                 QString::fromUtf8(s[2]).toDouble()});
        // Each soil is tied to unit 1, subzone 1 and the cost row 1 set above, with an area of 10.
        // The chart test adds 5 to one of these areas and expects 15.
        ExecSql(h, "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID) VALUES (1, ?, 1, 10, 1)",
                {QString::fromUtf8(s[0]).toInt()});
    }
}

// Expected yield computed apart from the production code, from the constants seeded above; change
// both together. The code picks K1 because rows can change places. An unknown code falls through
// to 1.3, so a new soil needs its own branch.
double crop5Of(const QString& code)
{
    const double k1 = code == QStringLiteral("б-1") ? 1.1 : code == QStringLiteral("а-2") ? 1.2 : 1.3;
    return 3 * 46.48 * k1 * 0.9 * 1.0 * 0.1 * 7;
}

// Two pages over one project. Members are built in the order of declaration and destroyed in
// reverse, so the project must stay first, then the shared values, then the pages that hold
// references to both.
struct Pages {
    ProjectFixture p{seedSoils};
    SoilValues values{*p.module};
    TfrmSoilMatrix yields{*p.module, values, TfrmSoilMatrix::Matrix::Yields, nullptr};
    TfrmSoilMatrix costs{*p.module, values, TfrmSoilMatrix::Matrix::Costs, nullptr};
    Pages()
    {
        // Each page gets its area before its grid is created, then is shown. No unit is chosen
        // here; the tests do that themselves.
        for (TfrmSoilMatrix* page : {&yields, &costs}) {
            page->SetKLADR(QStringLiteral("0100000000000")); // the region
            page->CreateGrid();
            page->resize(900, 400);
            page->show();
        }
    }
    // The list of soils belongs to the module and serves both pages. Its row r and index r of the
    // matrices must stand for the same soil, which is the rule the tests below check.
    DataSet* ds() const { return SoilData(*p.module).adsCalcPochvy; }
    // Grid column of crop 5 on the yields page (crops 1..13 start at column 3).
    static constexpr int kCrop5 = 3 + 4;
};

} // namespace

// Results are looked up by the soil's code and not by a fixed row, so the test holds for whatever
// order the list comes in and still catches a matrix that is out of step with it.
TEST(SoilMatrixPages, ShowingDoesNotCalculateChoosingAUnitDoesForEveryPage)
{
    Pages t;
    EXPECT_EQ(t.values.Matrices().RowCount(), 0);
    ASSERT_EQ(t.yields.cbZors->count(), 1);
    // Index -1 means that the unit is listed but not chosen, which is why the matrices above still
    // have no rows.
    EXPECT_EQ(t.yields.cbZors->currentIndex(), -1);
    // Setting the index from code does not emit the signal Qt sends for a user's choice, so the
    // handler is called by hand right after it. The index must be set first.
    t.costs.cbZors->setCurrentIndex(0);
    t.costs.cbZorsSelect(); // chosen on the costs page: the yields page shows the same list
    ASSERT_EQ(t.ds()->recordCount(), 3);
    EXPECT_EQ(t.yields.Grid->GetColumn(1).Field.Caption, QStringLiteral("Код почвы"));
    // Three leading columns, crops 1 to 13, then hayfield and pasture make 3 + 13 + 2 = 18. The
    // costs page has one more, since bare fallow (crop 14) costs money but yields nothing.
    EXPECT_EQ(t.yields.Grid->GetColCount(), 18); // no column for bare fallow
    EXPECT_EQ(t.costs.Grid->GetColCount(), 19);
    for (int r = 0; r < 3; ++r) {
        const QString code = t.ds()->valueAt(r, t.ds()->fieldByName(QStringLiteral("Code"))).toString();
        EXPECT_NEAR(t.values.Matrices().yield[5][size_t(r)], crop5Of(code), 1e-9) << code.toStdString();
        EXPECT_NEAR(t.values.Matrices().cost[5][size_t(r)], 5000 + 20 * crop5Of(code), 1e-9);
        // The third section of the format applies to zero and writes no digit, so a crop without a
        // yield shows a blank cell, as checked after the loop. A yield of 96.63192 is shown with
        // two decimals.
        EXPECT_EQ(t.yields.Grid->GetColumn(Pages::kCrop5).Field.GetDisplayText(r),
                  FormatFloat(u"0.00;-0.00;#", crop5Of(code)));
    }
    EXPECT_EQ(t.yields.Grid->GetColumn(3 + 1).Field.GetDisplayText(0), QString()); // no yield: an empty cell
}

// Sorting moves the rows of the list, so the matrices have to follow. If they kept the old order,
// each soil would show the yield of another one.
TEST(SoilMatrixPages, HeaderSortKeepsEachRowsOwnValues)
{
    Pages t;
    t.yields.cbZors->setCurrentIndex(0);
    t.yields.cbZorsSelect();
    const Field* code = t.ds()->fieldByName(QStringLiteral("Code"));
    const QString firstBefore = t.ds()->valueAt(0, code).toString();
    // Two clicks on the description's caption: descending by description.
    for (int i = 0; i < 2; ++i)
        t.yields.Grid->FixedCellClick(2, 1);
    // Guards the loop below, which would also pass on a list that was not sorted at all.
    // Descending order brings в-3 to the top, which is first neither by ID nor by code.
    ASSERT_NE(t.ds()->valueAt(0, code).toString(), firstBefore) << "the sort changed nothing";
    for (int r = 0; r < 3; ++r) {
        const QString c = t.ds()->valueAt(r, code).toString();
        EXPECT_NEAR(t.values.Matrices().yield[5][size_t(r)], crop5Of(c), 1e-9) << c.toStdString();
        EXPECT_EQ(t.values.Matrices().Soil(r)->code, c);
    }
}

// The protocol goes through the dialog's text box, whose plain text separates lines with a bare
// line feed, so saving has to turn these into CR LF pairs.
TEST(SoilValueWindows, ProtocolSavedThroughItsProposedName)
{
    Pages t;
    t.yields.cbZors->setCurrentIndex(0);
    t.yields.cbZorsSelect();
    TfrmKoefData dialog;
    dialog.mLog->setPlainText(t.values.DataProtocol());
    ASSERT_FALSE(dialog.mLog->toPlainText().isEmpty());
    // A name without an extension gets ".txt", also in a folder whose name has a dot.
    for (const QString& folder : {QStringLiteral("."), QStringLiteral("отчеты.2024")}) {
        QDir(t.p.dir.path()).mkpath(folder);
        QString proposed;
        const QString path = QDir(t.p.dir.filePath(folder)).filePath(QStringLiteral("protocol"));
        // Stands in for the file dialog: it records the proposed name and returns a path without
        // an extension. It captures locals of this pass by reference and is therefore set anew in
        // each pass.
        dialog.AskFileName = [&](const QString& name) {
            proposed = name;
            return path;
        };
        dialog.bbSaveClick();
        EXPECT_EQ(proposed, QStringLiteral("Расчетные данные.txt"));
        // Reading back under the added extension proves where the file went. Looking for a dot in
        // the whole path would take ".2024/protocol" for an extension and leave the name as it
        // was.
        const QString text = ReadTextFile(path + QStringLiteral(".txt"));
        EXPECT_TRUE(text.contains(QStringLiteral("\r\n"))) << folder.toStdString();
        // The pattern finds a line feed with some other character than CR before it, so a file
        // with mixed line ends fails even though it passed the check above.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    }
}

// One window goes through success and three refusals. Before each new refusal the previous cause
// is repaired, so that the message or the empty result can come from the new cause alone.
TEST(SoilValueWindows, IndicatorsOfTheCurrentSoilAndTheirRefusals)
{
    Pages t;
    t.p.exec("INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('PP', '20'), ('LenSCCost', '2')");
    t.p.exec("UPDATE ZorPochvy SET VP5 = 50, VP14 = 50");
    t.yields.cbZors->setCurrentIndex(0);
    t.yields.cbZorsSelect();
    TfrmEcoInd eco(t.values);
    eco.show();
    ASSERT_TRUE(eco.Result().ok()) << eco.Result().message.toStdString();
    const QString code = t.values.Matrices().Soil(t.ds()->currentRow())->code;
    // Indicator rows are indexed by the crop number itself, so crop 5 is row 5. The rows of the
    // humus balance further down start at crop 1, so there crop 5 is row 4.
    EXPECT_NEAR(eco.Result().rows[5][icYield], crop5Of(code), 1e-9);
    EXPECT_EQ(eco.DBEdit1->text(), code);
    EXPECT_TRUE(eco.Result().landRent.has_value());
    EXPECT_FALSE(eco.Grid->Footer.Cell(8, 0).Text.isEmpty());

    // No humus in a ton of manure: empty values and the message, never an infinity.
    t.p.exec("UPDATE AgroZones SET G1T = 0");
    // The subzone was changed directly in the database, so the yields are calculated again before
    // the window is. For the price deleted below, Calculate by itself is enough to notice the
    // change.
    t.values.CalculateYields();
    eco.Calculate();
    EXPECT_FALSE(eco.Result().ok());
    EXPECT_TRUE(eco.StatusBar->currentMessage().contains(QStringLiteral("гумус в 1 т навоза")));
    EXPECT_EQ(eco.Grid->GetColumn(2 + icRent).Field.GetDisplayText(4), QString());
    EXPECT_TRUE(eco.Grid->Footer.Cell(8, 0).Text.isEmpty());

    // A subzone without all its prices refuses to compute.
    t.p.exec("UPDATE AgroZones SET G1T = 0.5");
    t.values.CalculateYields();
    // Crop 3 has no yield in this project, yet its missing price refuses the whole table, and crop
    // 5 goes back to 0 as well.
    t.p.exec("DELETE FROM VegetableCosts WHERE AgroZoneNo = 1 AND VegetableID = 3");
    eco.Calculate();
    EXPECT_FALSE(eco.Result().ok());
    EXPECT_DOUBLE_EQ(eco.Result().rows[5][icYield], 0);

    // The price of crop 3 is still missing here, so this also shows that the humus balance does
    // not depend on prices.
    TfrmBalansG balance(t.values);
    balance.show();
    EXPECT_TRUE(balance.Balance().ok());
    EXPECT_NEAR(balance.Balance().rows[4][3], crop5Of(code), 1e-9); // column 3 of crop 5: its yield

    // The land rent's decimals come from the setting, never from a default of the window's own.
    t.p.exec("INSERT OR REPLACE INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (1, 3, 100)");
    t.p.exec("DELETE FROM ProjectData2 WHERE VarName = 'LenSCCost'");
    eco.Calculate();
    EXPECT_FALSE(eco.Result().ok());
    EXPECT_TRUE(eco.StatusBar->currentMessage().contains(QStringLiteral("\"LenSCCost\"")))
        << eco.StatusBar->currentMessage().toStdString();
}

TEST(SoilChoiceDialogs, EveryShowingStartsAtTheCurrentTable)
{
    // The accessor hands out a dialog that this test does not own. Both calls of Choose go to the
    // same object, so a choice left from the first could leak into the second.
    TfrmWhatZPToExcel* dialog = frmWhatZPToExcel();
    int shown = -1;
    // Plays the user: notes the entry offered, picks entry 2 and accepts. As shown starts at -1,
    // the check for 0 cannot pass unless this hook has run.
    dialog->RunModal = [&](TfrmWhatToExcel& d) {
        shown = d.ItemIndex();
        d.SetItemIndex(2);
        return true;
    };
    ASSERT_TRUE(dialog->Choose());
    EXPECT_EQ(dialog->ItemIndex(), 2);
    ASSERT_TRUE(dialog->Choose());
    EXPECT_EQ(shown, 0);
    // The hook refers to a local variable of this test, so it must be removed before that variable
    // goes out of scope.
    dialog->RunModal = nullptr;
}

TEST(SoilCharts, GroupsLabelsAndLandRent)
{
    ProjectFixture p{[](sqlite3* h) {
        seedSoils(h);
        ExecSql(h, "INSERT INTO Zors (ID, \"Name\", KLADR) VALUES (2, 'Совхоз', '0100000000000')");
        ExecSql(h, "UPDATE ZorPochvy SET SCCost = 21428.57, CalcPrigodn = 1 WHERE RegPochvaID = 1");
        // The same soil with the same value in a second subzone: one bar with the summed area.
        ExecSql(h,
                "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, SCCost, CalcPrigodn) "
                "VALUES (1, 1, 2, 5, 21428.57, 1)");
        ExecSql(h, "UPDATE RegPochvy SET PriznakPrigodnID = 2 WHERE ID = 3");
    }};
    const QSqlDatabase db = p.module->database();
    SoilChart c = LoadSoilChart(db, 6, 1, QString(), 0.07);
    // The unit has four rows in ZorPochvy, but the two of soil б-1 share one value and merge,
    // which leaves three bars.
    ASSERT_EQ(c.points.size(), 3u);
    const auto bar = std::find_if(c.points.begin(), c.points.end(),
                                  [](const ChartPoint& pt) { return pt.label == QStringLiteral("б-1"); });
    ASSERT_NE(bar, c.points.end());
    // The rent is the stored value times the rate, rounded: 21428.57 × 0.07 = 1499.9999 becomes
    // 1500. The comparison is exact, so an unrounded product would fail.
    EXPECT_EQ(bar->value, 1500);
    c = LoadSoilChart(db, 8, 1, QString(), 0.07);
    const auto both = std::find_if(c.points.begin(), c.points.end(),
                                   [](const ChartPoint& pt) { return pt.label == QStringLiteral("б-1"); });
    EXPECT_EQ(both->second, 15);
    EXPECT_EQ(c.secondTitle, QStringLiteral("Площадь"));

    // By calculated use: the soils never calculated form one "?????" slice.
    c = LoadSoilChart(db, 3, 0, QStringLiteral("01%"), 0.07);
    // Points with one label are added up before the check. The slices count rows and not areas:
    // soil б-1 gives 2 through its two subzones, the two uncalculated soils give the other 2. A
    // missing slice reads as 0 and fails.
    std::map<QString, double> slices;
    for (const ChartPoint& pt : c.points)
        slices[pt.label] += pt.value;
    EXPECT_EQ(slices[QStringLiteral("?????")], 2);
    EXPECT_EQ(slices[QStringLiteral("Пашня")], 2);
    // A null suitability gets the same name as code 2, whereas a use code outside the known ones
    // gets the question marks.
    EXPECT_EQ(SuitabilityName(QVariant()), QStringLiteral("Кормовые угодья"));
    EXPECT_EQ(SuitabilityName(2), QStringLiteral("Кормовые угодья"));
    EXPECT_EQ(UseName(7), QStringLiteral("?????"));
    EXPECT_TRUE(LoadSoilChart(db, 0, 0, QString(), 0.07).points.empty()); // no unit, no area

    // A sum of areas or a rent that no number holds is named, never drawn as
    // 0; large areas that fit are summed.
    ExecSql(p.module->handle(), "UPDATE ZorPochvy SET Area = 1e308 WHERE RegPochvaID = 1");
    // Each area of 1e308 fits a double, but their sum of 2e308 is beyond its largest value, about
    // 1.8e308. Both kinds sum areas, so both must throw.
    for (const int kind : {7, 8})
        EXPECT_THROW(LoadSoilChart(db, kind, 1, QString(), 0.07), DatabaseError) << kind;
    ExecSql(p.module->handle(), "UPDATE ZorPochvy SET Area = 1e307 WHERE RegPochvaID = 1");
    c = LoadSoilChart(db, 7, 1, QString(), 0.07);
    const auto summed = std::find_if(c.points.begin(), c.points.end(),
                                     [](const ChartPoint& pt) { return pt.label == QStringLiteral("б-1"); });
    ASSERT_NE(summed, c.points.end());
    EXPECT_DOUBLE_EQ(summed->value, 2e307);
    ExecSql(p.module->handle(), "UPDATE ZorPochvy SET SCCost = 1e308 WHERE RegPochvaID = 1");
    // A plain try block and not EXPECT_THROW, because the message has to be examined too: it must
    // name the soil. The stored 1e308 is finite; multiplying by the rate 2 is what overflows.
    try {
        LoadSoilChart(db, 6, 1, QString(), 2);
        ADD_FAILURE() << "an overflowed rent drawn";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains(QStringLiteral("б-1"))) << e.what();
    }
}

// The balance window listens to the shared crop table: posting a new coefficient both stores it
// and recalculates the balance, without a call from the test.
TEST(SoilValueWindows, CoefficientEditedInTheBalanceCountsAtOnceAndNeedsTheRights)
{
    Pages t;
    t.yields.cbZors->setCurrentIndex(0);
    t.yields.cbZorsSelect();
    TfrmBalansG balance(t.values);
    balance.show();
    DataSet* crops = SoilData(*t.p.module).adtVegetables;
    ASSERT_EQ(crops->recordCount(), 14); // crops 1..14 while the window is shown
    ASSERT_DOUBLE_EQ(balance.Balance().rows[4][8], 2.0);
    ASSERT_TRUE(crops->locate(QStringLiteral("ID"), {5}));
    crops->edit();
    crops->fieldByName(QStringLiteral("G8"))->setValue(3.5);
    crops->post();
    EXPECT_DOUBLE_EQ(t.p.value("SELECT G8 FROM Vegetables WHERE ID = 5").toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(balance.Balance().rows[4][8], 3.5);
    // Column 12 is the yield in column 3 times the coefficient in column 8, per hundred: 96.63 ×
    // 3.5 / 100 = 3.38. This shows that dependent columns were recalculated, not just the edited
    // one.
    EXPECT_NEAR(balance.Balance().rows[4][12], balance.Balance().rows[4][3] * 3.5 / 100, 1e-12);

    // The rights are taken away while the window is open, so the refusal has to come from the
    // current rights and not from those at opening.
    AsReader(t.p);
    crops->edit();
    crops->fieldByName(QStringLiteral("G8"))->setValue(9.0);
    EXPECT_TRUE(ProjectFixture::refusal(crops).has_value());
    // Drops the pending 9.0 after the refusal; the database must still hold the 3.5 posted
    // earlier.
    crops->cancel();
    EXPECT_DOUBLE_EQ(t.p.value("SELECT G8 FROM Vegetables WHERE ID = 5").toDouble(), 3.5);
    // Hiding the window lifts its restriction to crops 1 to 14, so other users of the shared table
    // see 16 crops again.
    balance.hide();
    EXPECT_EQ(crops->recordCount(), 16);
}

TEST(SoilMatrixPages, ExportWalksTheUnitsAndDistrictsFromTheChosenOne)
{
    KladrAddressTree model;
    AddRegionWithThreeDistricts(model);
    TfrmTreeKLADR tree(nullptr, &model);
    ProjectFixture p{[](sqlite3* h) {
        seedSoils(h);
        // District 1 holds unit 1 with three soils and unit 2 with none, district 3 holds unit 3
        // with one soil. District 2 stays empty, so the walk has both an empty unit and an empty
        // district to pass over.
        ExecSql(h, "UPDATE Zors SET KLADR = '0100100000000'");
        ExecSql(h,
                "INSERT INTO Zors (ID, \"Name\", KLADR) VALUES (2, 'Пустое', '0100100000000'), "
                "(3, 'Артель', '0100300000000')");
        ExecSql(h, "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID) VALUES (3, 1, 1, 1, 1)");
    }};
    SoilValues values{*p.module};
    TfrmSoilMatrix page{*p.module, values, TfrmSoilMatrix::Matrix::Costs, &tree};
    page.SetKLADR(QStringLiteral("0100100000000"));
    page.CreateGrid();
    page.show();
    ASSERT_EQ(page.cbZors->count(), 2);
    // The unit is found by its ID and not by its position, which depends on how the list is
    // ordered.
    page.cbZors->setCurrentIndex(page.cbZors->findData(1));
    page.cbZorsSelect();

    std::optional<int> answer = 2; // the region from the chosen unit on
    std::vector<bool> districtOffered;
    page.AskWhatToExport = [&](bool districtEnabled) {
        districtOffered.push_back(districtEnabled);
        return answer;
    };
    QStringList written;
    std::vector<int> rows;
    // Replaces the writing of the workbook and reports success. Noting the row count at each step
    // proves that the page had already switched to that unit's soils, not just that the file name
    // changed.
    page.WriteWorkbook = [&](TTablePage& pg, const ExportStep& step) {
        written << step.stem;
        rows.push_back(pg.RecordCount());
        return ExportStepResult{true, QStringLiteral("/tmp/") + step.stem + QStringLiteral(".xlsx"), {}};
    };
    page.tbExportExcel->click();
    // The unit without soils is skipped; district 2 has no units.
    ASSERT_EQ(written.size(), 2) << written.join(u'|').toStdString();
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("Район 1 - Колхоз)"))) << written[0].toStdString();
    EXPECT_TRUE(written[1].endsWith(QStringLiteral("Район 3 - Артель)"))) << written[1].toStdString();
    EXPECT_EQ(rows, (std::vector<int>{3, 1}));
    // One entry for two workbooks: the question is asked once per export and not once per unit.
    EXPECT_EQ(districtOffered, std::vector<bool>{true});

    // No unit chosen: the district choice is not offered, the region gives one workbook per district.
    page.SetKLADR(QStringLiteral("0100100000000"));
    page.FillUnits();
    // Unit 0 stands for no unit, so the whole district is shown. The answer is still 2 from above.
    values.SelectLandUse(0, page.AreaCode());
    written.clear();
    rows.clear();
    page.tbExportExcel->click();
    EXPECT_EQ(districtOffered.back(), false);
    EXPECT_EQ(written.size(), 2) << written.join(u'|').toStdString();
    EXPECT_EQ(rows, (std::vector<int>{3, 1}));

    // The region itself: the table shown, without the question.
    page.SetKLADR(QStringLiteral("0100000000000"));
    values.SelectLandUse(0, page.AreaCode());
    written.clear();
    // Cleared so that an empty list afterwards proves that the question was not asked.
    districtOffered.clear();
    page.tbExportExcel->click();
    EXPECT_TRUE(districtOffered.empty());
    EXPECT_EQ(written.size(), 1);

    // Cancelled: nothing written.
    page.SetKLADR(QStringLiteral("0100100000000"));
    // The hook reads this variable by reference, so an empty answer now means cancel. The page was
    // first set back to the district, since at region level there would be no question to cancel.
    answer.reset();
    written.clear();
    page.tbExportExcel->click();
    EXPECT_TRUE(written.isEmpty());
}
