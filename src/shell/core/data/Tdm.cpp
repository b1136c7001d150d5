// The data module: the table of its datasets, the connection, the open
// routine and the bookkeeping of the dependent results. The rules bound to
// the datasets are in DataRules.cpp.
#include "shell/data/Tdm.h"

#include <QFileInfo>
#include <algorithm>
#include <utility>
#include <QtDebug>
#include <sqlite3.h>

#include "platform/ProjectFileGuard.h"
#include "platform/Registry.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/app/Domains.h"
#include "shell/app/ProjectFiles.h"
#include "shell/hold/ProjectOwners.h"
#include "shell/data/Confirmations.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/ProjectConversion.h"
#include "shell/data/ResultsDeletion.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/UserPrompt.h"

namespace {

// Compares the dataset's name, not its SQL table. These datasets are opened by OpenProjectFile and
// therefore passed over in OpenDataSets.
bool isHistoryTable(const QString& name)
{
    return name == QLatin1String("adtLogs") || name == QLatin1String("adtObjects")
        || name == QLatin1String("adtOperations");
}

// One dataset of the module's own table.
using DataSetRow = Tdm::DataSetSpec;

// The module's own datasets, in the order of the open routine (the parts'
// follow, DataModulePart.h).
std::vector<DataSetRow> dataSetTable()
{
    return {
        // Project settings and the change history.
        {.member = &Tdm::adtProjectData, .name = "adtProjectData", .table = "ProjectData2"},
        {.member = &Tdm::adtLogs, .name = "adtLogs", .table = "Logs"},
        {.member = &Tdm::adtObjects, .name = "adtObjects", .table = "Objects"},
        {.member = &Tdm::adtOperations, .name = "adtOperations", .table = "Operations"},
    };
}

} // namespace

bool Tdm::isOpenedOnDemand(const DataSet* ds) const
{
    return std::find(onDemand_.begin(), onDemand_.end(), ds) != onDemand_.end();
}

// A table name wins over a SELECT when a row gives both; with neither, the dataset is left without
// a source here. The module is the parent of the dataset and so deletes it.
DataSet* Tdm::addDataSet(const DataSetSpec& row)
{
    auto* ds = new DataSet(row.name, this);
    ds->setConnection(connectionName());
    ds->setJobs(&jobs_);
    if (!row.table.isEmpty())
        ds->setTableName(row.table);
    else if (!row.sql.isEmpty())
        ds->setSql(row.sql);
    ds->setKeyField(row.key);
    for (const QString& update : row.updates) {
        // "T:A,B" makes T an update table with the key columns A and B. An entry must hold the
        // colon, since the second part is taken as the key list.
        const QStringList parts = update.split(u':');
        ds->setUpdateTable(parts[0], parts[1].split(u','));
    }
    if (!row.insertTable.isEmpty())
        ds->setInsertTable(row.insertTable);
    for (const QString& param : row.params)
        ds->setParam(param, 0);
    ds->setIndexFieldNames(row.order);
    if (row.keepsSql)
        ds->setProperty("keepsSql", true);
    if (row.onDemand)
        onDemand_.push_back(ds);
    all_.push_back(ds);
    return ds;
}

// The order here becomes the order of all_, which the open and close routines follow: the module's
// own datasets first, then those of the parts. All the parts are created before the first of them
// makes its datasets.
void Tdm::makeDataSets()
{
    for (const DataSetRow& row : dataSetTable()) {
        DataSet* ds = addDataSet(row);
        if (row.member)
            this->*row.member = ds;
    }
    for (const DomainRegistration& domain : RegisteredDomains())
        if (domain.part)
            parts_.push_back(domain.part(*this));
    for (const auto& part : parts_) {
        part->makeDataSets(*this);
        for (StoredResults& results : part->storedResults())
            results_.push_back(std::move(results));
    }
}

const StoredResults* Tdm::findResults(const QString& id) const
{
    for (const StoredResults& results : results_)
        if (results.id == id)
            return &results;
    return nullptr;
}

