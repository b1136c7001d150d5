#include "shell/data/Tdm.h"

#include <QFileInfo>
#include <QtDebug>
#include <sqlite3.h>

#include "platform/Registry.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/app/CommandRules.h"
#include "shell/data/FactorHelpers.h"
#include "shell/data/SqlStatement.h"

QString ProjectFolder;
QString ProjectFileName;
QString ComputerName;
QString WindowsUserName;
QString ProgramUserName;
bool IsAdmin = false;
DataSet* CurrentDataSet = nullptr;
BASE_OPERATION CurrentOperation;
bool Kind1SoilResultsExist = false;
bool Kind1ParcelResultsExist = false;
bool Kind3ResultsExist = false;
int MinRotationFields = 6;
int MaxRotationFields = 10;
Tdm* dm = nullptr;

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

} // namespace

bool IsOpenedOnDemand(const QString& dataSetName)
{
    return onDemand().contains(dataSetName);
}

DataSet* Tdm::make(const QString& name)
{
    auto* ds = new DataSet(name, this);
    ds->setConnection(connectionName());
    all_.push_back(ds);
    return ds;
}

DataSet* Tdm::table(const QString& name, const QString& tableName, const QString& order)
{
    DataSet* ds = make(name);
    ds->setTableName(tableName);
    ds->setIndexFieldNames(order);
    return ds;
}

DataSet* Tdm::query(const QString& name, const QString& sql, const QString& key)
{
    DataSet* ds = make(name);
    ds->setSql(sql);
    ds->setKeyField(key);
    return ds;
}

