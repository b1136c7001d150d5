#pragma once
// What the pages of kinds 2, 4, 5, 6 and 7 share: the kind's own rows with
// their parcel's cost columns (parcels/kinds/KindPages.h), listed by the
// area of the page's address picker; the rows read again when the page is
// shown after a change elsewhere; the export by district with the kind's
// sheet set-up; the workbook import of the kind; and a change on the page
// marking the parcel list stale.
#include "grid/TablePage.h"
#include "parcels/ListPageParts.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TfrmKLADR;
class TfrmTreeKLADR;

class TKindPage : public TTablePage {
    Q_OBJECT
public:
    // columns: the grid's columns after the row number.
    TKindPage(Tdm& module, TfrmTreeKLADR* tree, int kind, const Setup& setup, std::vector<ListColumnDef> columns,
              QWidget* parent = nullptr);
    ~TKindPage() override;

    int Kind() const { return kind_; }
    TfrmKLADR* frmKLADR = nullptr;
    // Replaceable by tests: "Текущий район" (false) or "Все, начиная с
    // текущего района" (true); nullopt: cancelled.
    std::function<std::optional<bool>()> AskWhatDistricts;

    // The rows of the page's area again. An empty cost scale that the
    // project's rule needs is said, and the list stays empty.
    void OpenQuery();

    DataSet* PageDataSet() const override;
    QString BaseSql() const override;
    QString OwnCondition() const override;
    void CreateGrid() override;
    void BuildGrid() override;
    int ImportKind() const override;
    int ImportRowCount() const override { return 0; }
    void ImportDone() override;
    void ProjectLoaded(bool onShow) override;
    std::optional<ExportChoice> AskExportChoice() override;
    ExportUnits& ExportUnitsSource() override;
    ExportStepResult ExportFile(const ExportStep& step) override;
    // The kind's own sheet set-up (kinds 2 and 4 share one class).
    const SheetPageSetup* ExportPageSetup() const override;

    // The grid column of a field (-1: none).
    int ColumnOf(const char* field) const;

protected:
    void showEvent(QShowEvent* event) override;
    // The page's own touches to a new grid (groups, pickers).
    virtual void GridBuilt() { }
    // The header of the grid: its fixed rows, the row of the captions and
    // its height (the last fixed row numbers the columns).
    int headerRows_ = 2, captionRow_ = 0, captionHeight_ = 58;

private:
    int kind_;
    TfrmTreeKLADR* tree_;
    std::vector<ListColumnDef> columns_;
    std::unique_ptr<ExportUnits> districts_;
};
