#pragma once
// The segments of the small project as a table page: its dataset, SQL and
// grid. And the change-history rows of an operation.
#include "ProjectFixture.h"
#include "grid/PexDBGrid.h"
#include "grid/TablePage.h"

class SegmentsPageBase : public TTablePage {
public:
    explicit SegmentsPageBase(Tdm& module) : TTablePage(module, Setup{})
    {
        ds.setConnection(Tdm::connectionName());
        ds.setKeyField(QStringLiteral("ID"));
        ds.setUpdateTable(QStringLiteral("Segments"), {QStringLiteral("ID")});
    }
    mutable DataSet ds{QStringLiteral("pageSegments")};

    DataSet* PageDataSet() const override { return &ds; }
    QString BaseSql() const override { return QStringLiteral("SELECT ID, NameVRI, CodeVRI, SegmentNo FROM Segments"); }
    QString SortField() const override { return QStringLiteral("ID"); }
    // The row number, name, code and number under a two-row header.
    void BuildGrid() override
    {
        Grid = new TPexDBGrid(this);
        Grid->SetColCount(4);
        Grid->SetFixedRows(2);
        Grid->SetFixedCols(1);
        Grid->Header.CaptionRow = 1;
        Grid->GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
        const char* fields[] = {"NameVRI", "CodeVRI", "SegmentNo"};
        for (int c = 1; c <= 3; ++c)
            Grid->GetColumn(c).Field.BindField(ds.fieldByName(QString::fromLatin1(fields[c - 1])));
        for (int c = 0; c < 4; ++c)
            Grid->SetColWidth(c, 60);
        Grid->SetDataSource(&ds);
    }
};

inline int HistoryRows(const ProjectFixture& p, const char* operation)
{
    return p
        .value("SELECT COUNT(*) FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
               "WHERE Operations.ProgName = ?",
               {QString::fromLatin1(operation)})
        .toInt();
}
