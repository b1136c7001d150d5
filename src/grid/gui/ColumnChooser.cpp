/*
 * Turns a grid's column widths into a check list and the answered list back into widths.
 * ShowColumnChooser reads the choices from the grid, fills the dialog, runs it and, on OK, merges
 * the check marks into the same list and applies it. Each choice carries its grid column index, so
 * columns left out by the variant do not shift the others.
 */
#include "grid/ColumnChooser.h"

#include "grid/PexDBGrid.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

std::vector<ColumnChoice> ColumnChoices(TPexDBGrid& grid, ColumnChooserVariant variant)
{
    std::vector<ColumnChoice> choices;
    for (int i = 1; i < grid.GetColCount(); ++i) {
        const TPexField& field = grid.GetColumn(i).Field;
        if (variant == ColumnChooserVariant::VisibleFields && !field.Visible)
            continue;
        QString text = field.Caption;
        // A caption broken over two lines in the grid's header has to fit one row of the list.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        choices.push_back({text, grid.GetColWidth(i) != -1, i});
    }
    return choices;
}

void ApplyColumnChoices(TPexDBGrid& grid, const std::vector<ColumnChoice>& choices)
{
    const int zero = grid.ZeroWidth();
    // Each listed column is set anew: with a zero 7 pixels wide and a field width of 10, a checked
    // column becomes 70 wide, whatever it was before. Columns not in the list keep their width.
    for (const ColumnChoice& choice : choices)
        grid.SetColWidth(choice.column, choice.checked ? zero * grid.GetColumn(choice.column).Field.Width : -1);
}

TfrmTableView::TfrmTableView(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Выбор столбцов в таблице"));
    resize(336, 348);
    clbColumns = new QListWidget(this);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn2 = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(clbColumns);
    layout->addLayout(buttons);
}

void TfrmTableView::Fill(const std::vector<ColumnChoice>& choices)
{
    clbColumns->clear();
    for (const ColumnChoice& choice : choices) {
        auto* item = new QListWidgetItem(choice.text, clbColumns);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(choice.checked ? Qt::Checked : Qt::Unchecked);
        item->setData(Qt::UserRole, choice.column);
    }
}

std::vector<ColumnChoice> TfrmTableView::Choices(const std::vector<ColumnChoice>& offered) const
{
    std::vector<ColumnChoice> result = offered;
    // Rows are paired with choices by position, so `offered` must be the list last given to Fill,
    // in the same order. A choice without a row keeps its old mark.
    for (size_t i = 0; i < result.size() && static_cast<int>(i) < clbColumns->count(); ++i)
        result[i].checked = clbColumns->item(static_cast<int>(i))->checkState() == Qt::Checked;
    return result;
}

void ShowColumnChooser(QWidget* page, TPexDBGrid* grid, ColumnChooserVariant variant,
                       const std::function<bool(TfrmTableView&)>& runDialog, const std::function<void()>& afterwards)
{
    if (grid != nullptr) {
        TfrmTableView dialog(page);
        const std::vector<ColumnChoice> offered = ColumnChoices(*grid, variant);
        dialog.Fill(offered);
        const bool ok = runDialog ? runDialog(dialog) : dialog.exec() == QDialog::Accepted;
        if (ok)
            ApplyColumnChoices(*grid, dialog.Choices(offered));
    }
    // Also reached when there is no grid and no dialog was shown.
    if (afterwards)
        afterwards();
}
