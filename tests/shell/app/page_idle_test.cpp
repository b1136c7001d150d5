// The enabling rules of the pages as a table: what each page's parts need,
// the preconditions, the frozen grid during an export and the file commands
// while a dataset is edited; and the main window applying them to the page
// on show, with the page commands that a registered page gets from the
// page-mode table.
#include "ShellFixture.h"
#include "market_model/MarketModelPageRows.h"
#include "parcels/ParcelPageRows.h"
#include "shell/app/PageIdleRules.h"
#include "soil_valuation/SoilPageRows.h"
#include "shell/data/DataSet.h"

#include <QAction>
#include <QLabel>
#include <QToolButton>

namespace {

// A state is the bitwise OR of these conditions, and a bit left out means the condition does not
// hold. So O | R without B is an open page with rows whose dataset is being edited, and a state
// without A is a user who may not change the project.
constexpr quint32 O = IdleOpen, R = IdleRows, B = IdleBrowse, A = IdleAdmin, F = IdleFiltered;

// Scans the name/flag pairs of one of the decision's two lists: pressed when the caller asks how
// the button looks, enabled when it asks whether it can be used. A part missing from the list
// throws, so a misspelled name or a dropped rule fails the test instead of passing as "off".
bool partState(const PageIdleDecision& d, const char* part, bool pressed)
{
    for (const auto& [name, on] : pressed ? d.pressed : d.enabled)
        if (name == QLatin1String(part))
            return on;
    throw std::runtime_error(std::string("no rule for ") + part);
}

} // namespace

TEST(PageIdleRules, PartsFollowTheirConditions)
{
    // Cases are mostly grouped so that neighbours differ by one bit, which ties the result to that
    // bit. For frmParcels, O | R | A gives tbFilter off, and adding F turns it on.
    const struct {
        const char* page;
        quint32 state;
        const char* part;
        // Picks the list to look in: true checks the pressed state, false the enabled state. The
        // expected value itself is in the next field.
        bool pressed;
        bool on;
    } cases[] = {
        // The user who may not change: adding, editing and loading off; finding, filtering, exporting on.
        {"frmParcels", O | R | B, "tbAdd", false, false},
        {"frmParcels", O | R | B, "tbEdit", false, false},
        {"frmParcels", O | R | B, "tbLoadExcel", false, false},
        {"frmParcels", O | R | B, "tbModify", false, false},
        {"frmParcels", O | R | B, "tbFind", false, true},
        {"frmParcels", O | R | B, "tbExportExcel", false, true},
        {"frmParcels", O | R | B, "tbFilter", false, true},
        {"frmParcels", O | R | B | A, "tbModify", false, true},
        {"frmParcels", O | B | A, "tbEdit", false, false}, // no rows
        // While a row is edited: no find, no filter unless one is set (to remove it).
        {"frmParcels", O | R | A, "tbFind", false, false},
        {"frmParcels", O | R | A, "tbFilter", false, false},
        {"frmParcels", O | R | A | F, "tbFilter", false, true},
        {"frmParcels", O | R | A | F, "tbFilter", true, true},
        {"frmParcels", O | R | A, "tbFilter", true, false},
        // The kind-6 page edits only under the per-parcel cost rule.
        {"frmType6", O | R | A, "tbEdit", false, false},
        {"frmType6", O | R | A | IdleTypeCost6Is2, "tbEdit", false, true},
        {"frmType6", O | R | IdleTypeCost6Is2, "tbEdit", false, false},
        // The soil register's own filter, only in browse.
        {"frmRegPochvy", O | R | B | IdleOwnFilter, "tbFilter", true, true},
        {"frmRegPochvy", O | R | B | IdleOwnFilter, "tbFilter", false, true},
        {"frmRegPochvy", O | R | IdleOwnFilter, "tbFilter", false, false},
        {"frmRegPochvy", O | R | B, "tbFilter", false, false},
        {"frmRegPochvy", O | R | B | A, "tbFilter", false, true},
        {"frmType2", O | R, "tbFilter", false, false},
        {"frmType2", O | R | F, "tbFilter", false, true},
        {"frmType2", O | R, "tbFind", false, true},
        {"frmAnalogs", 0, "tbFind", false, false},
        {"frmAnalogs", O, "tbFind", false, true},
        {"frmAnalogs", O | A, "tbDelete", false, false},
        {"frmStatInfo", IdleGrid, "tbExportExcel", false, true},
        {"frmStatInfo", 0, "tbExportExcel", false, false},
        {"frmStatInfo", 0, "tbSSInfoCheck", false, true},
        {"frmZors", IdleKLADRCode | A, "tbAddZor", false, true},
        {"frmZors", A, "tbAddZor", false, false},
        {"frmGroups", IdleTreeNodes | IdleLeafNode | A, "tbAddFactor", false, true},
        {"frmGroups", IdleTreeNodes | IdleBranchNode | A, "tbAddFactor", false, false},
        {"frmGroups", IdleNewFactorsRows | IdleLeafNode | IdleNewRangesOpen | A, "tbDelRange", false, false},
        {"frmGroups", IdleNewFactorsRows | IdleLeafNode | IdleNewRangesOpen | IdleNewRangesMany | A, "tbDelRange",
         false, true},
        {"frmZorPochvy", O | R | B | IdleLandUse | IdleKLADRCode | A, "tbCalcSpecificCost3", false, true},
        {"frmZorPochvy", O | R | IdleLandUse | IdleKLADRCode | A, "tbCalcSpecificCost3", false, false},
        {"frmZorPochvy", O | R, "cbZors", false, false},
        {"frmType1", O | IdleAddressNode | A, "tbCalcSpecificDescCost", false, true},
    };
    for (const auto& c : cases) {
        const PageIdleRow* row = FindPageIdleRow(QString::fromLatin1(c.page));
        // Stops the test before the null row would be dereferenced below. The EXPECT further down
        // lets the remaining cases run after a mismatch.
        ASSERT_NE(row, nullptr) << c.page;
        const PageIdleDecision d = EvaluatePageIdle(*row, c.state);
        // The precondition differs by page: frmAnalogs and frmStatInfo must be applied even with
        // state 0, while frmParcels without IdleOpen is not.
        ASSERT_TRUE(d.applied) << c.page;
        EXPECT_EQ(partState(d, c.part, c.pressed), c.on) << c.page << " " << c.part << " state " << c.state;
    }
}

