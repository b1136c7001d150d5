// The kind-3 page on the small market project: the region and a district
// in the list view; in the calculation view the
// statement of a group, the rows of the node chosen in the tree (all
// parcels without one), the marks, the export of every final group from
// the selected one on, and the valuation of the selected group.
#include "market_model/MarketModelPageRows.h"
#include "../MarketFixture.h"
#include "../PageHost.h"
#include "shell/data/KeyReadJob.h"
#include "grid/PexDBGrid.h"
#include "market_model/GroupValuation.h"
#include "market_model/MarketModelData.h"
#include "market_model/groups/GroupClause.h"
#include "market_model/groups/GroupTreeView.h"
#include "market_model/kind3/Kind3ListPage.h"
#include "market_model/kind3/formType3.h"
#include "platform/Feedback.h"
#include "shell/Functions.h"
#include "shell/app/PageIdleRules.h"
#include "shell/kladr/DistrictExport.h"

#include <QComboBox>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

void AddSettings(sqlite3* h)
{
    AddMarketProject(h);
    ExecSql(h, "INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('LenCost', '2'), "
               "('LenSCCost', '4'), ('TypeCost6', '0'), ('EnterCost6', '0'), ('EnterSCCost6', '0')");
}

struct CalcView {
    ProjectFixture p{AddSettings};
    TfrmType3 page{*p.module, nullptr};
    PageHost host{{{"frmType3", &page}}, *p.module};

