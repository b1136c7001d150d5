#pragma once
// The groupings of kind-3 parcels: named groupings, each the root of a tree
// of groups cut out of their parent by ranges of value factors. The page
// shows the chosen grouping's tree, the own ranges of the selected node,
// the factors and ranges that are to split it, and two bar charts of
// parcel counts (per range of the current splitting factor, per final
// group). Its commands check the rights, run in one transaction each, ask
// whether the kind-3 values may go where a change makes them stale
// (building, deleting a split, changing a bound), and write their history
// rows; renaming a group in the tree writes none.
#include "grid/TablePage.h"
#include "market_model/groups/GroupCounts.h"
#include "market_model/groups/SplitFactorDialog.h"

#include <functional>
#include <optional>

class QChartView;
class QComboBox;
class QSplitter;
class QTabWidget;
class TGroupTree;

class TfrmGroups : public TTablePage {
    Q_OBJECT
public:
    explicit TfrmGroups(Tdm& module, QWidget* parent = nullptr);
    ~TfrmGroups() override;

    QComboBox* cbGroups = nullptr;
    TGroupTree* tv = nullptr;
    QChartView *FactorsChart = nullptr, *GroupsChart = nullptr;
    QTabWidget* PageControl = nullptr;
    TPexDBGrid *DBGNewFactors = nullptr, *DBGNewRanges = nullptr; // Grid is DBGRanges
    QToolButton *tbAddGroup = nullptr, *tbEditGroupName = nullptr, *tbDelGroup = nullptr;
    QToolButton *tbAddFactor = nullptr, *tbEditFactor = nullptr, *tbDelFactor = nullptr;
    QToolButton *tbBuildGroups = nullptr, *tbDelBreak = nullptr;
    QToolButton *tbAddRange = nullptr, *tbDelRange = nullptr, *tbEnterRange = nullptr;
    // The bars the charts show (the histogram of the current splitting
    // factor, the final groups).
    std::vector<CountBar> RangeBarsShown, GroupBarsShown;

    // Replaceable by tests: the input box (caption, prompt, default;
    // nullopt: cancelled) and the splitting dialog (nullopt: cancelled).
    std::function<std::optional<QString>(const QString&, const QString&, const QString&)> AskText;
    std::function<std::optional<TfrmAddGroupFactor::Choice>(const QString& caption,
                                                            const std::vector<SplitCandidate>& candidates)>
        AskSplit;

    DataSet* PageDataSet() const override;
    void BuildGrid() override;
    void CreateGrid() override;
    quint32 IdleState() const override;
    void ProjectLoaded(bool isCurrent) override;
    // The status bar counts no rows for this page.
    int RecordCount() const override { return -1; }

    // The groupings of the project into cbGroups, none chosen.
    void FillGroupings();
    void cbGroupsSelect();
    void tvChange();
    void ReopenSplitting();
    void DrawRangeHistogram();
    void DrawGroupsChart();

    void tbAddGroupClick();
    void tbEditGroupNameClick();
    void tbDelGroupClick();
    void tbAddFactorClick();
    void tbEditFactorClick();
    void tbDelFactorClick();
    void tbAddRangeClick();
    void tbDelRangeClick();
    void tbEnterRangeClick();
    void tbBuildGroupsClick();
    void tbDelBreakClick();

protected:
    void showEvent(QShowEvent* event) override;
    // The ranges' rows and the two charts, as stored now.
    void ReadRowsAgain() override;

private:
    qint64 groupingId() const;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& text);
    qint64 currentSplittingFactor() const;
    bool addSplittingFactor(bool isNew);
    // Runs the change in one transaction (with the pending kind-3 reset of
    // the question asked before it) and writes the history row.
    void change(const QString& operation, double start, const std::function<void(sqlite3* db)>& body);
    void groupRenamed(qint64 groupId, const QString& name);
    void paintBreakRows(TPexDBGrid* grid, QPainter* painter, const QString& text, int row, const QRect& rect,
                        bool selected);

    QSplitter* splitter_ = nullptr;
    QWidget* rangesTab_ = nullptr;
    QWidget *factorsSide_ = nullptr, *rangesSide_ = nullptr; // the splitting factors, their ranges
    TfrmAddGroupFactor* dialog_ = nullptr;
};
