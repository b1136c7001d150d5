#pragma once
// The correspondence of cadastral districts to administrative districts:
// the districts of the parcels' numbers are filled in, the user picks each
// one's address, and the parcels get the codes.
#include "grid/SmallTableDialog.h"
#include "platform/Job.h"

class TfrmTreeKLADR;

class TfrmCadastrToKLADR : public TSmallTableDialog {
    Q_OBJECT
public:
    TfrmCadastrToKLADR(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent = nullptr);

    QPushButton *bbFillCadastr = nullptr, *bbProcess = nullptr;

    void bbFillCadastrClick();
    void bbProcessClick();
    // The ellipsis of the address column: the tree under the cell.
    void KLADRButtonClick();
    // The tree picked a code for the current row.
    void KLADRSelected(const QString& code);

protected:
    DataSet* TableDataSet() const override;
    void BuildGrid() override;

private:
    // The dialog's commands run under the program's progress window, titled as the dialog.
    JobRun pageJobs() const;
    TfrmTreeKLADR* tree_;
};
