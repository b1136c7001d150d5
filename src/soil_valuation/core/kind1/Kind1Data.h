#pragma once
// Plain inputs of the kind-1 calculation chain: soil varieties (a row of
// ZorPochvy joined with RegPochvy and Zatraty), agro-climatic subzones, crop
// prices, crops with their humus coefficients and the normative tables of the
// yield correction coefficients and of the humus balance. The pages, the value
// driver, the tests and the benchmark all fill these and call the same code.
#include "soil_valuation/kind1/NormTable.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace kind1 {

constexpr int kCropCount = 16; // crops 1..16 (15 hayfield, 16 pasture)
constexpr int kCropStride = 17; // matrix rows hold 17 doubles, index = crop number
constexpr int kHayfield = 15;
constexpr int kPasture = 16;
constexpr int kBareFallow = 14;
constexpr int kPerennialGrass = 6; // hayfield and pasture are priced and corrected as crop 6

// One soil variety as the calculation reads it. NULL columns are 0.
struct SoilRow {
    // ZorPochvy
    int zorId = 0;
    int regPochvaId = 0;
    int agroZoneNo = 0;
    int zatratyId = 0;
    double area = 0;
    std::array<double, 15> vp{}; // own calculated rotation shares, index = crop 1..14
    // RegPochvy
    QString code;
    QString description;
    int pochvaId = 0;
    int litologyId = 0;
    int priznakPrigodnId = 0; // suitability: 1 arable, 2 hayfield and pasture only, >2 unusable
    std::array<int, 6> prizn{}; // PriznID1..PriznID6
    double percentG = 0; // humus, %
    int heightG = 0; // humus horizon, cm
    int percentGl = 0; // clay, %
    double zi = 0;
    double zo = 0;
    // Zatraty of the soil's cost set, index = crop 1..16
    std::array<double, kCropStride> zv{};
    std::array<double, kCropStride> zu{};
};

// A row of AgroZones.
struct AgroZone {
    int no = 0;
    double ap = 0;
    double g1t = 0;
    double mgp = 0;
    double cena1t = 0;
    std::array<double, 14> vk{}; // VK5..VK13, index = crop number
    std::array<double, 15> vp{}; // reference rotation shares, %, index = crop 1..14
};

// A row of Vegetables.
struct Vegetable {
    int id = 0;
    QString name;
    double g8 = 0, g9 = 0, g10 = 0, g11 = 0, g17 = 0, g20 = 0, g22 = 0, g25 = 0, g31 = 0;
};

// A row of Uravnenia: phytomass parts as linear functions of the yield Y, for Ymin < Y <= Ymax.
struct Equation {
    double ymin = 0, ymax = 0;
    double a1 = 0, b1 = 0, a2 = 0, b2 = 0, a3 = 0, b3 = 0;
};

// The normative tables, each keyed as it is keyed in the project file.
struct NormativeTables {
    NormTable koefK1{"KoefK1", {"PercentG"}}; // humus tenths 10..80
    NormTable koefK11{"KoefK11", {"PercentG"}}; // humus tenths 5..9
    NormTable koefK2{"KoefK2", {"HeightG"}};
    NormTable koefK3{"KoefK3", {"PercentGl"}};
    NormTable koefK5{"KoefK5", {"VegetableID"}};
    NormTable koefK6{"KoefK6", {"PochvaID", "PriznakDopID"}};
    NormTable t5_1{"T5_1", {"VegetableID"}};
    NormTable t5_2{"T5_2", {"VegetableID"}};
    NormTable t5_3{"T5_3", {"PriznakDopID"}};
    NormTable t5_4_5_6{"T5_4_5_6", {"LitologyID"}};
    NormTable t5_7{"T5_7", {"PochvaID", "LitologyID"}};
    NormTable t5_8{"T5_8", {"PochvaID"}};
    NormTable t5_9{"T5_9", {"VegetableID", "PriznakDopID"}};
    NormTable t5_10{"T5_10", {"LitologyID", "HeightGMin"}}; // read by slope class = row in key order
    NormTable t5_11{"T5_11", {"PriznakDopID", "PriznakMelioratID"}};
    NormTable t5_12{"T5_12", {"LitologyID"}};
    NormTable t5_13{"T5_13", {"VegetableID", "PriznakDopID"}};
    NormTable t5_14{"T5_14", {"PochvaID"}};
    NormTable t5_15{"T5_15", {"PochvaID", "LitologyID"}};
    NormTable t5_16{"T5_16", {"PriznakDopID"}};
    NormTable t5_17{"T5_17", {"PochvaID", "LitologyID"}};
    NormTable t5_18{"T5_18", {"PochvaID"}};
    // Humus balance
    std::map<int, Vegetable> vegetables; // by ID 1..16
    std::map<int, std::vector<Equation>> equations; // by VegetableID, ordered by Ymin
    std::map<int, double> msostav; // MSostav: K by ID = clay class 1..5

    // Every keyed table, for loaders and completeness reports.
    std::vector<NormTable*> keyedTables();
};

// CenaV by crop number (1..13); a crop without a price row holds no value.
using PriceRow = std::array<std::optional<double>, kCropStride>;

// Everything besides the soil rows that the yield and humus calculations read.
struct CalcInputs {
    NormativeTables tables;
    std::map<int, AgroZone> zones; // by No
    std::map<int, PriceRow> prices; // by subzone No
    QHash<int, QString> zorNames; // land-use unit names by ID, for error lines
    QLocale locale; // numbers in protocol lines
    QStringList notNumbers; // the stored values read as empty: not numbers

    const AgroZone* zone(int no) const;
    // Price of a crop in a subzone; hayfield and pasture are priced as crop 6.
    // A price without its row in VegetableCosts is a NormativeError naming the key.
    double price(int zoneNo, int crop) const;
    const QString& cropName(int crop) const;
};

} // namespace kind1
