#pragma once
// The group modification of a table page without its window: one column set
// to one value on every record the page shows (its dataset's current rows,
// after its area and filter), in one transaction, with progress and cancel,
// and a change-history row "tbModify" for the records changed.
//
//   ModifyValueResult v = FactorModifyValue(db, "VID3", "FCode3", entryId);
//   if (!v.ok()) show(v.error);
//   GroupModifyResult r = GroupModify().run(dataSet, *v.value, &feedback);
//   if (!r.message.isEmpty()) show(r.message);
//
// The records are changed by a job on its own connection (Prepare, the
// job, Finish); run() does the three and waits.
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Job.h"
#include "shell/data/DataSet.h"

#include "shell/data/ChangeHistory.h"

struct sqlite3;

// What is written into each record: the field F gets the text V (empty:
// cleared); with a key field K (a pick-list column with its key field, the
// qualitative factors) F gets V as it stands and K the number X.
struct ModifyValue {
    QString fieldName;
    QString text;
    QString keyFieldName; // empty: none
    qint64 key = 0;
};

struct ModifyValueResult {
    std::optional<ModifyValue> value;
    QString error; // a message for the dialog; the dialog stays open
    bool ok() const { return value.has_value(); }
};

// A typed value (blanks round it dropped).
ModifyValue TypedModifyValue(const QString& fieldName, const QString& typed);
// A pick-list column: the chosen entry's text, and its identifier in the
// key field when the column has one; no entry chosen: "" and 0 with a key
// field, else the column is cleared.
struct PickListEntry {
    QString text;
    qint64 id = 0;
};
ModifyValue PickListModifyValue(const QString& fieldName, const QString& keyFieldName,
                                const std::optional<PickListEntry>& entry);
// A KLADR address column: the chosen code goes into the field "KLADR".
ModifyValue KladrModifyValue(const QString& code);
// A qualitative factor column ("VID" and a number): the entry's identifier,
// and its code from FQValues in the key field.
ModifyValueResult FactorModifyValue(sqlite3* db, const QString& fieldName, const QString& keyFieldName,
                                    const std::optional<qint64>& entryId);
// Whether a field name is that of a qualitative factor ("VID" and a number).
bool IsQualitativeFactorField(const QString& fieldName);

// The fields of the group modification dialog.
struct GroupModifyRequest {
    enum class Input { Typed, PickList, Kladr }; // the value control shown
    QString fieldName; // the chosen column's field
    QString keyFieldName; // the column's key field (pick lists); may be empty
    Input input = Input::Typed;
    QString typed; // the typed value
    std::optional<PickListEntry> entry; // the chosen pick-list entry
    QString kladrCode; // the chosen address's code
};

// The value of the dialog's fields: a qualitative factor column with a pick
// list needs a chosen entry with a code (looked up in FQValues).
ModifyValueResult ResolveModifyValue(sqlite3* db, const GroupModifyRequest& request);

struct GroupModifyResult {
    enum Status {
        Done, // every record was looked at (some may have been refused)
        Canceled, // stopped by the user; the records changed so far are kept
        Stopped, // a record could not be written; the records changed so far are kept
        Failed // nothing changed: the transaction was rolled back
    };
    Status status = Done;
    int total = 0; // records shown
    int changed = 0; // records written with a new value
    int refused = 0; // records the dataset's checks refused
    int walked = 0; // records put through the dataset's checks one by one (the rest: by statements)
    QString message; // for the dialog; empty only when all went as asked
};

// The run: in the window thread the dataset's own checks of a run
// (rights, questions) and a description of it; the records are changed by a
// job on a copy of the dataset over its own connection; back in the window
// thread the history row, the news of the change, and the page's dataset
// read again at the record it was on.
//
//   GroupModify m;
//   if (auto job = m.Prepare(dataSet, value)) {
//       JobResult r = ...run the job with the dialog's feedback...;
//       show(m.Finish(r).message);
//   } else show(m.Refusal().message);
class GroupModify {
public:
    static constexpr int kChunkRows = 256; // records between two calls of onChunk

    // Writes the history row of a run that changed records (start time,
    // count), in the window thread; the dialog finishes the session's
    // operation with "tbModify". Empty: no row.
    std::function<void(TDateTime start, int count)> writeHistory;
    // Called in the job every kChunkRows records (after its progress).
    std::function<void()> onChunk;

    // Window thread: the job of the run, or null when nothing is to be run
    // (Refusal() then says why, or is empty: no records).
    std::unique_ptr<Job> Prepare(DataSet& dataSet, const ModifyValue& value);
    GroupModifyResult Refusal() const { return refusal_; }
    // Window thread, after the job has returned.
    GroupModifyResult Finish(const JobResult& jobResult);

    // The whole run, waiting for the job (the window keeps painting).
    GroupModifyResult run(DataSet& dataSet, const ModifyValue& value, Feedback* feedback = nullptr);

private:
    GroupModifyResult refusal_;
    QPointer<DataSet> dataSet_;
    int remembered_ = 0;
    TDateTime start_ = 0;
    std::function<void(int changed)> finished_;
    bool pending_ = false; // a job was prepared: Finish reads its GroupModifyResult
};
