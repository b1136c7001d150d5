#pragma once
// "Стоимость межевания": the land-survey cost scale (table MejCosts), shown
// from the project properties for the rule by area bands. A band is the
// upper bound of parcel area in hectares and the cost of a parcel in the
// band, or the cost per hectare; the bands are listed by their lower bound.
// A band without its bound or its cost is refused by the rule of the
// parcels' part (ParcelsData.h).
// Its grid ("DBCosts") is made anew at each showing.
#include "grid/SmallTableDialog.h"

class TfrmMejCosts : public TSmallTableDialog {
    Q_OBJECT
public:
    explicit TfrmMejCosts(Tdm& module, QWidget* parent = nullptr);

protected:
    DataSet* TableDataSet() const override;
    void BuildGrid() override;
    void hideEvent(QHideEvent* event) override;
};
