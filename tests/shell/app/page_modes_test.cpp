// The page commands applied by the one executor to a page that records what
// was done to it: header, parts, columns, numbering, docking and the
// current dataset, per command and in sequences of commands.
#include "market_model/MarketModelData.h"
#include "../data/ProjectFixture.h"
#include "shell/app/PageContracts.h"
#include "shell/app/PageModes.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <map>

namespace {

// Column store standing in for the page's real grid. Commands change it through the overrides, and
// tests read the outcome through of(). Columns keep the order of the field list, so a column's
// index is its position in that list.
class FakeGrid : public PageGridColumns {
public:
    // Stays an aggregate, so CreateGrid can build a column from the field name alone; the other
    // members then start shown, editable and without header text.
    struct Column {
        QString field;
        bool shown = true;
        bool readOnly = false;
        // Header text by row number. A row gets an entry only when setHeaderText writes it, so a
        // missing key means the column was never given text there, and at() throws for it.
        std::map<int, QString> header = {};
    };
    std::vector<Column> columns;
    bool suppressed = false;
    int changesShown = 0; // column changes while the grid was painting

    int columnCount() const override { return int(columns.size()); }
    QString fieldName(int c) const override { return columns[size_t(c)].field; }
    bool isShown(int c) const override { return columns[size_t(c)].shown; }
    void setShown(int c, bool shown) override
    {
        // Counts calls made while drawing is not suppressed, including those that set the value
        // the column already had. A count of 0 therefore means that no call came outside the
        // suppressed stretch, not that nothing changed.
        changesShown += suppressed ? 0 : 1;
        columns[size_t(c)].shown = shown;
    }
    void setHeaderText(int c, int row, const QString& text) override { columns[size_t(c)].header[row] = text; }
    void setReadOnly(int c, bool readOnly) override { columns[size_t(c)].readOnly = readOnly; }
    void setDrawingSuppressed(bool on) override { suppressed = on; }

    // Returns a reference into columns, valid while no column is added or removed. Duplicate field
    // names would yield the first match.
    const Column& of(const QString& field) const
    {
        for (const Column& c : columns)
            if (c.field == field)
                return c;
        // Throwing makes a misspelt or absent field fail the test instead of passing with some
        // default column.
        throw std::runtime_error("no column " + field.toStdString());
    }
};

class FakePage : public DockedPage {
public:
    explicit FakePage(QStringList fields) : fields_(std::move(fields)) { }
    // A real widget, so a QApplication must exist before a page is constructed.
    QWidget widget;
    std::unique_ptr<FakeGrid> grid;
    std::map<QString, bool> parts; // visibility of the parts the modes named
    int gridsBuilt = 0;
    QString mode, header;

    QWidget* PageWidget() override { return &widget; }
    void CreateGrid() override
    {
        // Repeated calls keep the existing grid and its column state. References that tests hold
        // to the grid thus stay valid across commands, and gridsBuilt counts real builds, not
        // requests.
        if (grid)
            return;
        ++gridsBuilt;
        grid = std::make_unique<FakeGrid>();
        for (const QString& f : fields_)
            grid->columns.push_back({f});
    }
    bool HasGrid() const override { return grid != nullptr; }
    // Null until CreateGrid has run, in step with HasGrid.
    PageGridColumns* GridColumns() override { return grid.get(); }
    // The last call for a name wins; earlier values are not kept, so tests see the end state of a
    // sequence and not the steps to it.
    void SetPartVisible(const QString& name, bool visible) override { parts[name] = visible; }
    void ModeChanged(const QString& action, const QString& text) override
    {
        mode = action;
        header = text;
    }
    // True both for a part that was shown and for one no command named. A misspelt name also gives
    // true, so an expectation of true is weaker evidence than one of false.
    bool part(const char* name) const
    {
        const auto it = parts.find(QString::fromLatin1(name));
        return it == parts.end() || it->second; // a part never named keeps being shown
    }

private:
    QStringList fields_;
};

// Holds plain pointers to pages and data sets that the test owns, so these must outlive the
// commands run on the host. A name that was not registered is answered with null, which is how
// tests present a missing page or data set.
class FakeHost : public PageModeHost {
public:
    std::map<QString, DockedPage*> pages;
    std::map<QString, DataSet*> dataSets;
    QString header;
    // One entry per dock call, so a page docked twice appears twice.
    std::vector<DockedPage*> docked;
    DataSet* current = nullptr;
    // Tells a current data set that was set to null from one that was never set; current is null
    // in both cases.
    bool currentSet = false;
    int rule = 0;
    bool dockBuildsGrid = false; // the kind-6 page builds its grid when shown