    CalcView()
    {
        page.resize(1600, 500);
        page.CreateGrid();
    }
    void command(const char* action)
    {
        page.hide();
        p.session().currentOperation.ObjectName = QString::fromLatin1(action);
        ASSERT_TRUE(ExecutePageMode(QString::fromLatin1(action), host));
    }
    QList<int> parcels() const
    {
        QList<int> ids;
        DataSet* ds = MarketData(*p.module).adsType3;
        for (int i = 0; i < ds->recordCount(); ++i)
            ids << ds->valueAt(i, ds->fieldByName("ParcelID")).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

} // namespace

TEST(Kind3CalcView, TheStatementOfAGroup)
{
    EXPECT_EQ(Kind3GroupCondition(""), "");
    EXPECT_EQ(Kind3GroupCondition(" WHERE ((Type3.FF12 >= 0 AND Type3.FF12 < 100) ) "),
              "ParcelID IN (SELECT Type3.ParcelID FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID WHERE "
              "((Type3.FF12 >= 0 AND Type3.FF12 < 100) ) )");
}

TEST(Kind3CalcView, TheTreeChoosesTheRowsAndTheExportWalksTheFinalGroups)
{
    CalcView v;
    // A filter set in the list view restricts nothing in the calculation view.
    v.command("aFactorsData");
    v.page.ApplyFilter("Area > 50");
    EXPECT_EQ(v.parcels(), (QList<int>{5, 6}));
    v.command("aType3Calc");
    EXPECT_TRUE(v.page.Part("ToolBar2")->isVisibleTo(&v.page));
    EXPECT_TRUE(v.page.tv->isVisibleTo(&v.page));
    EXPECT_EQ(v.page.cbGroups->count(), 1);
    EXPECT_EQ(v.page.cbGroups->currentIndex(), -1);
    EXPECT_TRUE(v.page.tv->IsEmpty());
    EXPECT_FALSE(v.page.IdleState() & IdleGrouping);
    EXPECT_EQ(v.parcels(), (QList<int>{1, 2, 3, 4, 5, 6})); // no node: every kind-3 parcel

    // "Малые" valued by its reference parcel: its mark, not yet its parent's.
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 5000, Area = 10 WHERE GroupID = 2");
    v.page.cbGroups->setCurrentIndex(0);
    v.page.cbGroupsSelect();
    EXPECT_TRUE(v.page.tv->SelectedIsRoot());
    EXPECT_TRUE((v.page.IdleState() & (IdleGrouping | IdleTreeNodes)) == (IdleGrouping | IdleTreeNodes));
    EXPECT_EQ(v.parcels(), (QList<int>{1, 2, 3, 4, 5, 6})); // the grouping restricts nothing
    EXPECT_TRUE(v.page.tv->IsSet(2));
    EXPECT_FALSE(v.page.tv->IsSet(1));
    v.page.tv->SelectGroupNode(3);
    EXPECT_EQ(v.parcels(), (QList<int>{5, 6}));
    v.page.tv->SelectGroupNode(2);
    EXPECT_EQ(v.parcels(), (QList<int>{1, 2, 3, 4}));
    for (int i = 0; i < 2; ++i) // the clause of the page is the group's
        EXPECT_TRUE(v.page.PageSql().contains(BuildGroupWhere(v.p.h(), 2).trimmed()));

    // From "Малые" on: its file and the one of "Большие", each with its rows.
    QStringList files;
    v.page.WriteWorkbook = [&files](TTablePage& page, const ExportStep& step) -> ExportStepResult {
        files << QStringLiteral("%1 %2").arg(step.stem.section('(', 1)).arg(page.RecordCount());
        return {true, step.stem, {}};
    };
    v.page.frmWhatGroupToExcel->RunModal = [](TfrmWhatToExcel& d) {
        d.SetItemIndex(1);
        return true;
    };
    v.page.tbExportExcel2->click();
    EXPECT_EQ(files, (QStringList{"Малые) 4", "Большие) 2"}));
    // From a node with children: that node alone, without the question.
    files.clear();
    v.page.frmWhatGroupToExcel->RunModal = [](TfrmWhatToExcel&) {
        ADD_FAILURE() << "asked for a node with children";
        return false;
    };
    v.page.tv->SelectGroupNode(1);
    v.page.tbExportExcel2->click();
    EXPECT_EQ(files, (QStringList{"Все) 6"}));

    // The valuation of the selected group: "Малые" by its reference parcel (500 a square metre).
    v.page.tv->SelectGroupNode(2);
    v.page.tbCalcCost->click();
    EXPECT_EQ(v.p.value("SELECT group_concat(SCCost, ' ') FROM (SELECT SCCost FROM Parcels ORDER BY ID)").toString(),
              "500.0 500.0 500.0 500.0 99.0 99.0");
    EXPECT_TRUE(v.p.resultsStored(kKind3Results));
    EXPECT_EQ(v.p.value("SELECT COUNT(*) FROM Logs l JOIN Operations o ON o.ID = l.OperationID WHERE o.ProgName = "
                        "'tbCalcCost'")
                  .toInt(),
              1);
}

TEST(Kind3CalcView, ACanceledValuationSaysWhatItKept)
{
    CalcView v;
    v.command("aType3Calc");
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 5000, Area = 10 WHERE GroupID IN (2, 3)");
    v.page.cbGroups->setCurrentIndex(0);
    v.page.cbGroupsSelect();
    v.page.tv->SelectGroupNode(1);
    // "Отмена" pressed while the first of the two groups is valued.
    v.p.module->jobs().setRunner([](std::unique_ptr<Job> job, const QString&) {
        if (dynamic_cast<const KeyReadJob*>(job.get()))
            return RunJobAndWait(std::move(job)); // the lists read again
        Feedback feedback;
        QObject::connect(&feedback, &Feedback::progressChanged, [&feedback](qint64, qint64) { feedback.Cancel(); });
        return RunJobAndWait(std::move(job), &feedback);
    });
    v.p.messages.clear();
    v.page.tbCalcCost->click();
    v.p.module->jobs().setRunner({});
    EXPECT_EQ(v.p.value("SELECT group_concat(SCCost, ' ') FROM (SELECT SCCost FROM Parcels ORDER BY ID)").toString(),
              "500.0 500.0 500.0 500.0 99.0 99.0");
    EXPECT_EQ(v.p.messages, QStringList{"Расчёт УПКС прерван. До остановки рассчитано групп: 1, участков: 4. "
                                        "Эти значения сохранены; остальные группы не рассчитывались."});
}

// A valuation that fails shows its error before the page reads its rows
// again: when the message is shown the page still holds the rows it had.
TEST(Kind3CalcView, AFailedValuationShowsItsErrorBeforeTheRowsAreReadAgain)
{
    CalcView v;
    v.command("aType3Calc");
    v.page.cbGroups->setCurrentIndex(0);
    v.page.cbGroupsSelect();
    v.page.tv->SelectGroupNode(2);
    const StoredModel negative{{"FF12"}, {-1000, 1}, {{}}};
    SaveGroupValuation(v.p.h(), 2, AspLinear, &negative);
    DataSet* ds = MarketData(*v.p.module).adsType3;
    Field* value = ds->fieldByName("TotalSCCost"); // the stored value as the view shows it
    const QString before = ds->valueAt(0, value).toString();
    EXPECT_FALSE(before.isEmpty());
    QStringList shown;
    SetMessageBoxHandler([&](const QString& text, int) {
        shown << text + " | " + ds->valueAt(0, value).toString();
        return IDOK;
    });
    v.page.tbCalcCost->click();
    SetMessageBoxHandler({});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].toStdString(),
              ("Малые - количество отрицательных значений при вычислении УПКС: 4!!! | " + before).toStdString());
    // Then the rows as the run left them: the negatives' values cleared.
    EXPECT_NE(ds->valueAt(0, value).toString(), before);
}

