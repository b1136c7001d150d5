#pragma once
// The soil valuation's part of the data module: the soils and their
// classifiers, the normative coefficients and tables, the crops, subzones,
// rotations and costs, the land-use units, their soil varieties and the
// regional soil register, with every rule of them (DataModulePart.h). A
// page, a job or a test reaches it through SoilData(module); every module
// made in a program that registers the domain has it, whether or not a page of the soil valuation was made.
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <vector>

#include "shell/data/DataModulePart.h"

class DataSet;
class Tdm;

// The stored results of the soil valuation: the specific values of the soil
// varieties, computed from the settings PP and KK; the kind-1 parcel values
// are computed from them and go with them.
inline const QString kSoilValueResults = QStringLiteral("SoilValues");
// The kind-1 parcel values, as the parcels' part declares them.
inline const QString kParcelResultsOfSoils = QStringLiteral("Kind1ParcelValues");

class SoilValuationData : public QObject, public DataModulePart {
    Q_OBJECT
public:
    explicit SoilValuationData(Tdm& module);

    // Soils and their classifiers.
    DataSet *adtPochvy = nullptr, *adtLitology = nullptr, *adtPriznakiMeliorat = nullptr, *adtPriznakiPrigodn = nullptr,
            *adtPriznakiDop = nullptr;
    // Normative coefficients and tables.
    DataSet *adtKoefK1 = nullptr, *adtKoefK11 = nullptr, *adtKoefK2 = nullptr, *adtKoefK3 = nullptr,
            *adtKoefK5 = nullptr, *adtKoefK6 = nullptr;
    std::vector<DataSet*> adtT5; // adtT5_1 .. adtT5_18 and adtT5_4_5_6
    // Crops, subzones, rotations and costs.
    DataSet *adtVegetables = nullptr, *adtAgroZones = nullptr, *adtVegetableCosts = nullptr, *adtUravnenia = nullptr,
            *adtMSostav = nullptr;
    DataSet *adtPriceCosts = nullptr, *adtZatraty = nullptr;
    // Land-use units, their soil varieties and the regional soil register.
    DataSet *adqZors = nullptr, *adsZorPochvy = nullptr, *adsCalcPochvy = nullptr, *adsRegPochvy = nullptr;

    // SELECT and FROM of adsCalcPochvy, for OpenCalcPochvy.
    const QString calcPochvySelect;
    // A soil variety or regional soil added by its page and not yet edited:
    // the cancel of its edit removes it (the page deletes the row).
    bool rowJustAdded = false;

    void makeDataSets(Tdm& module) override;
    void addFields(Tdm& module) override;
    void bindRules(Tdm& module) override;
    void design(DataSet& ds) override;
    std::vector<DataSet*> editedDataSets() const override;
    std::vector<StoredResults> storedResults() const override;
    std::vector<std::pair<QString, QString>> tableTitles() const override;
    QString displayFormat(const QString& fieldName) const override;

signals:
    void reloadZorPochvy(); // the soil-variety page reloads its rows (after an edit was written back)
    void reloadRegPochvy(); // the soil-register page reloads its rows
    void deleteZorPochvyRow(); // the page deletes the current row without asking
    void deleteRegPochvyRow();

private:
    Tdm& module_;
};

// The soil valuation's part of the module.
SoilValuationData& SoilData(Tdm& module);
const SoilValuationData& SoilData(const Tdm& module);

// Reopens the part's adsCalcPochvy with the soil varieties selected by the
// condition on ZorPochvy.ZorID (with its bound values), ordered by soil code.
void OpenCalcPochvyWhere(Tdm& module, const QString& condition, const QList<QPair<QString, QVariant>>& bindings = {});

// adsCalcPochvy with the soil varieties of one land-use unit (zorId > 0), of
// every unit of the district of a 13-character KLADR code (zorId 0), or of
// the whole region (a region code). False when no unit was chosen: the
// dataset is then empty and the caller clears its yield matrix.
bool OpenCalcPochvy(Tdm& module, int zorId, const QString& kladr);
