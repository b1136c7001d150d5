#pragma once
// The docked pages of kinds 2, 4, 5, 6 and 7.
//
//  - TfrmAppraisalPage: kinds 2 and 4 (the kind given), the parcels valued
//    by appraisal documents: the cost typed or loaded, the document's
//    number, date, appraisers and file recorded per parcel.
//  - TfrmType5: kind 5, valued from the bordering parcels (tbCalcSCCost).
//  - TfrmType6: kind 6, by the land-survey cost rule of the project; its
//    cost is typed only under the rule by parcel.
//  - TfrmType7: kind 7, the indexation of the current value; a read-only
//    list whose values come from the import.
#include "parcels/kinds/KindPage.h"
#include "platform/Job.h"

#include <functional>
#include <memory>

class TfrmAppraisalPage : public TKindPage {
    Q_OBJECT
public:
    TfrmAppraisalPage(Tdm& module, TfrmTreeKLADR* tree, int kind, QWidget* parent = nullptr);

    // Replaceable by tests: the document file chosen (empty: cancelled).
    std::function<QString()> ChooseDocumentFile;
    // The picker of the File column: the chosen file's folder and name
    // stored in the current row at once.
    void SelectDocumentFile();

protected:
    void GridBuilt() override;
};

class TfrmType5 : public TKindPage {
    Q_OBJECT
public:
    explicit TfrmType5(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent = nullptr);

    QToolButton* tbCalcSCCost = nullptr;
    // Set by the program: how the valuation runs (the small progress window
    // "Рассчет УПКС"); without it, the way of every page's jobs.
    std::function<JobResult(std::unique_ptr<Job> job)> RunValuation;
    // The specific values of the rows shown, from their bordering parcels.
    void tbCalcSCCostClick();
};

class TfrmType6 : public TKindPage {
    Q_OBJECT
public:
    explicit TfrmType6(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent = nullptr);
};

class TfrmType7 : public TKindPage {
    Q_OBJECT
public:
    explicit TfrmType7(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent = nullptr);

protected:
    // A row left in edit by find and replace is stored when the page goes.
    void hideEvent(QHideEvent* event) override;
};
