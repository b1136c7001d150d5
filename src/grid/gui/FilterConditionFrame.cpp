/*
 * Collects one condition of a filter (column, operation, value) and hands it over as plain data
 * through Input(). Choosing a column rebuilds the operation list, swaps the value editor between
 * the combo box and the date, and ends in changed(), which the operation combo and the «Далее:»
 * box send too. Frames form a chain through NextFrame: ticking the box shows the next frame,
 * unticking it hides the rest of the chain. FillFieldList has to come first, because the chosen
 * column is looked up through grid_.
 */
#include "grid/FilterConditionFrame.h"
#include "grid/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "grid/PexDBGrid.h"
#include "grid/TableDialogColumns.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"

TfrFilter::TfrFilter(QWidget* parent) : QWidget(parent)
{
    Label1 = PlainLabel(QStringLiteral("Поле:"), this);
    cbFields = new QComboBox(this);
    cbFields->setMaxVisibleItems(12);
    cbFields->setMinimumWidth(220);
    cbOp = new QComboBox(this);
    cbOp->setMaxVisibleItems(12);
    cbData = new QComboBox(this);
    cbData->setEditable(true);
    cbData->setInsertPolicy(QComboBox::NoInsert);
    cbData->setMaxVisibleItems(12);
    cbData->setMinimumWidth(160);
    dt = new QDateEdit(QDate::currentDate(), this);
    dt->setCalendarPopup(true);
    dt->hide();
    cbNext = new QCheckBox(QStringLiteral("Далее:"), this);
    rbAnd = new QRadioButton(QStringLiteral("И"), this);
    rbOr = new QRadioButton(QStringLiteral("ИЛИ"), this);
    // Radio buttons with the same parent exclude one another, so this pair is independent of the
    // pairs in the other frames.
    rbAnd->setChecked(true);
    rbAnd->setEnabled(false);
    rbOr->setEnabled(false);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(cbFields, 0, 1);
    layout->addWidget(cbOp, 0, 2);
    layout->addWidget(cbData, 0, 3);
    // Shares the grid cell with cbData; cbFieldsSelect shows one of the two and hides the other.
    layout->addWidget(dt, 0, 3);
    auto* next = new QHBoxLayout;
    next->addWidget(cbNext);
    next->addWidget(rbAnd);
    next->addWidget(rbOr);
    next->addStretch();
    layout->addLayout(next, 1, 1, 1, 3);

    // activated and clicked report user actions, not changes made by code. FillFieldList can
    // therefore restore an index, and cbNextClick can untick later frames, without running these
    // slots again.
    connect(cbFields, &QComboBox::activated, this, &TfrFilter::cbFieldsSelect);
    connect(cbOp, &QComboBox::activated, this, &TfrFilter::changed);
    connect(cbNext, &QCheckBox::clicked, this, &TfrFilter::cbNextClick);
}

bool TfrFilter::IsComplete() const
{
    return cbFields->currentIndex() >= 0 && cbOp->currentIndex() >= 0;
}

const Field* TfrFilter::field() const
{
    // The grid can be destroyed while the frame lives; grid_ is a QPointer and turns null then. A
    // column bound to no field gives null as well, so callers test the result.
    if (!grid_ || cbFields->currentIndex() < 0)
        return nullptr;
    return grid_->GetColumn(cbFields->currentData().toInt()).Field.GetField();
}

