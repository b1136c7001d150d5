// The KLADR picker of a table page: placed after the editing buttons, the
// region pushed into it, and a picked area reloading the page's rows.
#include "../data/ProjectFixture.h"
#include "grid/PexDBGrid.h"
#include "grid/TablePage.h"
#include "shell/app/PageIdleRules.h"
#include "shell/kladr/TablePageKLADR.h"
#include "shell/kladr/frameKLADR.h"

#include <QAction>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

class ParcelsPage : public TTablePage {
public:
    explicit ParcelsPage(Tdm& module) : TTablePage(module, Setup{}) { ds.setConnection(Tdm::connectionName()); }
    // Mutable because the const PageDataSet hands out a pointer through which the data set can be
    // changed.
    mutable DataSet ds{QStringLiteral("pageParcels")};
    DataSet* PageDataSet() const override { return &ds; }
    QString BaseSql() const override { return QStringLiteral("SELECT ID, CadastralNo2, KLADR FROM Parcels"); }
    void BuildGrid() override
    {
        Grid = new TPexDBGrid(this);
        Grid->SetColCount(2);
        Grid->SetFixedRows(1);
        Grid->GetColumn(1).Field.BindField(ds.fieldByName(QStringLiteral("CadastralNo2")));
        Grid->SetDataSource(&ds);
    }
};

} // namespace

TEST(TablePageKLADR, PickedAreaReloadsThePageRows)
{
    ProjectFixture p([](sqlite3* h) {
        // The first two codes share their first eight digits, 01001000; the third begins with
        // 01002000.
        const char* codes[] = {"0100100000000", "0100100000100", "0100200000000"};
        for (int i = 0; i < 3; ++i)
            ExecSql(h, "INSERT INTO Parcels (CadastralNo2, Area, KLADR, CalcNo) VALUES (?, 10, ?, 3)",
                    {QStringLiteral("01:0%1:1:1").arg(i), QString::fromLatin1(codes[i])});
    });
    ParcelsPage page(*p.module);
    // No tree is given, so nothing can be picked by mouse here; the test raises the frame's signal
    // itself.
    TfrmKLADR* frame = AttachKLADRFrame(page, nullptr);
    EXPECT_EQ(page.Part(QStringLiteral("frmKLADR")), frame);
    // After the delete button, before the find button.
    const QList<QAction*> actions = page.ToolBar->actions();
    // Position of a widget among the tool bar's actions, or -1 if it is not there.
    const auto at = [&](QWidget* w) {
        for (int i = 0; i < actions.size(); ++i)
            if (page.ToolBar->widgetForAction(actions[i]) == w)
                return i;
        return -1;
    };
    EXPECT_EQ(at(frame), at(page.tbDelete) + 1);
    EXPECT_EQ(at(page.tbFind), at(frame) + 1);

    page.SetKLADR(QStringLiteral("0100000000000")); // the region
    EXPECT_EQ(frame->GetKLADR(), QStringLiteral("0100000000000"));
    page.CreateGrid();
    // With the region as the code no row is left out.
    EXPECT_EQ(page.RecordCount(), 3);
    EXPECT_TRUE(page.IdleState() & IdleKLADRCode);

    QStringList changed;
    QObject::connect(&page, &TTablePage::areaChanged, [&](const QString& code) { changed << code; });
    // SetKLADR does not signal, so the emit that follows plays the part of the user's pick.
    frame->SetKLADR(QStringLiteral("0100100000000"));
    emit frame->OnKLADRChange(frame, frame->GetKLADR(), QString(), frame->GetLikePattern());
    // The pattern 01001000% keeps 0100100000000 and 0100100000100 and drops 0100200000000.
    EXPECT_EQ(page.RecordCount(), 2);
    EXPECT_EQ(changed, QStringList{QStringLiteral("0100100000000")});
    EXPECT_TRUE(page.ds.sql().contains(QStringLiteral("\"KLADR\" LIKE '01001000%'")));
    // The import meets the rows of the area only.
    EXPECT_TRUE(page.ImportDataExists());
    // An area without parcels: the table still has its three rows, but the page shows none, and
    // the import check must go by the page.
    frame->SetKLADR(QStringLiteral("0109900000000"));
    emit frame->OnKLADRChange(frame, frame->GetKLADR(), QString(), frame->GetLikePattern());
    EXPECT_EQ(page.RecordCount(), 0);
    EXPECT_FALSE(page.ImportDataExists());
}