// Works through the derived results recursively: if A lists B and B lists C, the reset of A holds
// the SQL of A, B and C in one entry, each statement added from a derived result once. The
// declarations must not form a circle, or the recursion would not end. An unknown id gives an
// empty reset without a question function.
DependentReset Tdm::resetOf(const QString& id) const
{
    DependentReset reset;
    const StoredResults* results = findResults(id);
    if (!results)
        return reset;
    StoredResults withDerived = *results;
    for (const QString& derived : results->derived)
        for (const StoredResults& d : resetOf(derived).results)
            for (const QString& sql : d.deleteSql)
                if (!withDerived.deleteSql.contains(sql))
                    withDerived.deleteSql << sql;
    reset.results.push_back(std::move(withDerived));
    // The reset may outlive the module, so the module is held weakly; once it is gone, the answer
    // is No.
    reset.ask = [module = QPointer<const Tdm>(this)](const QString& question) {
        return module && module->ask(question);
    };
    return reset;
}

Tdm::Tdm(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dm"));
    {
        // Machine-wide defaults of the project path (read only).
        bool exists = false;
        const QString folder = ReadMachineRegistryValue(QStringLiteral("DBPath"), &exists);
        if (exists)
            session_.projectFolder = folder;
        const QString file = ReadMachineRegistryValue(QStringLiteral("DBName"), &exists);
        if (exists)
            session_.projectFileName = file;
    }
    // The datasets must exist before fields and rules are attached to them. guardChanges comes
    // last because it wraps the handlers it finds; a handler assigned after it would replace the
    // check.
    session_.currentOperation.module = this;
    makeDataSets();
    addListFields();
    bindRules();
    guardChanges();
}

// Puts the check of rights in front of the existing handlers and keeps those behind it. A refusal
// is thrown before the dataset's own rule runs. The refusal is worked out anew at each change, so
// a change of user or project takes effect without binding again.
void Tdm::guardChanges()
{
    // Rights are checked in every change itself, whatever the buttons show:
    // a read-only user or a project opened for reading changes no row. The
    // change history is written for every user.
    for (DataSet* ds : all_) {
        if (ds == adtLogs)
            continue;
        for (DataSet::Handler* handler : {&ds->beforePost, &ds->beforeDelete}) {
            *handler = [this, rule = std::move(*handler)](DataSet& d) {
                const QString refusal = changeRefusal();
                if (!refusal.isEmpty())
                    throw DatabaseError(refusal);
                if (rule)
                    rule(d);
            };
        }
        // A run over many records is refused before it starts.
        if (std::optional<DataSet::RecordRules> rules = ds->hasRecordRules() ? ds->recordRules() : std::nullopt) {
            // The rules are edited in a local object, so setRecordRules has to put them back.
            // Without a start function of its own, the run gets a default RunStart.
            rules->beforeRun = [this, start = std::move(rules->beforeRun)](const QString& fieldName) {
                const QString refusal = changeRefusal();
                if (!refusal.isEmpty())
                    throw DatabaseError(refusal);
                return start ? start(fieldName) : DataSet::RunStart();
            };
            ds->setRecordRules(std::move(*rules));
        }
    }
}

QString Tdm::changeRefusal() const
{
    return ChangeRefusal(session_, database());
}

Tdm::~Tdm()
{
    // The datasets are children of this object and are deleted later, by the QObject base, so they
    // can still be closed here.
    CloseDatabase();
}

bool Tdm::ask(const QString& question) const
{
    return prompt_ && prompt_->confirm(question);
}

// The first part that returns a dataset for the kind wins.
DataSet* Tdm::adsType(int kind) const
{
    for (const auto& part : parts_)
        if (DataSet* ds = part->kindDataSet(kind))
            return ds;
    return nullptr;
}

QSqlDatabase Tdm::database() const
{
    // The false keeps Qt from opening a closed connection as a side effect of asking for it.
    return QSqlDatabase::database(connectionName(), false);
}

