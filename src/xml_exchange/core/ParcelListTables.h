#pragma once
// The constant tables of a register parcel list: the kinds of parcel, the
// units of area and of cadastral cost (OKEI codes), and the register's two
// classifiers of land use (codes 141…) and of permitted use (codes 214…).
// Each is looked up by the whole code, exactly (no trimming, case-sensitive);
// the first row of a code answers.
#include <QString>
#include <QStringView>
#include <optional>

struct ClassifierRow {
    const char* code;
    const char* name; // UTF-8
};

// The name of a parcel kind "01".."06"; empty for any other text.
QString ParcelKindName(QStringView code);
// Square metres per unit of an area unit ("055" gives 1).
std::optional<double> AreaUnitFactor(QStringView code);
// Roubles per unit of a cost unit ("384" gives 1000).
std::optional<double> CostUnitFactor(QStringView code);
// The classifier's name of a code; nullopt when the classifier lacks it.
std::optional<QString> LandUseName(QStringView code);
std::optional<QString> PermittedUseName(QStringView code);

// The classifiers' rows in their order (for checks against their sources).
int LandUseRowCount();
const ClassifierRow& LandUseRow(int i);
int PermittedUseRowCount();
const ClassifierRow& PermittedUseRow(int i);