Tdm::Tdm(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dm"));
    {
        // Machine-wide defaults of the project path (read only).
        bool exists = false;
        const QString folder = ReadMachineRegistryValue(QStringLiteral("DBPath"), &exists);
        if (exists)
            ProjectFolder = folder;
        const QString file = ReadMachineRegistryValue(QStringLiteral("DBName"), &exists);
        if (exists)
            ProjectFileName = file;
    }
    TableTitles = {
        {QStringLiteral("RegPochvy"), QStringLiteral("Почвенные разности по региону")},
        {QStringLiteral("ZorPochvy"), QStringLiteral("Почвенные разности по землепользованию")},
        {QStringLiteral("AgroZones"), QStringLiteral("Агроклиматические подзоны")},
        {QStringLiteral("Zatraty"), QStringLiteral("Затраты на возделывание культур")},
        {QStringLiteral("Pochvy"), QStringLiteral("Типы и подтипы почв")},
        {QStringLiteral("Litology"), QStringLiteral("Литологическое строение почв")},
        {QStringLiteral("PriznakiPrigodn"), QStringLiteral("Признаки пригодности почв")},
    };
    RequeryFlags.fill(1);

    adtPochvy = table(QStringLiteral("adtPochvy"), QStringLiteral("Pochvy"), QStringLiteral("Name"));
    adtLitology = table(QStringLiteral("adtLitology"), QStringLiteral("Litology"));
    adtPriznakiMeliorat = table(QStringLiteral("adtPriznakiMeliorat"), QStringLiteral("PriznakiMeliorat"));
    adtPriznakiPrigodn = table(QStringLiteral("adtPriznakiPrigodn"), QStringLiteral("PriznakiPrigodn"));
    adtPriznakiDop = table(QStringLiteral("adtPriznakiDop"), QStringLiteral("PriznakiDop"), QStringLiteral("ID"));
    adtKoefK1 = table(QStringLiteral("adtKoefK1"), QStringLiteral("KoefK1"));
    adtKoefK11 = table(QStringLiteral("adtKoefK11"), QStringLiteral("KoefK11"));
    adtKoefK2 = table(QStringLiteral("adtKoefK2"), QStringLiteral("KoefK2"));
    adtKoefK3 = table(QStringLiteral("adtKoefK3"), QStringLiteral("KoefK3"));
    adtKoefK5 = table(QStringLiteral("adtKoefK5"), QStringLiteral("KoefK5"));
    adtKoefK6 = table(QStringLiteral("adtKoefK6"), QStringLiteral("KoefK6"));
    for (int i = 1; i <= 18; ++i) {
        if (i == 4) {
            adtT5.push_back(table(QStringLiteral("adtT5_4_5_6"), QStringLiteral("T5_4_5_6")));
            continue;
        }
        if (i == 5 || i == 6)
            continue;
        adtT5.push_back(table(QStringLiteral("adtT5_%1").arg(i), QStringLiteral("T5_%1").arg(i)));
    }
    adtVegetables = table(QStringLiteral("adtVegetables"), QStringLiteral("Vegetables"), QStringLiteral("ID"));
    adtAgroZones = table(QStringLiteral("adtAgroZones"), QStringLiteral("AgroZones"), QStringLiteral("No"));
    adtVegetableCosts = table(QStringLiteral("adtVegetableCosts"), QStringLiteral("VegetableCosts"),
                              QStringLiteral("AgroZoneNo;VegetableID"));
    adtUravnenia
        = table(QStringLiteral("adtUravnenia"), QStringLiteral("Uravnenia"), QStringLiteral("VegetableID;Ymin"));
    adtMSostav = table(QStringLiteral("adtMSostav"), QStringLiteral("MSostav"), QStringLiteral("ID"));
    adtPriceCosts = table(QStringLiteral("adtPriceCosts"), QStringLiteral("PriceCosts"));
    adtZatraty = table(QStringLiteral("adtZatraty"), QStringLiteral("Zatraty"));

    adsParcels = query(QStringLiteral("adsParcels"),
                       QStringLiteral("SELECT Parcels.*, Parcels.CurCost / Parcels.Area AS CurSCCost\n"
                                      "FROM Parcels\nWHERE ID > 0\nORDER BY CadastralNo"),
                       QStringLiteral("ID"));
    adsParcels->setUpdateTable(QStringLiteral("Parcels"), {QStringLiteral("ID")});
    adtCadastrToKLADR
        = table(QStringLiteral("adtCadastrToKLADR"), QStringLiteral("CadastrToKLADR"), QStringLiteral("CADASTR"));
    adqZors = query(QStringLiteral("adqZors"), QStringLiteral("SELECT * FROM Zors WHERE ID = 0"), QStringLiteral("ID"));
    adqZors->setUpdateTable(QStringLiteral("Zors"), {QStringLiteral("ID")});
    adqZors->setProperty("keepsSql", true);
    adsZorPochvy = query(
        QStringLiteral("adsZorPochvy"),
        QStringLiteral("SELECT ZorPochvy.*, RegPochvy.Code, RegPochvy.Description, Zatraty.Name AS ZatratyName,\n"
                       "Zors.Name AS ZorsName, Zors.KLADR\n"
                       "FROM ((ZorPochvy LEFT JOIN RegPochvy ON ZorPochvy.RegPochvaID = RegPochvy.ID)\n"
                       "LEFT JOIN Zatraty ON ZorPochvy.ZatratyID = Zatraty.ID)\n"
                       "LEFT JOIN Zors ON ZorPochvy.ZorID = Zors.ID\n"
                       "WHERE ZorID = 0\nORDER BY RegPochvy.Code"));
    adsZorPochvy->setUpdateTable(
        QStringLiteral("ZorPochvy"),
        {QStringLiteral("ZorID"), QStringLiteral("RegPochvaID"), QStringLiteral("AgroZoneNo")});
    adsZorPochvy->setIndexFieldNames(QStringLiteral("Code"));
    // The soil varieties with their costs and soil properties (each column
    // once: the three tables' ID columns are not repeated).
    calcPochvySelect
        = QStringLiteral("SELECT ZorPochvy.*, Zatraty.Name AS ZatratyName, %1, %2,\n"
                         "RegPochvy.Code, RegPochvy.Description, RegPochvy.PochvaID, RegPochvy.LitologyID,\n"
                         "RegPochvy.PriznakPrigodnID, %3, RegPochvy.PercentG, RegPochvy.HeightG,\n"
                         "RegPochvy.PercentGl, RegPochvy.ZI, RegPochvy.ZO\n"
                         "FROM (ZorPochvy LEFT JOIN RegPochvy ON ZorPochvy.RegPochvaID = RegPochvy.ID)\n"
                         "LEFT JOIN Zatraty ON ZorPochvy.ZatratyID = Zatraty.ID")
              .arg(columnList(QStringLiteral("Zatraty"), QStringLiteral("ZV"), 1, 16),
                   columnList(QStringLiteral("Zatraty"), QStringLiteral("ZU"), 1, 16),
                   columnList(QStringLiteral("RegPochvy"), QStringLiteral("PriznID"), 1, 6));
    adsCalcPochvy
        = query(QStringLiteral("adsCalcPochvy"), calcPochvySelect + QStringLiteral("\nWHERE ZorID = 0\nORDER BY Code"));
    adsCalcPochvy->setUpdateTable(
        QStringLiteral("ZorPochvy"),
        {QStringLiteral("ZorID"), QStringLiteral("RegPochvaID"), QStringLiteral("AgroZoneNo")});
    adsCalcPochvy->setIndexFieldNames(QStringLiteral("Code"));
    QString dop;
    QString dopJoins;
    for (int i = 1; i <= 6; ++i) {
        dop += QStringLiteral(", D%1.Priznak AS Prizn%1Name").arg(i);
        dopJoins += QStringLiteral("\nLEFT JOIN PriznakiDop AS D%1 ON RegPochvy.PriznID%1 = D%1.ID").arg(i);
    }
    adsRegPochvy
        = query(QStringLiteral("adsRegPochvy"),
                QStringLiteral("SELECT RegPochvy.*, Pochvy.Name AS PochvaName, Litology.Stroenie AS LitologyName,\n"
                               "PriznakiPrigodn.Priznak AS PriznakPrigodnName%1\n"
                               "FROM RegPochvy LEFT JOIN Pochvy ON RegPochvy.PochvaID = Pochvy.ID\n"
                               "LEFT JOIN Litology ON RegPochvy.LitologyID = Litology.ID\n"
                               "LEFT JOIN PriznakiPrigodn ON RegPochvy.PriznakPrigodnID = PriznakiPrigodn.ID%2\n"
                               "ORDER BY Code")
                    .arg(dop, dopJoins),
                QStringLiteral("ID"));
    adsRegPochvy->setUpdateTable(QStringLiteral("RegPochvy"), {QStringLiteral("ID")});
    adsRegPochvy->setIndexFieldNames(QStringLiteral("Code"));
    adtFactors = table(QStringLiteral("adtFactors"), QStringLiteral("Factors"), QStringLiteral("Name;ID"));
    adtFQValues = table(QStringLiteral("adtFQValues"), QStringLiteral("FQValues"), QStringLiteral("FValue;FCode"));
    adtGroups3 = table(QStringLiteral("adtGroups3"), QStringLiteral("Groups3"));
    adsType3 = query(
        QStringLiteral("adsType3"),
        QStringLiteral("SELECT Parcels.*, Type3.*\nFROM Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID\n"
                       "WHERE Type3.ParcelID = 0"),
        QStringLiteral("ParcelID"));
    adsType3->setUpdateTable(QStringLiteral("Type3"), {QStringLiteral("ParcelID")});
    adsType3->setUpdateTable(QStringLiteral("Parcels"), {QStringLiteral("ID")});
    adsNewFactors = query(
        QStringLiteral("adsNewFactors"),
        QStringLiteral("SELECT DISTINCT GroupFactors.GroupID, GroupFactors.FactorID, GroupFactors.Break, Factors.Name\n"
                       "FROM GroupFactors LEFT JOIN Factors ON GroupFactors.FactorID = Factors.ID\n"
                       "WHERE GroupID = :gID AND Derive = FALSE\nORDER BY Factors.Name"));
    adsNewFactors->setParam(QStringLiteral("gID"), 0);
    adsNewFactors->setIndexFieldNames(QStringLiteral("Name"));
    adsNewRanges = query(
        QStringLiteral("adsNewRanges"),
        QStringLiteral("SELECT * FROM GroupFactors\nWHERE GroupID = :gID AND FactorID = :fID AND Derive = FALSE\n"
                       "ORDER BY MinValue"),
        QStringLiteral("ID"));
    adsNewRanges->setUpdateTable(QStringLiteral("GroupFactors"), {QStringLiteral("ID")});
    adsNewRanges->setParam(QStringLiteral("gID"), 0);
    adsNewRanges->setParam(QStringLiteral("fID"), 0);
    adsNewRanges->setIndexFieldNames(QStringLiteral("MinValue"));
    adsGroupFactors = query(
        QStringLiteral("adsGroupFactors"),
        QStringLiteral("SELECT GroupFactors.*, Factors.Name, Factors.Numeric, Factors.Modeling AS ForModeling\n"
                       "FROM GroupFactors LEFT JOIN Factors ON GroupFactors.FactorID = Factors.ID\n"
                       "WHERE GroupID = :gID AND Derive = TRUE\nORDER BY GroupFactors.FactorID, GroupFactors.ID"),
        QStringLiteral("ID"));
    adsGroupFactors->setUpdateTable(QStringLiteral("GroupFactors"), {QStringLiteral("ID")});
    adsGroupFactors->setParam(QStringLiteral("gID"), 0);
    // The rows of a group in the order of their factors, so that the ranges
    // of one factor follow each other (factor names need not be unique).
    adsGroupFactors->setIndexFieldNames(QStringLiteral("FactorID"));
    adtParcels3St = table(QStringLiteral("adtParcels3St"), QStringLiteral("Parcels3St"));
    for (int kind : {1, 2, 4, 5, 6, 7}) {
        const QString typeTable = QStringLiteral("Type%1").arg(kind);
        QString sql;
        if (kind == 1)
            sql = QStringLiteral(
                "SELECT Parcels.*, Type1.ParcelID, Type1.ZorID, Type1.SCCost AS Type1SCCost, Zors.Name AS ZorName,\n"
                "Zors.CalcCor\n"
                "FROM (Type1 LEFT JOIN Parcels ON Type1.ParcelID = Parcels.ID)\n"
                "LEFT JOIN Zors ON Type1.ZorID = Zors.ID\nWHERE Type1.ParcelID = 0");
        else
            sql = QStringLiteral("SELECT Parcels.*, %1.*\nFROM %1 LEFT JOIN Parcels ON %1.ParcelID = Parcels.ID\n"
                                 "WHERE %1.ParcelID = 0")
                      .arg(typeTable);
        DataSet* ds = query(QStringLiteral("adsType%1").arg(kind), sql, QStringLiteral("ParcelID"));
        ds->setUpdateTable(typeTable, {QStringLiteral("ParcelID")});
        ds->setUpdateTable(QStringLiteral("Parcels"), {QStringLiteral("ID")});
        ds->setInsertTable(typeTable);
        switch (kind) {
        case 1:
            adsType1 = ds;
            break;
        case 2:
            adsType2 = ds;
            break;
        case 4:
            adsType4 = ds;
            break;
        case 5:
            adsType5 = ds;
            break;
        case 6:
            adsType6 = ds;
            break;
        default:
            adsType7 = ds;
            break;
        }
    }
    adtProjectData = table(QStringLiteral("adtProjectData"), QStringLiteral("ProjectData2"));
    adsAnalogs
        = query(QStringLiteral("adsAnalogs"), QStringLiteral("SELECT Analogs.* FROM Analogs"), QStringLiteral("ID"));
    adsAnalogs->setUpdateTable(QStringLiteral("Analogs"), {QStringLiteral("ID")});
    adtLogs = table(QStringLiteral("adtLogs"), QStringLiteral("Logs"));
    adtObjects = table(QStringLiteral("adtObjects"), QStringLiteral("Objects"));
    adtOperations = table(QStringLiteral("adtOperations"), QStringLiteral("Operations"));
    adtSegments = table(QStringLiteral("adtSegments"), QStringLiteral("Segments"));
    adtMejCosts = table(QStringLiteral("adtMejCosts"), QStringLiteral("MejCosts"), QStringLiteral("Ot"));
    ADOQuery = make(QStringLiteral("ADOQuery"));
    ADOQuery2 = make(QStringLiteral("ADOQuery2"));
    ADOQuery3 = make(QStringLiteral("ADOQuery3"));

    addListFields();
    bindRules();
    if (!dm)
        dm = this;
}