// Throws instead of returning null, so ExecuteCommand and applyPendingReset can pass the handle on
// without a test.
sqlite3* Tdm::handle() const
{
    const QSqlDatabase db = database();
    sqlite3* h = db.isOpen() ? SqliteHandle(db) : nullptr;
    if (!h)
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    return h;
}

bool Tdm::hasConnection() const
{
    return QSqlDatabase::contains(connectionName()) && database().isOpen();
}

bool Tdm::isConnected() const
{
    return dataSetsOpen_ && hasConnection();
}

int Tdm::ExecuteCommand(const QString& sql, const QVariantList& values)
{
    return ExecSql(handle(), sql, values);
}

void Tdm::resetFlags()
{
    discardPendingReset();
}

// Also runs before each open, after a failed one and in the destructor, so it must work when
// nothing or only a part is open. The order matters: the datasets let go of the connection before
// it is closed, and the guard on the files is lifted after that.
void Tdm::CloseDatabase()
{
    // Cleared first, so that isConnected() is already false for whatever the closing sets off.
    dataSetsOpen_ = false;
    for (DataSet* ds : all_) {
        // Unsaved edits are dropped, not posted. An error from one cancel is swallowed so that the
        // remaining datasets and the connection are still closed.
        try {
            if (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)
                ds->cancel();
        } catch (...) { }
        ds->close();
    }
    if (QSqlDatabase::contains(connectionName()))
        CloseConnection(connectionName());
    // The exchange empties the path along with the call, so a second close does not lift the guard
    // again.
    if (!guardedProject_.isEmpty())
        UnguardProjectFiles(std::exchange(guardedProject_, QString()));
    resetFlags();
}

bool Tdm::OpenDatabase()
{
    if (!OpenProjectFile())
        return false;
    OpenDataSets();
    return true;
}

// The previous project is closed first, and stays closed even when the new file is missing and
// false is returned. Failures after that point are thrown, not returned.
bool Tdm::OpenProjectFile()
{
    emit statusText(QStringLiteral("Открытие базы данных"));
    CloseDatabase();
    QString path = session_.projectFolder;
    // A folder "D:/P" and a file "a.db" give "D:/P/a.db"; an empty folder leaves the file name as
    // it is.
    if (!path.isEmpty() && !path.endsWith(u'/') && !path.endsWith(u'\\'))
        path += u'/';
    path += session_.projectFileName;
    if (session_.projectFileName.isEmpty() || !QFileInfo(path).isFile())
        return false;
    try {
        OpenConnection(path, connectionName());
        GuardProjectFiles(path, {CompactBackupPath(path), OwnOwnerFilePath(path)});
        // Noted before the conversion, so that a conversion that fails still has its guard lifted
        // by CloseDatabase.
        guardedProject_ = path;
        convertOlderProject(path);
        // The change history records the open itself (a project created is
        // written into it before the login).
        for (DataSet* ds : all_) {
            if (!isHistoryTable(ds->name()) || isOpenedOnDemand(ds))
                continue;
            // A history table that does not open is logged as a warning and does not stop the
            // project from opening.
            try {
                ds->open();
            } catch (const std::exception& e) {
                qWarning() << "change history not available:" << e.what();
            }
        }
        emit captionChanged(QStringLiteral("НУВА-С [%1]").arg(session_.projectFileName));
    } catch (...) {
        CloseDatabase();
        throw;
    }
    return true;
}

