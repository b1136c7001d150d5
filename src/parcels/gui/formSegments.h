#pragma once
// The real-estate segments (table Segments): an editor of the table, and a
// picker of the segment of the current parcel (its select button shown).
#include <QDialog>

class DataSet;
class QToolBar;
class QToolButton;
class TPexDBGrid;
class Tdm;

class TfrmSegments : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSegments(Tdm& module, QWidget* parent = nullptr);

    QToolBar* ToolBar1 = nullptr;
    QToolButton *tbAdd = nullptr, *tbEdit = nullptr, *tbDelete = nullptr, *tbSelect = nullptr;
    TPexDBGrid* Grid = nullptr;

    // Builds the grid once, while a project is connected.
    void CreateGrid();
    // Shows the select button (picker) or hides it (editor).
    void SetPicker(bool picker);
    // The segment of the current row (0 when there is none).
    qint64 CurrentSegment() const;

    void tbAddClick();
    void tbEditClick();
    void tbDeleteClick();
    void tbSelectClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool mayChange() const;
    void guarded(void (TfrmSegments::*command)());
    DataSet* segments() const;
    Tdm& module_;
    QAction* selectAction_ = nullptr;
};
