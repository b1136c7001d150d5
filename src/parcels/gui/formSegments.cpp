#include "parcels/formSegments.h"
#include "grid/Guarded.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "parcels/Segments.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TfrmSegments::TfrmSegments(Tdm& module, QWidget* parent) : QDialog(parent), module_(module)
{
    setObjectName(QStringLiteral("frmSegments"));
    setWindowTitle(QStringLiteral("Сегментация объектов недвижимости"));
    resize(760, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar(this);
    layout->addWidget(ToolBar1);
    auto button
        = [this](const char* name, const QString& hint, QStyle::StandardPixmap icon, void (TfrmSegments::*handler)()) {
              auto* b = new QToolButton(ToolBar1);
              b->setObjectName(QString::fromLatin1(name));
              b->setToolTip(hint);
              b->setIcon(style()->standardIcon(icon));
              connect(b, &QToolButton::clicked, this, [this, handler] { guarded(handler); });
              return std::make_pair(b, ToolBar1->addWidget(b));
          };
    tbAdd = button("tbAdd", QStringLiteral("Добавить запись"), QStyle::SP_FileIcon, &TfrmSegments::tbAddClick).first;
    tbEdit = button("tbEdit", QStringLiteral("Редактирование таблицы"), QStyle::SP_FileDialogDetailedView,
                    &TfrmSegments::tbEditClick)
                 .first;
    tbEdit->setCheckable(true);
    tbDelete = button("tbDelete", QStringLiteral("Удалить запись"), QStyle::SP_TrashIcon, &TfrmSegments::tbDeleteClick)
                   .first;
    ToolBar1->addSeparator();
    auto select = button("tbSelect", QStringLiteral("Выбрать вид использования"), QStyle::SP_DialogApplyButton,
                         &TfrmSegments::tbSelectClick);
    tbSelect = select.first;
    selectAction_ = select.second;
}

DataSet* TfrmSegments::segments() const
{
    return module_.adtSegments;
}

void TfrmSegments::guarded(void (TfrmSegments::*command)())
{
    RunGuarded([this, command] { (this->*command)(); });
}

bool TfrmSegments::mayChange() const
{
    const QString refusal = module_.changeRefusal();
    if (refusal.isEmpty())
        return true;
    ShowMessageBox(refusal, MSG_INFO);
    return false;
}

void TfrmSegments::CreateGrid()
{
    DataSet* ds = segments();
    if (Grid || !module_.isConnected())
        return;
    if (!ds->isActive())
        ds->open();
    struct Def {
        const char* field;
        const char* caption;
        int width;
        bool centred;
    };
    const Def defs[] = {
        {"NameVRI", "Наименование вида использования", 80, false},
        {"CodeCalcVRI", "Код||расчета||вида исп.", 10, true},
        {"CodeVRI", "Код вида||использ.", 10, true},
        {"SegmentNo", "Номер||сегмента", 0, true},
    };
    Grid = new TPexDBGrid(this);
    Grid->setObjectName(QStringLiteral("DBSegments"));
    Grid->SetColCount(5);
    Grid->SetFixedRows(2);
    Grid->SetFixedCols(1);
    Grid->Header.CaptionRow = 0;
    Grid->SetDefaultRowHeight(18);
    Grid->SetRowHeight(0, 58);
    Grid->SetOptions(Grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing);
    Grid->GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    Grid->GetColumn(0).Field.SetCaption(QStringLiteral("№ п/п"));
    Grid->SetColWidth(0, Grid->ZeroWidth() * 8);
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
    layout()->addWidget(Grid);
    WidenToColumns(this, Grid);
    connect(Grid, &TPexDBGrid::doubleClicked, this, [this] {
        if (selectAction_->isVisible())
            guarded(&TfrmSegments::tbSelectClick);
    });
}

void TfrmSegments::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    guarded(&TfrmSegments::CreateGrid);
}

void TfrmSegments::SetPicker(bool picker)
{
    selectAction_->setVisible(picker);
}

qint64 TfrmSegments::CurrentSegment() const
{
    const DataSet* ds = segments();
    if (!ds->isActive() || ds->isEmpty())
        return 0;
    return ds->fieldByName(QStringLiteral("ID"))->asLargeInt();
}

void TfrmSegments::tbAddClick()
{
    CreateGrid();
    DataSet* ds = segments();
    if (!ds->isActive() || !mayChange())
        return;
    ds->append();
    tbEdit->setChecked(true);
    SetGridEditMode(Grid, true);
}

void TfrmSegments::tbEditClick()
{
    bool on = tbEdit->isChecked();
    if (on && !mayChange())
        on = false;
    tbEdit->setChecked(on);
    SetGridEditMode(Grid, on);
}

void TfrmSegments::tbDeleteClick()
{
    DataSet* ds = segments();
    if (!ds->isActive() || ds->isEmpty() || !mayChange())
        return;
    if (ds->state() == DataSetState::Insert) {
        ds->cancel();
        return;
    }
    if (ds->state() == DataSetState::Edit)
        ds->cancel();
    const qint64 id = CurrentSegment();
    if (!module_.ask(SegmentDeleteQuestion(ParcelsOfSegment(module_, id))))
        return;
    DeleteSegment(module_, id);
    ReopenDataSet(ds);
    // The parcel pages show the detached parcels at their next reading.
    module_.RequeryFlags.fill(1);
}

void TfrmSegments::tbSelectClick()
{
    DataSet* ds = segments();
    if (ds->isActive() && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert))
        PostDataSet(*ds);
    accept();
}
