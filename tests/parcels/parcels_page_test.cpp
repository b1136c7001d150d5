// The parcel register offscreen over a small project: its grid, its modes,
// adding and deleting parcels, deleting every parcel shown, the segment
// picker, the public map and the rights of every command that changes data.
#include "ProjectFixture.h"
#include "grid/PexDBGrid.h"
#include "parcels/ParcelList.h"
#include "parcels/ParcelsData.h"
#include "parcels/ParcelsPage.h"
#include "parcels/formSegments.h"
#include "parcels/kind1/formType1.h"
#include "shell/app/PageModes.h"
#include "shell/data/DataSet.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QCoreApplication>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Region 01: two parcels of district 002, one of the city 001; a kind-2
// parcel has its appraisal row.
void addParcels(sqlite3* h)
{
    // The fixture's cost settings. With LenCost 2 and LenSCCost 4 the tests below expect costs
    // rounded to two decimals and unit costs to four; changing either breaks the exact
    // comparisons.
    ExecSql(h,
            "INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('LenCost', '2'), ('LenSCCost', '4'), "
            "('TypeCost6', '0'), ('EnterCost6', '0'), ('EnterSCCost6', '0'), "
            "('KLADR', '0100000000000')");
    // The segments go in first, with fixed IDs, because the parcels below refer to them by
    // SegmentID. ID and SegmentNo differ on purpose of the data: segment 1 has the number 2 and
    // segment 2 the number 1, so a test can tell one from the other.
    ExecSql(h,
            "INSERT INTO Segments (ID, NameVRI, CodeCalcVRI, CodeVRI, SegmentNo) VALUES "
            "(1, 'Жилая застройка', '02:010', '2.1', 2), (2, 'Сельхозугодья', '01:010', '1.1', 1)");
    // The rows cover three ways to a cost. The first gives a total and an area, so the unit cost
    // must be divided out; the second gives a unit cost of 2.5 and an area, so the total must be
    // multiplied out; the third has a total but an area of 0, which leaves nothing to divide by.
    const struct {
        const char* number;
        const char* kladr;
        int kind;
        QVariant area, cost, scCost, segment;
    } rows[] = {
        {"01:02:0000001:0001", "0100200000100", 2, 100.0, 1234.5678, {}, 1},
        {"01:02:0000001:0002", "0100200000200", 3, 1000.0, {}, 2.5, 1},
        {"01:01:0000001:0003", "0100000100000", 4, 0.0, 500.0, {}, 2},
    };
    // CadastralNo and CadastralNo2 get the same text, so tests may find a parcel by CadastralNo in
    // SQL and by CadastralNo2 in the data set.
    for (const auto& r : rows) {
        ExecSql(h,
                "INSERT INTO Parcels (CadastralNo, CadastralNo2, KLADR, CalcNo, Area, Cost, SCCost, SegmentID) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {QString::fromLatin1(r.number), QString::fromLatin1(r.number), QString::fromLatin1(r.kladr), r.kind,
                 r.area, r.cost, r.scCost, r.segment});
        const QString kind = QString::number(r.kind);
        // The parcel must be stored before this statement, which finds its new ID by the cadastral
        // number. A table name cannot be a bound parameter, so the kind is put into the text,
        // while the number stays bound.
        ExecSql(h,
                QStringLiteral("INSERT INTO Type%1 (ParcelID) SELECT ID FROM Parcels WHERE CadastralNo = ?").arg(kind),
                {QString::fromLatin1(r.number)});
    }
}

// The main window as the page commands see it.
class Host : public PageModeHost {
public:
    explicit Host(TfrmParcels& page, Tdm& module) : page_(page), module_(module) { }
    // Any other page name gives null, so only modes that work on the parcel page can run against
    // this host.
    DockedPage* page(const QString& name) override { return name == QLatin1String("frmParcels") ? &page_ : nullptr; }
    void setHeaderText(const QString& text) override { header = text; }
    void dock(DockedPage&) override { }
    DataSet* dataSet(const QString& name) override
    {
        return name == QLatin1String("adsParcels") ? ParcelData(module_).adsParcels : nullptr;
    }
    // Recorded so that a test can check which data set the mode made current.
    void setCurrentDataSet(DataSet* ds) override { current = ds; }
    // Agrees with the TypeCost6 of '0' that addParcels stores; a test that changes the stored
    // setting would have to change this as well.
    int typeCost6() override { return 0; }
    QString header;
    DataSet* current = nullptr;

private:
    TfrmParcels& page_;
    Tdm& module_;
};

