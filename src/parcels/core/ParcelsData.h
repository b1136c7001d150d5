#pragma once
// The parcels' part of the data module: the parcel register, the parcels of
// the kinds of calculation 1, 2 and 4 to 7, the districts' KLADR codes, the
// segments and the land-survey cost scale, with every rule of them
// (DataModulePart.h): the checks of a parcel and its move between the kind
// tables, the check of a band of the cost scale. A page, a job or a test reaches it
// through ParcelData(module); every module made in a program that registers
// the domain has it, whether or not a page of the parcels was made.
#include <QObject>
#include <QString>
#include <QVariant>
#include <vector>

#include "shell/data/DataModulePart.h"
#include "shell/data/EveryParcelDeletion.h"
#include "parcels/ParcelKindMove.h"
#include "shell/data/ParcelRules.h"

class DataSet;
class Tdm;

// The stored values of the kind-1 parcels (computed from the soil values).
inline const QString kKind1ParcelResults = QStringLiteral("Kind1ParcelValues");

// The display format of a column of the parcels (and of their kind rows) by
// its name; empty for a column without one.
QString ParcelColumnFormat(const QString& fieldName);
// The project's cost decimals a column of a parcel list shows: its specific
// values and its costs (stored and computed, a servitude's amount among them).
DataModulePart::CostDecimals ParcelCostDecimals(const QString& fieldName);

class ParcelsData : public QObject, public DataModulePart, public EveryParcelDeletion {
    Q_OBJECT
public:
    explicit ParcelsData(Tdm& module) : module_(module) { }

    DataSet *adsParcels = nullptr, *adtCadastrToKLADR = nullptr;
    DataSet *adsType1 = nullptr, *adsType2 = nullptr, *adsType4 = nullptr, *adsType5 = nullptr, *adsType6 = nullptr,
            *adsType7 = nullptr;
    DataSet *adtSegments = nullptr, *adtMejCosts = nullptr;

    // The lists' refusal of an empty cost scale was told since the project
    // opened: the pages that read their rows on their own say it once.
    bool emptyScaleSaid = false;
    // A page builds its grid or reads a new project's rows that it then
    // closes for the empty scale: the rows' own warning is not said.
    bool readingRefusedList = false;

    void makeDataSets(Tdm& module) override;
    void addFields(Tdm& module) override;
    void bindRules(Tdm& module) override;
    void beforeOpen(Tdm& module) override;
    std::vector<DataSet*> editedDataSets() const override;
    DataSet* kindDataSet(int kind) const override;
    std::vector<StoredResults> storedResults() const override;
    QString displayFormat(const QString& fieldName) const override { return ParcelColumnFormat(fieldName); }
    CostDecimals costDecimals(const DataSet& ds, const QString& fieldName) const override;
    QString settingRefusal(const QSqlDatabase& db, const QString& key, const QString& value) const override;
    bool settingsStored(const QSqlDatabase& db, const QStringList& changedKeys, QStringList& lines) override;
    std::unique_ptr<Job> everyParcelDeletion(const QString& projectPath) const override;

private:
    Tdm& module_;
    // The kinds a parcel's post moves it from and to (-1 none, 0 a stored
    // kind out of range), from its check to its write.
    int oldKind_ = -1;
    int newKind_ = -1;
    // The post gives the parcel the kind-6 values of the rule.
    bool kind6Values_ = false;
    // The kind-6 parcels a post left without a value (it came out as no
    // finite number), told once the post has ended.
    QStringList kind6Unvalued_;
    void showKind6Unvalued();
};

// The parcels' part of the module.
ParcelsData& ParcelData(Tdm& module);
const ParcelsData& ParcelData(const Tdm& module);

// A parcel (Parcels columns): a readable cadastral number, a kind of
// valuation 1..7, an area of at least 0.0001, a KLADR code. A parcel that
// passes gets its cadastral number as stored in *cadastralNo when given.
RuleResult CheckParcel(const DataSet& ds, QString* cadastralNo = nullptr);

// The conditions of that check, each on one column's value alone, in the
// order it tells them: the column, the field its refusal names, the message.
struct ParcelCondition {
    const char* field;
    const char* shownField;
    const char* message;
    bool (*holds)(const QVariant& value);
};
const std::vector<ParcelCondition>& ParcelConditions();
// The message of the first condition of the column the value fails; empty
// when it passes them (the record rules' valueRefusal).
QString ParcelValueRefusal(const QString& fieldName, const QVariant& value);
