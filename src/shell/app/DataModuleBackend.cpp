/*
 * Carries out the shell's project commands on a Tdm, either handed in by the caller or created
 * here. Opening compiles the datasets' statements against an existing file, then lets the module
 * open it, and turns the errors it catches into a message box and a false result. History calls
 * work through the shared CurrentOperation. The other methods keep datasets, result flags, display
 * formats and menu actions in step with the project's state.
 */
#include "shell/app/DataModuleBackend.h"

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/app/CommandRules.h"
#include "shell/data/Tdm.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QObject>

// Without a module from the caller, module_ is taken from owned_.get(), so owned_ must be declared
// before module_ in the class: members are initialised in declaration order.
DataModuleBackend::DataModuleBackend(Tdm* module)
    : owned_(module ? nullptr : std::make_unique<Tdm>()), module_(module ? module : owned_.get())
{
    QObject::connect(module_, &Tdm::statusText, module_, [this](const QString& text) {
        if (StatusText)
            StatusText(text);
    });
}

DataModuleBackend::~DataModuleBackend()
{
    // A module handed in keeps its database open; closing it is left to the caller.
    if (owned_)
        owned_->CloseDatabase();
}

namespace {

// What the open routine reads at once: each dataset it opens (the change
// history may be missing) as a statement that must compile against the file.
QStringList openStatements(const Tdm& module)
{
    QStringList statements;
    for (const DataSet* ds : module.dataSets()) {
        if (IsOpenedOnDemand(ds->name()) || ds == module.adtLogs || ds == module.adtObjects
            || ds == module.adtOperations)
            continue;
        // A table name wins over SQL text: a dataset on Parcels gives SELECT * FROM "Parcels", and
        // one with neither adds no statement.
        if (!ds->tableName().isEmpty())
            statements << QStringLiteral("SELECT * FROM \"%1\"").arg(ds->tableName());
        else if (!ds->sql().isEmpty())
            statements << ds->sql();
    }
    return statements;
}

} // namespace

bool DataModuleBackend::OpenDatabase(const QString& path)
{
    // The module's OpenDatabase takes no path, so both parts are stored before it runs.
    // "/work/a.db" gives "/work/" and "a.db"; without a slash lastIndexOf returns -1, the folder
    // is empty and the whole path becomes the file name.
    ProjectFolder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    ProjectFileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    try {
        // The file is checked before the open writes anything into it.
        if (QFileInfo(path).isFile()) {
            try {
                CheckDatabaseFile(path, openStatements(*module_));
            } catch (const DatabaseError&) {
                // A refused file leaves the module closed and the status text empty; the rethrow
                // hands the error to the outer catch, which shows it and lets the method return
                // false.
                module_->CloseDatabase();
                if (StatusText)
                    StatusText(QString());
                throw;
            }
        }
        const bool opened = module_->OpenDatabase();
        if (StatusText)
            StatusText(QString());
        if (opened && IsReadOnly()) {
            // The connection can be read-only although ReadOnlyReason finds nothing against the
            // file now, hence the general wording for an empty reason.
            const QString reason = ReadOnlyReason(path);
            ShowMessageBox(QStringLiteral("Проект %1 открыт только для чтения (%2): изменить его нельзя.")
                               .arg(QDir::toNativeSeparators(path),
                                    reason.isEmpty() ? QStringLiteral("нет прав на запись") : reason),
                           MSG_INFO);
        }
        return opened;
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromUtf8(e.what()), MSG_ERROR);
    }
    return false;
}

void DataModuleBackend::CloseDatabase()
{
    module_->CloseDatabase();
}

bool DataModuleBackend::IsConnected() const
{
    return module_->isConnected();
}

bool DataModuleBackend::IsReadOnly() const
{
    return module_->isConnected() && IsReadOnlyConnection(module_->database());
}

QSqlDatabase DataModuleBackend::Database() const
{
    return module_->isConnected() ? module_->database() : QSqlDatabase();
}

bool DataModuleBackend::HistoryOpen() const
{
    return module_->isConnected() && module_->adtLogs->isActive();
}

