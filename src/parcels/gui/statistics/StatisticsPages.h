#pragma once
// The three pages of the statistics of the results by district: by segment
// (with the correction by district averages), by kind of calculation and by
// the leaves of a kind-3 grouping. Each shows its table in the grid
// "DBSSInfo" (row number, name, four columns per group under the group's
// merged header, the node's average and count), exports it to a workbook and
// charts it. The calculations run as jobs on their own connection.
#include <QWidget>
#include <functional>
#include <memory>

#include "parcels/statistics/DistrictStatistics.h"
#include "parcels/statistics/SubgroupStatistics.h"
#include "platform/Job.h"
#include "shell/app/PageContracts.h"

class QComboBox;
class QToolBar;
class QToolButton;
class TPexDBGrid;
class Tdm;
class ViewFollow;

class TStatisticsPage : public QWidget, public DockedPage {
    Q_OBJECT
public:
    TStatisticsPage(Tdm& module, QWidget* parent = nullptr);
    ~TStatisticsPage() override;

    QToolBar* ToolBar = nullptr;
    QToolButton *tbSSInfo = nullptr, *tbGraph = nullptr, *tbExportExcel = nullptr, *tbSaveXML = nullptr;
    TPexDBGrid* Grid = nullptr; // none until the first calculation
    StatisticsTable Table;

    // Set by the program; the defaults serve a page without a window.
    // The nodes of the address tree in tree order (default: the program's tree).
    std::function<std::vector<StatisticsNode>()> Nodes;
    // The messages of a calculation (unknown codes), in one log window.
    std::function<void(const QStringList& lines)> ShowLog;

    // The title of each group's block in the header, and the chart's selector.
    virtual QString GroupCaption(int group) const = 0;
    virtual QString SelectorLabel() const = 0;
    virtual QStringList SelectorItems() const;
    virtual int InitialSelection() const { return 0; }

    void tbGraphClick();
    void tbExportExcelClick();
    void tbSaveXMLClick();
    // The value columns take the project's decimals again.
    void RefreshFormats();
    // The figures as stored now, for whatever exports them: when a write
    // (another program's included) changed what they were computed from,
    // they are computed again first, the way they were computed.
    const StatisticsTable& StoredTable();
    QString HeaderText() const { return header_; }

    // DockedPage
    QWidget* PageWidget() override { return this; }
    bool HasGrid() const override { return Grid != nullptr; }
    QWidget* Part(const QString& name) const override;
    void SetPartVisible(const QString& name, bool visible) override;
    void ModeChanged(const QString& action, const QString& header) override;
    quint32 IdleState() const override;
    // A project was opened (or closed): the figures of the previous one go.
    void ProjectLoaded(bool isCurrent) override;
    // tbSaveXML while nothing opens the export.
    QStringList UnsetHooks() const override;

signals:
    // The text of the main window's header line.
    void headerChanged(const QString& text);
    // tbSaveXML: the register's XML export of the district figures.
    void exportXMLRequested();

protected:
    QToolButton* addButton(const QString& name, const QString& hint, int icon, std::function<void()> handler);
    // tbGraph, tbExportExcel and tbSaveXML, after the page's own buttons.
    void addChartAndExportButtons();
    void addToolWidget(const QString& name, QWidget* widget);
    void setHeader(const QString& text);
    Tdm& module() const { return module_; }
    std::vector<StatisticsNode> nodes() const;
    using Computation = std::function<StatisticsTable(const QSqlDatabase& db, Feedback& feedback)>;
    // Runs the work as a job on its own connection by the data module's host
    // (shell/data/JobHost.h); on success the table is
    // shown (and returned), else the error is shown and nothing changes.
    // `again` computes the same figures without writing anything: the page
    // runs it when a write changes what they were computed from (default:
    // the work itself).
    bool calculate(const Computation& work, Computation again = {}, bool quiet = false);
    // The figures again after a write (the user asked for none): quietly, as
    // they were computed by default; false when they could not be computed
    // (tried again at the next write or showing).
    virtual bool ComputeAgain();
    // No figures (a project opened, the grouping computed gone): the grid
    // keeps its columns, without rows; nothing is followed.
    void ClearFigures();
    // Shows a table (the grid is built or fitted to its groups).
    virtual void showTable(StatisticsTable table);
    // Runs a handler; a database error ends it with its message.
    void guarded(const std::function<void()>& command);

    void bindColumns();

private:
    void buildGrid();
    void computeAgain();
    bool run(const Computation& work, bool quiet);

    Tdm& module_;
    ViewFollow* follow_ = nullptr;
    Computation again_; // how the figures shown were computed
    bool calculating_ = false;
    QString header_;
    QHash<QString, QWidget*> parts_;
    QHash<QString, QAction*> actions_;
    std::vector<char16_t> names_;
    std::vector<std::vector<double>> columns_; // grid columns from 2 on
};

// "В разрезе сегментов": tbSSInfo rebuilds the district caps and shows the
// statistics without them (the administrator only), tbSSInfoCheck shows them
// with the caps. Its table (in memory, emptied when a project opens) is what
// the register's export of the cost dictionary writes, whichever statistics
// page opened that export.
class TfrmStatInfo : public TStatisticsPage {
    Q_OBJECT
public:
    explicit TfrmStatInfo(Tdm& module, QWidget* parent = nullptr);
    QToolButton* tbSSInfoCheck = nullptr;

    QString GroupCaption(int group) const override;
    QString SelectorLabel() const override { return QStringLiteral("Номер сегмента:"); }

    void tbSSInfoClick();
    void tbSSInfoCheckClick();
};

// "В разрезе видов расчетов": the capped values by kind 1 to 7.
class TfrmStatInfo2 : public TStatisticsPage {
    Q_OBJECT
public:
    explicit TfrmStatInfo2(Tdm& module, QWidget* parent = nullptr);
    QString GroupCaption(int group) const override;
    QString SelectorLabel() const override { return QStringLiteral("Вид расчета:"); }
    int InitialSelection() const override { return -1; }
    void tbSSInfoClick();
};

// "В разрезе подгрупп 3 ВР": the kind-3 parcels by the leaves of the chosen
// grouping; recalculated whenever the page is shown or a grouping chosen, and
// after a write, the groupings, the chosen one's subgroups and their ranges
// read again with the figures (another copy may have changed them).
class TfrmStatInfo3 : public TStatisticsPage {
    Q_OBJECT
public:
    explicit TfrmStatInfo3(Tdm& module, QWidget* parent = nullptr);
    QComboBox* cbGroups = nullptr;
    std::vector<SubgroupLeaf> Subgroups; // the leaves collected for the table

    QString GroupCaption(int group) const override;
    QString SelectorLabel() const override { return QStringLiteral("Подгруппа:"); }
    QStringList SelectorItems() const override;

    // The groupings again (the chosen one kept by its text), then cbGroupsSelect.
    void FormShow();
    void cbGroupsSelect();
    void tbSSInfoClick() { cbGroupsSelect(); }
    // The groupings of the new project; recalculated when on show.
    void ProjectLoaded(bool isCurrent) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool ComputeAgain() override;
    void showTable(StatisticsTable table) override;

private:
    // The groupings again; the one chosen before kept by its text, or by
    // its ID.
    void readGroupings(bool byText);
    // The subgroups of the chosen grouping and their figures.
    bool select(bool quiet);
};
