#pragma once
// "Загрузка данных из базы ОКС": the names, purposes and area of the capital
// construction objects on the parcels, loaded from an objects' file (a Jet
// database, or an SQLite one with the same table) under the progress window
// with Отмена. The load changes every parcel or none. The path and the
// protocol stay between showings; a load that changed nothing closes the
// dialog.
#include "platform/Job.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

class QLineEdit;
class QListView;
class QPushButton;
class QStringListModel;
class Tdm;

class TfrmLoadOKS : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLoadOKS(Tdm& module, QWidget* parent = nullptr);

    QLineEdit* edPath = nullptr;
    QPushButton *btGetPath = nullptr, *btFormLoad = nullptr, *bbClose = nullptr, *bbSaveProtocol = nullptr;
    QListView* lbProtocol = nullptr;

    // Replaceable by tests: the files chosen (empty: cancelled). The load
    // runs the way of every page's jobs (the progress window, Отмена).
    std::function<QString(const QString& current)> ChooseObjectsFile;
    std::function<QString()> ChooseProtocolFile;

    void btGetPathClick();
    void btFormLoadClick();
    void bbSaveProtocolClick();

    QStringList Protocol() const;
    // Parcels changed by the last load.
    int Changed() const { return changed_; }

private:
    void setProtocol(const QStringList& lines);

    Tdm& module_;
    QStringListModel* protocol_ = nullptr;
    int changed_ = 0;
};