// A project with the three parcels and a shown page over it. The order of the members matters: the
// page is built from the project's module, so the project must come first, and being destroyed in
// reverse order, the page goes before the module it refers to.
struct ParcelsFixture {
    ProjectFixture p{addParcels};
    TfrmParcels page{*p.module, nullptr};
    ParcelsFixture()
    {
        p.session().currentOperation.ObjectName = QStringLiteral("aParcels");
        // Dialogs are answered as rejected at once; a modal dialog would otherwise wait for a user
        // and hang the test.
        page.RunDialog = [](QDialog&) { return int(QDialog::Rejected); };
        page.CreateGrid();
        page.resize(900, 400);
        page.show();
    }
    DataSet& ds() const { return *ParcelData(*p.module).adsParcels; }
    int parcels() const { return p.value("SELECT COUNT(*) FROM Parcels").toInt(); }
    // Sums the rows of Type1 to Type7. With one kind row for each parcel the sum equals parcels(),
    // so a difference shows a kind row left behind or lost.
    int kindRows() const
    {
        int n = 0;
        for (int k = 1; k <= 7; ++k)
            n += p.value(QStringLiteral("SELECT COUNT(*) FROM Type%1").arg(k)).toInt();
        return n;
    }
    // Returns how many history entries the command with this program name has. If count is given,
    // it receives the largest Logs.Count among them, which is the number of that entry when there
    // is just one.
    int history(const char* operation, int* count = nullptr) const
    {
        const QString from = QStringLiteral(" FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
                                            "WHERE Operations.ProgName = ?");
        if (count)
            *count = p.value(QStringLiteral("SELECT MAX(Logs.Count)") + from, {QString::fromLatin1(operation)}).toInt();
        return p.value(QStringLiteral("SELECT COUNT(*)") + from, {QString::fromLatin1(operation)}).toInt();
    }
    // Moves the data set's current row, which the page's commands and text() then work on; tests
    // assert the result so as not to go on with the wrong parcel.
    bool locate(const char* number) const
    {
        return ds().locate(QStringLiteral("CadastralNo2"), {QString::fromLatin1(number)});
    }
    QString text(const char* field) const { return ds().fieldByName(QString::fromLatin1(field))->asString(); }
};

} // namespace

// Checks the grid's layout by column number, then the values that the query computes for the three
// parcels.
TEST(ParcelsPage, ColumnsHeaderGroupsAndCostColumns)
{
    ParcelsFixture f;
    ASSERT_TRUE(f.page.HasGrid());
    TPexDBGrid& g = *f.page.Grid;
    EXPECT_EQ(g.objectName(), QStringLiteral("DBParcels"));
    ASSERT_EQ(g.GetColCount(), 41);
    const char* fields[] = {"CadastralNo2",      "CadastralBlock", "Category",       "KLADRAddress", "KLADR",
                            "InnerCadastralNos", "InnerNames",     "InnerDests",     "InnerArea",    "SegmentNo",
                            "NameVRI",           "CodeCalcVRI",    "CodeVRI",        "CalcNo",       "Area",
                            "CurSCCost",         "CurCost",        "SCCost2",        "Cost2",        "Servitut",
                            "ServitutPercent",   "ServitutNote",   "ServitutSCCost", "ServitutCost", "AvSCCost",
                            "ServitutSCCost2",   "ServitutCost2",  "TotalSCCost",    "TotalCost",    "Address",
                            "Elaboration",       "Other",          "Name",           "DateRecord",   "Utilization",
                            "RazrIsp",           "RazrIspDoc",     "Right",          "NameSOD",      "Encumbrances"};
    // Column 0 holds the row number and has no entry in the array, so column c is compared with
    // fields[c - 1]: 40 names for 41 columns. The numbers used throughout these tests depend on
    // this order.
    for (int c = 1; c < 41; ++c)
        EXPECT_EQ(g.GetColumn(c).Field.FieldName, QString::fromLatin1(fields[c - 1])) << c;
    EXPECT_EQ(g.GetColumn(0).Field.GetKind(), TPexField::KindRowNumber);
    // Columns 7 and 9 answering with the same text shows that they lie under one header block. For
    // the segment block, column 13 (CodeVRI) is inside and column 14 (CalcNo) is the first one
    // outside.
    EXPECT_EQ(HeaderBlockText(g, 7, 0), QStringLiteral("Объекты недвижимости в пределах участка"));
    EXPECT_EQ(HeaderBlockText(g, 9, 0), QStringLiteral("Объекты недвижимости в пределах участка"));
    EXPECT_EQ(HeaderBlockText(g, 13, 0), QStringLiteral("Сегментация объектов недвижимости"));
    EXPECT_NE(HeaderBlockText(g, 14, 0), QStringLiteral("Сегментация объектов недвижимости"));
    EXPECT_EQ(g.GetColumn(15).Field.GetCaption(), QStringLiteral("Площадь ЗУ\r\n(м2)"));
    EXPECT_TRUE(g.GetColumn(5).Field.GetReadOnly()); // KLADR
    EXPECT_TRUE(g.GetColumn(29).Field.GetReadOnly()); // TotalCost
    // Column 4 (KLADRAddress) and column 11 (NameVRI) carry a button in the cell, since their
    // values are picked and not typed.
    EXPECT_EQ(g.GetColumn(4).ButtonStyle, 1);
    EXPECT_EQ(g.GetColumn(11).ButtonStyle, 1);

    // The segment's columns come from the join; the costs from the chain.
    EXPECT_EQ(f.page.RecordCount(), 3);
    ASSERT_TRUE(f.locate("01:02:0000001:0001"));
    EXPECT_EQ(f.text("NameVRI"), QStringLiteral("Жилая застройка"));
    // The stored 1234.5678 rounded to the two decimals of LenCost.
    EXPECT_EQ(f.ds().fieldByName(QStringLiteral("Cost2"))->asFloat(), 1234.57);
    // The unit cost comes from the total: 1234.5678 / 100 = 12.345678, rounded to the four
    // decimals of LenSCCost.
    EXPECT_EQ(f.ds().fieldByName(QStringLiteral("SCCost2"))->asFloat(), 12.3457);
    EXPECT_EQ(f.ds().fieldByName(QStringLiteral("TotalCost"))->asFloat(), 1234.57);
    ASSERT_TRUE(f.locate("01:02:0000001:0002"));
    // Here the total comes from the unit cost: 2.5 * 1000 = 2500.
    EXPECT_EQ(f.ds().fieldByName(QStringLiteral("Cost2"))->asFloat(), 2500.0);
    // No area: empty cost cells, no error.
    ASSERT_TRUE(f.locate("01:01:0000001:0003"));
    for (const char* empty : {"SCCost2", "ServitutSCCost", "TotalSCCost"})
        EXPECT_TRUE(f.ds().fieldByName(QString::fromLatin1(empty))->isNull()) << empty;
}

