#pragma once
// A run of the parcel-list load over one file or every "*.xml" file of a
// folder: per file the line "*** Загрузка файла: name", its recognition and
// its load; a file that is not a parcel list is a protocol line and the run
// goes on; a cancel stops the remaining files; with more than one file, the
// totals line closes the protocol.
#include <QStringList>
#include <vector>

#include "platform/Job.h"
#include "xml_exchange/ParcelListLoad.h"

class Feedback;

struct ParcelListRunInput {
    QStringList files; // empty: listed by the run from path (ParcelListRunFiles), with its cancel
    QString path;
    bool wholeFolder = false;
    QString projectPath;
    QSet<QString> kladrCodes;
    bool isAdmin = false;
};

struct ParcelListRunResult {
    std::vector<ParcelListLoadResult> loads; // one per file loaded (recognised)
    int written = 0; // parcels stored, all files
    int total = 0; // "Parcel" elements counted, all files
    bool canceled = false;
    // Parcels were stored: the views of the parcels are to be reloaded.
    bool AnyStored() const { return written > 0; }
};

// The files of a run: the file itself, or every regular "*.xml" file (any
// case) of its folder, sorted by name. A folder may hold very many files:
// with a feedback, the listing stops at its cancel (what it found kept).
QStringList ParcelListRunFiles(const QString& path, bool wholeFolder, const Feedback* feedback = nullptr);

ParcelListRunResult RunParcelListLoad(const ParcelListRunInput& input, Feedback& feedback);

// The run as a job: its result is the ParcelListRunResult, Done, or Canceled
// (with the files loaded before the cancel) when the run was cancelled.
class ParcelListLoadJob : public Job {
public:
    explicit ParcelListLoadJob(ParcelListRunInput input) : input_(std::move(input)) { }
    JobResult Run(Feedback& feedback) override;

private:
    ParcelListRunInput input_;
};
