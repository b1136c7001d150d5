/*
 * Runs a dialog over one dataset, from its layout to adding, editing and deleting rows. The
 * constructor lays out the tool bar and the bottom row; the grid comes later, when showEvent calls
 * CreateGrid, which opens the dataset, lets the derived class build Grid and puts it between the
 * two. Button handlers given to AddToolButton and AddBottomButton run through guarded, and the
 * commands that start an edit or delete a row ask mayChange first.
 */
#include "grid/SmallTableDialog.h"
#include "grid/PlainText.h"

#include "grid/Guarded.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "shell/Database.h"
#include "shell/data/AbortOperation.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TSmallTableDialog::TSmallTableDialog(Tdm& module, const Setup& setup, QWidget* parent)
    : QDialog(parent), module_(module)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (setup.toolBar) {
        ToolBar1 = new QToolBar(this);
        layout->addWidget(ToolBar1);
        AddToolButton(tbAdd, "tbAdd", QStringLiteral("Добавить запись"), QStyle::SP_FileIcon, [this] { tbAddClick(); });
        AddToolButton(tbEdit, "tbEdit", QStringLiteral("Редактирование таблицы"), QStyle::SP_FileDialogDetailedView,
                      [this] { tbEditClick(); });
        tbEdit->setCheckable(true);
        AddToolButton(tbDelete, "tbDelete", QStringLiteral("Удалить запись"), QStyle::SP_TrashIcon,
                      [this] { tbDeleteClick(); });
    }
    // The grid goes between the tool bar and the bottom row.
    bottom_ = new QHBoxLayout;
    bottom_->setContentsMargins(8, 6, 8, 8);
    bottom_->addStretch();
    if (setup.closeButton) {
        btClose = new QPushButton(QStringLiteral("Закрыть"), this);
        btClose->setObjectName(QStringLiteral("btClose"));
        bottom_->addWidget(btClose);
        connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
        layout->addLayout(bottom_);
    }
}

TSmallTableDialog::~TSmallTableDialog()
{
    // A row that never got a button was not added to the layout and has no parent, so it is
    // deleted here; otherwise the layout owns it.
    if (bottom_ && !bottom_->parent())
        delete bottom_;
}

QAction* TSmallTableDialog::AddToolButton(QToolButton*& button, const char* name, const QString& hint, int icon,
                                          const std::function<void()>& handler)
{
    button = new QToolButton(ToolBar1);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(PlainTip(hint));
    button->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
    connect(button, &QToolButton::clicked, this, [this, handler] { guarded(handler); });
    return ToolBar1->addWidget(button);
}

QPushButton* TSmallTableDialog::AddBottomButton(const QString& text, const std::function<void()>& handler)
{
    auto* button = new QPushButton(text, this);
    // The row ends with the stretch and perhaps btClose, and the new button goes before them. With
    // btClose the first count is 2, giving index 0, and the next is 3, giving index 1, so the
    // buttons stand in the order added.
    bottom_->insertWidget(bottom_->count() - (btClose ? 2 : 1), button);
    connect(button, &QPushButton::clicked, this, [this, handler] { guarded(handler); });
    if (!btClose && !bottom_->parent())
        static_cast<QVBoxLayout*>(layout())->addLayout(bottom_);
    return button;
}

void TSmallTableDialog::guarded(const std::function<void()>& command)
{
    RunGuarded(command);
}

bool TSmallTableDialog::mayChange() const
{
    return MayChangeProject(module_);
}

TPexDBGrid* TSmallTableDialog::NewTableGrid(const QString& name, int columns, int fixedRows, int captionHeight)
{
    auto* grid = new TPexDBGrid(this);
    grid->setObjectName(name);
    grid->SetColCount(columns);
    grid->SetFixedRows(fixedRows);
    grid->SetFixedCols(1);
    grid->Header.CaptionRow = 0;
    grid->SetDefaultRowHeight(18);
    grid->SetRowHeight(0, captionHeight);
    grid->SetOptions(grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing);
    return grid;
}

void TSmallTableDialog::NumberRows(TPexDBGrid& grid)
{
    grid.GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    grid.GetColumn(0).Field.SetCaption(QStringLiteral("№ п/п"));
    grid.SetColWidth(0, grid.ZeroWidth() * 8);
}

void TSmallTableDialog::CreateGrid()
{
    DataSet* ds = TableDataSet();
    // Returns at once when the grid exists, so both showEvent and tbAddClick may call this
    // repeatedly.
    if (Grid || !module_.isConnected())
        return;
    if (!ds->isActive())
        ds->open();
    BuildGrid();
    if (!Grid)
        return;
    if (!Grid->GetDataSource())
        Grid->SetDataSource(ds);
    // Index 1 is just below the tool bar, 0 the top when there is none; the stretch of 1 gives the
    // grid the spare height.
    static_cast<QVBoxLayout*>(layout())->insertWidget(ToolBar1 ? 1 : 0, Grid, 1);
}

void TSmallTableDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    guarded([this] { CreateGrid(); });
}

void TSmallTableDialog::tbAddClick()
{
    CreateGrid();
    DataSet* ds = TableDataSet();
    if (!ds->isActive() || !mayChange())
        return;
    ds->append();
    // setChecked does not emit clicked, so tbEditClick does not run and the grid's mode is set
    // here.
    tbEdit->setChecked(true);
    SetGridEditMode(Grid, true);
    // A new row is typed from its first column on, wherever the last one ended.
    if (Grid)
        Grid->SetCol(Grid->FirstVisibleColumn());
}

void TSmallTableDialog::tbEditClick()
{
    // Qt has toggled the button before this runs, so its state is the mode asked for; a refused
    // change unchecks it again.
    bool on = tbEdit->isChecked();
    if (on && !mayChange())
        on = false;
    tbEdit->setChecked(on);
    SetGridEditMode(Grid, on);
}

void TSmallTableDialog::tbDeleteClick()
{
    DataSet* ds = TableDataSet();
    if (!ds->isActive() || ds->isEmpty() || !mayChange())
        return;
    // A row being inserted is not stored yet: cancelling removes it, with no question asked.
    if (ds->state() == DataSetState::Insert) {
        ds->cancel();
        return;
    }
    // Unsaved values of a stored row go before the question, whose answer then decides about the
    // row itself.
    if (ds->state() == DataSetState::Edit)
        ds->cancel();
    DeleteCurrent();
}

void TSmallTableDialog::DeleteCurrent()
{
    if (module_.ask(QStringLiteral("Вы действительно хотите удалить выделенную запись?")))
        TableDataSet()->deleteRecord();
}