// Switches one page between two modes, so the second half also checks that whatever the first mode
// hid is shown again and the other way round.
TEST(ParcelsPage, ListAndTotalsModes)
{
    ParcelsFixture f;
    Host host(f.page, *f.p.module);
    TPexDBGrid& g = *f.page.Grid;
    auto shown = [&g](int column) { return g.IsColumnVisible(column); };
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aParcels"), host));
    QCoreApplication::processEvents(); // the tool bar lays its buttons out
    EXPECT_EQ(host.current, ParcelData(*f.p.module).adsParcels);
    for (const QString& name : {QStringLiteral("tbAdd"), QStringLiteral("tbDeleteAll"), QStringLiteral("tbLoadXML"),
                                QStringLiteral("tbDistrictsLink")})
        EXPECT_TRUE(f.page.Part(name)->isVisibleTo(&f.page)) << name.toStdString();
    EXPECT_FALSE(shown(29)); // TotalCost
    EXPECT_FALSE(shown(18)); // SCCost2
    EXPECT_TRUE(shown(30)); // Address
    // The number shown is the column's index plus one, less the hidden columns before it: 30 + 1 -
    // 9 = 22. The row number column counts as the first.
    EXPECT_EQ(g.GetHeaderCell(30, 2).Text, QStringLiteral("22")); // nine cost columns not counted

    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aParcelsTotal"), host));
    QCoreApplication::processEvents();
    for (const QString& name : {QStringLiteral("tbAdd"), QStringLiteral("tbDeleteAll"), QStringLiteral("tbLoadXML"),
                                QStringLiteral("tbDistrictsLink")})
        EXPECT_FALSE(f.page.Part(name)->isVisibleTo(&f.page)) << name.toStdString();
    // These commands do not add, load or delete parcels, and they stay in the totals mode.
    for (const QString& name : {QStringLiteral("tbSegments"), QStringLiteral("tbViewMap"), QStringLiteral("tbFind")})
        EXPECT_TRUE(f.page.Part(name)->isVisibleTo(&f.page)) << name.toStdString();
    EXPECT_TRUE(shown(29));
    EXPECT_TRUE(shown(18));
    EXPECT_FALSE(shown(30));
    EXPECT_FALSE(shown(6)); // InnerCadastralNos
    // The same count as in the list mode: 29 + 1 - 5 = 25.
    EXPECT_EQ(g.GetHeaderCell(29, 2).Text, QStringLiteral("25")); // five descriptive columns before it hidden
}

