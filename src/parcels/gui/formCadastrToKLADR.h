#pragma once
// The correspondence of cadastral districts to administrative districts:
// the districts of the parcels' numbers are filled in, the user picks each
// one's address, and the parcels get the codes.
#include <QDialog>

class QPushButton;
class TPexDBGrid;
class Tdm;
class TfrmTreeKLADR;

class TfrmCadastrToKLADR : public QDialog {
    Q_OBJECT
public:
    TfrmCadastrToKLADR(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent = nullptr);

    TPexDBGrid* Grid = nullptr;
    QPushButton *bbFillCadastr = nullptr, *bbProcess = nullptr, *BitBtn1 = nullptr;

    // Builds the grid once, while a project is connected.
    void CreateGrid();
    void bbFillCadastrClick();
    void bbProcessClick();
    // The ellipsis of the address column: the tree under the cell.
    void KLADRButtonClick();
    // The tree picked a code for the current row.
    void KLADRSelected(const QString& code);

private:
    void guarded(void (TfrmCadastrToKLADR::*command)());
    Tdm& module_;
    TfrmTreeKLADR* tree_;
};
