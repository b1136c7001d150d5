// The rules of the market model's datasets: the factor of a qualitative
// value, the questions before the inputs of the kind-3 results change, and
// the ranges of a group's factor.
#include "shell/Functions.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataRulesParts.h"
#include "shell/data/FactorHelpers.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

// Most handlers here are assigned, not chained, so each replaces whatever was bound to that event
// before. Code that chains onto the same events, as bindRules does for afterPost, has to come
// after this.
void Tdm::bindMarketModelRules()
{
    // ---- market model.
    adtFQValues->beforePost = [this](DataSet& ds) {
        // The callback may be unset, and an ID of 0 means no factor; in both cases the record
        // keeps the FactorID it has.
        if (editedFactorId) {
            if (const qint64 id = editedFactorId())
                ds.fieldByName(QStringLiteral("FactorID"))->setValue(id);
        }
    };
    adsType3->beforePost = [this](DataSet& ds) {
        for (int i = 0; i < ds.fieldCount(); ++i) {
            Field* f = ds.field(i);
            // Only stored columns count: a calculated or lookup field is passed over even if its
            // name reads as a factor column. FactorColumnId gives a negative number for other
            // names.
            if (f->fieldKind() == FieldKind::Data && FactorColumnId(f->fieldName()) >= 0 && f->changed()) {
                if (!ConfirmResetKind3Results(*this))
                    cancelAndAbort(ds);
                pendingOwner = &ds;
                // The first changed factor value settles it, so a post that changes three of them
                // still asks one question.
                return;
            }
        }
    };
    adsNewFactors->afterScroll = [this](DataSet& ds) {
        // The ranges follow the current factor: they are closed, given new parameters and opened
        // again. With no factor row both parameters become 0, so those of the previous row do not
        // linger.
        adsNewRanges->close();
        adsNewRanges->setParam(QStringLiteral("gID"),
                               ds.recordCount() > 0 ? ds.param(QStringLiteral("gID")) : QVariant(0));
        adsNewRanges->setParam(QStringLiteral("fID"),
                               ds.recordCount() > 0 ? ds.fieldByName(QStringLiteral("FactorID"))->value()
                                                    : QVariant(0));
        adsNewRanges->open();
        emit rangesChanged();
    };
    // Shared by both datasets: ds is the one being posted, while the test always looks at the
    // ranges. Posting a factor therefore also asks when a range bound is still being edited.
    auto rangesRule = [this](DataSet& ds) {
        if (adsNewRanges->state() == DataSetState::Inactive)
            return;
        if ((adsNewRanges->state() != DataSetState::Browse)
            && (adsNewRanges->fieldByName(QStringLiteral("MinValue"))->changed()
                || adsNewRanges->fieldByName(QStringLiteral("MaxValue"))->changed())) {
            if (!ConfirmResetKind3Results(*this))
                cancelAndAbort(ds);
            pendingOwner = &ds;
        }
    };
    adsNewFactors->beforePost = rangesRule;
    adsNewRanges->beforePost = rangesRule;
    // Break is the only column written, and only on rows with Derive = 0. The old key values find
    // the row as it is stored; inserts and deletes are refused.
    adsNewFactors->onWriteRow = [this](DataSet& ds, UpdateKind kind) {
        if (kind != UpdateKind::Modify)
            throw DatabaseError(QStringLiteral("Набор данных %1 только для чтения").arg(ds.name()));
        ExecuteCommand(
            QStringLiteral("UPDATE GroupFactors SET Break = ? WHERE GroupID = ? AND FactorID = ? AND Derive = 0"),
            {ds.fieldByName(QStringLiteral("Break"))->asBoolean() ? 1 : 0,
             ds.fieldByName(QStringLiteral("GroupID"))->oldValue(),
             ds.fieldByName(QStringLiteral("FactorID"))->oldValue()});
    };
    adsNewRanges->afterPost = [this](DataSet& ds) {
        emit rangesChanged();
        LogAfterPost(ds);
    };
    // ---- runs over many records: the question asked once before the run
    // when an input of the kind-3 results changes. The factor values keep
    // their factor; the groupings' factors (a write of their own) and the
    // reference parcels (news per parcel) are changed one by one only.
    adtFQValues->setRecordRules({});
    adsType3->setRecordRules({.beforeRun = [this](const QString& fieldName) {
        return FactorColumnId(fieldName) >= 0 ? runWithReset(*this, ConfirmResetKind3Results) : DataSet::RunStart();
    }});
    adsNewRanges->setRecordRules({.beforeRun = [this](const QString& fieldName) {
        DataSet::RunStart start;
        if (fieldName == QLatin1String("MinValue") || fieldName == QLatin1String("MaxValue"))
            start = runWithReset(*this, ConfirmResetKind3Results);
        // Wraps any finish handler already set, so that one runs first. The signal follows a run
        // over any column, not just the bounds.
        start.finished = [this, after = start.finished](int changed) {
            if (after)
                after(changed);
            emit rangesChanged();
        };
        return start;
    }});

    adtParcels3St->beforePost = [this](DataSet& ds) {
        Field* cost = ds.fieldByName(QStringLiteral("MarketCost"));
        Field* area = ds.fieldByName(QStringLiteral("Area"));
        if (!cost->changed() && !area->changed())
            return;
        if (!ConfirmResetKind3Results(*this))
            cancelAndAbort(ds);
        pendingOwner = &ds;
        // A cost of 500 with an area of 0 is incomplete. The signal leaves before the row is
        // written, so the flag carries the new state.
        const bool complete = cost->asFloat() != 0 && area->asFloat() != 0;
        emit referenceParcelChanged(ds.fieldByName(QStringLiteral("GroupID"))->asLargeInt(), complete);
    };
}
