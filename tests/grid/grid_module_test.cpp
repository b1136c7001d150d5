// A grid over a dataset of the data module: a refused post makes the column
// of the offending field current.
#include "ProjectFixture.h"
#include "grid/PexDBGrid.h"
#include "parcels/ParcelsData.h"

#include <gtest/gtest.h>

// Appends one record per case, each with a single value the post should refuse, and reads the
// result from the grid's current column.
TEST(GridOverDataModule, RefusedPostMakesTheOffendingColumnCurrent)
{
    ProjectFixture p;
    DataSet* parcels = ParcelData(*p.module).adsParcels;
    parcels->open();
    TPexDBGrid grid;
    grid.SetColCount(5);
    grid.SetFixedCols(1);
    grid.GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    const char* fields[] = {"CadastralNo2", "CalcNo", "Area", "KLADRAddress"};
    // Column 0 holds the row number, so column c shows fields[c - 1]; column 4 shows KLADRAddress.
    for (int c = 1; c <= 4; ++c)
        grid.GetColumn(c).Field.BindField(parcels->fieldByName(QString::fromLatin1(fields[c - 1])));
    grid.SetDataSource(parcels);
    grid.resize(500, 200);
    grid.show();

    const struct {
        QVariant calcNo, area;
        const char* kladr;
        int column;
    } cases[] = {{9, 10.0, "0100000000000", 2}, {3, QVariant(), "0100000000000", 3}, {3, 10.0, "", 4}};
    for (const auto& c : cases) {
        // No case expects column 1, so a column left current by the previous case cannot pass for
        // this one's result.
        grid.SetCol(1);
        parcels->append();
        parcels->fieldByName("CadastralNo2")->setValue("1:1:1:1");
        parcels->fieldByName("CalcNo")->setValue(c.calcNo);
        parcels->fieldByName("Area")->setValue(c.area);
        // The grid has no column for KLADR itself; the third case expects column 4, bound to
        // KLADRAddress.
        parcels->fieldByName("KLADR")->setValue(QString::fromLatin1(c.kladr));
        EXPECT_FALSE(grid.Guard([&] { parcels->post(); }));
        EXPECT_EQ(grid.GetCol(), c.column) << c.column;
        // Drops the refused record before the next case appends its own.
        parcels->cancel();
    }
}
