#pragma once
// The column chooser of a table page: a check list of the grid's columns
// (column 0, the number column, is never offered); the choice becomes column
// widths (the field's width in characters, or -1 for a hidden column).
// Nothing is stored.
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QListWidget;
class QPushButton;
class TPexDBGrid;

enum class ColumnChooserVariant {
    VisibleFields, // columns whose field is Visible (parcels, analogs, kinds 1 to 7)
    AllColumns, // every column (soil register, soil varieties)
};

struct ColumnChoice {
    QString text;
    bool checked = false;
    int column = 0;
};

std::vector<ColumnChoice> ColumnChoices(TPexDBGrid& grid, ColumnChooserVariant variant);
void ApplyColumnChoices(TPexDBGrid& grid, const std::vector<ColumnChoice>& choices);

class TfrmTableView : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTableView(QWidget* parent = nullptr);
    QListWidget* clbColumns;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

    void Fill(const std::vector<ColumnChoice>& choices);
    std::vector<ColumnChoice> Choices(const std::vector<ColumnChoice>& offered) const;
};

// Runs the chooser for the page's grid. runDialog shows the dialog and
// answers whether it ended with OK (default: modal exec). afterwards runs
// whatever the result (the kind-3 page copies the widths there).
void ShowColumnChooser(QWidget* page, TPexDBGrid* grid,
                       ColumnChooserVariant variant = ColumnChooserVariant::VisibleFields,
                       const std::function<bool(TfrmTableView&)>& runDialog = {},
                       const std::function<void()>& afterwards = {});
