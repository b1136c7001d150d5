/*
 * Shows the cost sets as a wide grid with one row per set and a pair of columns, fixed and
 * variable, for each of 16 crops. Crop names are read from the database while the grid is built
 * and become the captions over the pairs. Deletion is checked against the set's key, and a new set
 * starts with a generated name.
 */
#include "soil_valuation/refdata/CostSetsPage.h"

#include "grid/PexDBGrid.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/refdata/RefPageParts.h"
#include "soil_valuation/refdata/ReferenceData.h"

#include <map>

namespace {

TTablePage::Setup costsSetup()
{
    TTablePage::Setup s;
    s.buttons = TTablePage::btAdd | TTablePage::btEdit | TTablePage::btDelete | TTablePage::btModify
        | TTablePage::btExportExcel;
    s.addHint = QStringLiteral("Добавить новые затраты");
    s.editHint = QStringLiteral("Редактировать таблицу");
    return s;
}

} // namespace

TfrmZatraty::TfrmZatraty(Tdm& module, QWidget* parent) : TTablePage(module, costsSetup(), parent)
{
    setObjectName(QStringLiteral("frmZatraty"));
}

DataSet* TfrmZatraty::PageDataSet() const
{
    return SoilData(module()).adtZatraty;
}

void TfrmZatraty::BuildGrid()
{
    DataSet* ds = PageDataSet();
    Grid = MakeReferenceGrid(this, QStringLiteral("DBZatraty"), 34, 3, 1, 40);
    Grid->SetRowHeight(0, 36);
    BindReferenceColumn(Grid, 1, ds, QStringLiteral("Name"), QStringLiteral("Название затрат"), 40);
    Grid->Header.MergeCells(0, 1, 0, 1);
    Grid->Header.MergeCells(1, 1, 0, 1);
    // Captions are looked up by crop ID, so the order in which the query returns its rows does not
    // matter.
    std::map<int, QString> names;
    SqlStatement st(module().handle(), QStringLiteral("SELECT ID, \"Name\" FROM Vegetables"));
    while (st.step())
        names[int(st.int64(0))] = st.value(1).toString();
    for (int i = 1; i <= 16; ++i) {
        // Crop i takes columns 2i and 2i + 1: crop 1 has columns 2 and 3, crop 16 has 32 and 33,
        // the last of the 34.
        const int c = 2 * i;
        BindReferenceColumn(Grid, c, ds, QStringLiteral("ZV%1").arg(i), QStringLiteral("Пост."), 10,
                            QStringLiteral("0.00;-0.00;#"));
        BindReferenceColumn(Grid, c + 1, ds, QStringLiteral("ZU%1").arg(i), QStringLiteral("Перем."), 10,
                            QStringLiteral("0.00;-0.00;#"));
        // The edit format belongs to the dataset's fields, not to the grid columns, so it is set
        // on both fields of the pair.
        for (const QString& f : {QStringLiteral("ZV%1").arg(i), QStringLiteral("ZU%1").arg(i)})
            ds->fieldByName(f)->setEditFormat(QStringLiteral("+######.##"));
        Grid->Header.MergeCells(c, 0, 1, 0);
        // A crop number without a row in Vegetables gets an empty caption, as the map creates an
        // empty string for it.
        Grid->GetHeaderCell(c, 0).Text = names[i];
    }
    FinishReferenceGrid(Grid, ds);
}

QString TfrmZatraty::DeleteRefusal() const
{
    return CostSetDeleteRefusal(module().handle(), PageDataSet()->currentKey());
}

void TfrmZatraty::InitNewRecord(DataSet& ds)
{
    ds.fieldByName(QStringLiteral("Name"))->setValue(NextCostSetName(module().handle()));
}
