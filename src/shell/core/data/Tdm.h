#pragma once
// The project data module: the one connection to the open project, the
// datasets every subsystem shares and the parts of the subsystems (each
// with its own datasets and rules, DataModulePart.h), the command for ad-hoc
// SQL, the open routine, the translation of database errors into the Russian
// table titles, the rules that guard the edits made in the grids, and the
// session (who works on which project).
//
// It knows no window. What the pages, grids and the main window must learn
// comes as signals; a rule that refuses an edit throws a DatabaseError that
// names the offending field (the grid shows it and makes the column
// current); questions to the user go through the UserPrompt set on it.
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/data/DataModulePart.h"
#include "shell/data/DataSet.h"
#include "shell/data/JobHost.h"
#include "shell/data/Session.h"

struct sqlite3;
class UserPrompt;

class Tdm : public QObject {
    Q_OBJECT
public:
    explicit Tdm(QObject* parent = nullptr);
    ~Tdm() override;

    // Name of the user-interface connection to the project.
    static QString connectionName() { return QStringLiteral("nuva_project"); }
    QSqlDatabase database() const;
    sqlite3* handle() const;
    // The project is open for its views: connected, and its datasets opened
    // (after the login). Every view reads the project only while this holds;
    // between the open of the file and the login nothing of it is shown.
    bool isConnected() const;
    // The connection to the project is open (the login reads its users).
    bool hasConnection() const;

    // How the module's jobs are run (JobHost.h): every job started on the
    // module's project asks it, its datasets' key reads among them.
    JobHost& jobs() { return jobs_; }
    const JobHost& jobs() const { return jobs_; }

    Session& session() { return session_; }
    const Session& session() const { return session_; }

    // The questions about dependent results go to the prompt; without one
    // every such question is answered No (the change is not stored).
    void setPrompt(UserPrompt* prompt) { prompt_ = prompt; }
    UserPrompt* prompt() const { return prompt_; }
    bool ask(const QString& question) const;

    // Opens the session's project path: OpenProjectFile, then
    // OpenDataSets. False for a missing file; a failure while opening closes
    // everything again and raises the error.
    bool OpenDatabase();
    // The open's first step: the connection, the project's files guarded, a
    // project of an older format converted, the change history opened; no
    // dataset a view shows is opened (isConnected() stays false).
    bool OpenProjectFile();
    // The open's second step, once the user has logged in: the parts'
    // settings and the datasets, which the views then show.
    void OpenDataSets();
    // Closes every dataset and the connection; the answers pending are
    // dropped.
    void CloseDatabase();
    // The open's step after the connection is open and checked: a project
    // of an older format is converted (shell/data/ProjectConversion.h).
    void convertOlderProject(const QString& path);

    // The message with the tables' Russian titles in place of their names,
    // and the last table name replaced ("" when none).
    struct TranslatedError {
        QString text;
        QString table;
    };
    TranslatedError TranslateDBError(const QString& message) const;
    TranslatedError TranslateDBError(const std::exception& e) const;

    // The scratch command: runs one statement with bound values.
    int ExecuteCommand(const QString& sql, const QVariantList& values = {});

    // AfterPost of the editable datasets: counts the post into the history.
    void LogAfterPost(DataSet& ds);

    // The cadastral number of the current row of CurrentDataSet, empty when
    // there is none; the pop-up commands of the list grids act on it.
    QString currentCadastralNumber() const;
    // Whether those commands have a parcel to act on.
    bool PopupCommandsEnabled() const;

    // Empty when the user may change the project's data; otherwise why not,
    // in Russian (no project, not the administrator, opened for reading).
    // Every post and delete of the module's datasets checks it.
    QString changeRefusal() const;

    // The stored results the parts declare (DataModulePart::storedResults);
    // null for an id no part declares.
    const StoredResults* findResults(const QString& id) const;
    // The deletion of the results and of every result computed from them,
    // not yet agreed to, its questions put through this module's prompt.
    DependentReset resetOf(const QString& id) const;