    // The count check comes first because operator[] alone would insert a null entry for an
    // unknown name.
    DockedPage* page(const QString& name) override { return pages.count(name) ? pages[name] : nullptr; }
    void setHeaderText(const QString& text) override { header = text; }
    void dock(DockedPage& page) override
    {
        docked.push_back(&page);
        if (dockBuildsGrid)
            page.CreateGrid();
    }
    DataSet* dataSet(const QString& name) override { return dataSets.count(name) ? dataSets[name] : nullptr; }
    void setCurrentDataSet(DataSet* ds) override
    {
        current = ds;
        currentSet = true;
    }
    int typeCost6() override { return rule; }
};

QStringList fields(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* f : list)
        out << QString::fromLatin1(f);
    return out;
}

} // namespace

TEST(PageModes, Kind6CostRuleDecidesColumnsAndButtons)
{
    // Rule 1 swaps Cost2 for SCCost2; rule 2 is the one case where Cost2 can be edited and the
    // edit buttons show; rules 0 and 3 expect the same result.
    const struct {
        int rule;
        bool scCost2Shown, cost2Shown, cost2ReadOnly, editButtons;
    } cases[] = {
        {0, false, true, true, false},
        {1, true, false, true, false},
        {2, false, true, false, true},
        {3, false, true, true, false},
    };
    for (const auto& c : cases) {
        // The empty name is column 0. It is shown and takes number 01, which is why CadastralNo2
        // is expected to be 02.
        FakePage page(fields({"", "CadastralNo2", "SCCost2", "Cost2", "AvSCCost", "TotalCost"}));
        DataSet type6(QStringLiteral("adsType6"));
        FakeHost host;
        host.pages[QStringLiteral("frmType6")] = &page;
        host.dataSets[QStringLiteral("adsType6")] = &type6;
        host.rule = c.rule;
        host.dockBuildsGrid = true;
        ASSERT_TRUE(ExecutePageMode(QStringLiteral("aType6"), host));
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(host.header, QStringLiteral("6 ВР - Земельные участки"));
        // No grid yet: docked first, so that its showing builds it.
        EXPECT_EQ(host.docked.size(), 2u);
        // Both dock calls ask for a grid here, but the second finds one and returns early, so the
        // count stays at 1.
        EXPECT_EQ(page.gridsBuilt, 1);
        const FakeGrid& g = *page.grid;
        EXPECT_EQ(g.of(QStringLiteral("SCCost2")).shown, c.scCost2Shown);
        EXPECT_EQ(g.of(QStringLiteral("Cost2")).shown, c.cost2Shown);
        EXPECT_EQ(g.of(QStringLiteral("Cost2")).readOnly, c.cost2ReadOnly);
        EXPECT_FALSE(g.of(QStringLiteral("AvSCCost")).shown);
        EXPECT_TRUE(g.of(QStringLiteral("CadastralNo2")).shown);
        EXPECT_EQ(page.part("tbEdit"), c.editButtons);
        EXPECT_EQ(page.part("tbLoadExcel"), c.editButtons);
        // Row 1 numbers the shown columns only: 01 02 03.
        EXPECT_EQ(g.of(QStringLiteral("CadastralNo2")).header.at(1), QStringLiteral("02"));
        // One of the two cost columns is hidden under each rule, so whichever is shown comes
        // third. With rule 1, SCCost2 is 03; with the others SCCost2 is skipped and Cost2 is 03.
        EXPECT_EQ(g.of(c.rule == 1 ? QStringLiteral("SCCost2") : QStringLiteral("Cost2")).header.at(1),
                  QStringLiteral("03"));
        EXPECT_EQ(host.current, &type6);
    }
}

