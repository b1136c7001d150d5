#pragma once
// "Новая база данных": the region, the folder and the file name of a new project.
#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class ProjectBackend;
class Tdmk;

class TfrmNewDB : public QDialog {
    Q_OBJECT
public:
    // kladr: the classifier whose regions are offered (none when null).
    TfrmNewDB(ProjectBackend* backend, Tdmk* kladr = nullptr, QWidget* parent = nullptr);

    // The 13-character codes of the regions in the classifier's order; each
    // item of cbRegion carries its index here.
    QStringList RegionCodes;
    // The code of the chosen region (empty when none is chosen).
    QString SelectedRegionCode() const;
    // The path of the new file from the two edit fields.
    QString TargetPath() const;
    // OK may be pressed: a region is chosen and neither field is empty.
    bool CanAccept() const;

    // Asks for a folder (starting folder given); empty: cancelled. Replaceable by tests.
    std::function<QString(const QString& start)> AskFolder;

    QComboBox* cbRegion = nullptr;
    QLineEdit* edPath = nullptr;
    QToolButton* btGetPath = nullptr;
    QLineEdit* edName = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* BitBtn2 = nullptr;

public slots:
    void FormShow();
    void cbRegionSelect();
    void btGetPathClick();
    void bbOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ProjectBackend* backend_;
    Tdmk* kladr_;
};
