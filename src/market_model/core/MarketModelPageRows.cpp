/*
 * Builds two tables for the market model's pages: the modes, which tie a page to its dataset,
 * tools and columns, and the rules that enable tools by state flags. MarketModelPageRows returns
 * both, built afresh at each call. The tables meet through page names such as frmType3, so a
 * renamed page has to change in both.
 */
#include "market_model/MarketModelPageRows.h"

#include "parcels/ParcelPageRows.h"

namespace {

using namespace pagerows;

constexpr quint32 O = IdleOpen, R = IdleRows, A = IdleAdmin, F = IdleFiltered, G = IdleGrouping;

std::vector<PageMode> modes()
{
    const QStringList calcColumns = names({"Name", "Elaboration", "DateRecord", "RazrIsp", "RazrIspDoc", "Right"});
    // The two views of the kind-3 list share its page: each names the
    // other's tools too, so that it shows its own whichever came before.
    const QStringList dataTools = names({"ToolBar", "tbEdit", "tbModify", "tbLoadExcel"});
    const QStringList calcTools = names({"ToolBar2", "tv", "Splitter1", "tbCalcCost"});

    std::vector<PageMode> v;
    v.push_back(row("aFactors", "frmFactors", "adtFactors", true));
    v.push_back(row("aAnalogs", "frmAnalogs", "adsAnalogs"));
    // aFactorsData and aType3Calc pass the same two tool lists in opposite order, so a tool added
    // to one list affects both views.
    v.push_back(mode(row("aFactorsData", "frmType3", "adsType3"), true, dataTools, calcTools,
                     allBut(ParcelValueColumns(), true), 1));
    PageMode groups = row("aGroups", "frmGroups", "");
    // adsGroupFactors serves two pages. The statistics columns are switched off here and on for
    // frmParcels3St, so both rows must name them, or the setting of the page shown before would
    // remain.
    groups.fields.push_back({QStringLiteral("adsGroupFactors"), names({"KoefKorel", "KoefZnach"}), false});
    v.push_back(groups);
    PageMode parcels3 = row("aParcelsSt3", "frmParcels3St", "adtParcels3St", true);
    parcels3.fields.push_back({QStringLiteral("adsGroupFactors"), names({"KoefKorel", "KoefZnach"}), true});
    v.push_back(parcels3);
    v.push_back(mode(row("aType3Calc", "frmType3", "adsType3"), true, calcTools, dataTools,
                     allBut(calcColumns + names({"KLADRAddress"}), true), 1));
    return v;
}

std::vector<PageIdleRow> enabling()
{
    std::vector<PageIdleRow> t;
    t.push_back(page("frmAnalogs", 0,
                     Rules()
                         .on({"tbAdd", "tbLoadExcel"}, {O | A})
                         .on({"tbDelete", "tbDeleteAll", "tbEdit", "tbModify"}, {O | R | A})
                         .on({"tbImportExcel", "tbFind", "tbFilter"}, {O})
                         .pressed("tbFilter", F)));
    // The shared base of six tools' conditions; the three range tools add flags of their own to
    // it, so a change here reaches them too.
    const quint32 leafFactors = IdleNewFactorsRows | IdleLeafNode | A;
    t.push_back(page("frmGroups", 0,
                     Rules()
                         .on({"tbAddGroup"}, {IdleFactorsRows | A})
                         .on({"tbEditGroupName", "tbDelGroup"}, {G | A})
                         .on({"tbAddFactor"}, {IdleTreeNodes | IdleLeafNode | A})
                         .on({"tbDelFactor", "tbEditFactor", "tbBuildGroups"}, {leafFactors})
                         .on({"tbDelBreak"}, {IdleNewFactorsRows | IdleBranchNode | A})
                         .on({"tbAddRange"}, {leafFactors | IdleNewRangesOpen})
                         .on({"tbDelRange"}, {leafFactors | IdleNewRangesOpen | IdleNewRangesMany})
                         .on({"tbEnterRange"}, {leafFactors | IdleNewRangesOpen | IdleNewRangesEdit})));
    t.push_back(page("frmParcels3St", 0,
                     Rules().on({"cbEtalon", "cbStatModeling", "rbExpModel", "rbLinModel", "rbMulModel"}, {A})));
    // O is given once for the page here, whereas frmAnalogs passes 0 and names O in its rules.
    t.push_back(page("frmFactors", O, Rules().on({"tbAdd", "tbLoadExcel"}, {A}).on({"tbEdit", "tbDelete"}, {R | A})));
    // One row covers both views of frmType3, hence tools from both lists.
    t.push_back(page("frmType3", O,
                     KindListRules({R | A})
                         .on({"tbEdit", "tbModify"}, {R | A})
                         .on({"tbCalcCost"}, {G | IdleTreeNodes | A})
                         .on({"tbExportExcel2", "tbFind2"}, {R})));
    return t;
}

} // namespace

PageRows MarketModelPageRows()
{
    return {modes(), enabling()};
}
