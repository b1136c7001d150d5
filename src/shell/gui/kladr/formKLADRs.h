#pragma once
// "КЛАДР адресных объектов": every address of the tree with its code, saved
// as a text file on request.
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <functional>

class TfrmTreeKLADR;

class TfrmKLADRs : public QDialog {
    Q_OBJECT
public:
    // tree: the address tree listed (none when null).
    explicit TfrmKLADRs(QWidget* parent = nullptr, TfrmTreeKLADR* tree = nullptr);
    ~TfrmKLADRs() override;

    // Refills the list from the tree.
    void FormShow();
    // Asks for a file name and saves the list.
    void btSaveClick();

    // Asks for the file to save to, given the suggested name; an empty
    // answer cancels. A save dialog when not replaced.
    std::function<QString(const QString& suggested)> AskFileName;

    QTableWidget* vle = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* btSave = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TfrmTreeKLADR* tree() const;
    QString askFileName(const QString& suggested);

    TfrmTreeKLADR* tree_;
};