TEST(PageModes, APageSharedByCommandsKeepsTheLastCommandsParts)
{
    // Each row runs its commands in order on a fresh page, then checks one part. Reversed pairs
    // show that the last command decides: aType1 then aType1Calc leaves tbCalcAll shown, the other
    // order leaves it hidden.
    const struct {
        std::vector<const char*> actions;
        const char* part;
        bool shown;
    } cases[] = {
        {{"aZorPochvyUPKS", "aZorSevooborot"}, "tbCalcSpecificCost", false},
        {{"aZorPochvyUPKS", "aZorSevooborot"}, "tbAdd", false},
        {{"aZorPochvy", "aZorSevooborot"}, "tbCalcSpecificCost", false},
        {{"aZorPochvy", "aZorSevooborot"}, "tbGraph", false},
        {{"aZorPochvy"}, "tbAdd", true},
        {{"aParcels", "aParcelsTotal"}, "tbAdd", false},
        {{"aParcels", "aParcelsTotal"}, "tbLoadXML", false},
        {{"aParcelsTotal", "aParcels"}, "tbLoadOKSData", true},
        {{"aType1", "aType1Calc"}, "tbCalcAll", true},
        {{"aType1Calc", "aType1"}, "tbCalcAll", false},
        {{"aType1Calc"}, "tbImportExcel", true},
        {{"aFactorsData", "aType3Calc"}, "ToolBar2", true},
        {{"aType3Calc", "aFactorsData"}, "tv", false},
        {{"aType3Calc", "aFactorsData"}, "tbModify", true},
        {{"aType3Calc", "aFactorsData"}, "ToolBar2", false},
    };
    for (const auto& c : cases) {
        FakePage page(fields({"", "CadastralNo2"}));
        FakeHost host;
        // The same page object answers to all four names, so whichever of these pages a command
        // asks for, its effects land in one parts map.
        for (const char* name : {"frmZorPochvy", "frmParcels", "frmType1", "frmType3"})
            host.pages[QString::fromLatin1(name)] = &page;
        for (const char* action : c.actions)
            ASSERT_TRUE(ExecutePageMode(QString::fromLatin1(action), host)) << action;
        EXPECT_EQ(page.part(c.part), c.shown) << c.actions.back() << " " << c.part;
        EXPECT_EQ(page.mode, QString::fromLatin1(c.actions.back()));
    }
}

// Every pair of the commands that share a page, taken from the table: the
// second shows the parts it shows on a page no command touched before,
// whatever the first one showed or hid.
TEST(PageModes, EachCommandOfASharedPageShowsItsOwnPartsWhateverCameBefore)
{
    std::map<QString, QStringList> actionsOf;
    for (const PageMode& m : PageModes())
        actionsOf[m.page] << m.action;
    // Builds a new page and host per call, so no state leaks between pairs. It checks with EXPECT
    // because the fatal ASSERT macros cannot be used in a function that returns a value.
    const auto partsAfter = [](const QString& page, const QStringList& actions) {
        FakePage fake(fields({"", "CadastralNo2"}));
        FakeHost host;
        host.pages[page] = &fake;
        for (const QString& action : actions)
            EXPECT_TRUE(ExecutePageMode(action, host)) << action.toStdString();
        return fake.parts;
    };
    int shared = 0;
    for (const auto& [page, actions] : actionsOf) {
        if (actions.size() < 2)
            continue;
        ++shared;
        for (const QString& second : actions) {
            // The reference result: what the second command does to an untouched page.
            const std::map<QString, bool> alone = partsAfter(page, {second});
            for (const QString& first : actions) {
                if (first == second)
                    continue;
                const std::map<QString, bool> after = partsAfter(page, {first, second});
                // Walks the parts named by either command. If the first hides a part that the
                // second never names, the part is in after but not in alone, and the check fails.
                // A command must therefore name every part that another command of its page names.
                for (const auto& [part, shown] : after) {
                    const auto it = alone.find(part);
                    EXPECT_TRUE(it != alone.end() && it->second == shown)
                        << page.toStdString() << ": " << first.toStdString() << " then " << second.toStdString()
                        << " leaves " << part.toStdString() << (shown ? " shown" : " hidden");
                }
            }
        }
    }
    // Without this, a table with no shared pages would skip the loops and pass with nothing
    // compared.
    EXPECT_GT(shared, 3); // the table has its shared pages
}

