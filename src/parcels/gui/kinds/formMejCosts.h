#pragma once
// "Стоимость межевания": the land-survey cost scale (table MejCosts), shown
// from the project properties for the rule by area bands. A band is the
// upper bound of parcel area in hectares and the cost of a parcel in the
// band, or the cost per hectare; the bands are listed by their lower bound.
#include <QDialog>

class DataSet;
class QPushButton;
class QToolBar;
class QToolButton;
class TPexDBGrid;
class Tdm;

class TfrmMejCosts : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMejCosts(Tdm& module, QWidget* parent = nullptr);

    QToolBar* ToolBar1 = nullptr;
    QToolButton *tbAdd = nullptr, *tbEdit = nullptr, *tbDelete = nullptr;
    QPushButton* btClose = nullptr; // "Закрыть"
    TPexDBGrid* Grid = nullptr; // "DBCosts", made anew at each showing

    void tbAddClick();
    void tbEditClick();
    void tbDeleteClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    DataSet* bands() const;
    void createGrid();
    void guarded(void (TfrmMejCosts::*command)());
    bool mayChange() const;

    Tdm& module_;
};
