// The statistics pages and their chart, offscreen: the grids, the
// correction's question, rights and history, the groupings of the kind-3
// page, the table dropped when a project opens.
#include "ProjectFixture.h"
#include "WrittenTables.h"
#include "grid/PexDBGrid.h"
#include "parcels/ParcelsData.h"
#include "parcels/statistics/StatisticsGraph.h"
#include "parcels/statistics/StatisticsPages.h"
#include "shell/Database.h"
#include "shell/data/AbortOperation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

std::vector<StatisticsNode> pageNodes()
{
    return {{QStringLiteral("Республика"), QStringLiteral("0100000000000")},
            {QStringLiteral("Район 1"), QStringLiteral("0100100000000")},
            {QStringLiteral("г. Город"), QStringLiteral("0100000100000")}};
}

void pageProject(sqlite3* h)
{
    ExecSql(h,
            "INSERT INTO Segments (ID, NameVRI, CodeCalcVRI, SegmentNo) VALUES (1, 'Ж', '01:087', 1), "
            "(2, 'К', '01:182', 2)");
    ExecSql(h,
            "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, SegmentID) VALUES "
            "(1, '01:01:1:1', '01:01:1:1', '0100100000000', 1, 10000, 200, 1), "
            "(2, '01:01:1:2', '01:01:1:2', '0100100000000', 3, 100, 250, 2), "
            "(3, '01:01:1:3', '01:01:1:3', '0100000100000', 3, 50, 40, 2)");
    ExecSql(h, "INSERT INTO Type3 (ParcelID) VALUES (2), (3)");
    ExecSql(h,
            "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Группировка'), (2, 1, 'Первая'), "
            "(3, 1, 'Вторая'), (4, 1, 'Третья'), (5, NULL, 'Без деления')");
    ExecSql(h, "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES (6, 'Площадь', 1, 'Area', 1)");
    ExecSql(h,
            "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
            "(2, 6, 0, 60, 1, 1), (3, 6, 60, 90, 1, 1), (4, 6, 90, 100, 1, 1)");
}

template <class Page> std::unique_ptr<Page> makePage(ProjectFixture& p)
{
    auto page = std::make_unique<Page>(*p.module);
    page->Nodes = pageNodes;
    return page;
}

int logRows(const ProjectFixture& p)
{
    return p.value("SELECT count(*) FROM Logs").toInt();
}

} // namespace

TEST(StatisticsPages, BySegmentAsksBeforeTheCorrectionAndRecordsOnlyWhatRan)
{
    ProjectFixture p(pageProject);
    auto page = makePage<TfrmStatInfo>(p);
    QStringList headers;
    QObject::connect(&*page, &TStatisticsPage::headerChanged, [&headers](const QString& t) { headers << t; });
    EXPECT_FALSE(page->HasGrid());
    p.session().currentOperation.ObjectName = "aStatInfo"; // the ribbon command that showed the page
    const int logs = logRows(p);

    p.answer = IDNO;
    page->tbSSInfo->click();
    EXPECT_TRUE(p.messages.last().startsWith("В процессе формирования данных будут изменены средние значения"));
    EXPECT_FALSE(page->HasGrid());
    EXPECT_EQ(logRows(p), logs);
    EXPECT_EQ(p.value("SELECT count(*) FROM Parcels WHERE AvSCCost IS NOT NULL").toInt(), 0);

    // Not the administrator: refused inside the command, nothing written.
    p.answer = IDYES;
    p.session().isAdmin = false;
    page->tbSSInfo->click();
    EXPECT_TRUE(p.messages.last().contains("admin"));
    EXPECT_FALSE(page->HasGrid());
    EXPECT_EQ(logRows(p), logs);

    p.session().isAdmin = true;
    WrittenTables written;
    page->tbSSInfo->click();
    ASSERT_TRUE(page->HasGrid());
    EXPECT_EQ(headers.last(), "Показатели в разрезе сегментов без учета коррекции УПКС");
    EXPECT_DOUBLE_EQ(p.value("SELECT AvSCCost FROM Parcels WHERE ID = 2").toDouble(), 200);
    EXPECT_EQ(logRows(p), logs + 1);
    EXPECT_EQ(p.value("SELECT Operations.ProgName FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
                      "ORDER BY Logs.ID DESC LIMIT 1")
                  .toString(),
              "tbSSInfo");
    EXPECT_TRUE(written.wrote("Parcels"));

    // A correction that fails is neither recorded nor announced.
    p.exec("CREATE TRIGGER Fail BEFORE UPDATE OF AvSCCost ON Parcels WHEN NEW.AvSCCost IS NOT NULL "
           "BEGIN SELECT RAISE(ABORT, 'диск переполнен'); END");
    written.clear();
    page->tbSSInfo->click();
    EXPECT_TRUE(p.messages.last().contains("диск переполнен")) << p.messages.last().toStdString();
    EXPECT_EQ(logRows(p), logs + 1);
    EXPECT_FALSE(written.wrote("Parcels"));
    EXPECT_DOUBLE_EQ(p.value("SELECT AvSCCost FROM Parcels WHERE ID = 2").toDouble(), 200);
    p.exec("DROP TRIGGER Fail");

    // The grid: 60 columns under "Сегмент k", numbered, the region first.
    TPexDBGrid& g = *page->Grid;
    EXPECT_EQ(g.objectName(), "DBSSInfo");
    EXPECT_EQ(g.GetColCount(), 60);
    EXPECT_EQ(g.DataRowCount(), 3);
    EXPECT_EQ(g.GetHeaderCell(2, 0).Text, "Сегмент 1");
    EXPECT_EQ(g.GetHeaderCell(54, 0).Text, "Сегмент 14");
    EXPECT_EQ(g.GetHeaderCell(59, 2).Text, "60");
    EXPECT_EQ(g.GetColumn(1).Field.GetDisplayText(1), "Район 1");
    EXPECT_EQ(g.GetColumn(5).Field.GetDisplayText(1), "1"); // one parcel in segment 1
    EXPECT_EQ(g.GetColumn(9).Field.GetDisplayText(0), "2"); // two in segment 2 over the region
    EXPECT_EQ(g.GetColumn(10).Field.GetDisplayText(1), "-"); // segment 3: none
    EXPECT_EQ(g.GetColumn(8).Field.GetDisplayText(1), "250,0000"); // uncapped greatest
    ASSERT_EQ(page->Table.rows.size(), 3u);
    EXPECT_EQ(page->Table.rows[1].code, "01001000000");
    EXPECT_EQ(page->Table.projectPath, p.module->database().databaseName());

    // With the caps: 250 shows as 200.
    page->tbSSInfoCheck->click();
    EXPECT_EQ(headers.last(), "Показатели в разрезе сегментов с учетом коррекции УПКС");
    EXPECT_EQ(g.GetColumn(8).Field.GetDisplayText(1), "200,0000");
    EXPECT_EQ(logRows(p), logs + 1);

    // Another project opens: no figures of this one stay.
    page->ProjectLoaded(false);
    EXPECT_TRUE(page->Table.IsEmpty());
    EXPECT_EQ(page->Grid->DataRowCount(), 0);
}

