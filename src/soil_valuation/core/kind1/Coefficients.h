#pragma once
// Yield correction coefficients K1 to K6 of a soil variety. K1 (humus), K2
// (humus horizon) and K3 (clay) belong to humus soils, K5 (crop) and K6 (peat
// type and decomposition) to peat soils, K4 (additional features) to both: the
// product of the factors of the correction tables 5.1 to 5.18 that apply.
#include "soil_valuation/kind1/Kind1Data.h"
#include "soil_valuation/kind1/Protocol.h"

#include <optional>

namespace kind1 {

// Peat soil: PochvaID div 10 is 67, 68, 69 or 87, or PochvaID is 852.
bool IsPeatSoil(int pochvaId);

// Representative soil codes of the waterlogging tables; nullopt when the soil
// is not in the map.
std::optional<int> SoilGroupMapA(int pochvaId); // T5_7, T5_15, T5_17
std::optional<int> SoilGroupMapB(int pochvaId); // T5_8, T5_18
std::optional<int> SoilGroupMapC(int pochvaId); // T5_14

// Lithology column of T5_9, T5_13 and T5_16.
int LithologyColumn(int litologyId);
// Slope class of T5_10 (1..6), 0 when the combination has none.
int SlopeClass(int heightG, int litologyId);

// Humus tenths of a humus content: PercentG x 10 + 0.5 truncated toward zero.
int HumusTenths(double percentG);

class CorrectionCoefficients {
public:
    CorrectionCoefficients(const NormativeTables& tables, const QLocale& locale = QLocale());

    double GetK1(int humusTenths, int litologyId, int crop) const;
    double GetK2(int heightG) const;
    double GetK3(int percentGl) const;
    double GetK5(int crop) const;
    double GetK6(const SoilRow& soil) const;
    // K4 of the soil for crop 1 or 5..13; its lines go into the protocol (null: none).
    double GetK4(const SoilRow& soil, int crop, Protocol* protocol);

    // One correction table each; applies = false means the table has nothing to
    // say about the soil and the factor is 1. Each sets K4TableNo first.
    double LookupT5_1(int pochvaId, int feature, int crop, bool& applies);
    double LookupT5_2(int pochvaId, int feature, int crop, bool& applies);
    double LookupT5_3(int pochvaId, int feature, int crop, bool& applies);
    double LookupT5_4_5_6(int litologyId, int crop, bool& applies);
    double LookupT5_7(int pochvaId, int litologyId, int featureW, int crop, bool& applies);
    double LookupT5_8(int pochvaId, int litologyId, int crop, bool& applies);
    double LookupT5_9(int pochvaId, int litologyId, int featureS, int crop, bool& applies);
    double LookupT5_10(int heightG, int litologyId, int feature, bool& applies);
    double LookupT5_11(int feature, int melioration, int crop, bool& applies);
    double LookupT5_12(int pochvaId, int litologyId, int crop, bool& applies);
    double LookupT5_13(int pochvaId, int litologyId, int featureS, int crop, bool& applies);
    double LookupT5_14(int pochvaId, int litologyId, int crop, bool& applies);
    double LookupT5_15(int pochvaId, int litologyId, int featureW, int crop, bool& applies);
    double LookupT5_16(int pochvaId, int litologyId, int featureS, int crop, bool& applies);
    double LookupT5_17(int pochvaId, int litologyId, int featureW, int crop, bool& applies);
    double LookupT5_18(int pochvaId, int litologyId, int crop, bool& applies);

    // The correction table consulted last (1, 2, 3, 456, 7..18); 0 at the start
    // of every K4 computation.
    int K4TableNo = 0;

    const ProtocolNumbers& numbers() const { return numbers_; }

private:
    const NormativeTables& t_;
    ProtocolNumbers numbers_;

    double byGroupAndLithology(const NormTable& table, int tableNo, int soil, int litologyId, int featureW, int crop,
                               bool onlyGrass, bool& applies);
    double byGroup(const NormTable& table, int tableNo, std::optional<int> group, int litologyId, int crop,
                   bool onlyGrass, bool& applies);
    double waterloggingK4(int pochvaId, int litologyId, int melioration, int featureW, int featureS, int crop,
                          Protocol* protocol);
    double waterloggingByFeature(const NormTable& table, int tableNo, int litologyId, int featureS, int crop,
                                 bool& applies);
};

} // namespace kind1
