#pragma once
// The find dialog of the table pages ("Поиск и замена"): searches one column
// of the page's grid for a text, a pick-list choice or an address, and moves
// the grid and its dataset to the row found. The window stays open while the
// user works with the page. A column of a paged list is read by a job on its
// own connection (FindJob.h), which gives every matching row: the window
// thread only picks the next one, and "Найти далее" goes on through them
// while the list's rows stay as they were. Any other column is searched in
// slices from a timer; either way the window keeps answering and "Отмена"
// stops the search.
#include <QDialog>
#include <QPointer>
#include <optional>
#include <vector>

#include "grid/TableFind.h"

class AddressPicker;
class DataSet;
class JobRunner;
struct JobResult;
class Field;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTimer;
class TPexDBGrid;

class TfrmFind : public QDialog {
    Q_OBJECT
public:
    TfrmFind(TPexDBGrid* grid, DataSet* dataSet, QWidget* parent = nullptr);
    ~TfrmFind() override;

    // The page on show hands its grid over before showing the window.
    void SetGrid(TPexDBGrid* grid, DataSet* dataSet);
    bool IsSearching() const;
    // Starts "Найти далее" (the result comes with searchFinished).
    void FindNext();

    QTabBar* TabControl = nullptr;
    QComboBox* cbWhere = nullptr;
    QComboBox* cbFind = nullptr;
    QComboBox* cbLinkFind = nullptr;
    AddressPicker* frmKLADRFind = nullptr;
    QLabel* lbCompare = nullptr;
    QComboBox* cbCompare = nullptr;
    QComboBox* cbWatch = nullptr;
    QCheckBox* cbCaseSens = nullptr;
    QPushButton* btFind = nullptr;
    QPushButton* btCancel = nullptr;
    QProgressBar* pb = nullptr;

signals:
    void searchFinished(TableFindResult::Status status);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TabControlChange();
    void FillColumnList();
    void cbFindChange();
    void updateFindButton();
    QString GetSearchText();
    int searchedColumn() const;
    void search();
    bool searchAsJob();
    void passFinished(const JobResult& result);
    void runSlice();
    void finish(const TableFindResult& result);
    void setIdle(bool idle);
    void rowsChanged();

    QPointer<TPexDBGrid> grid_;
    QPointer<DataSet> dataSet_;
    TableFind find_;
    Feedback* feedback_ = nullptr;
    QTimer* timer_ = nullptr;
    JobRunner* runner_ = nullptr; // the pass over a column of a paged list
    std::optional<std::vector<int>> matches_; // the rows the last pass found, while the rows are as it read them
    quint64 rowsVersion_ = 0; // counts the changes of the dataset's rows
    quint64 passVersion_ = 0; // rowsVersion_ as the running pass started
    std::vector<QMetaObject::Connection> watched_; // of the dataset's rows
    bool changed_ = true; // a control changed since the last search
    int column_ = -1; // the grid column being searched
    const Field* field_ = nullptr; // its field
};