void TfrFilter::FillFieldList(TPexDBGrid* grid)
{
    // Read before clear(), which resets the index to -1.
    const int remembered = cbFields->currentIndex();
    const bool sameGrid = grid == grid_;
    grid_ = grid;
    cbFields->clear();
    if (grid) {
        const int captionRow = grid->Header.CaptionRow;
        QString group;
        for (int c = 0; c < grid->GetColCount(); ++c) {
            const ToolColumn column = ToolColumnOf(*grid, c);
            if (!FilterOffersColumn(column))
                continue;
            if (captionRow > 0) {
                // The caption above the column's own (a merged group caption
                // names all its columns); none for a caption as high as the
                // header.
                const QPoint span = grid->Header.GetCellSpan(c, captionRow);
                // An empty text above keeps the last group: with a text above column 3 and none
                // above 4 and 5, all three get the group of column 3.
                if (span.x() == 0 && span.y() > 0)
                    group.clear();
                else if (const QString above = grid->Header.Cell(c, captionRow - 1).Text; !above.isEmpty())
                    group = above;
            }
            // The item carries the grid column number, since skipped columns shift the list: if
            // column 1 is not offered, item 1 stands for column 2.
            cbFields->addItem(FilterColumnText(group, column.label), c);
        }
    }
    if (sameGrid && remembered >= 0 && remembered < cbFields->count()) {
        cbFields->setCurrentIndex(remembered);
    } else {
        cbFields->setCurrentIndex(-1);
        cbOp->clear();
        cbData->clear();
    }
}

void TfrFilter::FillOperationList()
{
    // Stays empty without a field or for a field that is not a Data field; cbOp then ends up empty
    // and IsComplete() is false.
    QStringList operations;
    if (const Field* f = field(); f && f->fieldKind() == FieldKind::Data)
        operations = FilterOperations(
            FilterKindOf(f->dataType(), grid_->GetColumn(cbFields->currentData().toInt()).PickList != nullptr));
    // The same number of operations: the chosen one stays.
    if (operations.size() == cbOp->count())
        return;
    cbOp->clear();
    cbOp->addItems(operations);
    // Qt selects the first item added to an empty combo box; -1 makes the user choose an
    // operation.
    cbOp->setCurrentIndex(-1);
}

void TfrFilter::cbFieldsSelect()
{
    FillOperationList();
    const Field* f = field();
    const bool date = f && f->dataType() == FieldType::DateTime;
    dt->setVisible(date);
    cbData->setVisible(!date);
    cbData->clear();
    cbData->clearEditText();
    if (f) {
        const int c = cbFields->currentData().toInt();
        if (grid_->GetColumn(c).PickList)
            FillPickListCombo(cbData, RefreshPickList(*grid_, c));
        else if (f->dataType() == FieldType::Boolean)
            cbData->addItems({QStringLiteral("Нет"), QStringLiteral("Да")});
        cbData->setCurrentIndex(-1);
    }
    emit changed();
}

void TfrFilter::cbNextClick(bool ticked)
{
    rbAnd->setEnabled(ticked);
    rbOr->setEnabled(ticked);
    if (ticked) {
        rbAnd->setChecked(true);
        if (NextFrame)
            NextFrame->show();
    } else {
        // Unticking the followers as well means that ticking this box again brings back one frame,
        // not the whole former chain. Their columns and values are kept.
        for (TfrFilter* f = NextFrame; f; f = f->NextFrame) {
            f->hide();
            f->cbNext->setChecked(false);
            f->rbAnd->setEnabled(false);
            f->rbOr->setEnabled(false);
        }
    }
    emit changed();
}

FilterFrameInput TfrFilter::Input() const
{
    FilterFrameInput in;
    if (const Field* f = field()) {
        const int c = cbFields->currentData().toInt();
        in.fieldName = f->fieldName();
        in.label = cbFields->currentText();
        in.type = f->dataType();
        in.hasPickList = grid_->GetColumn(c).PickList != nullptr;
    }
    // An index into the list FilterOperations gave for this field, -1 while nothing is chosen.
    in.operation = cbOp->currentIndex();
    in.value = cbData->currentText();
    // A code is passed on when the text equals an item that has data. The «Да» of a Boolean column
    // is found, but addItems gave it no data, so itemCode stays unset.
    const int item = cbData->findText(in.value, Qt::MatchExactly);
    if (item >= 0 && cbData->itemData(item).isValid())
        in.itemCode = cbData->itemData(item).toLongLong();
    // Filled whichever editor is visible; in.type tells what kind of field it is for.
    in.date = dt->date();
    if (cbNext->isChecked())
        in.next = rbOr->isChecked() ? FilterJoin::Or : FilterJoin::And;
    return in;
}
