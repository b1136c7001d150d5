/*
 * Lets the user pair workbook columns with target fields and accepts the map once it is complete.
 * Prepare must come before each showing: it fits the shared ColumnMapping to the current workbook
 * and fills the lists. The button slots change the mapping and not the lists, then have fillLists
 * redraw all three from it, and UpdateButtons derives the enabled states. The pairs stay in the
 * caller's mapping, so a cancel does not undo them.
 */
#include "excel_import/formRelationExcel.h"
#include "grid/PlainText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

TfrmRelationExcel::TfrmRelationExcel(ColumnMapping& mapping, QWidget* parent) : QDialog(parent), mapping_(mapping)
{
    setObjectName(QStringLiteral("frmRelationExcel"));
    setWindowTitle(QStringLiteral("Загрузка данных из Excel"));
    setMinimumWidth(500);
    setFixedHeight(480);
    resize(640, 480);

    lbExcel = new QListWidget(this);
    lbExcel->setObjectName(QStringLiteral("lbExcel"));
    lbBase = new QListWidget(this);
    lbBase->setObjectName(QStringLiteral("lbBase"));
    lbExcelBase = new QListWidget(this);
    lbExcelBase->setObjectName(QStringLiteral("lbExcelBase"));
    btAdd = new QPushButton(QStringLiteral("Добавить соответствие"), this);
    btDel = new QPushButton(QStringLiteral("Удалить"), this);
    btRefesh = new QPushButton(QStringLiteral("Обновить списки"), this);
    cbNotDelExcel = new QCheckBox(QStringLiteral("Не удалять ссылку на Excel"), this);
    bbOk = new QPushButton(QStringLiteral("Загрузить"), this);
    bbOk->setDefault(true);
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(PlainLabel(QStringLiteral("Столбцы в таблице Excel"), this), 0, 0);
    grid->addWidget(PlainLabel(QStringLiteral("Столбцы в базе данных"), this), 0, 1);
    grid->addWidget(lbExcel, 1, 0);
    grid->addWidget(lbBase, 1, 1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(cbNotDelExcel);
    middle->addStretch();
    middle->addWidget(btAdd);
    grid->addLayout(middle, 2, 0, 1, 2);
    grid->addWidget(PlainLabel(QStringLiteral("Соответствие столбцов"), this), 3, 0, 1, 2);
    grid->addWidget(lbExcelBase, 4, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btDel);
    buttons->addWidget(btRefesh);
    buttons->addStretch();
    buttons->addWidget(bbOk);
    buttons->addWidget(bbCancel);
    grid->addLayout(buttons, 5, 0, 1, 2);
    grid->setRowStretch(1, 3);
    grid->setRowStretch(4, 2);

    connect(btAdd, &QPushButton::clicked, this, &TfrmRelationExcel::btAddClick);
    connect(btDel, &QPushButton::clicked, this, &TfrmRelationExcel::btDelClick);
    connect(btRefesh, &QPushButton::clicked, this, &TfrmRelationExcel::btRefeshClick);
    connect(bbOk, &QPushButton::clicked, this, &TfrmRelationExcel::bbOkClick);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // All three lists report to one slot, because pairing depends on two selections at once and
    // removal on the third.
    for (QListWidget* list : {lbExcel, lbBase, lbExcelBase})
        connect(list, &QListWidget::itemSelectionChanged, this, &TfrmRelationExcel::UpdateButtons);
    // A double click on either source list pairs, on the map removes, when the button could.
    auto addOnDouble = [this] {
        if (btAdd->isEnabled())
            btAddClick();
    };
    connect(lbExcel, &QListWidget::itemDoubleClicked, this, addOnDouble);
    connect(lbBase, &QListWidget::itemDoubleClicked, this, addOnDouble);
    connect(lbExcelBase, &QListWidget::itemDoubleClicked, this, [this] {
        if (btDel->isEnabled())
            btDelClick();
    });
    UpdateButtons();
}

// Only the address of preview is kept, for btRefeshClick, so the cells must outlive the showing of
// the dialog; target is copied.
void TfrmRelationExcel::Prepare(const CellBlock& preview, int headerRow, const ImportTarget& target)
{
    preview_ = &preview;
    headerRow_ = headerRow;
    target_ = target;
    // The pairs made for another workbook stay only where this one has their titles.
    if (mapping_.empty())
        mapping_.rebuild(preview, headerRow, target);
    else
        mapping_.follow(preview, headerRow);
    fillLists();
}

// Rows are added in the mapping's own order, so a list row is also the index that add and remove
// expect. Sorting or filtering a list here would pair or remove the wrong entries.
void TfrmRelationExcel::fillLists(int pairRow)
{
    lbExcel->clear();
    for (const ColumnMapping::Source& s : mapping_.columns())
        lbExcel->addItem(s.title);
    lbBase->clear();
    for (const TargetField& f : mapping_.fields()) {
        auto* item = new QListWidgetItem(FieldListCaption(f), lbBase);
        if (f.mustMap)
            item->setForeground(Qt::red);
    }
    lbExcelBase->clear();
    for (const ColumnMapping::Pair& p : mapping_.pairs())
        lbExcelBase->addItem(p.text());
    // Keeps a selection after a removal, so that several pairs can be deleted in a row. Removing
    // row 2 of three pairs leaves two, and min(2, 1) selects row 1; the default of -1 selects
    // nothing.
    if (pairRow >= 0 && lbExcelBase->count() > 0)
        lbExcelBase->setCurrentRow(std::min(pairRow, lbExcelBase->count() - 1));
    UpdateButtons();
}

void TfrmRelationExcel::UpdateButtons()
{
    // Tests the selection and not the current row, since a list can have a current row with
    // nothing selected.
    btAdd->setEnabled(!lbExcel->selectedItems().isEmpty() && !lbBase->selectedItems().isEmpty());
    btDel->setEnabled(!lbExcelBase->selectedItems().isEmpty());
    bbOk->setEnabled(mapping_.canAccept());
}

void TfrmRelationExcel::btAddClick()
{
    const bool keep = cbNotDelExcel->isChecked();
    if (!mapping_.add(lbExcel->currentRow(), lbBase->currentRow(), keep))
        return;
    // The tick holds for one pair only; a refused pair returns above and leaves it set.
    cbNotDelExcel->setChecked(false);
    fillLists();
}

void TfrmRelationExcel::btDelClick()
{
    const int row = lbExcelBase->currentRow();
    if (mapping_.remove(row))
        fillLists(row);
}

void TfrmRelationExcel::btRefeshClick()
{
    // The same rebuild that Prepare runs on an empty map, here whether or not it has pairs. Before
    // the first Prepare there are no cells, and only the lists are redrawn.
    if (preview_)
        mapping_.rebuild(*preview_, headerRow_, target_);
    fillLists();
}

// The slot is public and can be called without the button, so the map is checked again. Without a
// ConfirmLoad the map is accepted at once.
void TfrmRelationExcel::bbOkClick()
{
    if (!mapping_.canAccept())
        return;
    if (ConfirmLoad && !ConfirmLoad())
        return; // the lists stay as they are
    accept();
}
