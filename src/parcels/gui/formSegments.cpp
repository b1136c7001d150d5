/*
 * Shows the segments table either as an editor or as a picker, with one grid and one dataset for
 * both. SetPicker switches the role and must be called before each opening, as the last role
 * stays. In the picker the select button or a double click accepts the dialog, after which the
 * caller reads CurrentSegment.
 */
#include "parcels/formSegments.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "parcels/ParcelsData.h"
#include "parcels/Segments.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

#include <QStyle>
#include <QToolBar>

TfrmSegments::TfrmSegments(Tdm& module, QWidget* parent) : TSmallTableDialog(module, {true, false}, parent)
{
    setObjectName(QStringLiteral("frmSegments"));
    setWindowTitle(QStringLiteral("Сегментация объектов недвижимости"));
    resize(760, 420);
    ToolBar1->addSeparator();
    // The action is kept because a QToolBar shows and hides its items through their actions, not
    // through the button widgets.
    selectAction_ = AddToolButton(tbSelect, "tbSelect", QStringLiteral("Выбрать вид использования"),
                                  QStyle::SP_DialogApplyButton, [this] { tbSelectClick(); });
}

DataSet* TfrmSegments::TableDataSet() const
{
    return ParcelData(module()).adtSegments;
}

void TfrmSegments::BuildGrid()
{
    DataSet* ds = TableDataSet();
    struct Def {
        const char* field;
        const char* caption;
        int width;
        bool centred;
    };
    // A width of 0 keeps the display width the field already has, as for SegmentNo.
    const Def defs[] = {
        {"NameVRI", "Наименование вида использования", 80, false},
        {"CodeCalcVRI", "Код||расчета||вида исп.", 10, true},
        {"CodeVRI", "Код вида||использ.", 10, true},
        {"SegmentNo", "Номер||сегмента", 0, true},
    };
    Grid = NewTableGrid(QStringLiteral("DBSegments"), 5, 2, 58);
    NumberRows(*Grid);
    // Column 0 holds the row number, so column c takes entry c - 1: column 2 shows CodeCalcVRI. A
    // further entry needs both this limit and the column count of 5 above raised.
    for (int c = 1; c <= 4; ++c) {
        const Def& d = defs[c - 1];
        Field* f = ds->fieldByName(QString::fromLatin1(d.field));
        f->setDisplayLabel(QString::fromUtf8(d.caption));
        if (d.width > 0)
            f->setDisplayWidth(d.width);
        if (d.centred)
            f->setAlignment(Qt::AlignCenter);
        Grid->GetColumn(c).Field.BindField(f);
        Grid->SetColWidth(c, Grid->ZeroWidth() * Grid->GetColumn(c).Field.GetWidth());
    }
    NumberGridColumns(Grid, 1);
    Grid->SetDataSource(ds);
    WidenToColumns(this, Grid);
    connect(Grid, &TPexDBGrid::doubleClicked, this, [this] {
        // In the editor a double click must not close the dialog, so the button's visibility
        // doubles as the mode flag.
        if (selectAction_->isVisible())
            guarded([this] { tbSelectClick(); });
    });
}

void TfrmSegments::SetPicker(bool picker)
{
    selectAction_->setVisible(picker);
}

qint64 TfrmSegments::CurrentSegment() const
{
    const DataSet* ds = TableDataSet();
    if (!ds->isActive() || ds->isEmpty())
        return 0;
    return ds->fieldByName(QStringLiteral("ID"))->asLargeInt();
}

void TfrmSegments::DeleteCurrent()
{
    // The key is taken once, so the parcels counted in the question and the deletion concern the
    // same segment.
    const qint64 id = CurrentSegment();
    const JobRun run = module().jobs().under(windowTitle());
    if (!module().ask(SegmentDeleteQuestion(ParcelsOfSegment(module(), id, run))))
        return;
    DeleteSegment(module(), id, run);
    ReopenDataSet(TableDataSet());
}

void TfrmSegments::tbSelectClick()
{
    DataSet* ds = TableDataSet();
    // An inserted segment must be stored before the dialog closes, since the caller then reads its
    // ID from the current row.
    if (ds->isActive() && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert))
        PostDataSet(*ds);
    accept();
}