// The steps build on each other: three parcels, then two after the single deletion, then one after
// the deletion of the filtered rows. Each expected number depends on the step before.
TEST(ParcelsPage, AddDeleteAndDeleteAllWithTheirQuestions)
{
    ParcelsFixture f;
    // Adding leaves a new row to be filled in; nothing is stored yet.
    f.page.tbAdd->click();
    EXPECT_EQ(f.ds().state(), DataSetState::Insert);
    EXPECT_TRUE(f.page.tbEdit->isChecked());
    // The command is recorded at the click, before the row is posted, so the entry stays even
    // though the new row is cancelled next.
    EXPECT_EQ(f.history("tbAdd"), 1);
    f.ds().cancel();
    EXPECT_EQ(f.parcels(), 3);

    // Delete: No keeps the parcel; Yes deletes it with its kind row.
    ASSERT_TRUE(f.locate("01:02:0000001:0001"));
    // Sets the reply to the questions that follow; it holds until it is set again.
    f.p.answer = IDNO;
    f.page.tbDelete->click();
    EXPECT_EQ(f.p.messages.last(), QStringLiteral("Вы действительно хотите удалить выделенную запись?"));
    EXPECT_EQ(f.parcels(), 3);
    f.p.answer = IDYES;
    f.page.tbDelete->click();
    EXPECT_EQ(f.parcels(), 2);
    // One kind row is left for each of the two parcels; the deleted one was of kind 2, so Type2
    // must now be empty.
    EXPECT_EQ(f.kindRows(), 2);
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM Type2").toInt(), 0);
    // Two clicks but one entry: the deletion answered with No is not recorded.
    EXPECT_EQ(f.history("tbDelete"), 1);

    // Delete every parcel shown: only the filtered rows, with their kind rows,
    // and the history counts what was deleted.
    f.page.ApplyFilter(QStringLiteral("CalcNo = 3"));
    // Makes sure the filter leaves exactly the kind-3 parcel; without this, the checks below could
    // not tell a deletion of the shown rows from one of all rows.
    ASSERT_EQ(f.page.RecordCount(), 1);
    f.p.answer = IDNO;
    f.page.tbDeleteAll->click();
    EXPECT_EQ(f.p.messages.last(),
              QStringLiteral("Вы действительно хотите удалить все отображаемые земельные участки?"));
    EXPECT_EQ(f.parcels(), 2);
    f.p.answer = IDYES;
    f.page.tbDeleteAll->click();
    EXPECT_EQ(f.parcels(), 1);
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM Type3").toInt(), 0);
    // The kind-4 parcel was outside the filter, so it and its kind row must survive.
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM Type4").toInt(), 1);
    int count = 0;
    // Only the click answered with Yes is recorded, and its Count is the one parcel deleted, not
    // the number of parcels in the project.
    EXPECT_EQ(f.history("tbDeleteAll", &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(f.page.RecordCount(), 0);
}

// Runs five data-changing commands as a user who is not an administrator and expects a refusal
// from each, with neither data nor history changed.
TEST(ParcelsPage, DataChangingCommandsCheckTheRights)
{
    ParcelsFixture f;
    f.p.session().isAdmin = false;
    f.p.session().programUserName = QStringLiteral("user");
    ASSERT_TRUE(f.locate("01:02:0000001:0001"));
    f.page.tbAdd->click();
    f.page.tbDelete->click();
    f.page.tbDeleteAll->click();
    // The two handlers are called directly, as if a segment and an address had already been
    // picked, so the check must lie in the handlers and not only on the buttons that open the
    // pickers.
    f.page.SegmentChosen(2);
    f.page.TreeAddressSelected(QStringLiteral("0100300000000"));
    EXPECT_EQ(f.parcels(), 3);
    EXPECT_EQ(f.p.value("SELECT SegmentID FROM Parcels WHERE CadastralNo = '01:02:0000001:0001'").toInt(), 1);
    // The refused adding must not leave a half-open new row behind.
    EXPECT_EQ(f.ds().state(), DataSetState::Browse);
    EXPECT_EQ(f.history("tbAdd") + f.history("tbDelete") + f.history("tbDeleteAll"), 0);
    // One message for each of the five calls: none is refused silently and none asks its question
    // first.
    ASSERT_EQ(f.p.messages.size(), 5);
    for (const QString& m : f.p.messages)
        EXPECT_TRUE(m.startsWith(QStringLiteral("Недостаточно прав"))) << m.toStdString();
    // The core commands refuse on their own too.
    EXPECT_THROW(
        DeleteShownParcels(*f.p.module, QStringLiteral("SELECT ID FROM Parcels"), QStringLiteral("tbDeleteAll")),
        DatabaseError);
    // Below the page a refusal is an exception, not a message, so a caller that skips the page's
    // own check still changes nothing.
    EXPECT_THROW(AssignSegment(*f.p.module, 1, 2), DatabaseError);
    EXPECT_EQ(f.parcels(), 3);
}

// Picking a segment stores a value and reads the row again. If the open edit were not posted along
// with it, the address typed before would be lost.
TEST(ParcelsPage, SegmentPickedForARowWithUnsavedEditsStoresBoth)
{
    ParcelsFixture f;
    ASSERT_TRUE(f.locate("01:02:0000001:0002"));
    const int row = f.ds().recNo();
    f.ds().edit();
    f.ds().fieldByName(QStringLiteral("Address"))->setValue(QStringLiteral("ул. Новая, 5"));
    f.page.SegmentChosen(2);
    EXPECT_EQ(f.p.value("SELECT Address FROM Parcels WHERE CadastralNo = '01:02:0000001:0002'").toString(),
              QStringLiteral("ул. Новая, 5"));
    EXPECT_EQ(f.p.value("SELECT SegmentID FROM Parcels WHERE CadastralNo = '01:02:0000001:0002'").toInt(), 2);
    // The reading again must bring the user back to the same row.
    EXPECT_EQ(f.ds().recNo(), row);
    // NameVRI comes from the joined segment, so its new value proves that the row was read again
    // and not just written.
    EXPECT_EQ(f.text("NameVRI"), QStringLiteral("Сельхозугодья"));

    // The picker: the select button closes the dialog with its row current.
    TfrmSegments& segments = *f.page.frmSegments;
    segments.SetPicker(true);
    segments.CreateGrid();
    // The dialog has no row of its own: it takes the current row of the module's segment data set,
    // so moving that data set selects the segment.
    ASSERT_TRUE(ParcelData(*f.p.module).adtSegments->locate(QStringLiteral("ID"), {1}));
    segments.tbSelect->click();
    EXPECT_EQ(segments.result(), QDialog::Accepted);
    // The result is the segment's ID; the SegmentNo of this row is 2.
    EXPECT_EQ(segments.CurrentSegment(), 1);
}

// First the address builder alone over good and bad numbers, then the button that uses it for the
// current parcel.
TEST(ParcelsPage, MapAddressOfTheCurrentParcel)
{
    const struct {
        const char* number;
        const char* text;
    } cases[] = {
        {"1:2:3:4", "text=1%3A2%3A3%3A4&"},
        {"01:02:0000001:0017", "text=1%3A2%3A1%3A17&"},
        {"01:02:0000001", nullptr},
        {"01:02:-1:4", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // Each of the four parts is written as a number, without leading zeros, and joined by an
        // encoded colon: 01:02:0000001:0017 becomes 1%3A2%3A1%3A17. Too few parts, a negative part
        // or no number at all give an empty address. The & in the expected text makes sure the
        // last part ends there.
        const QString url = ParcelMapUrl(QString::fromLatin1(c.number));
        if (!c.text)
            EXPECT_TRUE(url.isEmpty()) << c.number;
        else
            EXPECT_TRUE(url.contains(QString::fromLatin1(c.text)) && url.contains(QStringLiteral("#z=16&")))
                << url.toStdString();
    }

    ParcelsFixture f;
    std::vector<QUrl> opened;
    // Collects the addresses in place of opening a browser.
    f.page.OpenUrl = [&opened](const QUrl& url) { opened.push_back(url); };
    ASSERT_TRUE(f.locate("01:01:0000001:0003"));
    f.page.tbViewMap->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].toString().contains(QStringLiteral("text=1%3A1%3A1%3A3")))
        << opened[0].toString().toStdString();
    // An empty list opens nothing.
    f.page.ApplyFilter(QStringLiteral("CalcNo = 7"));
    ASSERT_EQ(f.page.RecordCount(), 0);
    f.page.tbViewMap->click();
    EXPECT_EQ(opened.size(), 1u);
}

TEST(ParcelsPage, ImportAndXmlLoadCountTheAreaOrEveryParcel)
{
    // The code of the whole region means no restriction and gives an empty string; a district's
    // code is returned as it is.
    EXPECT_EQ(ImportAreaCode(QStringLiteral("0100000000000")), QString());
    EXPECT_EQ(ImportAreaCode(QStringLiteral("0100200000000")), QStringLiteral("0100200000000"));

    ParcelsFixture f;
    bool parcelsExist = false;
    // A value the page would not pass, so that an empty pattern afterwards proves the handler was
    // called with one.
    QString pattern = QStringLiteral("unset");
    f.page.LoadXML = [&](bool exist, const QString& p) {
        parcelsExist = exist;
        pattern = p;
        return false;
    };
    f.page.tbLoadXML->click(); // no area chosen: every parcel counts
    EXPECT_TRUE(parcelsExist);
    EXPECT_TRUE(pattern.isEmpty());

    std::vector<TTablePage::ImportRequest> requests;
    // Keeps a copy of the request and returns false, so no import is run and only what the page
    // asked for is checked.
    f.page.RunImport = [&](TTablePage&, const TTablePage::ImportRequest& r) {
        requests.push_back(r);
        return false;
    };
    f.page.tbLoadExcel->click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, 1);
    EXPECT_TRUE(requests[0].dataExists);
    EXPECT_EQ(ImportAreaCode(requests[0].kladrCode), QString()); // the whole region: KLADR may be mapped
}

