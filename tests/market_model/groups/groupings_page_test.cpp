// The groupings page offscreen: a grouping made, split, built, its split
// deleted and the grouping deleted through the page's commands, with the
// questions in their order (a Yes to the kind-3 question then a No leaves
// nothing pending), the history rows, the idle state, the histogram and the
// chart of groups, renaming in the tree, and the rights.
#include "market_model/MarketModelData.h"
#include "ProjectFixture.h"
#include "grid/PexDBGrid.h"
#include "market_model/groups/GroupTreeView.h"
#include "market_model/groups/GroupingsPage.h"
#include "market_model/MarketModelPageRows.h"
#include "shell/TableWrites.h"
#include "shell/data/DataSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QApplication>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include "market_model/groups/GroupCounts.h"
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QValueAxis>
#include <gtest/gtest.h>
#include <cmath>
#include <sqlite3.h>

namespace {

void AddProject(sqlite3* h)
{
    ExecSql(h, "INSERT INTO Factors (ID, Name, Numeric, DataSource, EdIzm, Standart, Modeling) VALUES "
               "(12, 'Площадь', 1, 'User', 'кв.м', 1, 1), (7, 'Район', 0, 'User', '', 1, 1)");
    ExecSql(h, "INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (7, 'Центр', 1), (7, 'Окраина', 2)");
    for (const char* column : {"FF12 REAL", "FI7 INTEGER", "VID7 INTEGER"})
        AddFactorColumn(h, "Type3", column);
    for (int id = 1; id <= 10; ++id) {
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost) "
                "VALUES (?, ?, ?, '0100000000000', 3, 100, 10, 1000)",
                {id, QStringLiteral("01:01:0000001:%1").arg(id), QStringLiteral("01:01:0000001:%1").arg(id)});
        ExecSql(h, "INSERT INTO Type3 (ParcelID, FF12, FI7) VALUES (?, ?, ?)", {id, 10.0 * id, 1 + id % 2});
    }
}

struct PageFixture {
    ProjectFixture p{AddProject};
    TfrmGroups page{*p.module};
    QStringList typed; // answers of the input box, in turn
    std::optional<TfrmAddGroupFactor::Choice> split;

    PageFixture()
    {
        page.AskText = [this](const QString&, const QString&, const QString&) -> std::optional<QString> {
            if (typed.isEmpty())
                return std::nullopt;
            return typed.takeFirst();
        };
        page.AskSplit = [this](const QString&, const std::vector<SplitCandidate>&) { return split; };
        page.resize(1200, 800);
        page.CreateGrid();
        page.ProjectLoaded(false);
        p.session().currentOperation.ObjectName = QStringLiteral("aGroups");
    }
    QString history() const
    {
        return p
            .value("SELECT group_concat(p.ProgName, ' ') FROM Logs l JOIN Objects o ON o.ID = l.ObjectID "
                   "JOIN Operations p ON p.ID = l.OperationID WHERE o.ProgName = 'aGroups'")
            .toString();
    }
    int valued() const { return p.value("SELECT COUNT(*) FROM Parcels WHERE SCCost IS NOT NULL").toInt(); }
    void resultsExist()
    {
        p.exec("UPDATE Parcels SET SCCost = 10, Cost = 1000");
        p.storeResults(kKind3Results);
    }
    bool idle(quint32 bits) const { return (page.IdleState() & bits) == bits; }
};

qint64 total(const std::vector<CountBar>& bars)
{
    qint64 n = 0;
    for (const CountBar& b : bars)
        n += b.count;
    return n;
}

} // namespace