TEST(PageIdleRules, PreconditionsAndFileCommands)
{
    const PageIdleRow& parcels = *FindPageIdleRow(QStringLiteral("frmParcels"));
    EXPECT_FALSE(EvaluatePageIdle(parcels, R | B | A).applied); // not open: the buttons keep their state
    const PageIdleDecision editing = EvaluatePageIdle(parcels, O | R | A);
    EXPECT_TRUE(editing.applied);
    // Browse is what decides here, not the right to change: this state has A but no B and freezes
    // the file commands, while the next one has B but no A and leaves them on.
    EXPECT_FALSE(editing.fileCommandsEnabled);
    EXPECT_TRUE(EvaluatePageIdle(parcels, O | R | B).fileCommandsEnabled);

    EXPECT_FALSE(EvaluatePageIdle(*FindPageIdleRow(QStringLiteral("frmZorPochvy")), O | R | A).fileCommandsEnabled);
    // The kind pages leave the file commands alone while editing.
    EXPECT_TRUE(EvaluatePageIdle(*FindPageIdleRow(QStringLiteral("frmType2")), O | R | A).fileCommandsEnabled);
    // Only the kind-6 page reads a condition from the project.
    EXPECT_TRUE(FindPageIdleRow(QStringLiteral("frmType6"))->projectState);
    EXPECT_FALSE(FindPageIdleRow(QStringLiteral("frmType5"))->projectState);
    // An exact count, so adding or removing a page row means changing this number too.
    EXPECT_EQ(PageIdleTable().size(), 23u);
    EXPECT_EQ(FindPageIdleRow(QStringLiteral("frmZatrVU")), nullptr);
}

namespace {

// A page with the buttons of the kind-4 list.
class ButtonsPage : public DockedPage {
public:
    ButtonsPage()
    {
        for (const char* name : {"tbEdit", "tbModify", "tbFind", "tbFilter", "tbExportExcel", "tbLoadExcel"}) {
            // The widget owns the buttons as their Qt parent and deletes them; the map holds plain
            // pointers for lookup by object name.
            auto* b = new QToolButton(&widget);
            b->setObjectName(QString::fromLatin1(name));
            buttons[b->objectName()] = b;
        }
        // Qt ignores setChecked on a button that is not checkable, so without this the pressed
        // state could never show.
        buttons[QStringLiteral("tbFilter")]->setCheckable(true);
    }
    QWidget widget;
    std::map<QString, QToolButton*> buttons;
    // The last visibility asked for, by part name. A part that was never set has no entry, and
    // reading it with at() throws.
    std::map<QString, bool> shown;
    // Holds neither the admin nor the filtered bit. The tests vary those through the backend's
    // isAdmin and the filter text below.
    quint32 state = IdleOpen | IdleRows | IdleBrowse;
    QString filter;

    QWidget* PageWidget() override { return &widget; }
    bool HasGrid() const override { return true; }
    QString FilterText() const override { return filter; }
    // The count check matters because at() would throw for a part this page does not have; the
    // caller gets null instead.
    QWidget* Part(const QString& name) const override { return buttons.count(name) ? buttons.at(name) : nullptr; }
    // Only records the request and leaves the button as it is, so the tests can check visibility
    // apart from the enabled state.
    void SetPartVisible(const QString& name, bool visible) override { shown[name] = visible; }
    quint32 IdleState() const override { return state; }
    int RecordCount() const override { return 7; }
    bool enabled(const char* name) const { return buttons.at(QString::fromLatin1(name))->isEnabled(); }
};

} // namespace

