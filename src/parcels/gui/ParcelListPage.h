#pragma once
// What every parcel list page shares (the register, the pages of kinds 1 to
// 7): the KLADR area picker in the tool bar; the refusal to list parcels
// while the land-survey cost scale the project's rule needs is empty (the
// message said, the list left closed); the rows read again when the page is
// shown after a change elsewhere, at once when the page is on show, and after
// a workbook import (the register then marked stale); and the export by
// district, with the question whether
// the districts after the current one follow and no file for a district
// without rows.
//
// The page's own base is the template argument: the table page, or the
// page with the run-time factor columns (kind 3), which lives in a later
// library. A page names its list among the parcels' part's marks of stale
// lists (ParcelsData.h).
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
    // tree: the address tree of the area picker; list: the page's list of
    // parcels; the rest goes to the page's own base.
    template <class... BaseArgs>
    TParcelListPageOf(TfrmTreeKLADR* tree, ParcelList list, Tdm& module, BaseArgs&&... baseArgs)
        : Base(module, std::forward<BaseArgs>(baseArgs)...), tree_(tree), list_(list)
    {
        frmKLADR = AttachKLADRFrame(*this, tree);
        AskWhatDistricts = [this] { return AskCurrentOrAllDistricts(this); };
        districts_ = NewTreeDistricts(tree);
        // Queued: the write that made the list stale (a post, the settings'
        // transaction) has ended when the rows are read.
        QObject::connect(
            &ParcelData(module), &ParcelsData::requeryNeeded, this,
            [this](ParcelList list) {
                if (list == list_)
                    ReadStoredRows();
            },
            Qt::QueuedConnection);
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
        ParcelData(this->module()).markRead(list_);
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
            ParcelData(this->module()).markRead(list_);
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

    // Loaded rows change what the register shows.
    void ImportDone() override
    {
        ParcelData(this->module()).markStale(ParcelList::Register);
        OpenQuery();
    }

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

    // A page on show whose rows changed elsewhere reads them again at the
    // row it was on (a page left without rows, by an empty cost scale, reads
    // them too); a hidden page reads them when it is shown. A row being
    // edited is left alone (the rows are read when the page is shown again).
    void ReadStoredRows()
    {
        if (!this->HasGrid() || !this->isVisible() || !this->module().isConnected() || !StaleOnShow())
            return;
        DataSet* ds = this->PageDataSet();
        if (ds && ds->state() != DataSetState::Browse && ds->state() != DataSetState::Inactive)
            return;
        const QString keyName = ds ? ds->keyField() : QString();
        const Field* key = ds && ds->isActive() && !ds->isEmpty() && !keyName.isEmpty() ? ds->findField(keyName) : nullptr;
        const QVariant row = key ? key->value() : QVariant();
        ReadListOnItsOwn(this->module(), [this, ds, keyName, row] {
            ReloadOnShow();
            const Field* key = ds && ds->isActive() && !row.isNull() ? ds->findField(keyName) : nullptr;
            if (key && key->value() != row)
                ds->locate(keyName, {row});
        });
    }

protected:
    // Shown after its rows changed elsewhere: they are read again.
    void showEvent(QShowEvent* event) override
    {
        const bool built = this->HasGrid();
        Base::showEvent(event);
        if (built && this->module().isConnected() && StaleOnShow())
            ReadListOnItsOwn(this->module(), [this] { ReloadOnShow(); });
    }

    // What the page does after OpenQuery read its rows.
    virtual void ListRead() { }
    // Whether a built page shown again reads its rows, and how.
    virtual bool StaleOnShow() const { return ParcelData(this->module()).isStale(list_); }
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
    ParcelList list_;
    std::unique_ptr<ExportUnits> districts_;
};

using TParcelListPage = TParcelListPageOf<TTablePage>;
