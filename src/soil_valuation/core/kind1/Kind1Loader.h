#pragma once
// Reads the inputs of the kind-1 calculation from a project connection into
// the plain structures of Kind1Data.h: one prepared SELECT per table.
// Failures throw DatabaseError (shell/Database.h) with the database's message.
// Numbers may be stored as numbers or as text in the C locale ("0.75"); NULL
// and empty text read as 0; any other stored value that is not a number is a
// DatabaseError naming the table, the column and the row's key.
#include "soil_valuation/kind1/Kind1Data.h"

#include <QSqlDatabase>

namespace kind1 {

// Which soil varieties to read, as the soil pages select them.
struct SoilSelection {
    enum class Kind { Unit, District, Region };
    Kind kind = Kind::Unit;
    int zorId = 0;
    QString districtPrefix; // first five characters of a KLADR code

    static SoilSelection Unit(int zorId) { return {Kind::Unit, zorId, {}}; }
    // A 13-character KLADR code: a region code (characters 3..13 all "0")
    // selects every land-use unit, any other code the units of its district;
    // anything else selects nothing.
    static SoilSelection ForKladr(const QString& kladr);
};

// A stored value that is no finite number (a text, a blob, an infinity)
// counts as the empty value it stands for; each is named in `notNumbers`
// (table, column, key of the row) when given.
NormativeTables LoadNormativeTables(const QSqlDatabase& db, QStringList* notNumbers = nullptr);
std::map<int, AgroZone> LoadAgroZones(const QSqlDatabase& db, QStringList* notNumbers = nullptr);
// CenaV by subzone and crop, placed by VegetableID.
std::map<int, PriceRow> LoadPrices(const QSqlDatabase& db, QStringList* notNumbers = nullptr);
QHash<int, QString> LoadZorNames(const QSqlDatabase& db);
// Everything but the soil rows; the values that are no numbers named in
// CalcInputs::notNumbers.
CalcInputs LoadCalcInputs(const QSqlDatabase& db, const QLocale& locale = QLocale());

// Soil varieties joined with the soil register and their cost sets, ordered by soil code.
std::vector<SoilRow> LoadSoilRows(const QSqlDatabase& db, const SoilSelection& selection,
                                  QStringList* notNumbers = nullptr);

} // namespace kind1
