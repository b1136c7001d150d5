#pragma once
// A table page whose grid carries the run-time factor columns (the kind-3
// parcels, the analogs): the grid is made once; every further CreateGrid
// makes the dataset's factor fields and the grid's columns again for the
// factors as they are and reads the rows again (the sort is dropped). A
// factor command makes the page let go of its factor fields before it
// changes the columns and build them again after.
#include "grid/TablePage.h"
#include "parcels/ListPageParts.h"

class TFactorColumnsPage : public TTablePage {
    Q_OBJECT
public:
    TFactorColumnsPage(Tdm& module, const Setup& setup, const ListColumnDef* columns, int count,
                       QWidget* parent = nullptr);

    void CreateGrid() override;
    void BuildGrid() override;
    PageGridColumns* GridColumns() override;
    void ProjectLoaded(bool isCurrent) override;

    // Before a change of the columns: the edit posted, the fields let go.
    void ReleaseFactorFields();
    // After it: the columns again, at once when the page is shown (or
    // BuildsHiddenAtOnce), else at its next showing.
    void FactorColumnsChanged();

protected:
    // What the page adds to its freshly set up grid (pick lists, the mode's columns).
    virtual void GridColumnsSet() { }
    virtual bool BuildsHiddenAtOnce() const { return false; }
    // Whether the columns must be built again before the page shows.
    bool stale() const { return stale_; }
    void showEvent(QShowEvent* event) override;
    // A change of the schema (a factor added or deleted by any writer) makes
    // the columns again as the rows are read at their record.
    bool SchemaChanged() override;

private:
    void setUpColumns();
    void rebuildColumns();
    const ListColumnDef* columns_;
    int count_;
    bool stale_ = false;
};
