/*
 * Builds a worksheet row of humus formed and lost for each crop with a share in one soil's
 * rotation, then turns the weighted sum into the manure that covers a deficit. The subzone record
 * is found first, because the bare fallow loss, the manure figures and, on request, the shares
 * come from it. Failures come back as a status and message inside the result, so a caller must
 * test the status before using the costs. No state is kept between calls.
 */
#include "soil_valuation/kind1/HumusBalance.h"

#include "soil_valuation/kind1/Protocol.h"

namespace kind1 {

// The tests run upward, so only upper bounds are needed; 0, as read from a NULL column, falls into
// class 1.
int ClayClass(int percentGl)
{
    if (percentGl <= 10)
        return 1;
    if (percentGl <= 19)
        return 2;
    if (percentGl <= 29)
        return 3;
    if (percentGl <= 39)
        return 4;
    return 5;
}

namespace {

// The first equation of the crop, in Ymin order, with Ymin < Y <= Ymax.
const Equation* FindEquation(const NormativeTables& t, int crop, double y)
{
    const auto it = t.equations.find(crop);
    if (it == t.equations.end())
        return nullptr;
    // With ranges 10..20 and 20..30 a yield of 20 takes the first one. A NaN bound fails its
    // comparison, so that equation is passed over.
    for (const Equation& e : it->second)
        if (e.ymin < y && e.ymax >= y)
            return &e;
    return nullptr;
}

// Starts from a new balance, so a failure returned through it carries zeros even when earlier
// crops were already computed.
HumusBalance Failed(HumusStatus status, const QString& message)
{
    HumusBalance b;
    b.status = status;
    b.message = message;
    return b;
}

QString SoilPrefix(const SoilRow& soil)
{
    return QStringLiteral("Почва с кодом ") + soil.code + QStringLiteral(": ");
}

} // namespace

HumusBalance CalculateHumusBalance(const SoilRow& soil, const double* yields, const CalcInputs& inputs,
                                   bool referenceRotation)
{
    const NormativeTables& t = inputs.tables;
    const AgroZone* zone = inputs.zone(soil.agroZoneNo);
    if (!zone) {
        if (inputs.zones.empty())
            return Failed(HumusStatus::NoSubzone, QStringLiteral("Не заполнена таблица климатических агроподзон."));
        return Failed(HumusStatus::NoSubzone,
                      SoilPrefix(soil)
                          + QStringLiteral("агроподзона %1 отсутствует в таблице климатических агроподзон.")
                                .arg(soil.agroZoneNo));
    }

    HumusBalance b;
    double total = 0;
    for (int r = 1; r <= kBareFallow; ++r) {
        auto& c = b.rows[r - 1];
        const double share = referenceRotation ? zone->vp[r] : soil.vp[r];
        c[2] = share * 0.01;
        c[3] = share != 0 ? yields[r] : 0;
        // A crop without a share keeps zeros in its other columns and needs no row in Vegetables.
        if (c[2] == 0)
            continue;
        const double y = c[3];

        // A yield no equation covers leaves no residues.
        const Equation none;
        const Equation* e = FindEquation(t, r, y);
        if (!e)
            e = &none;
        c[4] = e->a1 * y + e->b1;
        c[5] = e->a2 * y + e->b2;
        c[6] = e->a3 * y + e->b3;
        c[7] = c[5] + c[6];

        const auto veg = t.vegetables.find(r);
        if (veg == t.vegetables.end())
            return Failed(HumusStatus::MissingNormative,
                          QStringLiteral("в таблице Vegetables нет строки с ID = %1").arg(r));
        const Vegetable& g = veg->second;
        c[8] = g.g8;
        c[9] = g.g9;
        c[10] = g.g10;
        c[11] = g.g11;
        // Columns 8 to 11 are percentages of the yield and of the three phytomass parts: 30 at 2 %
        // adds 0.6 here.
        c[12] = c[3] * c[8] / 100;
        c[13] = c[4] * c[9] / 100;
        c[14] = c[5] * c[10] / 100;
        c[15] = c[6] * c[11] / 100;
        c[16] = c[12] + c[13] + c[14] + c[15];
        c[17] = g.g17;
        c[18] = c[16] * c[17];
        c[19] = c[14] + c[15];
        c[20] = g.g20;
        c[21] = c[19] * c[20];
        c[22] = g.g22;
        c[23] = c[16] * c[22] / 100;
        c[24] = c[18] - (c[21] + c[23]);
        c[25] = g.g25;
        c[26] = c[24] * c[25];

        const int clayClass = ClayClass(soil.percentGl);
        const auto k = t.msostav.find(clayClass);
        if (k == t.msostav.end())
            return Failed(HumusStatus::MissingNormative,
                          QStringLiteral("в нормативной таблице MSostav нет строки с ID = %1").arg(clayClass));
        c[27] = k->second;
        c[28] = c[26] * c[27];
        c[29] = c[28];
        // Bare fallow takes its loss from the subzone, scaled by the clay factor; for other crops
        // 1.5 in column 29 becomes 30.
        c[30] = r == kBareFallow ? zone->mgp * c[27] : c[29] * 20;
        c[31] = g.g31;
        c[32] = c[7] * c[31];
        c[33] = c[32] - c[30];
        // A crop balance of -4 at a share of 25 % adds -1 to the total.
        c[34] = c[33] * c[2];
        total += c[34];
    }

    // Copies the results into column 0, so it must run after they are set; the early returns use
    // it too and keep the computed rows.
    auto publish = [&] {
        b.rows[0][0] = b.totalBalance;
        b.rows[1][0] = b.humusPerTon;
        b.rows[2][0] = b.manureAmount;
        b.rows[3][0] = b.manurePrice;
        b.rows[4][0] = b.manureCost;
        return b;
    };

    b.totalBalance = total < 0 ? total : 0; // only a deficit counts
    b.humusPerTon = zone->g1t;
    // Leaves before the division below, even when there is no deficit to cover.
    if (b.humusPerTon == 0) {
        b.status = HumusStatus::NoHumusPerTon;
        b.message = QStringLiteral("Введите данные в таблицу агроклиматических подзон (гумус в 1 т навоза)!!!");
        return publish();
    }
    // A balance of -3 with 0.5 per tonne needs 6 tonnes.
    b.manureAmount = b.totalBalance < 0 ? -b.totalBalance / b.humusPerTon : 0;
    b.manurePrice = zone->cena1t;
    if (b.manurePrice == 0) {
        b.status = HumusStatus::NoManurePrice;
        b.message = QStringLiteral("Введите данные в таблицу агроклиматических подзон (цена 1 т навоза)!!!");
        return publish();
    }
    b.manureCost = b.manurePrice * b.manureAmount;
    return publish();
}

} // namespace kind1