// Statistics are shown, never stored: a user who may not change the project
// computes every page and the file stays as it was.
TEST(StatisticsPages, AReadOnlyUserLeavesTheProjectFileUntouched)
{
    ProjectFixture p(pageProject);
    p.session().isAdmin = false;
    const auto fileBytes = [&p] {
        // What the log holds goes into the file first.
        EXPECT_EQ(sqlite3_wal_checkpoint_v2(p.h(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr), SQLITE_OK);
        QFile f(p.path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = fileBytes();
    ASSERT_FALSE(before.isEmpty());

    auto segments = makePage<TfrmStatInfo>(p);
    auto kinds = makePage<TfrmStatInfo2>(p);
    auto subgroups = makePage<TfrmStatInfo3>(p);
    p.answer = IDYES;
    segments->tbSSInfo->click(); // the correction: refused
    EXPECT_TRUE(p.messages.last().contains("admin"));
    segments->tbSSInfoCheck->click();
    kinds->tbSSInfo->click();
    subgroups->FormShow();
    subgroups->cbGroups->setCurrentIndex(subgroups->cbGroups->findText("Группировка"));
    subgroups->cbGroupsSelect();
    EXPECT_EQ(segments->Table.rows.size(), 3u);
    EXPECT_EQ(kinds->Table.rows.size(), 3u);
    EXPECT_EQ(subgroups->Table.groupCount, 3);
    for (TStatisticsPage* page : std::vector<TStatisticsPage*>{segments.get(), kinds.get(), subgroups.get()})
        page->ProjectLoaded(false);
    EXPECT_EQ(fileBytes(), before);
}

TEST(StatisticsPages, ByKindAndBySubgroupBuildTheirColumns)
{
    ProjectFixture p(pageProject);
    // Parcels of codes outside the tree: one log of all of them.
    p.exec("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost) VALUES "
           "(7, '01:01:1:7', '01:01:1:7', '0109900000000', 1, 10, 1), (8, '01:01:1:8', '01:01:1:8', "
           "'0109800000000', 2, 10, 1), (9, '01:01:1:9', '01:01:1:9', '0109800000000', 1, 10, 1)");
    auto kinds = makePage<TfrmStatInfo2>(p);
    std::vector<QStringList> logs;
    kinds->ShowLog = [&logs](const QStringList& lines) { logs.push_back(lines); };
    const int boxes = int(p.messages.size());
    kinds->tbSSInfo->click();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], QStringList({"Статистика некорректная. Обнаружен непонятный КЛАДР участка 01:01:1:8: "
                                     "0109800000000.",
                                     "Статистика некорректная. Обнаружен непонятный КЛАДР участка 01:01:1:9: "
                                     "0109800000000.",
                                     "Статистика некорректная. Обнаружен непонятный КЛАДР участка 01:01:1:7: "
                                     "0109900000000."}));
    EXPECT_EQ(p.messages.size(), boxes); // the log only: a new project's empty scale says nothing
    ASSERT_TRUE(kinds->HasGrid());
    EXPECT_EQ(kinds->Grid->GetColCount(), 32);
    EXPECT_EQ(kinds->Grid->GetHeaderCell(26, 0).Text, "Вид расчета 7");
    EXPECT_EQ(kinds->Grid->GetColumn(13).Field.GetDisplayText(1), "1"); // kind 3 in the district

    auto sub = makePage<TfrmStatInfo3>(p);
    sub->FormShow(); // nothing chosen yet: nothing calculated
    EXPECT_EQ(sub->cbGroups->count(), 2);
    EXPECT_FALSE(sub->HasGrid());
    sub->cbGroups->setCurrentIndex(0);
    sub->cbGroupsSelect();
    ASSERT_TRUE(sub->HasGrid());
    EXPECT_EQ(sub->Grid->GetColCount(), 16);
    EXPECT_EQ(sub->Grid->GetHeaderCell(2, 0).Text, "Первая");
    EXPECT_EQ(sub->Grid->GetHeaderCell(10, 0).Text, "Третья");
    // The district's parcel (100 m2) falls in the third leaf, the town's in the first.
    EXPECT_EQ(sub->Grid->GetColumn(5).Field.GetDisplayText(1), "-");
    EXPECT_EQ(sub->Grid->GetColumn(9).Field.GetDisplayText(1), "-");
    EXPECT_EQ(sub->Grid->GetColumn(13).Field.GetDisplayText(1), "1");
    EXPECT_EQ(sub->Grid->GetColumn(5).Field.GetDisplayText(2), "1");
    EXPECT_EQ(sub->Grid->GetColumn(15).Field.GetDisplayText(0), "2");

    // The never-split grouping is its own leaf; a removed grouping is no longer chosen.
    sub->cbGroups->setCurrentIndex(1);
    sub->cbGroupsSelect();
    EXPECT_EQ(sub->Grid->GetColCount(), 8);
    EXPECT_EQ(sub->Grid->GetHeaderCell(2, 0).Text, "Без деления");
    p.exec("DELETE FROM Groups3 WHERE ID = 5");
    sub->FormShow();
    EXPECT_EQ(sub->cbGroups->currentIndex(), -1);
    EXPECT_TRUE(sub->Subgroups.empty());

    // Its chart: the selector is empty, and so is the chart.
    TfrmStatGraph graph(*sub);
    EXPECT_EQ(graph.cbVi->count(), 0);
    EXPECT_TRUE(graph.Shown().empty());
}

TEST(StatisticsPages, ChartFollowsItsBoxesAndNamesTheNodeUnderTheMouse)
{
    ProjectFixture p(pageProject);
    auto page = makePage<TfrmStatInfo>(p);
    page->tbSSInfoCheck->click();
    TfrmStatGraph graph(*page);
    EXPECT_EQ(graph.lbVi->text(), "Номер сегмента:");
    EXPECT_EQ(graph.cbVi->count(), 14);
    EXPECT_EQ(graph.cbVi->currentText(), "1");
    ASSERT_EQ(graph.Shown().size(), 1u);
    EXPECT_EQ(graph.Shown()[0].labels, QStringList({"1", "2", "3"}));
    EXPECT_EQ(graph.HintAt(0), "Республика");

    graph.cbKol->click();
    EXPECT_FALSE(graph.cbMin->isChecked());
    ASSERT_EQ(graph.Shown().size(), 1u);
    EXPECT_EQ(graph.Shown()[0].labels, QStringList({"2", "3"}));
    EXPECT_EQ(graph.HintAt(0), "Район 1");
    graph.cbKol->click(); // unchecked with no value box: "Мин." again
    EXPECT_TRUE(graph.cbMin->isChecked());
    graph.cbMin->click(); // the last value box stays checked
    EXPECT_TRUE(graph.cbMin->isChecked());
    ASSERT_EQ(graph.Shown().size(), 1u);

    auto kinds = makePage<TfrmStatInfo2>(p);
    TfrmStatGraph empty(*kinds); // not calculated: no bars
    EXPECT_TRUE(empty.Shown().empty());
}

namespace {
struct GuardedStatInfo : TfrmStatInfo {
    using TfrmStatInfo::TfrmStatInfo;
    using TStatisticsPage::guarded;
};
} // namespace

// A command of the page runs by the program's one rule (grid/Guarded.h): a
// refusal and any other failure reach the user in Russian, the silent abort
// not at all (it once showed "operation aborted").
TEST(StatisticsPages, CommandFailuresReachTheUserInRussianAndTheAbortSilently)
{
    ProjectFixture p(pageProject);
    GuardedStatInfo page(*p.module);
    const struct {
        std::function<void()> command;
        QStringList shown;
    } cases[] = {
        {[] { throw AbortOperation(); }, {}},
        {[] { throw DatabaseError(QStringLiteral("Значение не сохранено")); }, {QStringLiteral("Значение не сохранено")}},
        {[] { throw std::bad_alloc(); }, {QStringLiteral("Недостаточно памяти")}}, // a cause alone, as a sentence
        {[] { }, {}},
    };
    for (const auto& c : cases) {
        p.messages.clear();
        page.guarded(c.command);
        EXPECT_EQ(p.messages, c.shown);
    }
}