TEST(ParcelsPage, DistrictExportWalksTheTreeWithoutTouchingParcelRows)
{
    // The model, the tree and the page are declared in the order in which they refer to each
    // other, so each outlives its user. ParcelsFixture is not used because its page has no tree.
    KladrAddressTree model;
    const int region = model.AddNode(QStringLiteral("0100000000000"), QStringLiteral("Республика Адыгея"), -1);
    model.AddNode(QStringLiteral("0100000100000"), QStringLiteral("Майкоп"), region);
    model.AddNode(QStringLiteral("0100200000000"), QStringLiteral("Кошехабльский"), region);
    TfrmTreeKLADR tree(nullptr, &model, nullptr);
    ProjectFixture p(addParcels);
    p.session().currentOperation.ObjectName = QStringLiteral("aParcels");
    TfrmParcels page(*p.module, &tree);
    page.CreateGrid();
    page.show();
    page.ModeChanged(QStringLiteral("aParcels"), QStringLiteral("Все ВР - Все земельные участки"));
    // Compared with the same query after the export, to show that no parcel's code was changed.
    const QString before = p.value("SELECT group_concat(KLADR, ',') FROM Parcels").toString();

    // A parcel row's address picker was dropped down last.
    DataSet& ds = *ParcelData(*p.module).adsParcels;
    ASSERT_TRUE(ds.locate(QStringLiteral("CadastralNo2"), {QStringLiteral("01:02:0000001:0001")}));
    // Pressing the button in the address column sets the tree's OnSelectAddress to write into the
    // current parcel, and hiding the tree does not clear it. An export that selected districts
    // through that callback would put their codes into the parcel row.
    page.Grid->SetCol(4);
    page.GridEditButtonClick();
    ASSERT_TRUE(bool(tree.OnSelectAddress));
    tree.hide();

    // The export starts from the first of the two districts and goes on to the next in the tree,
    // so two files are expected.
    page.SetKLADR(QStringLiteral("0100000100000"));
    page.Reload();
    int asked = 0;
    page.AskWhatDistricts = [&asked] {
        ++asked;
        return std::optional<bool>(true);
    };
    std::vector<std::pair<QString, int>> files;
    page.WriteWorkbook = [&files](TTablePage& exporting, const ExportStep& step) {
        // The row count is taken while the file is being written, so it shows that the page had
        // already read that district's rows: one parcel for the first, two for the second.
        files.emplace_back(step.stem, exporting.RecordCount());
        return ExportStepResult{true, QStringLiteral("/tmp/out/%1.xlsx").arg(step.index), {}};
    };
    page.tbExportExcel->click();
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0].first.startsWith(QStringLiteral("Все ВР - Все земельные участки (")))
        << files[0].first.toStdString();
    EXPECT_TRUE(files[0].first.contains(QStringLiteral("Майкоп"))) << files[0].first.toStdString();
    EXPECT_EQ(files[0].second, 1);
    EXPECT_TRUE(files[1].first.contains(QStringLiteral("Кошехабльский"))) << files[1].first.toStdString();
    EXPECT_EQ(files[1].second, 2);
    // The walk leaves the page at the last district exported; the next export below starts from
    // there.
    EXPECT_EQ(page.AreaCode(), QStringLiteral("0100200000000"));
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(p.value("SELECT group_concat(KLADR, ',') FROM Parcels").toString(), before);

    // From the last district: one file.
    files.clear();
    page.tbExportExcel->click();
    EXPECT_EQ(files.size(), 1u);
    // The whole region: one file without the question.
    files.clear();
    page.SetKLADR(QStringLiteral("0100000000000"));
    page.Reload();
    page.tbExportExcel->click();
    // The question came for the two exports from a district and not for the one of the whole
    // region.
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].second, 3);
}