TEST(GroupingsPage, AGroupingMadeSplitBuiltAndDeletedThroughTheCommands)
{
    PageFixture f;
    Tdm& m = *f.p.module;
    EXPECT_TRUE(f.idle(IdleFactorsRows));
    EXPECT_FALSE(f.idle(IdleGrouping));

    f.typed << QStringLiteral("  Все участки ");
    f.page.tbAddGroup->click();
    ASSERT_EQ(f.page.cbGroups->count(), 1);
    EXPECT_EQ(f.page.cbGroups->currentText(), "Все участки");
    EXPECT_EQ(f.page.tv->NodeCount(), 1);
    EXPECT_TRUE(f.page.tv->SelectedIsRoot());
    EXPECT_EQ(MarketData(m).adsGroupFactors->recordCount(), 2); // F12 over 10..100, F7 over 1..2
    ASSERT_EQ(f.page.GroupBarsShown.size(), 1u);
    EXPECT_EQ(f.page.GroupBarsShown[0].label, "Все участки");
    EXPECT_EQ(f.page.GroupBarsShown[0].count, 10);
    EXPECT_TRUE(f.idle(IdleGrouping | IdleTreeNodes | IdleLeafNode));
    EXPECT_FALSE(f.idle(IdleNewFactorsRows));

    // Split by F12 into 3 ranges; a range added and deleted again.
    f.split = TfrmAddGroupFactor::Choice{12, SplitWay::Count, 3};
    f.page.tbAddFactor->click();
    ASSERT_EQ(MarketData(m).adsNewFactors->recordCount(), 1);
    EXPECT_EQ(MarketData(m).adsNewRanges->recordCount(), 3);
    ASSERT_EQ(f.page.RangeBarsShown.size(), 3u);
    EXPECT_EQ(total(f.page.RangeBarsShown), 10);
    EXPECT_TRUE(f.idle(IdleNewFactorsRows | IdleNewRangesOpen | IdleNewRangesMany | IdleLeafNode));
    f.page.tbAddRange->click();
    EXPECT_EQ(MarketData(m).adsNewRanges->recordCount(), 4);
    EXPECT_EQ(MarketData(m).adsNewRanges->fieldByName("GroupNo")->asInteger(), 4);
    EXPECT_EQ(f.page.RangeBarsShown.back().count, 0); // no bounds yet
    f.page.tbDelRange->click();
    EXPECT_EQ(MarketData(m).adsNewRanges->recordCount(), 3);
    // A row inserted in the grid is the button's range of the node and factor.
    MarketData(m).adsNewRanges->insert();
    QCoreApplication::processEvents();
    EXPECT_EQ(MarketData(m).adsNewRanges->state(), DataSetState::Browse);
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM GroupFactors WHERE GroupID IS NULL OR FactorID IS NULL").toInt(), 0);
    EXPECT_EQ(MarketData(m).adsNewRanges->recordCount(), 4);
    f.page.tbDelRange->click();

    // A changed bound asks the kind-3 question: No keeps everything.
    f.resultsExist();
    MarketData(m).adsNewRanges->first();
    MarketData(m).adsNewRanges->edit();
    MarketData(m).adsNewRanges->fieldByName("MaxValue")->setValue(50.0);
    EXPECT_TRUE(f.idle(IdleNewRangesEdit));
    f.p.answer = IDNO;
    f.page.tbEnterRange->click();
    EXPECT_EQ(f.valued(), 10);
    EXPECT_FALSE(m.pendingReset().contains(kKind3Results));
    EXPECT_EQ(MarketData(m).adsNewRanges->state(), DataSetState::Browse);

    // Building asks it too; Yes clears the kind-3 values with the build.
    f.p.answer = IDYES;
    f.page.tbBuildGroups->click();
    EXPECT_EQ(f.valued(), 0);
    EXPECT_FALSE(f.p.resultsStored(kKind3Results));
    EXPECT_EQ(f.page.tv->NodeCount(), 4);
    EXPECT_EQ(f.page.tv->SelectedText(), "Группа 3");
    ASSERT_EQ(f.page.GroupBarsShown.size(), 3u);
    EXPECT_EQ(f.page.GroupBarsShown[0].label, "1");
    EXPECT_EQ(total(f.page.GroupBarsShown), 10);
    EXPECT_TRUE(f.idle(IdleLeafNode));
    f.page.tv->SelectFirstNode();
    EXPECT_TRUE(f.idle(IdleBranchNode | IdleNewFactorsRows));
    EXPECT_TRUE(MarketData(m).adsNewRanges->fieldByName("MinValue")->readOnly()); // built: the split stays as built

    // Deleting the split: the kind-3 question first; its Yes then a No
    // to "delete the split?" changes nothing and leaves nothing pending.
    f.resultsExist();
    QStringList asked;
    SetMessageBoxHandler([&asked](const QString& text, int) {
        asked << text;
        return IDNO;
    });
    f.page.tbDelBreak->click();
    EXPECT_EQ(f.p.messages.back(), "При изменении данных будут удалены значения УПКС по 3 ВР. Сохранить изменения?");
    EXPECT_EQ(asked, QStringList{"Вы действительно хотите удалить разбиение на группы?"});
    EXPECT_FALSE(m.pendingReset().contains(kKind3Results));
    EXPECT_EQ(f.page.tv->NodeCount(), 4);
    EXPECT_EQ(f.valued(), 10);
    SetMessageBoxHandler([](const QString&, int) { return IDYES; });
    f.page.tbDelBreak->click();
    EXPECT_EQ(f.page.tv->NodeCount(), 1);
    EXPECT_TRUE(f.page.tv->SelectedIsRoot());
    EXPECT_EQ(MarketData(m).adsNewRanges->recordCount(), 3); // the split's definition stays
    EXPECT_EQ(f.valued(), 0);

    // Rebuilt, a group renamed in the tree (no history row), the grouping renamed and deleted.
    f.page.tbBuildGroups->click();
    f.page.tv->SelectGroupNode(f.page.tv->Nodes()[1].id);
    QTreeWidgetItem* first = f.page.tv->topLevelItem(0)->child(0);
    first->setText(0, QStringLiteral("  Участки у реки "));
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM Groups3 WHERE Name = 'Участки у реки'").toInt(), 1);
    f.typed << QStringLiteral("Другое имя");
    f.page.tbEditGroupName->click();
    EXPECT_EQ(f.page.cbGroups->currentText(), "Другое имя");
    EXPECT_EQ(f.page.tv->topLevelItem(0)->text(0), "Другое имя");
    f.typed << QStringLiteral("  Другое имя ");
    f.page.tbEditGroupName->click(); // unchanged: nothing, no history row
    f.page.tbDelGroup->click();
    EXPECT_EQ(f.page.cbGroups->count(), 0);
    EXPECT_EQ(f.page.cbGroups->currentIndex(), -1);
    EXPECT_TRUE(f.page.tv->IsEmpty());
    EXPECT_EQ(f.p.value("SELECT (SELECT COUNT(*) FROM Groups3) + (SELECT COUNT(*) FROM GroupFactors) + "
                        "(SELECT COUNT(*) FROM Parcels3St)")
                  .toInt(),
              0);
    EXPECT_EQ(f.history(), "tbAddGroup tbAddFactor tbAddRange tbDelRange tbAddRange tbDelRange tbBuildGroups "
                           "tbDelBreak tbBuildGroups tbEditGroupName tbDelGroup");
}

