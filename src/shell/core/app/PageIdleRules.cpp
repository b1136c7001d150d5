#include "shell/app/PageIdleRules.h"

namespace {

constexpr quint32 O = IdleOpen, R = IdleRows, B = IdleBrowse, A = IdleAdmin, F = IdleFiltered;
constexpr quint32 K = IdleKLADRCode, L = IdleLandUse, G = IdleGrouping;

using Sets = std::vector<quint32>;

// Rules with one condition set for several parts.
struct Rules {
    std::vector<IdlePartRule> list;
    Rules& on(std::initializer_list<const char*> parts, Sets anyOf)
    {
        for (const char* p : parts)
            list.push_back({QString::fromLatin1(p), false, anyOf});
        return *this;
    }
    Rules& pressed(const char* part, quint32 condition)
    {
        list.push_back({QString::fromLatin1(part), true, {condition}});
        return *this;
    }
    // The filter button: pressed while filtered, enabled when pressed or as given.
    Rules& filter(Sets otherwise, quint32 always = 0, quint32 down = F)
    {
        pressed("tbFilter", down);
        Sets sets{down | always};
        for (quint32 s : otherwise)
            sets.push_back(s | always);
        return on({"tbFilter"}, sets);
    }
};

PageIdleRow page(const char* name, quint32 precondition, Rules rules)
{
    PageIdleRow r;
    r.page = QString::fromLatin1(name);
    r.precondition = precondition;
    r.rules = std::move(rules.list);
    return r;
}

PageIdleRow guarded(PageIdleRow r, bool endsPass)
{
    r.frozenEndsPass = endsPass;
    r.frozenSkipsPage = !endsPass;
    r.fileCommandsNeedBrowse = true;
    return r;
}

// The list pages of the kinds of calculation share their filter, find and
// export rules.
Rules kindList(Sets filterOtherwise)
{
    Rules r;
    r.filter(filterOtherwise).on({"tbFind", "tbExportExcel"}, {R}).on({"tbLoadExcel"}, {A});
    return r;
}

std::vector<PageIdleRow> buildTable()
{
    std::vector<PageIdleRow> t;
    t.push_back(guarded(page("frmParcels", O,
                             Rules()
                                 .on({"tbEdit", "tbDelete", "tbDeleteAll"}, {R | A})
                                 .on({"tbDistrictsLink", "tbExportExcel", "tbFind"}, {R | B})
                                 .on({"tbLoadExcel", "tbLoadXML"}, {B | A})
                                 .on({"tbLoadOKSData"}, {R | A})
                                 .on({"tbViewMap"}, {R})
                                 .on({"tbAdd"}, {A})
                                 .filter({R | B})
                                 .on({"tbModify"}, {R | B | A})),
                        true));
    t.push_back(page("frmAnalogs", 0,
                     Rules()
                         .on({"tbAdd", "tbLoadExcel"}, {O | A})
                         .on({"tbDelete", "tbDeleteAll", "tbEdit", "tbModify"}, {O | R | A})
                         .on({"tbImportExcel", "tbFind", "tbFilter"}, {O})
                         .pressed("tbFilter", F)));
    t.push_back(page("frmAgroZone", 0,
                     Rules()
                         .on({"tbAddZone"}, {O | A})
                         .on({"tbExportExcel2", "tbExportExcel"}, {O | R})
                         .on({"tbEditCrops", "tbDelZone", "tbEditAgroZone"}, {O | R | A})));
    t.push_back(
        page("frmStatInfo", 0,
             Rules().on({"tbSSInfo"}, {A}).on({"tbSSInfoCheck"}, {0}).on({"tbExportExcel", "tbGraph"}, {IdleGrid})));
    for (const char* stat : {"frmStatInfo2", "frmStatInfo3"})
        t.push_back(page(stat, 0, Rules().on({"tbSSInfo"}, {0}).on({"tbExportExcel", "tbGraph"}, {IdleGrid})));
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
                                 .filter({R | A}, B, IdleOwnFilter)),
                        true));
    t.push_back(page(
        "frmVegetableCost", 0,
        Rules().on({"tbEdit", "tbModify"}, {O | R | A}).on({"tbExportExcel"}, {O | R}).on({"tbLoadExcel"}, {O | A})));
    t.push_back(page("frmZors", 0,
                     Rules()
                         .on({"tbAddZor"}, {K | A})
                         .on({"tbEditZor", "tbDeleteZor", "tbModify"}, {O | R | A})
                         .on({"tbDelBreakLinks"}, {O | A})
                         .on({"tbExportExcel"}, {O | R})));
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
                                 .on({"frmKLADR", "cbZors"}, {B})),
                        false));
    t.push_back(page("frmType1", O,
                     Rules()
                         .on({"tbEdit", "tbModify"}, {R | A})
                         .on({"tbCalcAll"}, {K | A})
                         .on({"tbCalcSpecificCost"}, {L | A})
                         .on({"tbImportExcel", "tbFind", "tbGraph"}, {R})
                         .on({"tbLoadExcel"}, {A})
                         .filter({R})
                         .on({"tbCalcSpecificDescCost"}, {IdleAddressNode | A})));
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
    t.push_back(page("frmFactors", O,
                     Rules().on({"tbAdd", "tbLoadExcel"}, {A}).on({"tbEdit", "tbDelete"}, {R | A})));
    Rules type2 = kindList({R | A});
    t.push_back(page("frmType2", O, type2.on({"tbEdit", "tbModify"}, {R | A})));
    Rules type3 = kindList({R | A});
    t.push_back(page("frmType3", O,
                     type3.on({"tbEdit", "tbModify"}, {R | A})
                         .on({"tbCalcCost"}, {G | IdleTreeNodes | A})
                         .on({"tbExportExcel2", "tbFind2"}, {R})));
    Rules type4 = kindList({R});
    t.push_back(page("frmType4", O, type4.on({"tbEdit", "tbModify"}, {R | A})));
    Rules type5 = kindList({R});
    t.push_back(page("frmType5", O, type5.on({"tbEdit", "tbCalcSCCost"}, {R | A})));
    Rules type6 = kindList({R});
    t.push_back(page("frmType6", O, type6.on({"tbEdit"}, {R | IdleTypeCost6Is2 | A})));
    t.push_back(page("frmType7", O, kindList({R})));
    t.push_back(page("frmYields", O,
                     Rules().on({"tbExportExcel", "tbViewBalansG", "tbViewEcoInd"}, {R}).on({"tbCalcData"}, {R | A})));
    t.push_back(page("frmValDoxod", O, Rules().on({"tbExportExcel", "tbViewBalansG", "tbViewEcoInd"}, {R})));
    return t;
}

} // namespace