// The region's view lists every parcel of the project, those without a KLADR
// code or with one the classifier lacks too, so that they can be found and
// given one; a district lists its own.
TEST(ParcelsPage, TheRegionListsEveryParcelWithOrWithoutAKnownCode)
{
    ParcelsFixture f;
    f.p.exec("INSERT INTO Parcels (CadastralNo, CadastralNo2, KLADR, CalcNo, Area) VALUES "
             "('01:02:0000001:0004', '01:02:0000001:0004', '', 2, 10), "
             "('01:02:0000001:0005', '01:02:0000001:0005', '0199900000000', 2, 10), "
             "('02:02:0000001:0006', '02:02:0000001:0006', '0200200000000', 2, 10)");
    f.page.SetKLADR(QStringLiteral("0100000000000"));
    f.page.Reload();
    // The three parcels of the fixture and the three added: one with an empty code, one with a
    // code of no known district, one of another region.
    EXPECT_EQ(f.page.RecordCount(), 6);
    f.page.ApplyFilter(QStringLiteral("KLADR = ''"));
    ASSERT_EQ(f.page.RecordCount(), 1);
    // Given its district's code, it is listed there.
    f.ds().edit();
    f.ds().fieldByName(QStringLiteral("KLADR"))->setValue(QStringLiteral("0100200000000"));
    f.ds().post();
    // The filter has to go first: the parcel now has a code and would no longer match it.
    f.page.ApplyFilter(QString());
    f.page.SetKLADR(QStringLiteral("0100200000000"));
    f.page.Reload();
    // The two parcels whose codes begin with 01002 and the one just given the district's code. The
    // one with 01999 stays out.
    EXPECT_EQ(f.page.RecordCount(), 3);
}

