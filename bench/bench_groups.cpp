// The groupings page over 200,000 kind-3 parcels (offscreen): a grouping
// split by three factors into 5, 4 and 3 ranges built into its 60 final
// groups by the page's command, with the parcel counts of every group (the
// chart of groups) and of every range of the three factors (the histogram
// of each splitting factor of the grouping).
//
// groups_ms: the command "Разбить на группы" (building, the tree read
// again, the chart of the groups) and the histograms of the three factors.
// groups_baseline_ms: one bare SELECT per final group counting its parcels
// with the same WHERE text, on the same connection. The split is deleted
// again between runs. Best of five, interleaved.
#include "BenchDomains.h"
#include "BenchFiles.h"
#include "ProjectGenerator.h"
#include "market_model/groups/GroupClause.h"
#include "market_model/groups/GroupCounts.h"
#include "market_model/groups/GroupTreeView.h"
#include "market_model/groups/Groupings.h"
#include "market_model/groups/GroupingsPage.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/data/UserPrompt.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kParcels = 200000;
constexpr int kRuns = 5;
QStringList errors;

double elapsedMs(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

class AlwaysYes : public UserPrompt {
public:
    bool confirm(const QString&) override { return true; }
};

// The kind-3 parcels with a numeric factor (area of the building, 0 to
// 2000 with one decimal), a whole one (distance, 0 to 60 km) and a
// qualitative one (three zones); a few values missing.
QString makeProject()
{
    QDir().mkpath(QStringLiteral(NUVA_BUILD_DIR "/bench-data"));
    return bench::FreshProject(QStringLiteral(NUVA_BUILD_DIR "/bench-data/groups-200k.nuva"), [](sqlite3* h) {
        ExecSql(h,
                QStringLiteral("INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('LenCost', '2'), "
                               "('LenSCCost', '4'), ('KLADR', '0100000000000')"));
        ExecSql(h,
                QStringLiteral("INSERT INTO Factors (ID, Name, Numeric, DataSource, EdIzm, Standart, Modeling) "
                               "VALUES (12, 'Площадь застройки', 1, 'User', 'кв.м', 1, 1), "
                               "(13, 'Удаленность от центра', 1, 'User', 'км', 1, 1), "
                               "(7, 'Зона', 0, 'User', '', 1, 1)"));
        ExecSql(h,
                QStringLiteral("INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (7, 'Центр', 1), "
                               "(7, 'Середина', 2), (7, 'Окраина', 3)"));
        for (const char* column : {"FF12 REAL", "FF13 REAL", "FI7 INTEGER", "VID7 INTEGER"})
            ExecSql(h, QStringLiteral("ALTER TABLE Type3 ADD COLUMN %1").arg(QLatin1String(column)));
        ExecSql(h,
                QStringLiteral("INSERT INTO Parcels (CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost) "
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "SELECT '01:' || (i % 9 + 1) || ':0000' || i, '01:' || (i % 9 + 1) || ':0000' || i, "
                               "'01' || printf('%03d', i % 9 + 2) || '00000000', 3, 100 + (i * 7919) % 50000, "
                               "10 + i % 300 FROM n")
                    .arg(kParcels));
        ExecSql(h,
                QStringLiteral("INSERT OR IGNORE INTO Type3 (ParcelID, FF12, FF13, FI7) SELECT ID, "
                               "CASE WHEN ID % 101 = 0 THEN NULL ELSE ((ID * 2654435761) % 20001) / 10.0 END, "
                               "(ID * 40503) % 61, 1 + (ID * 7) % 3 FROM Parcels WHERE CalcNo = 3"));
    });
}

bool openProject(Tdm& module, const QString& path)
{
    const QFileInfo info(path);
    module.session().projectFolder = info.absolutePath() + QLatin1Char('/');
    module.session().projectFileName = info.fileName();
    module.session().isAdmin = true;
    module.session().programUserName = QStringLiteral("admin");
    module.session().currentOperation.ObjectName = QStringLiteral("aGroups");
    return module.OpenDatabase();
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetMessageBoxHandler([](const QString& text, int flags) {
        if ((flags & 0x0F) != 4)
            errors << text;
        return (flags & 0x0F) == 4 ? IDYES : IDOK;
    });
    const QString project = makeProject();
    if (project.isEmpty()) {
        std::printf("error=project not written\n");
        return 1;
    }
    Tdm module;
    AlwaysYes yes;
    module.setPrompt(&yes);
    if (!openProject(module, project)) {
        std::printf("error=project not opened\n");
        return 1;
    }
    sqlite3* db = module.handle();
    TfrmGroups page(module);
    page.resize(1400, 900);
    page.show();
    page.CreateGrid();
    page.ProjectLoaded(true);
    page.AskText = [](const QString&, const QString&, const QString&) { return QStringLiteral("Все участки"); };
    page.tbAddGroup->click();
    const qint64 grouping = page.cbGroups->currentData().toLongLong();
    const struct {
        qint64 factor;
        int count;
    } splits[] = {{12, 5}, {13, 4}, {7, 3}};
    for (const auto& s : splits) {
        page.AskSplit = [&s](const QString&, const std::vector<SplitCandidate>&) {
            return std::optional<TfrmAddGroupFactor::Choice>({s.factor, SplitWay::Count, double(s.count)});
        };
        page.tbAddFactor->click();
    }

    double best = 1e300, baseline = 1e300;
    int leaves = 0;
    qint64 counted = 0, countedBase = 0;
    for (int run = 0; run < kRuns; ++run) {
        page.tv->SelectGroupNode(grouping);
        QElapsedTimer t;
        t.start();
        page.tbBuildGroups->click();
        page.tv->SelectGroupNode(grouping); // the histogram of its current splitting factor
        std::vector<std::vector<CountBar>> histograms;
        {
            GroupClauses clauses(db);
            for (const auto& s : splits)
                histograms.push_back(RangeBars(clauses, grouping, s.factor));
        }
        best = std::min(best, elapsedMs(t));
        leaves = int(page.GroupBarsShown.size());
        counted = 0;
        for (const CountBar& b : page.GroupBarsShown)
            counted += b.count;
        for (size_t i = 0; i < histograms.size(); ++i)
            if (int(histograms[i].size()) != splits[i].count)
                errors << QStringLiteral("histogram of factor %1: %2 bars")
                              .arg(splits[i].factor)
                              .arg(histograms[i].size());

        // The same leaves counted by one statement each.
        QStringList wheres;
        for (const GroupTreeNode& n : ReadGroupTree(db, grouping))
            if (n.children.empty())
                wheres << BuildGroupWhere(db, n.id);
        QElapsedTimer b;
        b.start();
        countedBase = 0;
        std::vector<qint64> perLeaf;
        for (const QString& where : wheres) {
            SqlStatement st(db,
                            QStringLiteral("SELECT COUNT(Type3.ParcelID) AS DataValue FROM Type3 LEFT JOIN Parcels "
                                           "ON Type3.ParcelID=Parcels.ID ")
                                + where);
            st.step();
            perLeaf.push_back(st.int64(0));
            countedBase += perLeaf.back();
        }
        baseline = std::min(baseline, elapsedMs(b));
        for (size_t k = 0; k < perLeaf.size() && k < page.GroupBarsShown.size(); ++k)
            if (perLeaf[k] != page.GroupBarsShown[k].count)
                errors << QStringLiteral("leaf %1: %2 counted, %3 by its statement")
                              .arg(k)
                              .arg(page.GroupBarsShown[k].count)
                              .arg(perLeaf[k]);
        // Undone for the next run.
        page.tv->SelectGroupNode(grouping);
        page.tbDelBreak->click();
    }
    if (leaves != 60)
        errors << QStringLiteral("%1 final groups instead of 60").arg(leaves);
    const int withValues = QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM Type3 WHERE FF12 IS NOT NULL")).toInt();
    if (counted != withValues || countedBase != withValues)
        errors << QStringLiteral("counted %1 and %2 of %3 parcels").arg(counted).arg(countedBase).arg(withValues);
    std::printf("parcels=%d\nleaves=%d\n", kParcels, leaves);
    std::printf("groups_ms=%.1f\ngroups_baseline_ms=%.1f\ngroups_ratio=%.3f\n", best, baseline, best / baseline);
    return bench::ReportErrors(errors);
}