const std::vector<PageIdleRow>& PageIdleTable()
{
    static const std::vector<PageIdleRow> table = buildTable();
    return table;
}

const PageIdleRow* FindPageIdleRow(const QString& page)
{
    for (const PageIdleRow& row : PageIdleTable())
        if (row.page == page)
            return &row;
    return nullptr;
}

bool PageIdleRowUses(const PageIdleRow& row, quint32 condition)
{
    for (const IdlePartRule& rule : row.rules)
        for (quint32 set : rule.anyOf)
            if (set & condition)
                return true;
    return false;
}

PageIdleDecision EvaluatePageIdle(const PageIdleRow& row, quint32 state)
{
    PageIdleDecision d;
    const bool frozen = (state & IdleFrozen) != 0;
    if ((state & row.precondition) != row.precondition)
        return d;
    if (frozen && (row.frozenEndsPass || row.frozenSkipsPage)) {
        d.stopPass = row.frozenEndsPass;
        return d;
    }
    d.applied = true;
    d.fileCommandsEnabled = !row.fileCommandsNeedBrowse || (state & IdleBrowse) != 0;
    for (const IdlePartRule& rule : row.rules) {
        bool on = false;
        for (quint32 set : rule.anyOf)
            on = on || (state & set) == set;
        (rule.pressed ? d.pressed : d.enabled).emplace_back(rule.part, on);
    }
    return d;
}
