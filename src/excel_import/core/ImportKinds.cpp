/*
 * Maps a kind number to the functions that import it, through one constant table. FindImportKind
 * searches the table; KindHasImport and TargetForKind are built on it, so adding a row is enough
 * for all three to know a new kind.
 */
#include "excel_import/ImportKinds.h"

#include <iterator>

#include "excel_import/FactorImports.h"
#include "excel_import/KindTableImports.h"
#include "excel_import/ParcelsImport.h"
#include "excel_import/SoilImports.h"

namespace {

// Gives a target function that takes only the database the two-argument signature the table
// stores, dropping the whole-region flag. The function is a template argument because a plain
// function pointer can carry no captured state.
template <ImportTarget (*Make)(sqlite3*)>
ImportTarget plain(sqlite3* db, bool)
{
    return Make(db);
}

// Does the same for KindTableTarget, fixing the kind number at compile time. The number must match
// the kind in its table row.
template <int Kind>
ImportTarget kindTable(sqlite3* db, bool)
{
    return KindTableTarget(Kind, db);
}

constexpr CountWords kParcels{"участок", "участка", "участков"};
constexpr CountWords kSoils{"почва", "почвы", "почв"};
constexpr CountWords kFactors{"фактор", "фактора", "факторов"};

// ParcelsTarget stands here unwrapped, so kind 1 alone receives the whole-region flag. Numbers
// have gaps: 13, for example, finds no entry.
const ImportKind kKinds[] = {
    {1, kParcels, ParcelsTarget, ImportParcels},
    {2, kSoils, plain<SoilRegisterTarget>, ImportRegPochvy},
    {3, kSoils, plain<SoilVarietiesTarget>, ImportZorPochvy},
    {4, {"строка", "строки", "строк"}, plain<RegionalCostsTarget>, ImportRegZatraty},
    {5, kFactors, plain<Type3FactorsTarget>, ImportType3Factors},
    {6, {"стоимость", "стоимости", "стоимостей"}, kindTable<6>, ImportType2Plain},
    {7, kParcels, plain<AnalogsTarget>, ImportAnalogs},
    {11, kParcels, plain<LandUseLinksTarget>, ImportType1Links},
    {12, kParcels, kindTable<12>, ImportKindTable},
    {14, kParcels, kindTable<14>, ImportKindTable},
    {15, kParcels, kindTable<15>, ImportKindTable},
    {16, kParcels, kindTable<16>, ImportKindTable},
    {17, kParcels, kindTable<17>, ImportKindTable},
    {18, {"цена", "цены", "цен"}, plain<CropPricesTarget>, ImportVegetableCosts},
    {19, kFactors, plain<FactorsTarget>, ImportFactors},
};

} // namespace

const ImportKind* FindImportKind(int kind)
{
    for (const ImportKind& k : kKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

bool KindHasImport(int kind)
{
    return FindImportKind(kind) != nullptr;
}

ImportTarget TargetForKind(int kind, sqlite3* db, bool wholeRegion)
{
    if (const ImportKind* k = FindImportKind(kind))
        return k->target(db, wholeRegion);
    // An unknown kind still yields a target, with just its number set, so callers need no null
    // check.
    ImportTarget t;
    t.kind = kind;
    return t;
}
