#pragma once
// What the main window needs of the project data module: the open routine,
// the connection, the change history and the few dataset services the file
// commands call. The program's data module implements it; the shell reaches
// the project only through here.
#include "platform/Job.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "shell/data/Session.h"

class DataSet;
class JobHost;

class ProjectBackend {
public:
    virtual ~ProjectBackend() = default;

    // The open routine: closes the open project and opens the file at path;
    // nothing of it is read for a view until OpenViews. False (and the
    // project closed) when the file is missing or cannot be opened; a file
    // that is there but cannot be opened has had its error shown, and is
    // left unchanged.
    virtual bool OpenDatabase(const QString& path) = 0;
    // The open's last step, once the user has logged in: the datasets the
    // views show. False (the error shown, the project closed) when one
    // cannot be opened.
    virtual bool OpenViews() { return IsConnected(); }
    virtual void CloseDatabase() = 0;
    virtual bool IsConnected() const = 0;
    virtual QSqlDatabase Database() const = 0;
    // The open project could only be opened for reading (the user may not
    // write the file or its folder): every command that writes refuses.
    virtual bool IsReadOnly() const { return false; }

    // Who works on which project (the data module's session).
    virtual Session& State() = 0;
    // How the data module's jobs are run (shell/data/JobHost.h).
    virtual JobHost& Jobs() = 0;

    // Change history. HistoryOpen: the tables Logs, Objects and Operations
    // were opened with the project.
    virtual bool HistoryOpen() const = 0;
    // A ribbon action runs: its name becomes the current object when it is
    // listed in Objects.
    virtual void ActionExecuted(const QString& actionName) = 0;
    virtual void StartOperation() = 0;
    // Completes the current operation and writes its row (an explicit object
    // counts for this row only).
    virtual void FinishOperation(const QString& objectName, const QString& operationName, int count) = 0;
    // Writes the pending row of grid edits, if any.
    virtual void WriteLogRow() = 0;

    // Deletes every parcel (their kind rows go with them; the soil-variety
    // values stay) as a job given to `run` (none: by the data module's host), then
    // writes the history row and reads again which stored results exist.
    // Returns the refusal when the user may not change the project (nothing
    // is deleted then); a cancelled run deletes nothing and says nothing; a
    // database error is thrown.
    virtual QString DeleteAllParcels(const std::function<JobResult(std::unique_ptr<Job>)>& run = {}) = 0;
    // Whether the pop-up commands of the list grids have a parcel to act on
    // (the current row's; see shell/forms/ParcelPopupMenu.h).
    virtual bool PopupCommandsEnabled() const { return false; }
    // The cadastral number of the current row of the list grids.
    virtual QString CurrentCadastralNumber() const { return QString(); }
    // The display formats of the cost fields follow the project's decimals.
    virtual void SetDisplayFormats() { }
    // The settings rows were written directly: reread them.
    virtual void SettingsChanged() { }
    // The stored results computed from the named settings (a change of the
    // settings makes them stale).
    virtual std::vector<StoredResults> StaleResults(const QStringList& changedKeys) const
    {
        (void)changedKeys;
        return {};
    }
    // Whether the file holds some value of the results now.
    virtual bool ResultsStored(const QString& resultsId) const
    {
        (void)resultsId;
        return false;
    }
    // The deletion of the results and of those computed from them.
    virtual DependentReset ResultsReset(const QString& resultsId) const
    {
        (void)resultsId;
        return {};
    }
    // Why a project setting may not take a value (empty: it may), as the
    // parts of the data module answer.
    virtual QString SettingRefusal(const QString& key, const QString& value) const
    {
        (void)key;
        (void)value;
        return {};
    }
    // The named settings were stored with new values, in the transaction
    // that stored them: the parts bring what follows from them up to date,
    // adding to lines each parcel left without a value. Returns whether
    // stored values changed.
    virtual bool SettingsStored(const QSqlDatabase& db, const QStringList& changedKeys, QStringList& lines)
    {
        (void)db;
        (void)changedKeys;
        (void)lines;
        return false;
    }
    // Posts every pending dataset edit before the main window closes; throws
    // (DatabaseError or an abort) when a post is refused.
    virtual void PostPendingEdits() { }

    // A dataset of the module by its name ("adsParcels"); null when there is none.
    virtual DataSet* FindDataSet(const QString& name) const
    {
        (void)name;
        return nullptr;
    }

    // The address text of a KLADR code, for the address columns of the
    // datasets (the address tree of the project's region).
    virtual void SetAddressLookup(std::function<QString(const QString& code)> lookup) { (void)lookup; }

    // Status texts of the open routine ("Открытие базы данных").
    std::function<void(const QString&)> StatusText;
};
