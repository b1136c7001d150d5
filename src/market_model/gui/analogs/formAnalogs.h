#pragma once
// The analogs page: the market offers on which the kind-3 models are fitted,
// with their values of the value factors. Add (a free "Аналог NNNN" name),
// delete one or every analog shown, exclusion by a double click, workbook
// import by name and export. Its columns follow the factor set like the
// kind-3 page's.
#include "market_model/FactorColumnsPage.h"

class TfrmAnalogs : public TFactorColumnsPage {
    Q_OBJECT
public:
    explicit TfrmAnalogs(Tdm& module, QWidget* parent = nullptr);
    ~TfrmAnalogs() override;

    QToolButton* tbDeleteAll = nullptr;

    DataSet* PageDataSet() const override;
    void BuildGrid() override;
    QString BaseSql() const override { return QStringLiteral("SELECT * FROM Analogs"); }
    QString OwnCondition() const override { return {}; }
    QString KeyTable() const override { return QStringLiteral("Analogs"); }
    void InitNewRecord(DataSet& dataSet) override;
    bool PostsNewRecordAtOnce() const override { return false; }
    int ImportKind() const override { return 7; }
    bool ImportDataExists() const override { return false; } // the import never replaces analogs
    void ImportDone() override;
    bool ImportDoneAfterAnyDialog() const override { return true; }

    void tbDeleteAllClick();
    // The double click: Exclude of the current analog inverted and stored.
    void GridDblClick();

protected:
    // The pick list of Exclude.
    void GridColumnsSet() override;
    // Other pages read the analogs too: their fields at once.
    bool BuildsHiddenAtOnce() const override { return true; }
    void showEvent(QShowEvent* event) override;
};
