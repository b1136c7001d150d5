#pragma once
// The real-estate segments (table Segments): an editor of the table, and a
// picker of the segment of the current parcel (its select button shown).
#include "grid/SmallTableDialog.h"

class TfrmSegments : public TSmallTableDialog {
    Q_OBJECT
public:
    explicit TfrmSegments(Tdm& module, QWidget* parent = nullptr);

    QToolButton* tbSelect = nullptr;

    // Shows the select button (picker) or hides it (editor).
    void SetPicker(bool picker);
    // The segment of the current row (0 when there is none).
    qint64 CurrentSegment() const;

    void tbSelectClick();

protected:
    DataSet* TableDataSet() const override;
    void BuildGrid() override;
    // The segment's parcels are detached after the question that counts them.
    void DeleteCurrent() override;

private:
    QAction* selectAction_ = nullptr;
};
