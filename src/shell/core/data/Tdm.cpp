// The data module: the table of its datasets, the connection, the open
// routine and the bookkeeping of the dependent results. The rules bound to
// the datasets are in DataRules.cpp.
#include "shell/data/Tdm.h"

#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <QtDebug>
#include <sqlite3.h>

#include "platform/Registry.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/app/CommandRules.h"
#include "shell/data/Confirmations.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/UserPrompt.h"

namespace {

const QStringList& onDemand()
{
    static const QStringList names{QStringLiteral("ADOQuery3"), QStringLiteral("ADOQuery2"),
                                   QStringLiteral("ADOQuery"),  QStringLiteral("adsParcels"),
                                   QStringLiteral("adsType3"),  QStringLiteral("adtParcels3St"),
                                   QStringLiteral("adsAnalogs")};
    return names;
}

bool isHistoryTable(const QString& name)
{
    return name == QLatin1String("adtLogs") || name == QLatin1String("adtObjects")
        || name == QLatin1String("adtOperations");
}

QString columnList(const QString& table, const QString& prefix, int from, int to)
{
    QStringList cols;
    for (int i = from; i <= to; ++i)
        cols << QStringLiteral("%1.%2%3").arg(table, prefix).arg(i);
    return cols.join(QStringLiteral(", "));
}

// The soil varieties with their costs and soil properties (each column
// once: the three tables' ID columns are not repeated).
QString calcPochvySelectText()
{
    return QStringLiteral("SELECT ZorPochvy.*, Zatraty.Name AS ZatratyName, %1, %2,\n"
                          "RegPochvy.Code, RegPochvy.Description, RegPochvy.PochvaID, RegPochvy.LitologyID,\n"
                          "RegPochvy.PriznakPrigodnID, %3, RegPochvy.PercentG, RegPochvy.HeightG,\n"
                          "RegPochvy.PercentGl, RegPochvy.ZI, RegPochvy.ZO\n"
                          "FROM (ZorPochvy LEFT JOIN RegPochvy ON ZorPochvy.RegPochvaID = RegPochvy.ID)\n"
                          "LEFT JOIN Zatraty ON ZorPochvy.ZatratyID = Zatraty.ID")
        .arg(columnList(QStringLiteral("Zatraty"), QStringLiteral("ZV"), 1, 16),
             columnList(QStringLiteral("Zatraty"), QStringLiteral("ZU"), 1, 16),
             columnList(QStringLiteral("RegPochvy"), QStringLiteral("PriznID"), 1, 6));
}

// The regional soils with the names of their classifier entries.
QString regPochvySelectText()
{
    QString dop;
    QString dopJoins;
    for (int i = 1; i <= 6; ++i) {
        dop += QStringLiteral(", D%1.Priznak AS Prizn%1Name").arg(i);
        dopJoins += QStringLiteral("\nLEFT JOIN PriznakiDop AS D%1 ON RegPochvy.PriznID%1 = D%1.ID").arg(i);
    }
    return QStringLiteral("SELECT RegPochvy.*, Pochvy.Name AS PochvaName, Litology.Stroenie AS LitologyName,\n"
                          "PriznakiPrigodn.Priznak AS PriznakPrigodnName%1\n"
                          "FROM RegPochvy LEFT JOIN Pochvy ON RegPochvy.PochvaID = Pochvy.ID\n"
                          "LEFT JOIN Litology ON RegPochvy.LitologyID = Litology.ID\n"
                          "LEFT JOIN PriznakiPrigodn ON RegPochvy.PriznakPrigodnID = PriznakiPrigodn.ID%2\n"
                          "ORDER BY Code")
        .arg(dop, dopJoins);
}

// One dataset of the module's own table.
using DataSetRow = Tdm::DataSetSpec;

std::vector<DataSetRow> normativeRows()
{
    std::vector<DataSetRow> rows{
        {.member = &Tdm::adtKoefK1, .name = "adtKoefK1", .table = "KoefK1"},
        {.member = &Tdm::adtKoefK11, .name = "adtKoefK11", .table = "KoefK11"},
        {.member = &Tdm::adtKoefK2, .name = "adtKoefK2", .table = "KoefK2"},
        {.member = &Tdm::adtKoefK3, .name = "adtKoefK3", .table = "KoefK3"},
        {.member = &Tdm::adtKoefK5, .name = "adtKoefK5", .table = "KoefK5"},
        {.member = &Tdm::adtKoefK6, .name = "adtKoefK6", .table = "KoefK6"},
    };
    for (int i = 1; i <= 18; ++i) {
        if (i == 5 || i == 6)
            continue;
        const QString suffix = i == 4 ? QStringLiteral("4_5_6") : QString::number(i);
        rows.push_back({.name = QStringLiteral("adtT5_") + suffix, .table = QStringLiteral("T5_") + suffix});
    }
    return rows;
}

// Every dataset of the module, by subsystem, in the order of the open routine.
std::vector<DataSetRow> dataSetTable()
{
    std::vector<DataSetRow> rows{
        // Soils and their classifiers.
        {.member = &Tdm::adtPochvy, .name = "adtPochvy", .table = "Pochvy", .order = "Name"},
        {.member = &Tdm::adtLitology, .name = "adtLitology", .table = "Litology"},
        {.member = &Tdm::adtPriznakiMeliorat, .name = "adtPriznakiMeliorat", .table = "PriznakiMeliorat"},
        {.member = &Tdm::adtPriznakiPrigodn, .name = "adtPriznakiPrigodn", .table = "PriznakiPrigodn"},
        {.member = &Tdm::adtPriznakiDop, .name = "adtPriznakiDop", .table = "PriznakiDop", .order = "ID"},
    };
    for (DataSetRow& r : normativeRows())
        rows.push_back(std::move(r));
    const std::vector<DataSetRow> rest{
        // Crops, subzones, rotations and costs.
        {.member = &Tdm::adtVegetables, .name = "adtVegetables", .table = "Vegetables", .order = "ID"},
        {.member = &Tdm::adtAgroZones, .name = "adtAgroZones", .table = "AgroZones", .order = "No"},
        {.member = &Tdm::adtVegetableCosts,
         .name = "adtVegetableCosts",
         .table = "VegetableCosts",
         .order = "AgroZoneNo;VegetableID"},
        {.member = &Tdm::adtUravnenia, .name = "adtUravnenia", .table = "Uravnenia", .order = "VegetableID;Ymin"},
        {.member = &Tdm::adtMSostav, .name = "adtMSostav", .table = "MSostav", .order = "ID"},
        {.member = &Tdm::adtPriceCosts, .name = "adtPriceCosts", .table = "PriceCosts"},
        {.member = &Tdm::adtZatraty, .name = "adtZatraty", .table = "Zatraty"},
        // Land-use units and their soil varieties.
        {.member = &Tdm::adqZors,
         .name = "adqZors",
         .sql = "SELECT * FROM Zors WHERE ID = 0",
         .key = "ID",
         .updates = {"Zors:ID"},
         .keepsSql = true},
        {.member = &Tdm::adsZorPochvy,
         .name = "adsZorPochvy",
         .sql = "SELECT ZorPochvy.*, RegPochvy.Code, RegPochvy.Description, Zatraty.Name AS ZatratyName,\n"
                "Zors.Name AS ZorsName, Zors.KLADR\n"
                "FROM ((ZorPochvy LEFT JOIN RegPochvy ON ZorPochvy.RegPochvaID = RegPochvy.ID)\n"
                "LEFT JOIN Zatraty ON ZorPochvy.ZatratyID = Zatraty.ID)\n"
                "LEFT JOIN Zors ON ZorPochvy.ZorID = Zors.ID\n"
                "WHERE ZorID = 0\nORDER BY RegPochvy.Code",
         .order = "Code",
         .updates = {"ZorPochvy:ZorID,RegPochvaID,AgroZoneNo"}},
        {.member = &Tdm::adsCalcPochvy,
         .name = "adsCalcPochvy",
         .sql = calcPochvySelectText() + "\nWHERE ZorID = 0\nORDER BY Code",
         .order = "Code",
         .updates = {"ZorPochvy:ZorID,RegPochvaID,AgroZoneNo"}},
        {.member = &Tdm::adsRegPochvy,
         .name = "adsRegPochvy",
         .sql = regPochvySelectText(),
         .key = "ID",
         .order = "Code",
         .updates = {"RegPochvy:ID"}},
    };
    for (const DataSetRow& r : rest)
        rows.push_back(r);
    const std::vector<DataSetRow> last{
        // Project settings and the change history.
        {.member = &Tdm::adtProjectData, .name = "adtProjectData", .table = "ProjectData2"},
        {.member = &Tdm::adtLogs, .name = "adtLogs", .table = "Logs"},
        {.member = &Tdm::adtObjects, .name = "adtObjects", .table = "Objects"},
        {.member = &Tdm::adtOperations, .name = "adtOperations", .table = "Operations"},
        // Scratch queries of the pages.
        {.member = &Tdm::ADOQuery, .name = "ADOQuery"},
        {.member = &Tdm::ADOQuery2, .name = "ADOQuery2"},
        {.member = &Tdm::ADOQuery3, .name = "ADOQuery3"},
    };
    for (const DataSetRow& r : last)
        rows.push_back(r);
    return rows;
}

} // namespace

