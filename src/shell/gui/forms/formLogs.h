#pragma once
// "История изменений базы данных": the change history of the project, the
// newest operation selected.
#include <QDialog>
#include <functional>

class ProjectBackend;
class QSqlQueryModel;
class QTableView;

class TfrmLogs : public QDialog {
    Q_OBJECT
public:
    TfrmLogs(ProjectBackend* backend, QWidget* parent = nullptr);

    // Rereads the history (when connected) and selects the newest row.
    void FormShow();

    // The program's own grid over the history dataset, when the program
    // provides one: built once at the first showing with a project
    // connected; NewestRow then moves the dataset to its last row. Without
    // them a plain table over the history is shown.
    std::function<QWidget*(QWidget* parent)> CreateGrid;
    std::function<void()> NewestRow;
    QTableView* DBLogs = nullptr;
    QSqlQueryModel* Model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Escape closes the window also while the grid has the focus (the
    // program's grid takes every key for itself).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProjectBackend* backend_;
    QSqlQueryModel* model_ = nullptr;
    QWidget* grid_ = nullptr;
};
