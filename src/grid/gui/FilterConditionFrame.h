#pragma once
// One condition frame of the filter dialog (TfrmFilter, grid/FilterDialog.h):
// a column, an operation and a value, and whether and how (И, ИЛИ) the next
// frame joins it.
#include <QPointer>
#include <QWidget>

#include "grid/FilterCondition.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QRadioButton;
class TPexDBGrid;

class TfrFilter : public QWidget {
    Q_OBJECT
public:
    explicit TfrFilter(QWidget* parent = nullptr);

    // The grid's columns that can be filtered; the choice is kept for the
    // same grid.
    void FillFieldList(TPexDBGrid* grid);
    // The frame's fields as the condition builder reads them.
    FilterFrameInput Input() const;
    bool IsComplete() const;

    QLabel* Label1 = nullptr;
    QComboBox* cbFields = nullptr;
    QComboBox* cbOp = nullptr;
    QComboBox* cbData = nullptr;
    QDateEdit* dt = nullptr;
    QCheckBox* cbNext = nullptr;
    QRadioButton* rbAnd = nullptr;
    QRadioButton* rbOr = nullptr;
    TfrFilter* NextFrame = nullptr;

signals:
    void changed();

private:
    void cbFieldsSelect();
    void FillOperationList();
    void cbNextClick(bool ticked);
    const Field* field() const;

    QPointer<TPexDBGrid> grid_;
};
