#pragma once
// The regional soil register: the soils that the soil varieties of the
// land-use units refer to, with their classifier codes, humus and clay, the
// additional features and the liming and drainage costs.
#include "grid/TablePage.h"

class QCheckBox;

class TfrmRegPochvy : public TTablePage {
    Q_OBJECT
public:
    explicit TfrmRegPochvy(Tdm& module, QWidget* parent = nullptr);

    QToolButton *tbZI = nullptr, *tbZO = nullptr, *ToolButton4 = nullptr;
    QCheckBox* cbDescription = nullptr;

    DataSet* PageDataSet() const override;
    void BuildGrid() override;
    QString KeyTable() const override { return QStringLiteral("RegPochvy"); }
    QString DeleteRefusal() const override;
    void InitNewRecord(DataSet& ds) override;
    int ImportKind() const override { return 2; }
    // Replacing concerns the whole register, whatever the list shows.
    bool ImportDataExists() const override;

    void tbZIClick();
    void tbZOClick();
    // Removes rows with a repeated code (the lowest ID of a code stays).
    void ToolButton4Click();
    void cbDescriptionClick();

private:
    // After the placeholder row is stored: the user enters its code and classifiers.
    void clearPlaceholder();
    void reloadWrittenRow();
    bool placeholderPosted_ = false;
};