// The charts at the size the page has on a 1366x768 screen: the caption of
// the counts' axis is not cut.
TEST(GroupingsPage, TheCountAxisCaptionShowsWhole)
{
    PageFixture f;
    f.page.resize(1366, 560);
    f.page.show();
    f.typed << QStringLiteral("Все участки");
    f.page.tbAddGroup->click();
    f.split = TfrmAddGroupFactor::Choice{12, SplitWay::Count, 3};
    f.page.tbAddFactor->click();
    QCoreApplication::processEvents();
    for (QChartView* view : {f.page.FactorsChart, f.page.GroupsChart}) {
        QChart* chart = view->chart();
        const QList<QAbstractAxis*> axes = chart->axes(Qt::Vertical);
        ASSERT_EQ(axes.size(), 1) << view->objectName().toStdString();
        const QFontMetrics metrics(axes[0]->titleFont());
        QTextDocument title;
        title.setHtml(axes[0]->titleText());
        int longest = 0;
        for (const QString& line : title.toPlainText().split(QChar::LineSeparator).join(u'\n').split(u'\n'))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        EXPECT_GE(chart->plotArea().height(), longest) << view->objectName().toStdString();
        // Every tick of the counts is a whole number of parcels.
        const auto* counts = qobject_cast<const QValueAxis*>(axes[0]);
        ASSERT_TRUE(counts);
        EXPECT_EQ(counts->min(), 0);
        const double step = counts->max() / (counts->tickCount() - 1);
        EXPECT_EQ(step, std::round(step)) << counts->max() << " in " << counts->tickCount() - 1;
    }
    // The axis for a largest count: whole steps of 1, 2 or 5 times a power of ten, at most six, room above.
    const struct {
        qint64 largest, top;
        int intervals;
    } axes[] = {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {5, 8, 4}, {1000, 1500, 3}, {123456, 200000, 4}};
    for (const auto& a : axes) {
        const CountAxis axis = CountAxisFor(a.largest);
        EXPECT_EQ(axis.top, a.top) << a.largest;
        EXPECT_EQ(axis.intervals, a.intervals) << a.largest;
    }
}

