#include "parcels/kinds/formMejCosts.h"
#include "grid/Guarded.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "parcels/kinds/SurveyCostScale.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TfrmMejCosts::TfrmMejCosts(Tdm& module, QWidget* parent) : QDialog(parent), module_(module)
{
    setObjectName(QStringLiteral("frmMejCosts"));
    setWindowTitle(QStringLiteral("Стоимость межевания"));
    resize(460, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar(this);
    layout->addWidget(ToolBar1);
    auto button = [this](const char* name, const QString& hint, QStyle::StandardPixmap icon,
                         void (TfrmMejCosts::*handler)()) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        connect(b, &QToolButton::clicked, this, [this, handler] { guarded(handler); });
        ToolBar1->addWidget(b);
        return b;
    };
    tbAdd = button("tbAdd", QStringLiteral("Добавить запись"), QStyle::SP_FileIcon, &TfrmMejCosts::tbAddClick);
    tbEdit = button("tbEdit", QStringLiteral("Редактирование таблицы"), QStyle::SP_FileDialogDetailedView,
                    &TfrmMejCosts::tbEditClick);
    tbEdit->setCheckable(true);
    tbDelete = button("tbDelete", QStringLiteral("Удалить запись"), QStyle::SP_TrashIcon, &TfrmMejCosts::tbDeleteClick);
    // The grid goes between the tool bar and the closing button.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 6, 8, 8);
    bottom->addStretch();
    btClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    bottom->addWidget(btClose);
    layout->addLayout(bottom);
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    // A band needs its bound and its cost.
    DataSet* ds = bands();
    std::function<void(DataSet&)> previous = ds->beforePost;
    ds->beforePost = [previous](DataSet& d) {
        CheckSurveyCostBand(d);
        if (previous)
            previous(d);
    };
}

DataSet* TfrmMejCosts::bands() const
{
    return module_.adtMejCosts;
}

void TfrmMejCosts::guarded(void (TfrmMejCosts::*command)())
{
    RunGuarded([this, command] { (this->*command)(); });
}

bool TfrmMejCosts::mayChange() const
{
    const QString refusal = module_.changeRefusal();
    if (refusal.isEmpty())
        return true;
    ShowMessageBox(refusal, MSG_INFO);
    return false;
}

void TfrmMejCosts::createGrid()
{
    DataSet* ds = bands();
    if (Grid || !module_.isConnected())
        return;
    if (!ds->isActive())
        ds->open();
    const struct {
        const char *field, *caption;
    } defs[] = {{"Ot", "От||(га)"}, {"Do", "До||(га)"}, {"Cost", "Стоимость||(руб.)"}, {"PerGa", "За 1 га"}};
    Grid = new TPexDBGrid(this);
    Grid->setObjectName(QStringLiteral("DBCosts"));
    Grid->SetColCount(5);
    Grid->SetFixedRows(1);
    Grid->SetFixedCols(1);
    Grid->Header.CaptionRow = 0;
    Grid->SetDefaultRowHeight(18);
    Grid->SetRowHeight(0, 35);
    Grid->SetOptions(Grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing);
    Grid->GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    Grid->GetColumn(0).Field.SetCaption(QStringLiteral("№ п/п"));
    Grid->SetColWidth(0, Grid->ZeroWidth() * 8);
    for (int c = 1; c <= 4; ++c) {
        Field* f = ds->fieldByName(QString::fromLatin1(defs[c - 1].field));
        f->setDisplayLabel(QString::fromUtf8(defs[c - 1].caption));
        Grid->GetColumn(c).Field.BindField(f);
        Grid->SetColWidth(c, Grid->ZeroWidth() * 12);
    }
    TPexPickList& yesNo = Grid->GetColumn(4).CreatePickList();
    yesNo.Add(QStringLiteral("Да"), 1);
    yesNo.Add(QStringLiteral("Нет"), 0);
    Grid->SetDataSource(ds);
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, Grid, 1);
}

void TfrmMejCosts::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    guarded(&TfrmMejCosts::createGrid);
}

void TfrmMejCosts::hideEvent(QHideEvent* event)
{
    // An unfinished band is stored or refused before the dialog goes.
    DataSet* ds = bands();
    if (ds->isActive() && ds->state() != DataSetState::Browse) {
        try {
            PostDataSet(*ds);
        } catch (const DatabaseError& e) {
            ds->cancel();
            ShowMessageBox(e.text, MSG_ERROR);
        }
    }
    tbEdit->setChecked(false);
    delete Grid;
    Grid = nullptr;
    QDialog::hideEvent(event);
}

void TfrmMejCosts::tbAddClick()
{
    createGrid();
    DataSet* ds = bands();
    if (!ds->isActive() || !mayChange())
        return;
    ds->append();
    tbEdit->setChecked(true);
    SetGridEditMode(Grid, true);
}

void TfrmMejCosts::tbEditClick()
{
    bool on = tbEdit->isChecked();
    if (on && !mayChange())
        on = false;
    tbEdit->setChecked(on);
    SetGridEditMode(Grid, on);
}

void TfrmMejCosts::tbDeleteClick()
{
    DataSet* ds = bands();
    if (!ds->isActive() || ds->isEmpty() || !mayChange())
        return;
    if (ds->state() == DataSetState::Insert) {
        ds->cancel();
        return;
    }
    if (ds->state() == DataSetState::Edit)
        ds->cancel();
    if (!module_.ask(QStringLiteral("Вы действительно хотите удалить выделенную запись?")))
        return;
    ds->deleteRecord();
}