TEST_F(ShellFixture, MainWindowRunsThePageTablesForARegisteredPage)
{
    const QString path = copyTemplate(QStringLiteral("page_tables.nuva"));
    startProgram();
    ButtonsPage kind4;
    main()->RegisterPage(QStringLiteral("frmType4"), &kind4);
    main()->show();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    // Runs the idle pass directly, so the command states can be checked at once without waiting
    // for the event loop.
    main()->ApplicationEventsIdle();
    // The page's commands come from the page-mode table.
    QAction* list = main()->Action(QStringLiteral("aType4"));
    QAction* calc = main()->Action(QStringLiteral("aType4Calc"));
    // Triggering a disabled QAction does nothing, so both commands must be on before the steps
    // below mean anything.
    ASSERT_TRUE(list->isEnabled());
    ASSERT_TRUE(calc->isEnabled());
    EXPECT_FALSE(main()->Action(QStringLiteral("aType5"))->isEnabled());

    calc->trigger();
    EXPECT_EQ(main()->HeaderPanel->text(), QStringLiteral("4 ВР - УПКС и КС ЗУ"));
    EXPECT_EQ(main()->CurrentForm, &kind4);
    // Both commands show the same page, but in different modes: the calculation mode hides tbEdit,
    // and the list command below must show it again.
    EXPECT_FALSE(kind4.shown.at(QStringLiteral("tbEdit")));
    EXPECT_EQ(backend()->State().currentDataSet->name(), QStringLiteral("adsType4"));
    list->trigger();
    EXPECT_TRUE(kind4.shown.at(QStringLiteral("tbEdit")));

    main()->ApplicationEventsIdle();
    EXPECT_TRUE(kind4.enabled("tbEdit"));
    EXPECT_TRUE(kind4.enabled("tbLoadExcel"));
    EXPECT_FALSE(kind4.buttons[QStringLiteral("tbFilter")]->isChecked());
    // The number comes from the page's RecordCount, which returns 7.
    EXPECT_EQ(main()->Pane1->text(), QStringLiteral("7 записей"));

    // The user who may not change the project.
    backend()->State().isAdmin = false;
    // The changed right reaches the buttons only through another idle pass. The page's own state
    // has not changed, so any difference comes from isAdmin.
    main()->ApplicationEventsIdle();
    EXPECT_FALSE(kind4.enabled("tbEdit"));
    EXPECT_FALSE(kind4.enabled("tbModify"));
    EXPECT_FALSE(kind4.enabled("tbLoadExcel"));
    EXPECT_TRUE(kind4.enabled("tbFind"));
    EXPECT_TRUE(kind4.enabled("tbExportExcel"));
    EXPECT_TRUE(kind4.enabled("tbFilter"));

    // A filter set: the button shows pressed and stays available without rows.
    kind4.filter = QStringLiteral("Area > 100");
    // Drops the rows but keeps browse, which turns tbFind off while the filter text alone keeps
    // tbFilter usable.
    kind4.state = IdleOpen | IdleBrowse;
    main()->ApplicationEventsIdle();
    EXPECT_TRUE(kind4.buttons[QStringLiteral("tbFilter")]->isChecked());
    EXPECT_TRUE(kind4.enabled("tbFilter"));
    EXPECT_FALSE(kind4.enabled("tbFind"));
    main()->close();
}

TEST_F(ShellFixture, Kind6PageWithAnUnreadableCostRuleWorksAsRuleZero)
{
    const QString path = copyTemplate(QStringLiteral("kind6.nuva"));
    // The old row goes first so that the inserted text, a word and not a number, is the only
    // TypeCost6 value when the project is opened.
    scalar(path, QStringLiteral("DELETE FROM ProjectData2 WHERE VarName = 'TypeCost6'"));
    scalar(path, QStringLiteral("INSERT INTO ProjectData2 VALUES ('TypeCost6', 'два')"));
    startProgram();
    ButtonsPage kind6;
    main()->RegisterPage(QStringLiteral("frmType6"), &kind6);
    main()->show();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    main()->ApplicationEventsIdle();
    // Discards what login and opening may have reported, so the checks below count only messages
    // from showing the page and from idling.
    messages.clear();
    main()->Action(QStringLiteral("aType6"))->trigger();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(main()->HeaderPanel->text(), QStringLiteral("6 ВР - Земельные участки"));
    EXPECT_FALSE(kind6.shown.at(QStringLiteral("tbEdit")));
    // Several passes, because a complaint about the unreadable value made during idle would come
    // back each time.
    for (int i = 0; i < 3; ++i)
        main()->ApplicationEventsIdle();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(kind6.enabled("tbEdit"));
    // Loading stays on, which shows that the cost rule and not a missing right keeps tbEdit off.
    EXPECT_TRUE(kind6.enabled("tbLoadExcel"));
    // Cost per parcel: the page may be edited.
    scalar(path, QStringLiteral("UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'TypeCost6'"));
    // The value was changed in the open project, so the page command is run again before tbEdit is
    // expected to show; the idle pass after it then enables the button.
    main()->Action(QStringLiteral("aType6"))->trigger();
    EXPECT_TRUE(kind6.shown.at(QStringLiteral("tbEdit")));
    main()->ApplicationEventsIdle();
    EXPECT_TRUE(kind6.enabled("tbEdit"));
    main()->close();
}
