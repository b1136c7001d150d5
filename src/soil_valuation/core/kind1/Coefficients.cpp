/*
 * Computes the correction coefficients K1 to K6 of a soil from the normative tables. The free
 * helpers turn soil, lithology and crop codes into the group, row or column a table is keyed by,
 * and the LookupT5 methods decide whether their table concerns the soil at all before they read
 * it. GetK4 multiplies the factors that apply and writes each to the optional protocol, ending
 * with the waterlogging tables chosen by melioration. Each lookup first stores its number in
 * K4TableNo, so after a NormativeError the member still names the table being read.
 */
#include "soil_valuation/kind1/Coefficients.h"

#include <algorithm>
#include <cmath>

namespace kind1 {

namespace {

const char16_t* const kCode = u"Код доп. признака: ";

// The lines a K4 computation writes into its protocol (none without one).
struct K4Lines {
    // May be null: the factors are then computed without any text being written.
    Protocol* protocol;
    const ProtocolNumbers& numbers;
    void factor(QStringView text, double v) const
    {
        if (protocol)
            protocol->appendNumber(text, v, numbers);
    }
    void code(QStringView text, int code) const
    {
        if (protocol)
            protocol->appendInt(text, code);
    }
};

// Both ends belong to the range; the code ranges below count on that.
bool In(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

// Pairs (soil code, representative code) shared by the three maps.
struct GroupPair {
    int soil;
    int group;
};

// The second number is the row key under which the group is stored in the waterlogging tables, so
// soil 601 is read as 341. A soil missing here may still get a group from the lists below.
constexpr GroupPair kCommonPairs[] = {
    {341, 341}, {361, 341}, {391, 341}, {601, 341}, {342, 342}, {343, 342}, {362, 342}, {392, 342},
    {602, 342}, {751, 342}, {752, 342}, {753, 342}, {781, 342}, {371, 371}, {611, 371}, {731, 371},
    {761, 371}, {762, 371}, {782, 371}, {372, 372}, {612, 372}, {732, 372},
};
// These soils have a group in all three maps, but map C puts them into 372 instead of 711.
constexpr int kGroup711[] = {711, 712, 733, 763, 851};
constexpr int kOnlyMapA371[] = {823, 833, 834};
constexpr int kOnlyMapBC371[] = {821, 822, 831, 832};

std::optional<int> CommonGroup(int soil)
{
    for (const auto& p : kCommonPairs)
        if (p.soil == soil)
            return p.group;
    return std::nullopt;
}

template <std::size_t N> bool Contains(const int (&list)[N], int v)
{
    for (int x : list)
        if (x == v)
            return true;
    return false;
}

// The located row of a K4 table, or a NormativeError naming table and key.
const double* Row(const NormTable& t, int key1, int key2, int tableNo)
{
    // Cell and CellVAll index the returned row without a null test, so a row must pass through
    // here or be checked by its caller.
    const double* row = t.find(key1, key2);
    if (!row)
        t.throwMissingRow(t.keyText(key1, key2), tableNo);
    return row;
}

// The column name is the letter followed by the number: 'V' and 5 read column V5. A table without
// that column raises the error instead of yielding a default factor.
double Cell(const NormTable& t, const double* row, char letter, int number, int tableNo)
{
    const int c = t.column(letter, number);
    if (c < 0)
        t.throwMissingColumn(QChar::fromLatin1(letter) + QString::number(number), tableNo);
    return row[c];
}

double CellVAll(const NormTable& t, const double* row, int tableNo)
{
    const int c = t.column(QStringLiteral("VAll"));
    if (c < 0)
        t.throwMissingColumn(QStringLiteral("VAll"), tableNo);
    return row[c];
}

// Crop columns of the tables with a substitution rule.
int CropColumnBelow5(int crop)
{
    // Crops 1 to 4 share one entry. Tables 5.1 and 5.2 use the result as row key, not as column,
    // since their columns stand for soil features.
    return crop < 5 ? 1 : crop;
}
int CropColumnWaterlogging(int crop) // T5_7, T5_8, T5_14, T5_15
{
    if (crop < 5 || crop == 13)
        return 1;
    if (crop == 9 || crop == 10 || crop == 12)
        return 5;
    return crop;
}
// Differs from the rule above only in crop 10, which keeps its own entry here instead of sharing
// that of crop 5.
int CropColumnT5_9(int crop) // T5_9, T5_13
{
    if (crop < 5 || crop == 13)
        return 1;
    if (crop == 9 || crop == 12)
        return 5;
    return crop;
}
// Crops for which these tables hold no entry. Callers test this after setting applies, so the zero
// counts as a real factor and brings the whole K4 to 0.
bool GivesZeroCommon(int crop)
{
    return crop == 8 || crop > 13;
}

bool LithologyOfT5_7(int lith)
{
    // Shares no code with the lithologies of T5_8, and neither does the narrower range of T5_15,
    // so the first and second table of a waterlogging family cannot both apply to one soil.
    return In(lith, 2, 6) || lith >= 27;
}
bool LithologyOfT5_15(int lith)
{
    return In(lith, 2, 4) || lith >= 27;
}
bool LithologyOfT5_8(int lith)
{
    return lith == 12 || lith == 21 || lith == 24;
}

// Group of T5_7 (with53to56) or T5_15/T5_17: map A, else by the feature W.
std::optional<int> GroupByMapAOrFeature(int soil, int w, bool with53to56)
{
    // The soil code takes precedence; the feature only decides for soils outside map A. Soil 361
    // with feature 52 therefore gives 341, while an unmapped soil with 52 gives 371.
    if (auto g = SoilGroupMapA(soil))
        return g;
    if (w == 51 || w == 54)
        return 342;
    if (w == 52 || w == 55)
        return 371;
    if (with53to56 && (w == 53 || w == 56))
        return 372;
    return std::nullopt;
}

bool AppliesT5_9Family(int soil, int lith, int s)
{
    // Lithologies 15 to 20 are left out whatever the feature; table 5.12 handles them for peat
    // soils.
    if (In(lith, 15, 20))
        return false;
    if (In(s, 25, 30))
        return true;
    // A feature from 25 to 30 is enough by itself. Without one the soil code must decide, and any
    // other non-zero value rules the table out.
    if (s != 0)
        return false;
    // Dropping the last digit compares whole tens of codes: 645 becomes 64 and fits, 655 becomes
    // 65 and does not.
    const int d = soil / 10;
    return In(d, 18, 29) || d == 62 || d == 64 || d == 79 || d == 80;
}

} // namespace

bool IsPeatSoil(int pochvaId)
{
    // Covers the codes 670 to 699 and 870 to 879, plus the single code 852, which GetK6 also
    // treats as belonging to 87.
    const int d = pochvaId / 10;
    return d == 67 || d == 68 || d == 69 || d == 87 || pochvaId == 852;
}

namespace {

// The maps differ in the soils that join group 371 and in the group of 711.
template <std::size_t N> std::optional<int> MapGroup(int soil, const int (&extra371)[N], int groupOf711)
{
    // The lists are searched in turn and the first hit wins. Soil 712 gives 711 or 372 depending
    // on groupOf711; soil 823 gives 371 only with the extra list of map A. No group means that the
    // soil alone does not select a row.
    if (auto g = CommonGroup(soil))
        return g;
    if (Contains(extra371, soil))
        return 371;
    if (Contains(kGroup711, soil))
        return groupOf711;
    return std::nullopt;
}

} // namespace

std::optional<int> SoilGroupMapA(int soil)
{
    return MapGroup(soil, kOnlyMapA371, 711);
}
std::optional<int> SoilGroupMapB(int soil)
{
    return MapGroup(soil, kOnlyMapBC371, 711);
}
std::optional<int> SoilGroupMapC(int soil)
{
    return MapGroup(soil, kOnlyMapBC371, 372);
}

int LithologyColumn(int lith)
{
    // Several lithologies share a column of the L tables, so 22 and 25 are read from L13. Codes
    // not listed keep their own number, and Cell raises the error if the table has no such column.
    switch (lith) {
    case 21:
    case 24:
        return 12;
    case 23:
    case 26:
        return 14;
    case 22:
    case 25:
        return 13;
    case 10:
    case 11:
        return 9;
    case 29:
        return 28;
    default:
        return lith;
    }
}

// Returns the row number, 1 to 6, for table 5.10, or 0 when the table does not apply. Lithology
// alone settles classes 4 to 6, so those tests must come before the height test. With lithology 3,
// a heightG of 45 gives class 2 and one of 40 gives class 3.
int SlopeClass(int heightG, int lith)
{
    if (In(lith, 9, 11))
        return 4;
    if (lith == 12 || lith == 14 || lith == 21 || lith == 23 || lith == 24 || lith == 26)
        return 5;
    if (lith == 13 || lith == 22 || lith == 25)
        return 6;
    if (heightG > 40)
        return (lith <= 8 || lith >= 27) ? 2 : 0;
    if (lith == 2 || lith == 4 || lith == 7 || lith == 8)
        return 1;
    if (lith == 3 || lith == 5 || lith == 6)
        return 3;
    return 0;
}

int HumusTenths(double percentG)
{
    // Rounds to the nearest tenth for positive values: 3.46 becomes 34.6, then 35.1, and is cut to
    // 35.
    const double tenths = std::trunc(percentG * 10 + 0.5);
    // Must come before the conversion: clamp lets NaN through, and casting NaN to int is
    // undefined.
    if (std::isnan(tenths))
        return 0;
    // Far outside the tables either way; kept within int before the conversion.
    return static_cast<int>(std::clamp(tenths, -1000.0, 1000.0));
}

CorrectionCoefficients::CorrectionCoefficients(const NormativeTables& tables, const QLocale& locale)
    : t_(tables), numbers_(locale)
{ }

// From 10 tenths upwards a single value serves all crops and lithologies. Below that the lithology
// decides between a column per crop group and the common VAll column. Tenths 7, lithology 3 and
// crop 4 read V1 of row 7 in koefK11.
double CorrectionCoefficients::GetK1(int tenths, int lith, int crop) const
{
    int column = crop;
    if (crop <= 4 || crop == 7 || crop == 10 || crop == 13)
        column = 1;
    else if (crop == 11)
        column = 5;
    // Values beyond the ends use the first or last row, so a humus of 0 is read as 5 tenths.
    tenths = std::clamp(tenths, 5, 80);
    if (tenths >= 10)
        return t_.koefK1.value(tenths, 0, QStringLiteral("VAll"));
    const bool ownColumn = In(lith, 2, 11) || lith >= 27;
    const bool allColumn = In(lith, 12, 14) || In(lith, 21, 26);
    // -1 marks a lithology without a coefficient and is no factor. It is tested before crop 8, so
    // such a soil gives -1 for that crop too, not 0.
    if (!ownColumn && !allColumn)
        return -1;
    if (column == 8)
        return 0;
    if (allColumn)
        return t_.koefK11.value(tenths, 0, QStringLiteral("VAll"));
    const double* row = Row(t_.koefK11, tenths, 0, 0);
    return Cell(t_.koefK11, row, 'V', column, 0);
}

double CorrectionCoefficients::GetK2(int heightG) const
{
    // Heights outside 1 to 160 take the nearest end, so flat land with 0 reads row 1.
    return t_.koefK2.value(std::clamp(heightG, 1, 160), 0, QStringLiteral("VAll"));
}

double CorrectionCoefficients::GetK3(int percentGl) const
{
    // As with K2, a percentage of 0 reads row 1 and anything above 80 reads row 80.
    return t_.koefK3.value(std::clamp(percentGl, 1, 80), 0, QStringLiteral("VAll"));
}

double CorrectionCoefficients::GetK5(int crop) const
{
    if (!In(crop, 1, 13))
        return 0;
    return t_.koefK5.value(crop, 0, QStringLiteral("VAll"));
}

double CorrectionCoefficients::GetK6(const SoilRow& soil) const
{
    // Soil 852 is read with the 87 group, the others by their code without the last digit.
    const int group = soil.pochvaId == 852 ? 87 : soil.pochvaId / 10;
    int feature = 0;
    for (int f : soil.prizn)
        if (f == 48 || f == 49 || f == 50) {
            // The first matching feature in stored order wins; later ones are not looked at.
            feature = f;
            break;
        }
    if (feature == 0)
        return -1;
    // Uses find directly because a missing pair is an ordinary case here: it gives -1, the same as
    // no feature, where Row would throw.
    const double* row = t_.koefK6.find(group, feature);
    if (!row)
        return -1;
    return CellVAll(t_.koefK6, row, 0);
}

double CorrectionCoefficients::LookupT5_1(int soil, int feature, int crop, bool& applies)
{
    K4TableNo = 1;
    applies = false;
    // The contract of all the LookupT5 methods: with applies false the returned 1 is neutral and
    // must not be reported; with applies true the value is a factor, and 0 is a valid one.
    if (!(feature == 0 || In(feature, 8, 14)))
        return 1;
    int column;
    // The soil code outranks the feature: 771 to 783 read P14 even with feature 12, which on
    // another soil reads P8. With feature 0 only these soils apply, which lets GetK4 try the soil
    // code alone first.
    if (In(soil, 771, 783))
        column = 14;
    else if (feature != 0)
        column = (feature == 12 || feature == 13) ? 8 : feature;
    else
        return 1;
    applies = true;
    if (GivesZeroCommon(crop))
        return 0;
    return Cell(t_.t5_1, Row(t_.t5_1, CropColumnBelow5(crop), 0, 1), 'P', column, 1);
}

double CorrectionCoefficients::LookupT5_2(int soil, int feature, int crop, bool& applies)
{
    K4TableNo = 2;
    applies = false;
    if (!(feature == 0 || In(feature, 15, 20)))
        return 1;
    int column;
    // Soils 741 to 763 read P15 whatever feature from 15 to 20 is given; other soils read the
    // column of their feature.
    if (In(soil, 741, 763))
        column = 15;
    else if (feature != 0)
        column = feature;
    else
        return 1;
    applies = true;
    // Crop 10 gives zero here, unlike in the tables that use GivesZeroCommon.
    if (crop == 8 || crop == 10 || crop > 13)
        return 0;
    return Cell(t_.t5_2, Row(t_.t5_2, CropColumnBelow5(crop), 0, 2), 'P', column, 2);
}

double CorrectionCoefficients::LookupT5_3(int soil, int feature, int crop, bool& applies)
{
    K4TableNo = 3;
    applies = false;
    // Needs both the soil range and the feature, so unlike tables 5.1 and 5.2 it can never apply
    // on the soil code alone.
    if (!In(soil, 741, 763) || !In(feature, 44, 47))
        return 1;
    applies = true;
    if (crop == 5 || crop > 7)
        return 0;
    // After the zero crops only 1 to 4, 6 and 7 remain, so just V1 and V6 are read.
    const int column = (crop < 5 || crop == 7) ? 1 : crop;
    return Cell(t_.t5_3, Row(t_.t5_3, feature, 0, 3), 'V', column, 3);
}

double CorrectionCoefficients::LookupT5_4_5_6(int lith, int crop, bool& applies)
{
    K4TableNo = 456;
    applies = false;
    // Lithologies 15 to 20 are absent because table 5.12 takes them; no soil gets a factor from
    // both tables.
    if (!In(lith, 7, 14) && !In(lith, 21, 26))
        return 1;
    applies = true;
    if (GivesZeroCommon(crop))
        return 0;
    const int column = (crop < 5 || crop == 13) ? 1 : crop;
    return Cell(t_.t5_4_5_6, Row(t_.t5_4_5_6, lith, 0, 456), 'V', column, 456);
}

double CorrectionCoefficients::byGroupAndLithology(const NormTable& table, int tableNo, int soil, int lith, int w,
                                                   int crop, bool onlyGrass, bool& applies)
{
    K4TableNo = tableNo;
    applies = false;
    const bool wide = tableNo == 7; // T5_7 also knows W 53 and 56 and lithology 5, 6
    // The feature must fit even when the soil code already gives the group: with table 5.15 or
    // 5.17, feature 53 rules out a soil of map A.
    const bool featureFits = wide ? (w == 0 || In(w, 51, 56)) : (w == 0 || w == 51 || w == 52 || w == 54 || w == 55);
    if (!featureFits || !(wide ? LithologyOfT5_7(lith) : LithologyOfT5_15(lith)))
        return 1;
    const auto group = GroupByMapAOrFeature(soil, w, wide);
    if (!group)
        return 1;
    applies = true;
    // With onlyGrass the table has a value for perennial grass alone and every other crop gets a
    // zero factor, which still counts as applied.
    if (onlyGrass ? crop != kPerennialGrass : GivesZeroCommon(crop))
        return 0;
    return Cell(table, Row(table, *group, lith, tableNo), 'V',
                onlyGrass ? kPerennialGrass : CropColumnWaterlogging(crop), tableNo);
}

double CorrectionCoefficients::byGroup(const NormTable& table, int tableNo, std::optional<int> group, int lith,
                                       int crop, bool onlyGrass, bool& applies)
{
    K4TableNo = tableNo;
    applies = false;
    // The group was worked out by the caller, because the tables sharing this code use different
    // maps. Waterlogging features play no part here, only soil and lithology.
    if (!LithologyOfT5_8(lith) || !group)
        return 1;
    applies = true;
    if (onlyGrass ? crop != kPerennialGrass : GivesZeroCommon(crop))
        return 0;
    return Cell(table, Row(table, *group, 0, tableNo), 'V', onlyGrass ? kPerennialGrass : CropColumnWaterlogging(crop),
                tableNo);
}

double CorrectionCoefficients::LookupT5_7(int soil, int lith, int w, int crop, bool& applies)
{
    return byGroupAndLithology(t_.t5_7, 7, soil, lith, w, crop, false, applies);
}

double CorrectionCoefficients::LookupT5_8(int soil, int lith, int crop, bool& applies)
{
    return byGroup(t_.t5_8, 8, SoilGroupMapB(soil), lith, crop, false, applies);
}

double CorrectionCoefficients::waterloggingByFeature(const NormTable& table, int tableNo, int lith, int s, int crop,
                                                     bool& applies)
{
    // Callers must already have checked AppliesT5_9Family and set K4TableNo. Here the crop and the
    // feature form the row key and the lithology picks the column, so crop 9, feature 0 and
    // lithology 22 read L13 of row (5, 0).
    applies = true;
    if (GivesZeroCommon(crop))
        return 0;
    return Cell(table, Row(table, CropColumnT5_9(crop), s, tableNo), 'L', LithologyColumn(lith), tableNo);
}

double CorrectionCoefficients::LookupT5_9(int soil, int lith, int s, int crop, bool& applies)
{
    K4TableNo = 9;
    applies = false;
    if (!AppliesT5_9Family(soil, lith, s))
        return 1;
    return waterloggingByFeature(t_.t5_9, 9, lith, s, crop, applies);
}

double CorrectionCoefficients::LookupT5_10(int heightG, int lith, int feature, bool& applies)
{
    K4TableNo = 10;
    applies = false;
    // Class 0 leaves before the row count is checked, so a table of the wrong size stops only
    // soils that really need it.
    const int slopeClass = SlopeClass(heightG, lith);
    if (!In(feature, 1, 5) || slopeClass == 0)
        return 1;
    applies = true;
    // The table is read by slope class as the row number in key order, so it
    // must hold exactly the six classes.
    if (t_.t5_10.rowCount() != 6)
        throw NormativeError(QStringLiteral("в нормативной таблице T5_10 должно быть 6 строк (классы крутизны "
                                            "склона), а в ней %1")
                                 .arg(t_.t5_10.rowCount()),
                             10);
    const double* row = t_.t5_10.nth(slopeClass);
    return Cell(t_.t5_10, row, 'P', feature, 10);
}

double CorrectionCoefficients::LookupT5_11(int feature, int melioration, int crop, bool& applies)
{
    K4TableNo = 11;
    applies = false;
    if (!(melioration == 0 || melioration == 1 || melioration == 3))
        return 1;
    if (!(feature == 21 || In(feature, 32, 43) || feature == 57 || feature == 83))
        return 1;
    applies = true;
    // The melioration code is part of the row key. Crop 5 has a column of its own, all other crops
    // read VAll, and no crop is set to zero by this table.
    const double* row = Row(t_.t5_11, feature, melioration, 11);
    return crop == 5 ? Cell(t_.t5_11, row, 'V', 5, 11) : CellVAll(t_.t5_11, row, 11);
}

double CorrectionCoefficients::LookupT5_12(int soil, int lith, int crop, bool& applies)
{
    K4TableNo = 12;
    applies = false;
    // Applies only when the lithology and the soil code both point to peat.
    if (!In(lith, 15, 20) || !IsPeatSoil(soil))
        return 1;
    applies = true;
    if (GivesZeroCommon(crop))
        return 0;
    int column = crop;
    if (crop < 5 || crop == 13)
        column = 1;
    else if (crop == 12)
        column = 9;
    return Cell(t_.t5_12, Row(t_.t5_12, lith, 0, 12), 'V', column, 12);
}

double CorrectionCoefficients::LookupT5_13(int soil, int lith, int s, int crop, bool& applies)
{
    K4TableNo = 13;
    applies = false;
    if (!AppliesT5_9Family(soil, lith, s))
        return 1;
    return waterloggingByFeature(t_.t5_13, 13, lith, s, crop, applies);
}

double CorrectionCoefficients::LookupT5_14(int soil, int lith, int crop, bool& applies)
{
    return byGroup(t_.t5_14, 14, SoilGroupMapC(soil), lith, crop, false, applies);
}

double CorrectionCoefficients::LookupT5_15(int soil, int lith, int w, int crop, bool& applies)
{
    return byGroupAndLithology(t_.t5_15, 15, soil, lith, w, crop, false, applies);
}

double CorrectionCoefficients::LookupT5_16(int soil, int lith, int s, int crop, bool& applies)
{
    K4TableNo = 16;
    applies = false;
    if (!AppliesT5_9Family(soil, lith, s))
        return 1;
    applies = true;
    // Any crop but perennial grass gets zero before the table is read, so a missing row shows up
    // only for grass. The row key is the feature alone, and may be 0 for soils accepted by their
    // code.
    if (crop != kPerennialGrass)
        return 0;
    return Cell(t_.t5_16, Row(t_.t5_16, s, 0, 16), 'L', LithologyColumn(lith), 16);
}

double CorrectionCoefficients::LookupT5_17(int soil, int lith, int w, int crop, bool& applies)
{
    return byGroupAndLithology(t_.t5_17, 17, soil, lith, w, crop, true, applies);
}

double CorrectionCoefficients::LookupT5_18(int soil, int lith, int crop, bool& applies)
{
    return byGroup(t_.t5_18, 18, SoilGroupMapB(soil), lith, crop, true, applies);
}

// The factor of waterlogging: the family of tables is chosen by the
// melioration code m (0 none).
double CorrectionCoefficients::waterloggingK4(int p, int lith, int m, int w, int s, int crop, Protocol* protocol)
{
    // Lines go to the same protocol as those of GetK4 and follow them in order.
    const K4Lines lines{protocol, numbers_};
    struct Family {
        // Pointers to members let the three table families share the one sequence below. The third
        // lookup takes the feature s where the first takes w, so the two must not be swapped.
        double (CorrectionCoefficients::*first)(int, int, int, int, bool&);
        const char16_t* firstText;
        double (CorrectionCoefficients::*second)(int, int, int, bool&);
        const char16_t* secondText;
        double (CorrectionCoefficients::*third)(int, int, int, int, bool&);
        const char16_t* thirdText;
    };
    static const Family kWithoutMelioration{&CorrectionCoefficients::LookupT5_7, u"Переувлажнение (Табл. 5.7), K4 = ",
                                            &CorrectionCoefficients::LookupT5_8, u"Переувлажнение (Табл. 5.8), K4 = ",
                                            &CorrectionCoefficients::LookupT5_9, u"Переувлажнение (Табл. 5.9), K4 = "};
    static const Family kMelioration99{&CorrectionCoefficients::LookupT5_15, u"Переувлажнение (Табл. 5.15), K4 = ",
                                       &CorrectionCoefficients::LookupT5_14, u"Переувлажнение (Табл. 5.14), K4 = ",
                                       &CorrectionCoefficients::LookupT5_13, u"Переувлажнение (Табл. 5.13), K4 = "};
    static const Family kOtherMelioration{&CorrectionCoefficients::LookupT5_17, u"Переувлажнение (Табл. 5.17), K4 = ",
                                          &CorrectionCoefficients::LookupT5_18, u"Переувлажнение (Табл. 5.18), K4 = ",
                                          &CorrectionCoefficients::LookupT5_16, u"Переувлажнение (Табл. 5.16), K4 = "};
    // Only code 99 selects tables 5.15, 5.14 and 5.13. Any other non-zero code, such as 98,
    // selects 5.17, 5.18 and 5.16, which give a value to perennial grass only.
    const Family& family = m == 0 ? kWithoutMelioration : (m == 99 ? kMelioration99 : kOtherMelioration);
    bool first = false, second = false, applies = false;
    double k4 = 1;
    double v;
    v = (this->*family.first)(p, lith, w, crop, first);
    if (first) {
        k4 *= v;
        // The feature code is written just before its factor, and left out when the soil code
        // alone made the table apply.
        if (w != 0)
            lines.code(kCode, w);
        lines.factor(family.firstText, v);
    }
    v = (this->*family.second)(p, lith, crop, second);
    if (second) {
        k4 *= v;
        lines.factor(family.secondText, v);
    }
    // The third table is a fallback. The test looks at whether a table applied, not at its value,
    // so a zero factor from the first two also keeps it from being read.
    if (!first && !second) {
        v = (this->*family.third)(p, lith, s, crop, applies);
        if (applies) {
            k4 *= v;
            if (s != 0)
                lines.code(kCode, s);
            lines.factor(family.thirdText, v);
        }
    }
    return k4;
}

// Starts from 1 and multiplies in each table that applies, so a soil that fits no table keeps a K4
// of 1 and a single zero factor makes the result 0. The order of the steps is also the order of
// the protocol lines. A NormativeError leaves the method with the lines written so far still in
// the protocol.
double CorrectionCoefficients::GetK4(const SoilRow& soil, int crop, Protocol* protocol)
{
    const int p = soil.pochvaId;
    const int lith = soil.litologyId;
    double k4 = 1;
    bool applies = false;

    const K4Lines lines{protocol, numbers_};
    static const char16_t* const kSolonchak = u"Солончаки (Табл. 5.1), K4 = ";
    static const char16_t* const kSolonetz = u"Солонцы (Табл. 5.2), K4 = ";

    K4TableNo = 0;

    // Each kind of factor may enter the product once, however many stored features would fit it.
    bool done51 = false, done52 = false, done53 = false, done510 = false;
    bool doneStone = false, doneCarbonate = false, doneSolonetzicity = false;

    // Feature 0 asks whether the soil code alone is enough. For soil 775 it is, so P14 is used
    // here and a later feature 12 is not multiplied in a second time.
    double v = LookupT5_1(p, 0, crop, applies);
    if (applies) {
        k4 *= v;
        done51 = true;
        lines.factor(kSolonchak, v);
    }
    v = LookupT5_2(p, 0, crop, applies);
    if (applies) {
        k4 *= v;
        done52 = true;
        lines.factor(kSolonetz, v);
    }
    // Depends on lithology and crop only, so it is settled once before the features are walked.
    v = LookupT5_4_5_6(lith, crop, applies);
    if (applies) {
        k4 *= v;
        lines.factor(u"Литологическое строение (Табл. 5.4,5,6), K4 = ", v);
    }
    v = LookupT5_12(p, lith, crop, applies);
    if (applies) {
        k4 *= v;
        lines.factor(u"Литологическое строение торфяной почвы (Табл. 5.12), K4 = ", v);
    }

    // First feature of each kind found in the loop, 0 while none is found. They are only collected
    // there, because the tables that use them need the complete set.
    int m = 0, w = 0, s = 0, c = 0;
    for (int f : soil.prizn) {
        if (m == 0 && f >= 98)
            m = f;
        if (w == 0 && In(f, 51, 56))
            w = f;
        if (s == 0 && In(f, 25, 30))
            s = f;

        // Takes the value already looked up and uses it only when the table applied, so a failed
        // attempt leaves done unset and the next feature can still try.
        auto tryOnce = [&](bool& done, double value, bool appliedNow, const char16_t* text) {
            if (!appliedNow)
                return;
            done = true;
            k4 *= value;
            if (f != 0)
                lines.code(kCode, f);
            lines.factor(text, value);
        };
        if (!done51) {
            v = LookupT5_1(p, f, crop, applies);
            tryOnce(done51, v, applies, kSolonchak);
        }
        if (!done52) {
            v = LookupT5_2(p, f, crop, applies);
            tryOnce(done52, v, applies, kSolonetz);
        }
        if (!done53) {
            v = LookupT5_3(p, f, crop, applies);
            tryOnce(done53, v, applies, u"Мощность солонцов (Табл. 5.3), K4 = ");
        }
        // The only table here that ignores the crop: features 1 to 5 choose the column, and height
        // and lithology the row.
        if (!done510) {
            v = LookupT5_10(soil.heightG, lith, f, applies);
            tryOnce(done510, v, applies, u"Крутизна склонов (Табл. 5.10), K4 = ");
        }
        // Table 5.11 serves several kinds of feature. The test on f keeps them apart, so
        // stoniness, carbonates and solonetz features can each add a factor of their own.
        if (!doneStone && In(f, 36, 42)) {
            v = LookupT5_11(f, 0, crop, applies);
            tryOnce(doneStone, v, applies, u"Каменистость и щебнистость (Табл. 5.11), K4 = ");
        }
        if (!doneCarbonate && (f == 57 || f == 83)) {
            v = LookupT5_11(f, 0, crop, applies);
            tryOnce(doneCarbonate, v, applies, u"Карбонатность (Табл. 5.11), K4 = ");
        }
        if (!doneSolonetzicity && f == 21) {
            v = LookupT5_11(21, 0, crop, applies);
            tryOnce(doneSolonetzicity, v, applies, u"Солонцеватость (Табл. 5.11), K4 = ");
        }
        if (c == 0 && (f == 32 || f == 33 || f == 43))
            c = f;
    }

    if (c != 0) {
        // Has to wait for the end of the loop, since the melioration code may be stored after the
        // compaction feature. Features 32 and 99 read row (32, 3) in either order; 32 without a
        // code of 98 or above reads row (32, 1).
        const int melioration = m != 0 ? 3 : 1;
        v = LookupT5_11(c, melioration, crop, applies);
        if (applies) {
            k4 *= v;
            lines.code(kCode, c);
            lines.code(u"Код мелиорат. состояния: ", melioration);
            lines.factor(u"Уплотнение гумусовых горизонтов (Табл. 5.11), K4 = ", v);
        }
    }

    // Waterlogging comes last because m, w and s are final only after all features have been seen.
    return k4 * waterloggingK4(p, lith, m, w, s, crop, protocol);
    return k4;
}

} // namespace kind1
