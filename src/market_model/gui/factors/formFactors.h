#pragma once
// The value factors page: the factors in use, or (tbAddSt pressed) the
// typical factors, with the commands that add, change and delete a factor.
// Each command stores the factor, its qualitative values, the codes the
// kind-3 parcels and analogs hold and the factor's columns in Type3 and
// Analogs in one transaction, run as a job; the pages that show factor
// columns let go of them before and build them again after.
#include "grid/TablePage.h"
#include "market_model/factors/FactorChange.h"
#include "platform/Job.h"
#include "shell/data/ChangeHistory.h"

#include <functional>
#include <memory>
#include <optional>

class TfrmAddFactor;

class TfrmFactors : public TTablePage {
    Q_OBJECT
public:
    explicit TfrmFactors(Tdm& module, QWidget* parent = nullptr);
    ~TfrmFactors() override;

    QToolButton *tbAddSt = nullptr, *tbAddFactor = nullptr, *tbEditFactor = nullptr, *tbDelFactor = nullptr;
    TfrmAddFactor* frmAddFactor = nullptr;

    // What the dialog gave: the factor as typed and its values.
    struct DialogResult {
        FactorRecord factor;
        bool use = false; // cbUse ticked
        std::vector<FactorValue> values;
    };
    // Replaceable by tests: the dialog shown modally over the factor
    // (nullopt: cancelled; useVisible: cbUse shown). The command's job runs
    // the way of every page (RunJob).
    std::function<std::optional<DialogResult>(bool adding, const FactorRecord& factor,
                                              const std::vector<FactorValue>& values, bool useVisible)>
        RunDialog;

    DataSet* PageDataSet() const override;
    void BuildGrid() override;
    int ImportKind() const override { return 19; }
    bool ImportDataExists() const override { return false; } // the import never replaces factors
    void ImportDone() override;

    // The commands.
    void tbAddFactorClick();
    void tbEditFactorClick();
    void tbDelFactorClick();
    // The view: factors in use (released) or typical factors (pressed).
    void tbAddStClick();
    bool TypicalView() const;

signals:
    // Before a factor command changes the columns: the pages let go of
    // their factor fields (pending edits posted, datasets closed).
    void factorColumnsChanging();
    // After it (changed or not): the pages build their factor columns again.
    void factorColumnsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Runs the command as a job between the two signals; the factor made
    // current afterwards, the history row written. False when it failed
    // (the message shown) or was cancelled.
    bool runCommand(const FactorChangeRequest& request, const QString& operation, TDateTime start);
    std::optional<DialogResult> showDialog(bool adding, const FactorRecord& factor,
                                           const std::vector<FactorValue>& values, bool useVisible);
    std::optional<FactorRecord> currentFactor() const;
    // The current factor for a command that changes it (rights checked,
    // a pending edit posted); nullopt when there is none or no right.
    std::optional<FactorRecord> commandFactor();
    void applyView();
};
