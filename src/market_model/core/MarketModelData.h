#pragma once
// The market model's part of the data module: the factors and their
// qualitative values, the groups and their factors' ranges, the kind-3
// parcels, the reference parcels and the analogs, with every rule of them
// (DataModulePart.h). A page, a job or a test reaches it through
// MarketData(module); every module made
// in a program that registers the domain has it, whether or not a page of the
// market model was made.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "market_model/groups/GroupClause.h"
#include "shell/data/DataModulePart.h"

class DataSet;
class Field;
class Tdm;

// The stored values of the kind-3 parcels, which a change of the market
// model makes stale.
inline const QString kKind3Results = QStringLiteral("Kind3ParcelValues");

// It gives the subgroup statistics the ranges of its groupings' leaves
// (GroupRangeSource).
class MarketModelData : public QObject, public DataModulePart, public GroupRangeSource {
    Q_OBJECT
public:
    explicit MarketModelData(Tdm& module) : module_(module) { }

    DataSet *adtFactors = nullptr, *adtFQValues = nullptr, *adtGroups3 = nullptr, *adsType3 = nullptr;
    DataSet *adsNewFactors = nullptr, *adsNewRanges = nullptr, *adsGroupFactors = nullptr;
    DataSet *adtParcels3St = nullptr, *adsAnalogs = nullptr;

    // Pick-list text of a VID value and the code of a typed text for the
    // kind-3 and analog datasets (bound to the factor values' table by
    // BindFactorValueTexts). vidTextOf: empty optional = no pick list or no
    // item with that code (the plain number is shown). vidCodeOf: empty
    // optional = no pick list (the text is read as a number); an empty inner
    // optional = no item with that text (nothing is stored).
    std::function<std::optional<QString>(const Field& f, qint64 code)> vidTextOf;
    std::function<std::optional<std::optional<qint64>>(const Field& f, const QString& text)> vidCodeOf;
    // Statistics of the current group's factors (reference-parcel page):
    // correlation and significance by position.
    std::function<std::optional<std::pair<double, double>>(int position)> factorStatistics;
    // Factor being edited in the factor dialog (0 when the dialog is not there).
    std::function<qint64()> editedFactorId;

    void makeDataSets(Tdm& module) override;
    void addFields(Tdm& module) override;
    void bindRules(Tdm& module) override;
    void design(DataSet& ds) override;
    void beforeOpen(Tdm& module) override;
    std::vector<DataSet*> editedDataSets() const override;
    std::vector<StoredResults> storedResults() const override;
    QString displayFormat(const QString& fieldName) const override;
    CostDecimals costDecimals(const DataSet& ds, const QString& fieldName) const override;
    DataSet* kindDataSet(int kind) const override { return kind == 3 ? adsType3 : nullptr; }

signals:
    void rangesChanged(); // the grouping page redraws its range chart
    void referenceParcelChanged(qint64 groupId, bool complete); // tree mark of a group

private:
    Tdm& module_;
};

// The market model's part of the module.
MarketModelData& MarketData(Tdm& module);
const MarketModelData& MarketData(const Tdm& module);

// The factor columns of the table under the part's adsType3 or adsAnalogs
// (closed first) as fields, titled by the factors in use.
void CreateFactorFields(Tdm& module, DataSet* ds);
// Sets the part's vidTextOf and vidCodeOf to the look-ups of the factor
// values' table (FactorHelpers.h).
void BindFactorValueTexts(Tdm& module);
// The clause of a group of the project (0: the group that the part's
// adsGroupFactors has open), read with its own statements: no dataset moves.
QString BuildGroupWhere(const Tdm& module, qint64 groupId);