Tdm::~Tdm()
{
    CloseDatabase();
    if (dm == this)
        dm = nullptr;
}

DataSet* Tdm::adsType(int kind) const
{
    switch (kind) {
    case 1:
        return adsType1;
    case 2:
        return adsType2;
    case 3:
        return adsType3;
    case 4:
        return adsType4;
    case 5:
        return adsType5;
    case 6:
        return adsType6;
    case 7:
        return adsType7;
    default:
        return nullptr;
    }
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
    Kind1SoilResultsExist = false;
    Kind1ParcelResultsExist = false;
    Kind3ResultsExist = false;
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
    RequeryFlags.fill(1);
    emit statusText(QStringLiteral("Открытие базы данных"));
    CloseDatabase();
    QString path = ProjectFolder;
    if (!path.isEmpty() && !path.endsWith(u'/') && !path.endsWith(u'\\'))
        path += u'/';
    path += ProjectFileName;
    if (ProjectFileName.isEmpty() || !QFileInfo(path).isFile())
        return false;
    try {
        OpenConnection(path, connectionName());
        RemoveFactorFields(adsType3);
        RemoveFactorFields(adsAnalogs);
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
        emit captionChanged(QStringLiteral("НУВА-С [%1]").arg(ProjectFileName));
        if (adtProjectData->isActive())
            adtProjectData->first();
        auto count = [this](const QString& sql) {
            ADOQuery->close();
            ADOQuery->setSql(sql);
            ADOQuery->open();
            const bool any = ADOQuery->fieldByName(QStringLiteral("CalcData"))->asInteger() != 0;
            ADOQuery->close();
            return any;
        };
        Kind1SoilResultsExist
            = count(QStringLiteral("SELECT COUNT(ZorID) AS CalcData FROM ZorPochvy WHERE SCCost IS NOT NULL"));
        Kind1ParcelResultsExist = count(
            QStringLiteral("SELECT COUNT(ID) AS CalcData FROM Parcels WHERE CalcNo = 1 AND SCCost IS NOT NULL"));
        Kind3ResultsExist = count(
            QStringLiteral("SELECT COUNT(ID) AS CalcData FROM Parcels WHERE CalcNo = 3 AND SCCost IS NOT NULL"));
        const CostDisplayFormats formats = MakeCostDisplayFormats(database(), false);
        setCostFormats(formats.specificValue, formats.cost);
        MinRotationFields = ReadMinFields(database());
        MaxRotationFields = ReadMaxFields(database());
        if (MaxRotationFields < MinRotationFields)
            MaxRotationFields = MinRotationFields;
    } catch (...) {
        CloseDatabase();
        throw;
    }
    return true;
}

