#pragma once
// The cultivation cost sets: per crop a fixed cost per hectare and a
// variable cost per centner of yield; each soil variety names one set.
#include "grid/TablePage.h"

class TfrmZatraty : public TTablePage {
    Q_OBJECT
public:
    explicit TfrmZatraty(Tdm& module, QWidget* parent = nullptr);

    DataSet* PageDataSet() const override;
    void BuildGrid() override;
    QString DeleteRefusal() const override;
    void InitNewRecord(DataSet& ds) override;
};
