#pragma once
// The parcel register: every land parcel of the project, whatever its kind
// of calculation, with the computed cost columns, in a list mode and a
// totals mode of the main window. Adds the commands only the full list has:
// add and delete, delete every parcel shown, the address and segment
// pickers in the grid, the public cadastral map, and the dialogs of
// segments and of the district correspondence. The list steps every parcel
// page shares come from parcels/ParcelListPage.h.
#include "parcels/ParcelListPage.h"

#include <QUrl>
#include <functional>

class TfrmSegments;
class TfrmCadastrToKLADR;

class TfrmParcels : public TParcelListPage {
    Q_OBJECT
public:
    // tree: the address tree of the KLADR pickers (none: no picker).
    TfrmParcels(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent = nullptr);
    ~TfrmParcels() override;

    QToolButton *tbDeleteAll = nullptr, *tbSegments = nullptr, *tbDistrictsLink = nullptr, *tbSaveKLADR = nullptr;
    QToolButton *tbViewMap = nullptr, *tbLoadOKSData = nullptr, *tbLoadXML = nullptr;
    TfrmSegments* frmSegments = nullptr;
    TfrmCadastrToKLADR* frmCadastrToKLADR = nullptr;

    // Set by the program (replaceable by tests): opening an address, the
    // import of capital-construction objects, the register XML load (given
    // whether parcels exist within the area and the area's pattern; true
    // when something was loaded), a modal dialog.
    std::function<void(const QUrl& url)> OpenUrl;
    std::function<void()> LoadOKS;
    std::function<bool(bool parcelsExist, const QString& pattern)> LoadXML;
    std::function<int(QDialog& dialog)> RunDialog;

    DataSet* PageDataSet() const override;
    void BuildGrid() override;
    QString BaseSql() const override;
    QString LoadWarning() const override;
    QString KeyTable() const override { return QStringLiteral("Parcels"); }
    bool PostsNewRecordAtOnce() const override { return false; }
    int ImportKind() const override { return 1; }
    bool ImportDataExists() const override;
    // The imported parcels: the dataset reopened.
    void ImportDone() override;

    void tbDeleteAllClick();
    void tbSegmentsClick();
    void tbDistrictsLinkClick();
    void tbSaveKLADRClick();
    void tbViewMapClick();
    void tbLoadOKSDataClick();
    void tbLoadXMLClick();
    // The ellipsis of the current cell: the address tree or the segments.
    void GridEditButtonClick();
    // The segment picked for the current parcel (pending edits are stored first).
    void SegmentChosen(qint64 segmentId);
    // The address tree picked a code for the current parcel.
    void TreeAddressSelected(const QString& code);

    // The rows again, on the same parcel when it is still there (else the first row).
    void ReloadKeepingParcel();

signals:
    // tbSaveKLADR: the list of the KLADR codes of the address objects.
    void kladrListRequested();

protected:
    // Shown after the parcels changed elsewhere: the rows are read again on the same parcel.
    void ReloadOnShow() override;

private:
    int runDialog(QDialog& dialog);
};
