/*
 * Edits a grid cell in place as a plain line, with an ellipsis button, or with a drop-down list.
 * Typed text is copied to the grid's EditText and the dataset is asked to go into edit mode. The
 * list is filled anew on each opening, either from the column's pick list or, in LookupMode, from
 * the lookup dataset. CloseUp hands the choice to the grid and then reloads the text from
 * EditText. Keys pass through the grid's checks before the line edit sees them.
 */
#include "grid/PexInplaceEdit.h"

#include "grid/PexDBGrid.h"
#include "grid/PexDataLink.h"
#include "grid/PexLookupListBox.h"
#include "shell/data/DataSet.h"
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TPexInplaceEdit::TPexInplaceEdit(TPexDBGrid* grid, QWidget* parent) : QLineEdit(parent), Grid(grid)
{
    setFrame(false);
    // textEdited is emitted for the user's changes but not for setText, so loading a text neither
    // sets modified_ nor starts an edit.
    connect(this, &QLineEdit::textEdited, this, [this] {
        modified_ = true;
        Grid->EditText = text();
        Grid->Guard([this] { Grid->DataLink->Edit(); });
    });
}

// An old button is taken out before the new one is made, so calling this repeatedly leaves at most
// one. The Simple style ends with none.
void TPexInplaceEdit::SetStyle(Style style)
{
    style_ = style;
    if (button_ != nullptr) {
        removeAction(button_);
        delete button_;
        button_ = nullptr;
    }
    if (style == Style::Simple)
        return;
    QIcon icon;
    if (style == Style::PickList) {
        icon = this->style()->standardIcon(QStyle::SP_ArrowDown);
    } else {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("…"));
        icon = QIcon(pixmap);
    }
    button_ = addAction(icon, QLineEdit::TrailingPosition);
    connect(button_, &QAction::triggered, this, [this] {
        if (style_ == Style::PickList)
            DropDown();
        else
            Grid->EditButtonClick();
    });
}

bool TPexInplaceEdit::ListVisible() const
{
    return LookupList != nullptr && LookupList->isVisible();
}

void TPexInplaceEdit::DropDown()
{
    if (ListVisible() || style_ != Style::PickList)
        return;
    TPexDataColumn* column = Grid->GetSelectedColumn();
    if (column == nullptr)
        return;
    // The grid refreshes the pick list before it is shown; when the guarded call fails, the list
    // stays closed.
    if (!LookupMode && !Grid->Guard([this] { Grid->FillPickList(); }))
        return;
    if (LookupList == nullptr)
        LookupList = new TPexDBLookupListBox(this);
    LookupList->clear();
    int rows = column->DropDownRows;
    if (LookupMode) {
        // The lookup dataset's result field, row by row, each with its key.
        DataSet* lookup = column->Field.GetLookupDataSet();
        const Field* result = lookup != nullptr ? lookup->findField(column->Field.GetLookupResultField()) : nullptr;
        const Field* key = lookup != nullptr ? lookup->findField(column->Field.GetLookupKeyFields()) : nullptr;
        const Field* own = Grid->LookupKeyField(*column);
        // Without an active lookup dataset and all three fields there is nothing to offer, so the
        // list is not shown.
        if (result == nullptr || key == nullptr || own == nullptr || !lookup->isActive())
            return;
        const QVariant current = own->value();
        const int count = lookup->recordCount();
        for (int r = 0; r < count; ++r) {
            auto* item = new QListWidgetItem(lookup->displayTextAt(r, result), LookupList);
            const QVariant value = lookup->valueAt(r, key);
            // The key travels with the item, since CloseUp applies the key and not the displayed
            // text.
            item->setData(Qt::UserRole, value);
            if (!current.isNull() && value == current)
                LookupList->setCurrentItem(item);
        }
        // The list shrinks to the records there are but keeps one row: with DropDownRows 7, 3
        // records give 3 rows and none give 1.
        rows = std::max(1, std::min(rows, count));
    } else if (column->PickList) {
        LookupList->addItems(column->PickList->Texts());
        if (column->PickList->Count() > 0)
            rows = std::min(rows, column->PickList->Count());
        const int current = column->PickList->IndexOfText(text());
        if (current >= 0)
            LookupList->setCurrentRow(current);
    }
    const int rowHeight = LookupList->fontMetrics().height() + 2;
    const int width = std::max(Grid->columnWidth(Grid->GetCol()), this->width());
    // The list opens just below the editor, in screen coordinates, and is at least as wide as the
    // column. With rowHeight 16 and 5 rows it is 84 high.
    LookupList->setGeometry(QRect(mapToGlobal(QPoint(0, height())), QSize(width, rows * rowHeight + 4)));
    LookupList->show();
    LookupList->setFocus();
}