TEST(PageModes, ColumnSetsNumberingAndSuppressedDrawing)
{
    const QStringList parcelFields = fields({"", "CadastralNo2", "Address", "SCCost2", "TotalCost", "Area"});
    FakePage parcels(parcelFields);
    FakeHost host;
    host.pages[QStringLiteral("frmParcels")] = &parcels;
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aParcels"), host));
    EXPECT_EQ(parcels.gridsBuilt, 1); // built on first use
    const FakeGrid& g = *parcels.grid;
    EXPECT_FALSE(g.of(QStringLiteral("SCCost2")).shown);
    EXPECT_FALSE(g.of(QStringLiteral("TotalCost")).shown);
    EXPECT_TRUE(g.of(QStringLiteral("Address")).shown);
    // Shown columns are the empty one 01, CadastralNo2 02, Address 03 and Area 04; the two cost
    // columns between Address and Area take no number.
    EXPECT_EQ(g.of(QStringLiteral("Area")).header.at(2), QStringLiteral("04")); // hidden columns not counted
    EXPECT_EQ(g.of(QStringLiteral("SCCost2")).header.count(2), 0u);
    EXPECT_GT(g.changesShown, 0); // this list is not suppressed

    // The totals: cost columns back, the descriptive ones away, not painted meanwhile.
    parcels.grid->changesShown = 0;
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aParcelsTotal"), host));
    EXPECT_EQ(parcels.gridsBuilt, 1);
    EXPECT_TRUE(g.of(QStringLiteral("SCCost2")).shown);
    EXPECT_TRUE(g.of(QStringLiteral("TotalCost")).shown);
    EXPECT_FALSE(g.of(QStringLiteral("Address")).shown);
    // Holds only if every visibility change falls between switching suppression on and off; the
    // next check makes sure it was switched off again, as a grid left suppressed would stop
    // painting.
    EXPECT_EQ(g.changesShown, 0);
    EXPECT_FALSE(g.suppressed);
    // Address now drops out and both cost columns count: empty 01, CadastralNo2 02, SCCost2 03,
    // TotalCost 04, Area 05.
    EXPECT_EQ(g.of(QStringLiteral("Area")).header.at(2), QStringLiteral("05"));

    // "Hide from 3, also L" on the soil-variety page.
    FakePage soils(fields({"", "No", "Code", "Other", "ZorsName", "VP1", "VP14", "VP15", "VY1"}));
    host.pages[QStringLiteral("frmZorPochvy")] = &soils;
    soils.CreateGrid();
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aZorSevooborot"), host));
    const FakeGrid& s = *soils.grid;
    // Indexes 0 to 2 lie before the hidden range. ZorsName, VP1 and VP14, at 4 to 6, lie inside it
    // and must stay shown all the same.
    for (const char* shown : {"", "No", "Code", "ZorsName", "VP1", "VP14"})
        EXPECT_TRUE(s.of(QString::fromLatin1(shown)).shown) << shown;
    // Other is index 3, the first one hidden; VP15 checks the edge just after VP14.
    for (const char* hidden : {"Other", "VP15", "VY1"})
        EXPECT_FALSE(s.of(QString::fromLatin1(hidden)).shown) << hidden;
    // Other is skipped in the count: empty 01, No 02, Code 03, ZorsName 04, VP1 05, VP14 06.
    EXPECT_EQ(s.of(QStringLiteral("VP14")).header.at(2), QStringLiteral("06"));
}