TEST(ParcelsPage, ShownAgainAfterAChangeElsewhereKeepsTheParcel)
{
    ParcelsFixture f;
    ASSERT_TRUE(f.locate("01:02:0000001:0002"));
    // The key identifies the parcel even when the deletion of an earlier row shifts its position.
    const qint64 id = f.ds().currentKey();
    f.page.hide();
    // Another page deleted the parcel before it.
    f.p.exec("DELETE FROM Parcels WHERE CadastralNo = '01:02:0000001:0001'");
    // Lets the notice of the change arrive while the page is hidden; the page then only marks its
    // rows as stale.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.page.RecordCount(), 3); // hidden: read when shown
    f.page.show();
    EXPECT_EQ(f.page.RecordCount(), 2);
    EXPECT_EQ(f.ds().currentKey(), id);
    EXPECT_FALSE(f.page.RowsStale());
    // The parcel is gone: the first row.
    f.page.hide();
    f.p.exec("DELETE FROM Parcels WHERE ID = ?", {id});
    QCoreApplication::processEvents();
    f.page.show();
    EXPECT_EQ(f.page.RecordCount(), 1);
    // With its key no longer found, the page falls back to the first row instead of being left
    // without a current one.
    EXPECT_EQ(f.ds().recNo(), 1);
}

TEST(ParcelsPage, HeaderClicksSortInTheDatabaseKeepingAreaAndFilter)
{
    ParcelsFixture f;
    f.page.ApplyFilter(QStringLiteral("CalcNo IN (2, 3)"));
    ASSERT_EQ(f.page.RecordCount(), 2);
    TPexDBGrid& g = *f.page.Grid;
    // Moves to the first row before reading it, because the current row need not be the first
    // after a sort.
    auto firstNumber = [&f] {
        f.ds().first();
        return f.text("CadastralNo2");
    };
    // The address column sorts by its code: ascending, descending, none.
    g.FixedCellClick(4, 1);
    EXPECT_EQ(f.ds().indexFieldNames(), QStringLiteral("KLADR ASC"));
    EXPECT_EQ(firstNumber(), QStringLiteral("01:02:0000001:0001"));
    g.FixedCellClick(4, 1);
    EXPECT_EQ(f.ds().indexFieldNames(), QStringLiteral("KLADR DESC"));
    EXPECT_EQ(firstNumber(), QStringLiteral("01:02:0000001:0002"));
    // The order is part of the statement, so the database sorts the rows, not the grid.
    EXPECT_TRUE(f.ds().rowsStatement().contains(QStringLiteral("ORDER BY \"KLADR\" DESC")));
    EXPECT_EQ(f.page.RecordCount(), 2); // the filter stays
    g.FixedCellClick(4, 1);
    EXPECT_TRUE(f.ds().indexFieldNames().isEmpty());
    // A computed cost column sorts too.
    g.FixedCellClick(29, 1);
    g.FixedCellClick(29, 1);
    EXPECT_EQ(f.ds().indexFieldNames(), QStringLiteral("TotalCost DESC"));
    EXPECT_EQ(firstNumber(), QStringLiteral("01:02:0000001:0002")); // 2500 before 1234.57
    // The area and the filter keep the order.
    f.page.ApplyFilter(QString());
    EXPECT_EQ(f.page.RecordCount(), 3);
    EXPECT_EQ(f.ds().indexFieldNames(), QStringLiteral("TotalCost DESC"));
}

// A new order, filter or district of a list is read by a job under the
// progress window; its "Отмена" leaves the rows, order, filter and district
// as they were.
TEST(ParcelsPage, AListReadsItsNewRowsAsAJobThatCanBeCancelled)
{
    ParcelsFixture f;
    int runs = 0;
    bool cancel = true;
    // Runs each job at once on this thread, counting it. While cancel is set, the job starts with
    // feedback already cancelled, as if the user had pressed the button right away. The lambda
    // refers to the locals, so flipping cancel later is enough to let the jobs through.
    f.p.module->jobs().setRunner([&](std::unique_ptr<Job> job, const QString&) {
        ++runs;
        Feedback feedback;
        if (cancel)
            feedback.Cancel();
        return job->Run(feedback);
    });
    ASSERT_EQ(f.page.RecordCount(), 3); // the page has held its three rows
    TPexDBGrid& g = *f.page.Grid;
    // Gives the last digit of each shown number in row order, so one string checks both which rows
    // are there and their order. It leaves the data set past its last row.
    auto numbers = [&f] {
        QStringList shown;
        for (f.ds().first(); !f.ds().eof(); f.ds().next())
            shown << f.text("CadastralNo2").right(1);
        return shown.join(u' ');
    };
    const QString shown = numbers();

    g.FixedCellClick(4, 1); // the address column
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(f.ds().indexFieldNames().isEmpty());
    // The grid's own sort mark must be taken back as well, or the header would show an order the
    // rows do not have.
    EXPECT_TRUE(g.SortFieldName.isEmpty());
    f.page.ApplyFilter(QStringLiteral("CalcNo IN (2, 3)"));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(f.page.IsFiltered());
    f.page.SetKLADR(QStringLiteral("0100200000000"));
    f.page.AreaChosen();
    EXPECT_EQ(runs, 3);
    // SetKLADR had already set the new code before the job ran; cancelling must restore the former
    // one, here none.
    EXPECT_EQ(f.page.AreaCode(), QString());
    EXPECT_EQ(f.page.RecordCount(), 3);
    EXPECT_EQ(numbers(), shown);

    cancel = false;
    g.FixedCellClick(4, 1);
    EXPECT_EQ(f.ds().indexFieldNames(), QStringLiteral("KLADR ASC"));
    // Codes in ascending order: 0100000100000 (parcel 3), 0100200000100 (parcel 1), 0100200000200
    // (parcel 2).
    EXPECT_EQ(numbers(), QStringLiteral("3 1 2"));
    f.page.ApplyFilter(QStringLiteral("CalcNo IN (2, 3)"));
    EXPECT_EQ(f.page.RecordCount(), 2);
    f.page.ApplyFilter(QString());
    f.page.SetKLADR(QStringLiteral("0100200000000"));
    f.page.AreaChosen();
    EXPECT_EQ(f.page.AreaCode(), QStringLiteral("0100200000000"));
    EXPECT_EQ(numbers(), QStringLiteral("1 2"));
    // Three cancelled jobs and four completed ones: the sort, the filter, its removal and the
    // district. Each change costs one reading, and SetKLADR alone starts none.
    EXPECT_EQ(runs, 7);
}