// A run that a later group ends still tells what happened before: the
// group passed over for its model without coefficients is named, then the
// group that ended the run.
TEST(Kind3CalcView, AFailedValuationStillNamesTheGroupsPassedOverBeforeIt)
{
    CalcView v;
    v.command("aType3Calc");
    v.page.cbGroups->setCurrentIndex(0);
    v.page.cbGroupsSelect();
    SaveGroupValuation(v.p.h(), 2, AspLinear, nullptr);
    const StoredModel negative{{"FF12"}, {-1000, 1}, {{}}};
    SaveGroupValuation(v.p.h(), 3, AspLinear, &negative);
    v.page.tv->SelectGroupNode(1);
    QStringList shown, protocol;
    SetMessageBoxHandler([&](const QString& text, int flags) {
        shown << QString::number(flags) + " " + text;
        return IDOK;
    });
    v.p.module->jobs().setProtocolView([&](const QString& caption, const QStringList& lines) {
        protocol << caption;
        protocol << lines;
    });
    v.page.tbCalcCost->click();
    SetMessageBoxHandler({});
    EXPECT_EQ(protocol, (QStringList{"Расчёт УПКС и КС 3 ВР: " + v.page.tv->SelectedText(),
                                     "Малые - у выбранной модели нет коэффициентов, УПКС не рассчитан!!!"}));
    EXPECT_EQ(shown, QStringList{QString::number(MSG_ERROR)
                                 + " Большие - количество отрицательных значений при вычислении УПКС: 2!!!"});
    EXPECT_EQ(v.p.value("SELECT group_concat(IFNULL(SCCost, '-'), ' ') FROM (SELECT SCCost FROM Parcels ORDER BY ID)")
                  .toString(),
              "99.0 99.0 99.0 99.0 - -");
}

// The list view of the region lists every kind-3 parcel, those without a
// KLADR code or with one outside the region too, so that they can be found
// and given one; a district lists its own.
TEST(Kind3ListView, TheRegionListsEveryParcelWithOrWithoutAKnownCode)
{
    CalcView v;
    v.p.exec("UPDATE Parcels SET KLADR = '0100200000000' WHERE ID IN (1, 2)");
    v.p.exec("UPDATE Parcels SET KLADR = '' WHERE ID = 5");
    v.p.exec("UPDATE Parcels SET KLADR = '0200200000000' WHERE ID = 6");
    v.command("aFactorsData");
    v.page.SetKLADR(QStringLiteral("0100000000000"));
    v.page.OpenQuery();
    EXPECT_EQ(v.parcels(), (QList<int>{1, 2, 3, 4, 5, 6}));
    v.page.SetKLADR(QStringLiteral("0100200000000"));
    v.page.OpenQuery();
    EXPECT_EQ(v.parcels(), (QList<int>{1, 2}));
}
