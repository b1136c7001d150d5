#pragma once
// "История изменений базы данных": the change history of the project, the
// newest operation selected.
#include <QDialog>

class ProjectBackend;
class QSqlQueryModel;
class QTableView;

class TfrmLogs : public QDialog {
    Q_OBJECT
public:
    TfrmLogs(ProjectBackend* backend, QWidget* parent = nullptr);

    // Rereads the history (when connected) and selects the newest row.
    void FormShow();
    QTableView* DBLogs = nullptr;
    QSqlQueryModel* Model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    ProjectBackend* backend_;
    QSqlQueryModel* model_ = nullptr;
};

extern TfrmLogs* frmLogs;
