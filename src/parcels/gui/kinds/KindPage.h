#pragma once
// What the pages of kinds 2, 4, 5, 6 and 7 share: the kind's own rows with
// their parcel's cost columns (parcels/kinds/KindPages.h), listed by the
// area of the page's address picker; the export by district with the kind's
// sheet set-up; and the workbook import of the kind. (A change of a row of
// the kind marks the parcel list stale by the rule of the parcels' part,
// ParcelsData.h.) The list steps every parcel page shares come from
// parcels/ParcelListPage.h.
#include "parcels/ParcelListPage.h"

#include <vector>

class TKindPage : public TParcelListPage {
    Q_OBJECT
public:
    // columns: the grid's columns after the row number.
    TKindPage(Tdm& module, TfrmTreeKLADR* tree, int kind, const Setup& setup, std::vector<ListColumnDef> columns,
              QWidget* parent = nullptr);
    ~TKindPage() override;

    int Kind() const { return kind_; }

    DataSet* PageDataSet() const override;
    QString BaseSql() const override;
    void CreateGrid() override;
    void BuildGrid() override;
    int ImportKind() const override;
    bool ImportDataExists() const override { return false; }
    void ProjectLoaded(bool isCurrent) override;
    // The kind's own sheet set-up (kinds 2 and 4 share one class).
    const SheetPageSetup* ExportPageSetup() const override;

    // The grid column of a field (-1: none).
    int ColumnOf(const char* field) const;

protected:
    // The page's own touches to a new grid (groups, pickers).
    virtual void GridBuilt() { }
    // The header of the grid: its fixed rows, the row of the captions and
    // its height (the last fixed row numbers the columns).
    int headerRows_ = 2, captionRow_ = 0, captionHeight_ = 58;

    void ListRead() override;
    bool ReadExportArea() override;

private:
    int kind_;
    std::vector<ListColumnDef> columns_;
};