void DataModuleBackend::ActionExecuted(const QString& actionName)
{
    // Without an open history, or for a name not found in adtObjects, the object remembered
    // earlier stays.
    if (!module_->adtObjects->isActive() || !module_->adtLogs->isActive())
        return;
    if (module_->adtObjects->locate(QStringLiteral("ProgName"), {actionName}))
        CurrentOperation.ObjectName = actionName;
}

void DataModuleBackend::StartOperation()
{
    CurrentOperation.Start(NowTDateTime());
}

void DataModuleBackend::FinishOperation(const QString& objectName, const QString& operationName, int count)
{
    CurrentOperation.Finish(objectName, operationName, 0, 0, count);
}

void DataModuleBackend::WriteLogRow()
{
    CurrentOperation.WriteLogRow();
}

void DataModuleBackend::ParcelsDeleted()
{
    for (DataSet* ds : {module_->adsParcels, module_->adsType1, module_->adsType2, module_->adsType3, module_->adsType4,
                        module_->adsType5, module_->adsType6, module_->adsType7}) {
        ds->close();
        ds->open();
    }
    Kind1ParcelResultsExist = false;
    Kind3ResultsExist = false;
}

void DataModuleBackend::UpdatePopupCommands()
{
    bool enabled = false;
    try {
        if (CurrentDataSet && module_->isConnected() && CurrentDataSet->isActive() && CurrentDataSet->recordCount() > 0)
            if (const Field* f = CurrentDataSet->findField(QStringLiteral("CadastralNo2"))) {
                (void)f->asString();
                // Set only after the value has been read: an exception from asString ends in the
                // catch and leaves both actions disabled.
                enabled = true;
            }
    } catch (...) {
        enabled = false;
    }
    QMenu* menu = module_->PopupMenu();
    for (const char* name : {"pmViewMap", "pmCopy"})
        if (QAction* action = menu->findChild<QAction*>(QLatin1String(name)))
            action->setEnabled(enabled);
}

void DataModuleBackend::SetDisplayFormats()
{
    if (!module_->isConnected())
        return;
    const CostDisplayFormats formats = MakeCostDisplayFormats(module_->database(), false);
    for (DataSet* ds : module_->dataSets())
        for (int i = 0; i < ds->fieldCount(); ++i) {
            Field* f = ds->field(i);
            if (f->dataType() != FieldType::Float && f->dataType() != FieldType::Currency)
                continue;
            // An empty result leaves the field's present format in place.
            const QString format = CostDisplayFormatFor(f->fieldName(), formats.specificValue, formats.cost);
            if (!format.isEmpty())
                f->setDisplayFormat(format);
        }
}

void DataModuleBackend::SettingsChanged()
{
    if (module_->adtProjectData->isActive())
        module_->adtProjectData->requery();
}

void DataModuleBackend::Kind1ResultsCleared()
{
    Kind1SoilResultsExist = false;
    Kind1ParcelResultsExist = false;
}

void DataModuleBackend::Kind6Recalculated()
{
    module_->RequeryFlags.fill(1);
    // The current dataset is reread only if it is already open; a closed one stays closed.
    if (CurrentDataSet && CurrentDataSet->isActive()) {
        CurrentDataSet->close();
        CurrentDataSet->open();
    }
}

void DataModuleBackend::PostPendingEdits()
{
    Tdm& d = *module_;
    // Only open datasets that have left the Browse state are posted, so calling this with no edit
    // under way changes nothing.
    for (DataSet* ds : {d.adtProjectData, d.adtAgroZones, d.adtPriceCosts, d.adtVegetableCosts, d.adsRegPochvy,
                        d.adtZatraty, d.adqZors, d.adsZorPochvy, d.adsParcels, d.adtParcels3St, d.adtFactors,
                        d.adsType1, d.adsType2, d.adsType3, d.adsType4, d.adsType5, d.adsType6})
        if (ds->isActive() && ds->state() != DataSetState::Browse)
            ds->post();
}