    // Dependent results cleared in the transaction of the change that
    // asked for it (see Confirmations.h): the answers given so far, and the
    // dataset whose write clears them (none: the command now running). That
    // dataset's row is written by a job with them (ResultsDeletion.h), or,
    // without the program's runner, in its own transaction with them.
    const DependentReset& pendingReset() const { return pendingReset_; }
    void addPendingReset(const DependentReset& reset) { pendingReset_ |= reset; }
    void setPendingOwner(DataSet* owner) { pendingOwner_ = owner; }
    void applyPendingReset(); // inside the caller's transaction
    void discardPendingReset();
    // The answers given to the command now running, handed to the job that
    // stores its change (nothing is left pending); empty while a dataset's
    // write owns them.
    DependentReset takePendingReset();

    // The module's own datasets: the project settings and the change
    // history (made from the table in Tdm.cpp, opened first); every other
    // dataset is a part's (parts()).
    DataSet *adtProjectData, *adtLogs, *adtObjects, *adtOperations;

    // Every dataset in creation order.
    const std::vector<DataSet*>& dataSets() const { return all_; }
    DataSet* adsType(int kind) const; // 1..7: the part's that lists the kind; null when none does
    // The open routine leaves the dataset to its page (DataSetSpec::onDemand).
    bool isOpenedOnDemand(const DataSet* ds) const;

    // One dataset of a part: either a table (ordered by `order`) or a
    // SELECT (keyed by `key`, written back to the `updates` tables given as
    // "Table:KeyColumn,KeyColumn"), or neither.
    struct DataSetSpec {
        DataSet* Tdm::*member = nullptr; // the module's own rows: the member it fills
        QString name = {};
        QString table = {};
        QString sql = {};
        QString key = {};
        QString order = {};
        QStringList updates = {};
        QString insertTable = {};
        QStringList params = {}; // named parameters, 0 until a page sets them
        bool keepsSql = false; // reopened with the SQL its page set
        bool onDemand = false; // left to its page by the open routine
    };
    // Makes a dataset on the module's connection and adds it to the list.
    DataSet* addDataSet(const DataSetSpec& spec);
    // The calculated fields that the module's lists share: the row number
    // ("№ п/п") and the district of the KLADR code ("Район по КЛАДР").
    void addNumberField(DataSet& ds);
    void addAddressField(DataSet& ds, bool shortText);

    // The parts of the subsystems, in the order of their subsystems.
    const std::vector<std::unique_ptr<DataModulePart>>& parts() const { return parts_; }
    template <class P> P* findPart() const
    {
        for (const auto& part : parts_)
            if (auto* p = dynamic_cast<P*>(part.get()))
                return p;
        return nullptr;
    }

    // Address text of a KLADR code (the address tree), for the KLADRAddress fields.
    std::function<QString(const QString& code)> addressByCode;
    // The project's display formats of specific values and of costs (the
    // settings LenSCCost and LenCost), read when the project opens: every
    // open dataset gets them now, every dataset that opens later on opening.
    void setCostFormats(const QString& specificValueFormat, const QString& costFormat);

signals:
    void statusText(const QString& text); // progress of the open routine
    void captionChanged(const QString& caption);

private:
    void makeDataSets();
    void addListFields();
    void applyDisplayFormats(DataSet& ds);
    void bindRules();
    void guardChanges();
    void resetFlags();
    std::vector<DataSet*> all_;
    std::vector<const DataSet*> onDemand_;
    std::vector<std::unique_ptr<DataModulePart>> parts_;
    std::vector<StoredResults> results_;
    void applyCostFormats(DataSet& ds) const;
    QString specificValueFormat_, costFormat_;
    Session session_;
    JobHost jobs_;
    UserPrompt* prompt_ = nullptr;
    DependentReset pendingReset_;
    DataSet* pendingOwner_ = nullptr;
    QString guardedProject_; // the open project, whose files no reader or writer touches
    bool dataSetsOpen_ = false; // OpenDataSets ran on the open connection
};
