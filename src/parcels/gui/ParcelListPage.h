#pragma once
// What every parcel list page shares (the register, the pages of kinds 1 to
// 7): the KLADR area picker in the tool bar; the refusal to list parcels
// while the land-survey cost scale the project's rule needs is empty (the
// message said, the list left closed); the rows read again the page's way
// when a write elsewhere made them stale (TTablePage follows every commit)
// and after a workbook import; and the export by district, with the
// question whether the districts after the current one follow and no file
// for a district without rows.
//
// The page's own base is the template argument: the table page, or the
// page with the run-time factor columns (kind 3), which lives in a later
// library.
#include "grid/TablePage.h"
#include "parcels/CostChain.h"
#include "parcels/ListPageParts.h"
#include "parcels/ParcelsData.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/TablePageKLADR.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class TfrmKLADR;
class TfrmTreeKLADR;

template <class Base> class TParcelListPageOf : public Base {
public:
    // tree: the address tree of the area picker; the rest goes to the
    // page's own base.
    template <class... BaseArgs>
    TParcelListPageOf(TfrmTreeKLADR* tree, Tdm& module, BaseArgs&&... baseArgs)
        : Base(module, std::forward<BaseArgs>(baseArgs)...), tree_(tree)
    {
        frmKLADR = AttachKLADRFrame(*this, tree);
        AskWhatDistricts = [this] { return AskCurrentOrAllDistricts(this); };
        districts_ = NewTreeDistricts(tree);
    }

    TfrmKLADR* frmKLADR = nullptr;
    // The export's question on a district: it only (false) or every
    // district from it on (true); nullopt: cancelled. Replaceable by tests.
    std::function<std::optional<bool>()> AskWhatDistricts;

    // The rows of the page's choice again, outside the edit mode; an empty
    // cost scale that the project's rule needs is refused (DatabaseError).
    void OpenQuery()
    {
        if (!this->module().isConnected())
            return;
        this->SetEditMode(false);
        CheckCostScaleForList(this->module(), *this->PageDataSet());
        this->Reload();
        ListRead();
    }

    // A list the cost scale cannot total is not read: the page is built
    // without rows and says why once per open of the project.
    void CreateGrid() override
    {
        if (!this->module().isConnected()) {
            Base::CreateGrid();
            return;
        }
        ReadListOnItsOwn(this->module(), [this] {
            try {
                CheckCostScaleForList(this->module(), *this->PageDataSet());
            } catch (const EmptyScaleRefusal&) {
                readClosed([this] { Base::CreateGrid(); }); // the columns need the dataset's fields
                throw;
            }
            Base::CreateGrid();
        });
    }

    // Another project: its rows, unless its cost scale cannot total them.
    void ProjectLoaded(bool isCurrent) override
    {
        if (!this->HasGrid() || !this->module().isConnected() || !CostScaleRefusesList(this->module())) {
            Base::ProjectLoaded(isCurrent);
            return;
        }
        readClosed([this, isCurrent] { Base::ProjectLoaded(isCurrent); });
        ReadListOnItsOwn(this->module(), [this] { CheckCostScaleForList(this->module(), *this->PageDataSet()); });
    }

    // The parcels of the chosen area; all of them for the region.
    QString OwnCondition() const override
    {
        return ParcelAreaPattern(this->AreaCode()).isEmpty() ? QString() : Base::OwnCondition();
    }

    void ImportDone() override { OpenQuery(); }

    std::optional<ExportChoice> AskExportChoice() override
    {
        return AskDistrictExportChoice(this->module(), this->Grid, this->RecordCount(), Base::AskExportChoice(), tree_,
                                       this->AreaCode(), AskWhatDistricts);
    }

    ExportUnits& ExportUnitsSource() override { return *districts_; }

    // Shows the step's district (the page's own area picker follows; no
    // other receiver of the address tree is told) and writes its file; a
    // district without rows writes none.
    ExportStepResult ExportFile(const ExportStep& step) override
    {
        if (step.index > 0 || step.area.code != this->AreaCode()) {
            this->SetKLADR(step.area.code);
            if (!ReadExportArea())
                return {false, {}, {}};
        }
        if (this->RecordCount() <= 0)
            return {true, {}, {}};
        return Base::ExportFile(step);
    }

protected:
    // A built page shown again whose rows are not stale reads them too when
    // ReadsAgainOnShow says so.
    void showEvent(QShowEvent* event) override
    {
        const bool built = this->HasGrid();
        Base::showEvent(event);
        if (built && this->module().isConnected() && !this->RowsStale() && ReadsAgainOnShow())
            ReadListOnItsOwn(this->module(), [this] { ReloadOnShow(); });
    }
    // Stale rows are read the way of the page, also when their cost scale
    // now refuses them.
    void ReadRowsAgain() override
    {
        ReadListOnItsOwn(this->module(), [this] { ReloadOnShow(); });
    }

    // What the page does after OpenQuery read its rows.
    virtual void ListRead() { }
    // Whether a built page shown again reads its rows though no write
    // changed them, and how a page reads them again.
    virtual bool ReadsAgainOnShow() const { return false; }
    virtual void ReloadOnShow() { OpenQuery(); }
    // The rows of the export step's district, just chosen; false ends the walk.
    virtual bool ReadExportArea()
    {
        OpenQuery();
        return true;
    }

    // The cost chain's settings of the project (its warning is the page's LoadWarning).
    CostChainSettings CostSettings() const
    {
        QString warning;
        return ReadCostChainSettings(this->module().database(), warning);
    }
    TfrmTreeKLADR* Tree() const { return tree_; }

private:
    // Reads rows that the empty scale then closes: their warning is not said.
    void readClosed(const std::function<void()>& read)
    {
        ParcelsData& part = ParcelData(this->module());
        part.readingRefusedList = true;
        struct Reset {
            ParcelsData& part;
            ~Reset() { part.readingRefusedList = false; }
        } reset{part};
        read();
        if (DataSet* ds = this->PageDataSet())
            ds->close();
    }

    TfrmTreeKLADR* tree_;
    std::unique_ptr<ExportUnits> districts_;
};

using TParcelListPage = TParcelListPageOf<TTablePage>;