TEST(GroupingsPage, RefusedWithoutTheRightsAndAReplacedFactorGoes)
{
    PageFixture f;
    Tdm& m = *f.p.module;
    f.typed << QStringLiteral("Все");
    f.page.tbAddGroup->click();
    f.split = TfrmAddGroupFactor::Choice{12, SplitWay::Step, 40};
    f.page.tbAddFactor->click();
    EXPECT_EQ(MarketData(m).adsNewRanges->recordCount(), 2);
    // Replaced by F7 (two codes): F12's ranges go, F7's come.
    f.split = TfrmAddGroupFactor::Choice{7, SplitWay::Count, 2};
    f.page.tbEditFactor->click();
    ASSERT_EQ(MarketData(m).adsNewFactors->recordCount(), 1);
    EXPECT_EQ(MarketData(m).adsNewFactors->fieldByName("FactorID")->asInteger(), 7);
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM GroupFactors WHERE Derive = FALSE AND FactorID = 12").toInt(), 0);
    // A step beyond the span is refused with its reason; nothing is written.
    f.split = TfrmAddGroupFactor::Choice{12, SplitWay::Step, 500};
    f.p.messages.clear();
    f.page.tbAddFactor->click();
    ASSERT_FALSE(f.p.messages.isEmpty());
    EXPECT_TRUE(f.p.messages.back().startsWith("Шаг разбиения (500) больше диапазона"));
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM GroupFactors WHERE Derive = FALSE AND FactorID = 12").toInt(), 0);

    f.p.session().isAdmin = false;
    f.typed << QStringLiteral("Вторая");
    f.page.tbAddGroup->click();
    f.page.tbBuildGroups->click();
    EXPECT_EQ(f.page.cbGroups->count(), 1);
    EXPECT_EQ(f.p.value("SELECT COUNT(*) FROM Groups3").toInt(), 1);
    EXPECT_EQ(f.history(), "tbAddGroup tbAddFactor tbEditFactor");
}

