#pragma once
// The choices of what a soil-variety export covers, "Что выгружать?". Unlike
// the reference pages' dialogs, every showing starts at the first choice.
#include <QDialog>
#include <QStringList>
#include <functional>

class QButtonGroup;

class TfrmWhatZPToExcel : public QDialog {
    Q_OBJECT
public:
    TfrmWhatZPToExcel(const QString& name, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    void SetItemEnabled(int index, bool enabled);
    bool ItemEnabled(int index) const;
    // Shows the dialog (or the test's stand-in) from its first choice; false: cancelled.
    bool Choose();
    std::function<bool(TfrmWhatZPToExcel& dialog)> RunModal;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QButtonGroup* rgWhat_ = nullptr;
};

// "Текущую таблицу", "Все по району, начиная с текущей таблицы", "Все по региону, начиная с текущей таблицы".
TfrmWhatZPToExcel* frmWhatZPToExcel(QWidget* parent = nullptr);
// "Текущую базу данных", "Все базы данных в папке", "Все базы данных в папке и подпапках".
TfrmWhatZPToExcel* frmWhatZPToExcel2(QWidget* parent = nullptr);