TEST(PageModes, CalculationModeBeforeTheGridLeavesTheColumnsToThePage)
{
    FakePage page(fields({"", "CadastralNo2", "SCCost2"}));
    FakeHost host;
    host.pages[QStringLiteral("frmType5")] = &page;
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aType5Calc"), host));
    // Without a grid the command still sets the parts and docks the page, but must not build the
    // grid itself.
    EXPECT_EQ(page.gridsBuilt, 0);
    EXPECT_TRUE(page.part("tbCalcSCCost"));
    EXPECT_FALSE(page.part("tbEdit"));
    EXPECT_EQ(host.docked.size(), 1u);
    // The plain command builds the grid and hides SCCost2, so the calculation command that follows
    // has a hidden column to bring back.
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aType5"), host));
    EXPECT_EQ(page.gridsBuilt, 1);
    EXPECT_FALSE(page.grid->of(QStringLiteral("SCCost2")).shown);
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aType5Calc"), host));
    EXPECT_TRUE(page.grid->of(QStringLiteral("SCCost2")).shown); // from column 2 on
}

TEST(PageModes, HeadersPagesAndMissingPages)
{
    FakePage page(fields({""}));
    FakeHost host;
    host.pages[QStringLiteral("frmZatraty")] = &page;
    host.pages[QStringLiteral("frmStatInfo")] = &page;
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aZatraty"), host));
    EXPECT_EQ(host.header, QStringLiteral("1 ВР - Затраты на возделывание и уборку культур (руб./га, руб./ц)"));
    EXPECT_EQ(page.header, host.header);
    // A data set the host does not know still leads to a call with null, so the previous page's
    // data set does not remain current.
    EXPECT_TRUE(host.currentSet);
    EXPECT_EQ(host.current, nullptr); // adtZatraty is not there
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aStatInfo"), host));
    EXPECT_EQ(host.header, QStringLiteral("В разрезе сегментов (руб./м2)"));
    EXPECT_EQ(page.gridsBuilt, 0);

    FakeHost empty;
    // Two separate reasons for refusal: here the command is known but its page is missing, below
    // the action itself is unknown. The refusal over the missing page must leave the header and
    // docking untouched.
    EXPECT_FALSE(ExecutePageMode(QStringLiteral("aType1"), empty));
    EXPECT_FALSE(ExecutePageMode(QStringLiteral("aNoSuchCommand"), host));
    EXPECT_TRUE(empty.header.isEmpty());
    EXPECT_TRUE(empty.docked.empty());

    // Every command of the table names a page command of the ribbon, once.
    QStringList seen;
    for (const PageMode& m : PageModes()) {
        EXPECT_FALSE(seen.contains(m.action)) << m.action.toStdString();
        seen << m.action;
    }
    // Adding a command to the table or removing one means changing this number.
    EXPECT_EQ(seen.size(), 35);
}

TEST(PageModes, DatasetsRefreshedAndFieldsShownOnTheModulesDatasets)
{
    // Declared before the host so that it is destroyed after it: the host keeps pointers to the
    // module's data sets.
    ProjectFixture p;
    FakePage page(fields({""}));
    FakeHost host;
    for (const char* name : {"frmFactors", "frmGroups", "frmParcels3St"})
        host.pages[QString::fromLatin1(name)] = &page;
    for (DataSet* ds : p.module->dataSets())
        host.dataSets[ds->name()] = ds;
    DataSet* factors = MarketData(*p.module).adtFactors;
    // The record count taken next is a usable baseline only while the data set is open.
    ASSERT_TRUE(factors->isActive());
    const int before = factors->recordCount();
    // The row goes in by SQL, past the open data set, so the count can rise by one only if the
    // command reads the data again.
    p.exec("INSERT INTO Factors (Name, Numeric) VALUES ('Удаленность', 1)");
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aFactors"), host));
    EXPECT_EQ(host.current, factors);
    EXPECT_EQ(factors->recordCount(), before + 1); // read again

    // The pointer is kept across both commands, so the field object must survive them. aGroups
    // hides the field and aParcelsSt3 shows that same object again, as visibility belongs to the
    // shared data set and not to a page.
    Field* korel = MarketData(*p.module).adsGroupFactors->findField(QStringLiteral("KoefKorel"));
    ASSERT_NE(korel, nullptr);
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aGroups"), host));
    EXPECT_FALSE(korel->visible());
    EXPECT_FALSE(MarketData(*p.module).adsGroupFactors->findField(QStringLiteral("KoefZnach"))->visible());
    ASSERT_TRUE(ExecutePageMode(QStringLiteral("aParcelsSt3"), host));
    EXPECT_TRUE(korel->visible());
}