TEST(GroupingsPage, TheSplittingDialogOffersTheWaysOfEachFactor)
{
    ProjectFixture p(AddProject);
    p.exec("INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES (8, 'Газ', 0, 'User', 1)");
    p.exec("INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (8, 'Есть', 1)");
    std::vector<SplitCandidate> candidates(3);
    candidates[0] = {12, "Площадь", true, true, 10, 100, 0}; // splits an ancestor: red
    candidates[1] = {7, "Район", false, false, 1, 2, 2};
    candidates[2] = {8, "Газ", false, false, 1, 1, 1};
    TfrmAddGroupFactor d;
    d.FormShow(p.h(), candidates);
    EXPECT_EQ(d.lbFactors->item(0)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(d.cbTypeBreak->count(), 3);
    EXPECT_EQ(d.edMin->text(), "10");
    EXPECT_FALSE(d.bbOk->isEnabled()); // no way chosen
    d.cbTypeBreak->setCurrentIndex(2);
    d.cbTypeBreakSelect();
    d.edData->setText("0");
    EXPECT_FALSE(d.bbOk->isEnabled());
    d.edData->setText("25,5");
    EXPECT_TRUE(d.bbOk->isEnabled());
    EXPECT_EQ(d.Chosen().way, SplitWay::Step);
    EXPECT_DOUBLE_EQ(d.Chosen().value, 25.5);
    // A qualitative factor: two ways, its code count, no way chosen again.
    d.lbFactors->setCurrentRow(1);
    EXPECT_EQ(d.cbTypeBreak->count(), 2);
    EXPECT_EQ(d.cbTypeBreak->currentIndex(), -1);
    EXPECT_EQ(d.edData->text(), "2");
    EXPECT_FALSE(d.bbOk->isEnabled());
    // A single code: no way to choose, one range.
    d.lbFactors->setCurrentRow(2);
    EXPECT_TRUE(d.gbBreak->isHidden());
    EXPECT_FALSE(d.cbGroupBreak->isHidden());
    EXPECT_TRUE(d.bbOk->isEnabled());
    EXPECT_EQ(d.Chosen().factorId, 8);
    EXPECT_EQ(d.Chosen().way, SplitWay::Whole);
}

// The box asking the name of a new grouping is wide enough for its whole
// caption beside the window's icon and buttons.
TEST(GroupingsPage, TheNameBoxShowsItsCaptionWhole)
{
    PageFixture f;
    f.page.AskText = nullptr;
    int width = 0, needed = 0;
    QString title;
    QTimer::singleShot(0, &f.page, [&] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        title = box->windowTitle();
        width = box->width();
        needed = box->fontMetrics().horizontalAdvance(title) + 150;
        box->setTextValue(QStringLiteral("Районы"));
        box->accept();
    });
    f.page.tbAddGroup->click();
    EXPECT_EQ(title, "Новая группировка");
    EXPECT_GE(width, needed);
    EXPECT_EQ(f.page.cbGroups->currentText(), "Районы");
}

// The chart of groups on show follows the parcels' writes: another program's
// (within the program's look) and this program's, with no grouping chosen
// again.
TEST(GroupingsPage, TheChartOfGroupsFollowsTheParcelsDeletedElsewhere)
{
    PageFixture f;
    f.typed << QStringLiteral("Все участки");
    f.page.tbAddGroup->click();
    f.page.show();
    ASSERT_EQ(f.page.GroupBarsShown.size(), 1u);
    ASSERT_EQ(f.page.GroupBarsShown[0].count, 10);
    const struct {
        const char* writer;
        std::function<void()> write;
        qint64 count;
    } cases[] = {
        {"another program",
         [&] {
             sqlite3* other = nullptr;
             ASSERT_EQ(sqlite3_open_v2(f.p.path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
                       SQLITE_OK);
             sqlite3_busy_timeout(other, 10000);
             EXPECT_EQ(sqlite3_exec(other, "PRAGMA foreign_keys = ON; DELETE FROM Parcels WHERE ID IN (1, 2, 3)",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(other);
             LookForOtherWriters(f.p.h()); // the main window's idle look
         },
         7},
        {"this program", [&] { f.p.exec("DELETE FROM Type3 WHERE ParcelID = 4"); }, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        c.write();
        QCoreApplication::processEvents();
        ASSERT_EQ(f.page.GroupBarsShown.size(), 1u);
        EXPECT_EQ(f.page.GroupBarsShown[0].count, c.count);
    }
}