void TPexInplaceEdit::CloseUp(bool accept)
{
    if (!ListVisible())
        return;
    const int chosen = LookupList->currentRow();
    LookupList->hide();
    setFocus();
    // A lookup choice is applied by its stored key, a pick-list choice by its row number, so the
    // list's rows must keep the order of the column's PickList.
    if (accept && chosen >= 0 && LookupMode) {
        Grid->ApplyLookupChoice(LookupList->item(chosen)->data(Qt::UserRole));
        setText(Grid->EditText);
        modified_ = false;
    } else if (accept && chosen >= 0) {
        Grid->ApplyPickListChoice(chosen);
        setText(Grid->EditText);
        modified_ = false;
    }
}

// Opening the list fills it and marks the current value, which gives the step its starting row.
// After the last item it wraps: in a list of 3, row 2 leads to (2 + 1) % 3 = 0.
void TPexInplaceEdit::ChooseNext()
{
    DropDown();
    if (!ListVisible() || LookupList->count() == 0)
        return;
    LookupList->setCurrentRow((LookupList->currentRow() + 1) % LookupList->count());
    CloseUp(true);
}

void TPexInplaceEdit::SearchList(const QString& typed)
{
    DropDown();
    if (ListVisible())
        LookupList->keyboardSearch(typed);
}

void TPexInplaceEdit::keyPressEvent(QKeyEvent* event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (style_ == Style::PickList && (event->key() == Qt::Key_F4 || (alt && event->key() == Qt::Key_Down))) {
        DropDown();
        return;
    }
    const QString typed = event->text();
    // Backspace and Delete carry no printable text, which is why the refusing branch below tests
    // for them separately.
    const bool editingKey = !typed.isEmpty() && typed.front().isPrint();
    if (Grid->EditorRefusesKeys()) {
        // Pick-list and ellipsis columns take no typing, silently. In a pick
        // list the space bar chooses the next item (a yes/no column turns
        // over), and letters open the list on the first item they begin.
        if (style_ == Style::PickList && editingKey && !(event->modifiers() & Qt::ControlModifier)) {
            if (typed == QLatin1String(" ") && !ListVisible())
                ChooseNext();
            else
                SearchList(typed);
            event->accept();
            return;
        }
        // Keys that would change the text are swallowed; the rest, such as the arrows, still reach
        // the line edit.
        if (editingKey || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
            || event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (editingKey && !(event->modifiers() & Qt::ControlModifier)) {
        // Each typed character is put to the grid with the position and length of the selection it
        // would replace, or the cursor position when nothing is selected. One refusal drops the
        // whole key event.
        for (QChar k : typed) {
            bool beep = false;
            if (!Grid->EditorKeyPress(text(), selectionStart() >= 0 ? selectionStart() : cursorPosition(),
                                      static_cast<int>(selectedText().size()), k, &beep)) {
                if (beep)
                    QApplication::beep();
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TPexInplaceEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click in a pick list's cell chooses its next item.
    if (style_ == Style::PickList && event->button() == Qt::LeftButton && !ListVisible()) {
        ChooseNext();
        event->accept();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

// An ignored wheel event goes on to the parent widget, so turning the wheel over the editor is not
// stopped here.
void TPexInplaceEdit::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}
