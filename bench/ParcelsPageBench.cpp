/*
 * Drives the parcels page without the main window: a small host object answers the page-mode
 * command for that one page. OpenProject comes first, then OpenParcelsPage, whose page the other
 * helpers work on, and ClosePage last. The sort is state shared between the module's dataset and
 * the page's grid, so opening sets it on both and closing clears it on the dataset.
 */
#include "ParcelsPageBench.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>

#include "grid/PexDBGrid.h"
#include "parcels/ParcelsData.h"
#include "parcels/ParcelsPage.h"
#include "shell/ProjectSettings.h"
#include "shell/app/PageModes.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

namespace bench {

namespace {

// The main window's side of a page command, for the one page.
class OnePageHost : public PageModeHost {
public:
    OnePageHost(Tdm& module, TfrmParcels& page) : module_(module), page_(page) { }
    DockedPage* page(const QString& name) override
    {
        return name == QLatin1String("frmParcels") ? &page_ : nullptr;
    }
    // Header text and docking belong to a window that does not exist here, so both calls do
    // nothing.
    void setHeaderText(const QString&) override { }
    void dock(DockedPage&) override { }
    DataSet* dataSet(const QString& name) override
    {
        for (DataSet* ds : module_.dataSets())
            if (ds->name() == name)
                return ds;
        return nullptr;
    }
    void setCurrentDataSet(DataSet* dataSet) override { module_.session().currentDataSet = dataSet; }
    int typeCost6() override { return ReadTypeCost6(module_.database()); }

private:
    Tdm& module_;
    TfrmParcels& page_;
};

} // namespace

bool OpenProject(Tdm& module, const QString& path)
{
    const QFileInfo info(path);
    // absolutePath() gives a folder without a trailing slash, except for a root, so one is added
    // to let the file name follow directly.
    module.session().projectFolder = info.absolutePath() + QLatin1Char('/');
    module.session().projectFileName = info.fileName();
    module.session().isAdmin = true;
    module.session().currentOperation.ObjectName = QStringLiteral("aParcels");
    if (!module.OpenDatabase()) {
        std::printf("error=project not opened\n");
        return false;
    }
    return true;
}

std::unique_ptr<TfrmParcels> OpenParcelsPage(Tdm& module, const PageOptions& options)
{
    DataSet& ds = *ParcelData(module).adsParcels;
    // Closed before the sort is set, so that the rows are read by the page command below and not
    // left over from an earlier opening.
    ds.close();
    if (!options.sortField.isEmpty())
        ds.setIndexFieldNames(options.sortField + (options.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
    auto page = std::make_unique<TfrmParcels>(module, nullptr);
    page->ProjectLoaded(true);
    OnePageHost host(module, *page);
    if (!ExecutePageMode(QStringLiteral("aParcels"), host) || !page->HasGrid() || !ds.isActive()) {
        std::printf("error=the parcels page did not open its rows\n");
        page.reset();
        return page;
    }
    if (!options.sortField.isEmpty()) {
        // The sort went straight to the dataset, so the grid is told of it separately to keep the
        // two in agreement.
        page->Grid->SortFieldName = options.sortField;
        page->Grid->SortAscending = options.ascending;
    }
    page->resize(options.width, options.height);
    page->show();
    QApplication::processEvents(); // lays out and paints
    return page;
}

DataSet& PageRows(TfrmParcels& page)
{
    return *page.PageDataSet();
}

void ClosePage(std::unique_ptr<TfrmParcels>& page)
{
    if (!page)
        return;
    // The reference is taken while the page can still name its dataset. It is used after the page
    // is destroyed, so the dataset must outlive the page.
    DataSet& ds = PageRows(*page);
    page->hide();
    page.reset();
    ds.close();
    ds.setIndexFieldNames(QString());
}

int GridColumnOf(TPexDBGrid& grid, const QString& fieldName)
{
    // Columns bound to no field are skipped, and the first match wins.
    for (int c = 0; c < grid.GetColCount(); ++c)
        if (const Field* f = grid.GetColumn(c).Field.GetField(); f && f->fieldName() == fieldName)
            return c;
    return -1;
}

} // namespace bench