QString Tdm::TranslateDBError(const QString& message)
{
    QString text = message;
    QString last;
    for (const auto& [name, title] : TableTitles) {
        if (text.contains(name, Qt::CaseSensitive)) {
            text.replace(name, title, Qt::CaseSensitive);
            last = name;
        }
    }
    ShowMessageBox(text, MSG_ERROR);
    return last;
}

QString Tdm::TranslateDBError(const std::exception& e)
{
    if (const auto* de = dynamic_cast<const DatabaseError*>(&e))
        return TranslateDBError(de->text);
    return TranslateDBError(QString::fromUtf8(e.what()));
}

void Tdm::FocusInvalidColumn(QObject* grid, const QString& message, const QString& fieldName)
{
    if (!message.isEmpty())
        ShowMessageBox(message, MSG_ERROR);
    if (focusGridColumn)
        focusGridColumn(grid, fieldName);
    Abort();
}

void Tdm::LogAterPost(DataSet&)
{
    CurrentOperation.Count += 1;
    CurrentOperation.EndTime = NowTDateTime();
}

void Tdm::applyPendingReset()
{
    if (pendingReset.kind1Soil)
        ExecuteCommand(QStringLiteral("UPDATE ZorPochvy SET SCCost = NULL"));
    if (pendingReset.kind1Soil || pendingReset.kind1Parcels)
        ExecuteCommand(QStringLiteral("UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE CalcNo = 1"));
    if (pendingReset.kind3)
        ExecuteCommand(QStringLiteral("UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE CalcNo = 3"));
}

void Tdm::commitPendingReset()
{
    if (pendingReset.kind1Soil)
        Kind1SoilResultsExist = false;
    if (pendingReset.kind1Soil || pendingReset.kind1Parcels)
        Kind1ParcelResultsExist = false;
    if (pendingReset.kind3)
        Kind3ResultsExist = false;
    discardPendingReset();
}

void Tdm::discardPendingReset()
{
    pendingReset = PendingReset();
    pendingOwner = nullptr;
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
