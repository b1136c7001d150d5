#pragma once
// The project backend of the program: the project data module Tdm with its
// open routine, datasets and change history.
#include "platform/Job.h"
#include "shell/app/ProjectBackend.h"

#include <functional>
#include <memory>

class MessageBoxPrompt;
class ProjectOpening;
class Tdm;

// What the open's job leaves the window thread: the file held with what was
// decided of it (its connection is the open's last step, made there under
// the same hold); none where the user chose not to open it beside another
// program. converted: what the conversion has to say.
struct PreparedOpen {
    std::shared_ptr<ProjectOpening> opening;
    QString converted;
};
Q_DECLARE_METATYPE(PreparedOpen)

// The open of the project file at path up to the window's connection, as one
// job off the window thread: the hold (the wait for another copy's open
// under way shown and cancellable, who else has the file looked at once it
// is over), the questions to the user (asked on the window thread while the
// job waits), the check of the file (its header, the first read of its
// schema and every statement the module's open runs compiled), the
// conversion of an older project, the take-in of a gone copy's log. Its
// cancel stops it at every step, and the result is Canceled: nothing is
// written into the file then but what a step finished whole (a conversion
// committed, a log taken in).
std::unique_ptr<Job> MakeProjectOpenJob(const QString& path, const Tdm& module);

class DataModuleBackend : public ProjectBackend {
public:
    // module: the data module to work on (a new one, owned, when null).
    explicit DataModuleBackend(Tdm* module = nullptr);
    ~DataModuleBackend() override;

    Tdm* Module() const { return module_; }

    bool OpenDatabase(const QString& path) override;
    bool OpenViews() override;
    void CloseDatabase() override;
    bool IsConnected() const override;
    QSqlDatabase Database() const override;
    Session& State() override;
    JobHost& Jobs() override;
    bool IsReadOnly() const override;

    bool HistoryOpen() const override;
    void ActionExecuted(const QString& actionName) override;
    void StartOperation() override;
    void FinishOperation(const QString& objectName, const QString& operationName, int count) override;
    void WriteLogRow() override;

    QString DeleteAllParcels(const std::function<JobResult(std::unique_ptr<Job>)>& run = {}) override;
    void SetAddressLookup(std::function<QString(const QString& code)> lookup) override;
    bool PopupCommandsEnabled() const override;
    QString CurrentCadastralNumber() const override;
    void SetDisplayFormats() override;
    void SettingsChanged() override;
    QString SettingRefusal(const QString& key, const QString& value) const override;
    bool SettingsStored(const QSqlDatabase& db, const QStringList& changedKeys, QStringList& lines) override;
    std::vector<StoredResults> StaleResults(const QStringList& changedKeys) const override;
    DependentReset ResultsReset(const QString& resultsId) const override;
    bool ResultsStored(const QString& resultsId) const override;
    void PostPendingEdits() override;
    DataSet* FindDataSet(const QString& name) const override;

private:
    void releaseClaim();

    std::unique_ptr<Tdm> owned_;
    Tdm* module_;
    std::unique_ptr<MessageBoxPrompt> prompt_;
    QString claimed_; // the project this program is named the user of (see ProjectOwners.h)
};
