/*
 * Builds the two tables that describe the soil valuation's pages. modes() ties each ribbon command
 * to a page, a dataset and the buttons and columns of its view; enabling() gives, page by page,
 * the idle conditions its controls depend on. Several commands open the same page, so modes are
 * kept per command and enabling rows per page name. SoilPageRows builds both afresh on each call
 * and returns them together.
 */
#include "soil_valuation/SoilPageRows.h"

#include "shell/app/PageRows.h"

namespace {

using namespace pagerows;

// Each letter is a condition bit, and the rows below join them with | into masks.
constexpr quint32 O = IdleOpen, R = IdleRows, B = IdleBrowse, A = IdleAdmin;
// L is the page-own bit that the soil header defines, so it means something only where the page
// itself sets it; frmZorPochvy is the one page here whose rules use it.
constexpr quint32 K = IdleKLADRCode, L = IdleLandUse;

// Four commands share frmZorPochvy and adsZorPochvy and differ only in their lists. In each of the
// four rows the two button lists together name all nine buttons of soilEdit and soilCalc. Keep it
// so when adding a button: one left out of a row has no stated visibility in that view.
std::vector<PageMode> modes()
{
    const QStringList soilEdit = names({"tbAdd", "tbEdit", "tbModify", "tbDelete", "tbLoadExcel"});
    const QStringList soilCalc = names({"tbCalcSpecificCost3", "tbCalcSpecificCost2", "tbCalcSpecificCost", "tbGraph"});
    const QStringList seedFields = names({"ZorsName", "CalcPrigodn"});
    // The runs belong to the specific-value view alone: the rotation views
    // hide them whichever view of the page came before.
    const QStringList soilRuns = names({"tbCalcSpecificCost3", "tbCalcSpecificCost2", "tbCalcSpecificCost"});

    std::vector<PageMode> v;
    v.push_back(row("aAgroZone", "frmAgroZone", ""));
    v.push_back(row("aRegPochvy", "frmRegPochvy", "adsRegPochvy"));
    v.push_back(row("aVegetableCost", "frmVegetableCost", "adtVegetableCosts"));
    v.push_back(row("aZors", "frmZors", "adqZors"));
    v.push_back(row("aZatraty", "frmZatraty", "adtZatraty"));
    v.push_back(mode(row("aZorPochvy", "frmZorPochvy", "adsZorPochvy"), false, soilEdit, soilCalc,
                     hideFromAlso(3, names({"PercentGl", "Area", "ZorsName", "AgroZoneNo", "ZatratyName", "ZOR"})), 2));
    v.push_back(row("aYields", "frmYields", "adsCalcPochvy", true));
    v.push_back(row("aValDoxod", "frmValDoxod", "adsCalcPochvy", true));
    v.push_back(row("aZatrVU", "frmZatrVU", "adsCalcPochvy", true));
    v.push_back(mode(row("aZorSevooborot", "frmZorPochvy", "adsZorPochvy"), false, {}, soilRuns + soilEdit + names({"tbGraph"}),
                     hideFromAlso(3, seedFields + numbered("VP", 14)), 2));
    v.push_back(mode(row("aZorSevooborot2", "frmZorPochvy", "adsZorPochvy"), false, {}, soilRuns + soilEdit + names({"tbGraph"}),
                     hideFromAlso(3, seedFields + numbered("VY", 20)), 2));
    // The mirror of aZorPochvy: the runs and the graph change places with the edit buttons.
    v.push_back(mode(
        row("aZorPochvyUPKS", "frmZorPochvy", "adsZorPochvy"), false, soilCalc, soilEdit,
        hideFromAlso(3, names({"Area", "ZorsName", "AgroZoneNo", "ZatratyName", "CalcPrigodn", "Cost", "SCCost"})), 2));
    return v;
}

// Pages that pass O as the second argument leave it out of their button rules, while those that
// pass 0 write O into the rules that depend on it. When a page moves from one form to the other,
// its rules have to change with it.
std::vector<PageIdleRow> enabling()
{
    std::vector<PageIdleRow> t;
    t.push_back(page("frmAgroZone", 0,
                     Rules()
                         .on({"tbAddZone"}, {O | A})
                         .on({"tbExportExcel2", "tbExportExcel"}, {O | R})
                         .on({"tbEditCrops", "tbDelZone", "tbEditAgroZone"}, {O | R | A})));
    t.push_back(page("frmZatraty", 0,
                     Rules()
                         .on({"tbAdd"}, {O | A})
                         .on({"tbEdit", "tbDelete", "tbModify"}, {O | R | A})
                         .on({"tbExportExcel"}, {O | R})));
    t.push_back(guarded(page("frmRegPochvy", O,
                             Rules()
                                 .on({"tbAdd"}, {A})
                                 .on({"tbEdit", "tbDelete", "tbModify", "ToolButton4"}, {R | A})
                                 .on({"tbImportExcel", "tbFind", "tbZI", "tbZO"}, {R | B})
                                 .on({"tbLoadExcel"}, {B | A})
                                 .filter({R | A}, B, IdleOwnFilter))));
    t.push_back(page(
        "frmVegetableCost", 0,
        Rules().on({"tbEdit", "tbModify"}, {O | R | A}).on({"tbExportExcel"}, {O | R}).on({"tbLoadExcel"}, {O | A})));
    t.push_back(page("frmZors", 0,
                     Rules()
                         .on({"tbAddZor"}, {K | A})
                         .on({"tbEditZor", "tbDeleteZor", "tbModify"}, {O | R | A})
                         .on({"tbDelBreakLinks"}, {O | A})
                         .on({"tbExportExcel"}, {O | R})));
    // This one row serves all four commands that open the page. The address picker (its object
    // name is frmKLADR) and cbZors carry B without R, so IdleRows plays no part in them and the
    // choice of unit can still be changed while that condition is not met.
    t.push_back(guarded(page("frmZorPochvy", O,
                             Rules()
                                 .on({"tbAdd"}, {L | A})
                                 .on({"tbCalcSpecificCost"}, {R | L | A})
                                 .on({"tbCalcSpecificCost2"}, {R | A})
                                 .on({"tbCalcSpecificCost3"}, {L | B | R | K | A})
                                 .on({"tbEdit", "tbDelete"}, {R | A})
                                 .on({"tbImportExcel", "tbFind"}, {R | B})
                                 .on({"tbLoadExcel"}, {A})
                                 .filter({R}, B)
                                 .on({"tbModify"}, {R | B | A})
                                 .on({"frmKLADR", "cbZors"}, {B}))));
    t.push_back(page("frmYields", O,
                     Rules().on({"tbExportExcel", "tbViewBalansG", "tbViewEcoInd"}, {R}).on({"tbCalcData"}, {R | A})));
    t.push_back(page("frmValDoxod", O, Rules().on({"tbExportExcel", "tbViewBalansG", "tbViewEcoInd"}, {R})));
    return t;
}

} // namespace

PageRows SoilPageRows()
{
    return {modes(), enabling()};
}