// Totals computed without the minimum they need are never shown silently:
// the list says so on every load, as the statistics pages do. The kind-1 page
// says the same. The rule by parcel without a scale (a new project's) has no
// minimum to lack: nothing is said.
TEST(ParcelsPage, TotalsWithoutTheirSurveyCostsOrSettingsSayWhy)
{
    const QString scale = QStringLiteral("Заполните таблицу \"Стоимость межевания\"!!!");
    ProjectFixture p(addParcels);
    p.exec("UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'TypeCost6'");
    p.exec("DELETE FROM MejCosts");
    TfrmParcels page(*p.module, nullptr);
    page.CreateGrid();
    EXPECT_TRUE(p.messages.isEmpty()) << p.messages.join(u'\n').toStdString();
    EXPECT_EQ(page.RecordCount(), 3);
    TfrmType1 kind1(*p.module, nullptr);
    kind1.CreateGrid();
    kind1.OpenQuery();
    EXPECT_TRUE(p.messages.isEmpty());
    // The rule by scale without one.
    p.exec("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
    // The setting was changed by SQL, so the page notices it only when it loads again.
    page.Reload();
    ASSERT_FALSE(p.messages.isEmpty());
    EXPECT_EQ(p.messages.last(), scale);
    EXPECT_EQ(page.RecordCount(), 3); // the totals without the minimum
    try {
        // Where the list gives a message and still shows its rows, this page throws. The exception
        // is caught by hand so that its text can be compared, and the added failure covers the
        // case in which nothing is thrown.
        kind1.OpenQuery();
        ADD_FAILURE() << "the kind-1 rows were shown without their minimum";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.text, scale);
    }

    // A setting the totals cannot use is named.
    p.exec("UPDATE ProjectData2 SET VarValue = 'abc' WHERE VarName = 'LenCost'");
    page.Reload();
    EXPECT_TRUE(p.messages.last().contains(QStringLiteral("\"LenCost\""))) << p.messages.last().toStdString();
    // Filled in, nothing is said.
    p.exec("UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'LenCost'");
    // Do is quoted because it is a keyword in SQLite.
    p.exec("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1, 1500, 0)");
    // Earlier messages stay in the list, so silence is checked by the count not growing.
    const int said = int(p.messages.size());
    page.Reload();
    kind1.OpenQuery();
    EXPECT_EQ(p.messages.size(), said);
}

TEST(ParcelsPage, AListThatCannotBeReadSaysWhyAndStaysWithoutGrid)
{
    ProjectFixture p(addParcels);
    p.exec("UPDATE ProjectData2 SET VarValue = '' WHERE VarName = 'EnterCost6'");
    TfrmParcels page(*p.module, nullptr);
    // The failure must become one message naming the setting and must not leave CreateGrid as an
    // exception.
    EXPECT_NO_THROW(page.CreateGrid()); // the project's opening goes on
    EXPECT_FALSE(page.HasGrid());
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(p.messages[0].contains(QStringLiteral("EnterCost6"))) << p.messages[0].toStdString();
    // Mended, the next showing builds it.
    p.exec("UPDATE ProjectData2 SET VarValue = '0' WHERE VarName = 'EnterCost6'");
    // Showing a page without a grid tries to build it again, so no separate call of CreateGrid is
    // needed once the setting is mended.
    page.show();
    EXPECT_TRUE(page.HasGrid());
    EXPECT_EQ(page.RecordCount(), 3);
}