// Does nothing without a connection or when the datasets are already open. On an error the
// connection is closed too, so another try has to start again from OpenProjectFile.
void Tdm::OpenDataSets()
{
    if (!hasConnection() || dataSetsOpen_)
        return;
    try {
        // Set before the work, so isConnected() already holds for the parts and datasets while
        // they open, and a nested call returns at once. CloseDatabase clears it again on failure.
        dataSetsOpen_ = true;
        for (const auto& part : parts_)
            part->beforeOpen(*this);
        for (DataSet* ds : all_)
            if (!isOpenedOnDemand(ds) && !isHistoryTable(ds->name()))
                ds->open();
        if (adtProjectData->isActive())
            adtProjectData->first();
        const CostDisplayFormats formats = MakeCostDisplayFormats(database(), false);
        setCostFormats(formats.specificValue, formats.cost);
        session_.minRotationFields = ReadMinFields(database());
        // The minimum must be read first, as it is the floor of the maximum: a minimum of 4 with a
        // maximum of 3 gives 4 for both.
        session_.maxRotationFields = std::max(ReadMaxFields(database()), session_.minRotationFields);
    } catch (...) {
        CloseDatabase();
        throw;
    }
}

void Tdm::convertOlderProject(const QString& path)
{
    // An empty text means there is nothing to tell the user, and no box is shown.
    if (const QString told = BringProjectToCurrentFormat(database(), path, jobs_); !told.isEmpty())
        ShowMessageBox(told, MSG_INFO);
}

Tdm::TranslatedError Tdm::TranslateDBError(const QString& message) const
{
    TranslatedError result{message, QString()};
    // The text is passed from part to part, each working on what the parts before it have already
    // replaced.
    for (const auto& part : parts_)
        result.text = TranslateTableNames(result.text, part->tableTitles(), &result.table);
    return result;
}

Tdm::TranslatedError Tdm::TranslateDBError(const std::exception& e) const
{
    // A DatabaseError carries its message as a QString, which is used directly; other exceptions
    // have their what() read as UTF-8.
    if (const auto* de = dynamic_cast<const DatabaseError*>(&e))
        return TranslateDBError(de->text);
    return TranslateDBError(QString::fromUtf8(e.what()));
}

// Changes only the operation kept in the session; no history row is written here. The end time
// moves on with each post.
void Tdm::LogAfterPost(DataSet&)
{
    session_.currentOperation.Count += 1;
    session_.currentOperation.EndTime = NowTDateTime();
}

// The answers stay pending afterwards; dropping them is left to discardPendingReset.
void Tdm::applyPendingReset()
{
    ApplyDependentReset(handle(), pendingReset_);
}

void Tdm::discardPendingReset()
{
    pendingReset_ = DependentReset();
    pendingOwner_ = nullptr;
}

DependentReset Tdm::takePendingReset()
{
    // Answers owned by a dataset belong to that dataset's write, so they are left untouched and
    // the caller gets an empty reset.
    if (pendingOwner_)
        return {};
    // Copied before the discard, which empties the member.
    const DependentReset taken = pendingReset_;
    discardPendingReset();
    return taken;
}

// The formats are kept for later use and applied at once to the datasets that are active now.
void Tdm::setCostFormats(const QString& specificValueFormat, const QString& costFormat)
{
    specificValueFormat_ = specificValueFormat;
    costFormat_ = costFormat;
    for (DataSet* ds : all_)
        if (ds->isActive())
            applyCostFormats(*ds);
}

// Fields of other types, such as integers and texts, are skipped before the parts are asked. For
// the rest, the first part that knows the field decides its format; a field no part knows keeps
// the one it has.
void Tdm::applyCostFormats(DataSet& ds) const
{
    for (int i = 0; i < ds.fieldCount(); ++i) {
        Field* f = ds.field(i);
        // Unknown: a computed column (CurSCCost), whose type no declaration gives.
        const FieldType t = f->dataType();
        if (t != FieldType::Float && t != FieldType::Currency && t != FieldType::Unknown)
            continue;
        for (const auto& part : parts_) {
            const DataModulePart::CostDecimals decimals = part->costDecimals(ds, f->fieldName());
            if (decimals == DataModulePart::CostDecimals::None)
                continue;
            f->setDisplayFormat(decimals == DataModulePart::CostDecimals::SpecificValue ? specificValueFormat_
                                                                                       : costFormat_);
            break;
        }
    }
}