bool IsOpenedOnDemand(const QString& dataSetName)
{
    return onDemand().contains(dataSetName);
}

namespace {

// The registered parts with their subsystems' numbers.
std::vector<std::pair<int, DataModulePartFactory>>& partFactories()
{
    static std::vector<std::pair<int, DataModulePartFactory>> factories;
    return factories;
}

std::mutex& partFactoriesMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

bool RegisterDataModulePart(int subsystem, DataModulePartFactory factory)
{
    const std::lock_guard lock(partFactoriesMutex());
    auto& factories = partFactories();
    // In the order of the subsystems, whatever order the static objects run in.
    const auto at = std::upper_bound(factories.begin(), factories.end(), subsystem,
                                     [](int n, const auto& entry) { return n < entry.first; });
    factories.insert(at, {subsystem, factory});
    return true;
}

DataSet* Tdm::addDataSet(const DataSetSpec& row)
{
    auto* ds = new DataSet(row.name, this);
    ds->setConnection(connectionName());
    if (!row.table.isEmpty())
        ds->setTableName(row.table);
    else if (!row.sql.isEmpty())
        ds->setSql(row.sql);
    ds->setKeyField(row.key);
    for (const QString& update : row.updates) {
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
    all_.push_back(ds);
    return ds;
}

void Tdm::makeDataSets()
{
    for (const DataSetRow& row : dataSetTable()) {
        DataSet* ds = addDataSet(row);
        if (row.member)
            this->*row.member = ds;
        else
            adtT5.push_back(ds);
    }
    calcPochvySelect = calcPochvySelectText();
    {
        const std::lock_guard lock(partFactoriesMutex());
        for (const auto& [subsystem, factory] : partFactories())
            parts_.push_back(factory(*this));
    }
    for (const auto& part : parts_)
        part->makeDataSets(*this);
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
    session_.currentOperation.module = this;
    makeDataSets();
    addListFields();
    bindRules();
    guardChanges();
}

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
    CloseDatabase();
}

bool Tdm::ask(const QString& question) const
{
    return prompt_ && prompt_->confirm(question);
}

DataSet* Tdm::adsType(int kind) const
{
    for (const auto& part : parts_)
        if (DataSet* ds = part->kindDataSet(kind))
            return ds;
    return nullptr;
}

QSqlDatabase Tdm::database() const
{
    return QSqlDatabase::database(connectionName(), false);
}

sqlite3* Tdm::handle() const
{
    const QSqlDatabase db = database();
    sqlite3* h = db.isOpen() ? SqliteHandle(db) : nullptr;
    if (!h)
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    return h;
}

bool Tdm::isConnected() const
{
    return QSqlDatabase::contains(connectionName()) && database().isOpen();
}

int Tdm::ExecuteCommand(const QString& sql, const QVariantList& values)
{
    return ExecSql(handle(), sql, values);
}

void Tdm::resetFlags()
{
    session_.clearResultsFlags();
    discardPendingReset();
}

void Tdm::CloseDatabase()
{
    for (DataSet* ds : all_) {
        try {
            if (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)
                ds->cancel();
        } catch (...) { }
        ds->close();
    }
    if (QSqlDatabase::contains(connectionName()))
        CloseConnection(connectionName());
    resetFlags();
}

bool Tdm::OpenDatabase()
{
    emit statusText(QStringLiteral("Открытие базы данных"));
    CloseDatabase();
    QString path = session_.projectFolder;
    if (!path.isEmpty() && !path.endsWith(u'/') && !path.endsWith(u'\\'))
        path += u'/';
    path += session_.projectFileName;
    if (session_.projectFileName.isEmpty() || !QFileInfo(path).isFile())
        return false;
    try {
        OpenConnection(path, connectionName());
        for (const auto& part : parts_)
            part->beforeOpen(*this);
        for (DataSet* ds : all_) {
            if (IsOpenedOnDemand(ds->name()))
                continue;
            if (isHistoryTable(ds->name())) {
                try {
                    ds->open();
                } catch (const std::exception& e) {
                    qWarning() << "change history not available:" << e.what();
                }
                continue;
            }
            ds->open();
        }
        emit captionChanged(QStringLiteral("НУВА-С [%1]").arg(session_.projectFileName));
        if (adtProjectData->isActive())
            adtProjectData->first();
        auto any = [this](const QString& sql) { return !QueryValue(handle(), sql).isNull(); };
        session_.kind1SoilResultsExist
            = any(QStringLiteral("SELECT 1 FROM ZorPochvy WHERE SCCost IS NOT NULL LIMIT 1"));
        session_.kind1ParcelResultsExist
            = any(QStringLiteral("SELECT 1 FROM Parcels WHERE CalcNo = 1 AND SCCost IS NOT NULL LIMIT 1"));
        session_.kind3ResultsExist
            = any(QStringLiteral("SELECT 1 FROM Parcels WHERE CalcNo = 3 AND SCCost IS NOT NULL LIMIT 1"));
        const CostDisplayFormats formats = MakeCostDisplayFormats(database(), false);
        setCostFormats(formats.specificValue, formats.cost);
        session_.minRotationFields = ReadMinFields(database());
        session_.maxRotationFields = std::max(ReadMaxFields(database()), session_.minRotationFields);
    } catch (...) {
        CloseDatabase();
        throw;
    }
    return true;
}

Tdm::TranslatedError Tdm::TranslateDBError(const QString& message) const
{
    TranslatedError result{message, QString()};
    for (const auto& [name, title] : TableTitles()) {
        if (result.text.contains(name, Qt::CaseSensitive)) {
            result.text.replace(name, title, Qt::CaseSensitive);
            result.table = name;
        }
    }
    return result;
}

Tdm::TranslatedError Tdm::TranslateDBError(const std::exception& e) const
{
    if (const auto* de = dynamic_cast<const DatabaseError*>(&e))
        return TranslateDBError(de->text);
    return TranslateDBError(QString::fromUtf8(e.what()));
}

void Tdm::LogAfterPost(DataSet&)
{
    session_.currentOperation.Count += 1;
    session_.currentOperation.EndTime = NowTDateTime();
}

void Tdm::applyPendingReset()
{
    ApplyDependentReset(handle(), pendingReset);
}

void Tdm::commitPendingReset()
{
    session_.forgetResults(pendingReset);
    discardPendingReset();
}

void Tdm::discardPendingReset()
{
    pendingReset = PendingReset();
    pendingOwner = nullptr;
}

DependentReset Tdm::takePendingReset()
{
    if (pendingOwner)
        return {};
    const DependentReset taken = pendingReset;
    discardPendingReset();
    return taken;
}

void Tdm::setCostFormats(const QString& specificValueFormat, const QString& costFormat)
{
    specificValueFormat_ = specificValueFormat;
    costFormat_ = costFormat;
    for (DataSet* ds : all_)
        if (ds->isActive())
            applyCostFormats(*ds);
}

void Tdm::applyCostFormats(DataSet& ds) const
{
    for (int i = 0; i < ds.fieldCount(); ++i) {
        Field* f = ds.field(i);
        // Unknown: a computed column (CurSCCost), whose type no declaration gives.
        const FieldType t = f->dataType();
        if (t != FieldType::Float && t != FieldType::Currency && t != FieldType::Unknown)
            continue;
        const QString format = CostDisplayFormatFor(f->fieldName(), specificValueFormat_, costFormat_);
        if (!format.isEmpty())
            f->setDisplayFormat(format);
    }
}
