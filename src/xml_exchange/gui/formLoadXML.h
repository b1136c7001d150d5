#pragma once
// "Загрузка данных из XML файлов": loads the register's parcel lists into the
// project, one chosen file or every "*.xml" file of its folder, under the
// shared progress window, and shows the protocol, which can be saved.
#include <QDialog>
#include <QSet>
#include <functional>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class Tdm;
class TfrmProgress;

class TfrmLoadXML : public QDialog {
    Q_OBJECT
public:
    // The codes of the project's address tree are asked for at each run.
    TfrmLoadXML(Tdm& module, TfrmProgress& progress, std::function<QSet<QString>()> kladrCodes,
                QWidget* parent = nullptr);

    // Parcels were stored by the last run: the opener reloads its views.
    bool Loaded() const { return loaded_; }

    // The file chooser and the save dialog (replaced by tests): the chosen
    // name, empty when the user cancelled.
    std::function<QString(const QString& current)> chooseListFile;
    std::function<QString()> chooseProtocolFile;

    QLineEdit* edPath = nullptr;
    QPushButton* btGetPath = nullptr;
    QRadioButton* rbFile = nullptr;
    QRadioButton* rbFolder = nullptr;
    QPushButton* btFormLoad = nullptr;
    QGroupBox* gbProtocol = nullptr;
    QListWidget* lbProtocol = nullptr;
    QPushButton* bbSaveProtocol = nullptr;
    QPushButton* bbClose = nullptr;

public slots:
    void btGetPathClick();
    void btFormLoadClick();
    void bbSaveProtocolClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void edPathChange();
    Tdm& module_;
    TfrmProgress& progress_;
    std::function<QSet<QString>()> kladrCodes_;
    bool loaded_ = false;
};
