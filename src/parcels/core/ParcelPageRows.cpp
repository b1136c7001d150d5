/*
 * Declares, as data, what the parcel pages look like under each ribbon command and when their
 * buttons are enabled. modes() ties a command to a page, its tools and its columns, while
 * enabling() gives each page the condition masks of its buttons. The kind-6 page is the exception
 * in both: its look and one of its conditions depend on the project's TypeCost6, so callbacks work
 * them out instead of fixed table entries.
 */
#include "parcels/ParcelPageRows.h"

#include "shell/ProjectSettings.h"
#include "shell/app/PageContracts.h"

namespace {

using namespace pagerows;

constexpr quint32 O = IdleOpen, R = IdleRows, B = IdleBrowse, A = IdleAdmin;
constexpr quint32 K = IdleKLADRCode, L = IdleKind1LandUse;

// The kind-6 page: its cost rule decides which value column shows, whether
// the cost column may be edited and whether the two editing buttons show.
void applyKind6(const PageMode& m, DockedPage& page, PageModeHost& host)
{
    if (!page.HasGrid())
        host.dock(page); // its showing builds the grid
    // Rule 1 leaves SCCost2 in view and any other rule leaves Cost2; the remaining eight value
    // columns are hidden. Only rule 2 shows the two buttons and opens Cost2 to editing.
    const int rule = host.typeCost6();
    const bool perParcel = rule == 2;
    QStringList hidden = ParcelValueColumns();
    hidden.removeOne(rule == 1 ? QStringLiteral("SCCost2") : QStringLiteral("Cost2"));
    page.SetPartVisible(QStringLiteral("tbEdit"), perParcel);
    page.SetPartVisible(QStringLiteral("tbLoadExcel"), perParcel);
    if (PageGridColumns* grid = page.GridColumns()) {
        for (int c = 1; c < grid->columnCount(); ++c)
            if (grid->fieldName(c) == QLatin1String("Cost2")) {
                // Set both ways on each pass, because the rule may have changed since the page was
                // last shown: a column opened under rule 2 must be closed again under the others.
                grid->setReadOnly(c, !perParcel);
                break;
            }
        ApplyModeColumns(allBut(hidden), *grid);
        NumberShownColumns(*grid, m.numberingRow);
    }
}

std::vector<PageMode> modes()
{
    const QStringList parcelTools = names({"tbAdd", "tbEdit", "tbDelete", "tbDeleteAll", "tbDistrictsLink",
                                           "tbSaveKLADR", "tbModify", "tbLoadExcel", "tbLoadOKSData", "tbLoadXML"});
    const QStringList type1List = names({"tbEdit", "tbModify", "tbLoadExcel", "tbImportExcel"});
    const QStringList type1Calc = names({"tbCalcSpecificCost", "tbCalcAll", "tbCalcSpecificDescCost", "tbGraph"});
    const QStringList editLoad = names({"tbEdit", "tbModify", "tbLoadExcel"});
    const QStringList calcColumns = names({"Name", "Elaboration", "DateRecord", "RazrIsp", "RazrIspDoc", "Right"});
    const QStringList documents = names({"DocNo", "DocDate", "AppraisersFIO", "AppraisersAddr", "File", "FileName"});
    const QStringList costColumns = ParcelValueColumns();

    // One page can serve two commands: aType1 and aType1Calc both use frmType1, with their tool
    // lists largely swapped. A tool added to one row therefore needs a decision in its counterpart
    // too.
    std::vector<PageMode> v;
    v.push_back(mode(row("aParcels", "frmParcels", "adsParcels"), true, parcelTools, {}, allBut(costColumns), 2));
    v.push_back(mode(row("aType1", "frmType1", "adsType1"), true, type1List, type1Calc, allBut(costColumns), 1));
    // ParcelValueColumns(false) leaves Cost2 off the excluded list, so kinds 2 and 4 keep it while
    // the register and kind 1 do not.
    v.push_back(mode(row("aType2", "frmType2", "adsType2"), true, editLoad, {}, allBut(ParcelValueColumns(false)), 2));
    v.push_back(mode(row("aType4", "frmType4", "adsType4"), true, editLoad, {}, allBut(ParcelValueColumns(false)), 2));
    v.push_back(mode(row("aType5", "frmType5", "adsType5"), true, names({"tbEdit", "tbLoadExcel"}),
                     names({"tbCalcSCCost"}), allBut(costColumns, true), 1));
    PageMode type6 = row("aType6", "frmType6", "adsType6");
    // No fixed tools or columns are given, as applyKind6 sets them itself; numberingRow is the one
    // value it takes from this row.
    type6.apply = applyKind6;
    type6.numberingRow = 1;
    v.push_back(type6);
    v.push_back(
        mode(row("aType7", "frmType7", "adsType7"), true, names({"tbLoadExcel"}), {}, allBut(costColumns, true), 1));
    // tbImportExcel is in the first list of both kind-1 commands, so the second list names the
    // other three tools instead of reusing type1List whole.
    v.push_back(mode(row("aType1Calc", "frmType1", "adsType1"), true, type1Calc + names({"tbImportExcel"}),
                     names({"tbEdit", "tbModify", "tbLoadExcel"}), allBut(calcColumns), 1));
    v.push_back(mode(row("aType2Calc", "frmType2", "adsType2"), true, {}, editLoad, allBut(documents), 2));
    v.push_back(mode(row("aType4Calc", "frmType4", "adsType4"), true, {}, editLoad, allBut(documents), 2));
    v.push_back(mode(row("aType5Calc", "frmType5", "adsType5"), false, names({"tbCalcSCCost"}),
                     names({"tbEdit", "tbLoadExcel"}), from(2), 1));
    v.push_back(
        mode(row("aType6Calc", "frmType6", "adsType6"), false, {}, names({"tbLoadExcel", "tbEdit"}), from(2), 1));
    v.push_back(mode(row("aType7Calc", "frmType7", "adsType7"), false, {}, names({"tbLoadExcel"}), from(2), 1));
    v.push_back(mode(row("aParcelsTotal", "frmParcels", "adsParcels"), true, {}, parcelTools,
                     allBut(names({"Category", "InnerCadastralNos", "InnerNames", "InnerDests", "InnerArea", "Address",
                                   "Elaboration", "Other", "Name", "DateRecord", "Utilization", "RazrIsp", "RazrIspDoc",
                                   "Right", "Encumbrances"}),
                            true),
                     2));
    v.push_back(row("aStatInfo", "frmStatInfo", ""));
    v.push_back(row("aStatInfo2", "frmStatInfo2", ""));
    v.push_back(row("aStatInfo3", "frmStatInfo3", ""));
    return v;
}

std::vector<PageIdleRow> enabling()
{
    std::vector<PageIdleRow> t;
    // tbAdd, tbLoadExcel and tbLoadXML leave out R, so that a register without rows can still be
    // filled; the buttons that work on existing parcels ask for it.
    t.push_back(guarded(page("frmParcels", O,
                             Rules()
                                 .on({"tbEdit", "tbDelete", "tbDeleteAll"}, {R | A})
                                 .on({"tbDistrictsLink", "tbExportExcel", "tbFind"}, {R | B})
                                 .on({"tbLoadExcel", "tbLoadXML"}, {B | A})
                                 .on({"tbLoadOKSData"}, {R | A})
                                 .on({"tbViewMap"}, {R})
                                 .on({"tbAdd"}, {A})
                                 .filter({R | B})
                                 .on({"tbModify"}, {R | B | A}))));
    t.push_back(
        page("frmStatInfo", 0,
             Rules().on({"tbSSInfo"}, {A}).on({"tbSSInfoCheck"}, {0}).on({"tbExportExcel", "tbGraph"}, {IdleGrid})));
    // A mask of 0 asks for no condition, so tbSSInfo does without the A that frmStatInfo demands.
    for (const char* stat : {"frmStatInfo2", "frmStatInfo3"})
        t.push_back(page(stat, 0, Rules().on({"tbSSInfo"}, {0}).on({"tbExportExcel", "tbGraph"}, {IdleGrid})));
    t.push_back(page("frmType1", O,
                     Rules()
                         .on({"tbEdit", "tbModify"}, {R | A})
                         .on({"tbCalcAll"}, {K | A})
                         .on({"tbCalcSpecificCost"}, {L | A})
                         .on({"tbImportExcel", "tbFind", "tbGraph"}, {R})
                         .on({"tbLoadExcel"}, {A})
                         .filter({R})
                         .on({"tbCalcSpecificDescCost"}, {IdleAddressNode | A})));
    t.push_back(page("frmType2", O, KindListRules({R | A}).on({"tbEdit", "tbModify"}, {R | A})));
    t.push_back(page("frmType4", O, KindListRules({R}).on({"tbEdit", "tbModify"}, {R | A})));
    t.push_back(page("frmType5", O, KindListRules({R}).on({"tbEdit", "tbCalcSCCost"}, {R | A})));
    PageIdleRow type6 = page("frmType6", O, KindListRules({R}).on({"tbEdit"}, {R | IdleTypeCost6Is2 | A}));
    // The cost rule is a fact of the project, not of the page, so it is read from the database and
    // returned as a bit. Without this callback the row would not supply the bit that tbEdit's mask
    // asks for.
    type6.projectState = [](const QSqlDatabase& db) { return ReadTypeCost6(db) == 2 ? quint32(IdleTypeCost6Is2) : 0u; };
    t.push_back(type6);
    t.push_back(page("frmType7", O, KindListRules({R})));
    return t;
}

} // namespace

PageRows ParcelPageRows()
{
    return {modes(), enabling()};
}

QStringList ParcelValueColumns(bool withCost2)
{
    QStringList out = names({"SCCost2", "Cost2", "AvSCCost", "ServitutSCCost", "ServitutCost", "ServitutSCCost2",
                             "ServitutCost2", "TotalSCCost", "TotalCost"});
    if (!withCost2)
        out.removeOne(QStringLiteral("Cost2"));
    return out;
}

// The rules are returned by value so that a kind's page can chain its own buttons onto the shared
// ones. Kind 2 passes R | A for the filter, the other callers here R alone.
Rules KindListRules(Sets filterOtherwise)
{
    Rules r;
    r.filter(filterOtherwise).on({"tbFind", "tbExportExcel"}, {R}).on({"tbLoadExcel"}, {A});
    return r;
}
