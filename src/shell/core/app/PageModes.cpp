#include "shell/app/PageModes.h"

#include "shell/app/PageContracts.h"
#include "shell/app/RibbonActions.h"
#include "shell/data/DataSet.h"

namespace {

using Kind = ModeColumns::Kind;

PageMode row(const char* action, const char* page, const char* dataSet, bool refresh = false)
{
    PageMode m;
    m.action = QString::fromLatin1(action);
    m.page = QString::fromLatin1(page);
    m.dataSet = QString::fromLatin1(dataSet);
    m.refresh = refresh;
    return m;
}

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* s : list)
        out << QString::fromLatin1(s);
    return out;
}

// The value columns the list modes keep out of sight.
QStringList costColumns(bool withCost2 = true)
{
    QStringList out = names({"SCCost2", "Cost2", "AvSCCost", "ServitutSCCost", "ServitutCost", "ServitutSCCost2",
                             "ServitutCost2", "TotalSCCost", "TotalCost"});
    if (!withCost2)
        out.removeOne(QStringLiteral("Cost2"));
    return out;
}

// A mode with its parts, columns and numbering row.
PageMode mode(PageMode m, bool buildGrid, QStringList shown, QStringList hidden, ModeColumns columns, int numbering)
{
    m.buildGrid = buildGrid;
    m.shown = std::move(shown);
    m.hidden = std::move(hidden);
    m.columns = std::move(columns);
    m.numberingRow = numbering;
    return m;
}

ModeColumns allBut(QStringList fields, bool suppressed = false)
{
    return {Kind::AllBut, std::move(fields), 0, suppressed};
}
ModeColumns from(int index)
{
    return {Kind::From, {}, index, true};
}
ModeColumns hideFromAlso(int index, QStringList fields)
{
    return {Kind::HideFromAlso, std::move(fields), index, true};
}

QStringList vColumns(const char* prefix, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QString::fromLatin1(prefix) + QString::number(i);
    return out;
}

std::vector<PageMode> buildModes()
{
    const QStringList parcelTools = names({"tbAdd", "tbEdit", "tbDelete", "tbDeleteAll", "tbDistrictsLink",
                                           "tbSaveKLADR", "tbModify", "tbLoadExcel", "tbLoadOKSData", "tbLoadXML"});
    const QStringList type1List = names({"tbEdit", "tbModify", "tbLoadExcel", "tbImportExcel"});
    const QStringList type1Calc = names({"tbCalcSpecificCost", "tbCalcAll", "tbCalcSpecificDescCost", "tbGraph"});
    const QStringList editLoad = names({"tbEdit", "tbModify", "tbLoadExcel"});
    const QStringList soilEdit = names({"tbAdd", "tbEdit", "tbModify", "tbDelete", "tbLoadExcel"});
    const QStringList soilCalc = names({"tbCalcSpecificCost3", "tbCalcSpecificCost2", "tbCalcSpecificCost", "tbGraph"});
    const QStringList calcColumns = names({"Name", "Elaboration", "DateRecord", "RazrIsp", "RazrIspDoc", "Right"});
    const QStringList seedFields = names({"ZorsName", "CalcPrigodn"});

    std::vector<PageMode> v;
    v.push_back(mode(row("aParcels", "frmParcels", "adsParcels"), true, parcelTools, {}, allBut(costColumns()), 2));
    v.push_back(mode(row("aType1", "frmType1", "adsType1"), true, type1List, type1Calc, allBut(costColumns()), 1));
    v.push_back(row("aAgroZone", "frmAgroZone", ""));
    v.push_back(row("aRegPochvy", "frmRegPochvy", "adsRegPochvy"));
    v.push_back(row("aVegetableCost", "frmVegetableCost", "adtVegetableCosts"));
    v.push_back(row("aZors", "frmZors", "adqZors"));
    v.push_back(row("aZatraty", "frmZatraty", "adtZatraty"));
    v.push_back(mode(row("aZorPochvy", "frmZorPochvy", "adsZorPochvy"), false, soilEdit, soilCalc,
                     hideFromAlso(3, names({"PercentGl", "Area", "ZorsName", "AgroZoneNo", "ZatratyName", "ZOR"})), 2));
    v.push_back(mode(row("aType2", "frmType2", "adsType2"), true, editLoad, {}, allBut(costColumns(false)), 2));
    v.push_back(row("aFactors", "frmFactors", "adtFactors", true));
    v.push_back(row("aAnalogs", "frmAnalogs", "adsAnalogs"));
    v.push_back(mode(row("aFactorsData", "frmType3", "adsType3"), true, names({"ToolBar"}), names({"ToolBar2"}),
                     allBut(costColumns(), true), 1));
    PageMode groups = row("aGroups", "frmGroups", "");
    groups.fields.push_back({QStringLiteral("adsGroupFactors"), names({"KoefKorel", "KoefZnach"}), false});
    v.push_back(groups);
    PageMode parcels3 = row("aParcelsSt3", "frmParcels3St", "adtParcels3St", true);
    parcels3.fields.push_back({QStringLiteral("adsGroupFactors"), names({"KoefKorel", "KoefZnach"}), true});
    v.push_back(parcels3);
    v.push_back(mode(row("aType4", "frmType4", "adsType4"), true, editLoad, {}, allBut(costColumns(false)), 2));
    v.push_back(mode(row("aType5", "frmType5", "adsType5"), true, names({"tbEdit", "tbLoadExcel"}),
                     names({"tbCalcSCCost"}), allBut(costColumns(), true), 1));
    PageMode type6 = row("aType6", "frmType6", "adsType6");
    type6.kind6Rule = true;
    type6.numberingRow = 1;
    v.push_back(type6);
    v.push_back(
        mode(row("aType7", "frmType7", "adsType7"), true, names({"tbLoadExcel"}), {}, allBut(costColumns(), true), 1));
    v.push_back(mode(row("aType1Calc", "frmType1", "adsType1"), true, type1Calc + names({"tbImportExcel"}),
                     names({"tbEdit", "tbModify", "tbLoadExcel"}), allBut(calcColumns), 1));
    v.push_back(row("aYields", "frmYields", "adsCalcPochvy", true));
    v.push_back(row("aValDoxod", "frmValDoxod", "adsCalcPochvy", true));
    v.push_back(row("aZatrVU", "frmZatrVU", "adsCalcPochvy", true));
    v.push_back(mode(row("aZorSevooborot", "frmZorPochvy", "adsZorPochvy"), false, {}, soilEdit + names({"tbGraph"}),
                     hideFromAlso(3, seedFields + vColumns("VP", 14)), 2));
    v.push_back(mode(row("aZorSevooborot2", "frmZorPochvy", "adsZorPochvy"), false, {}, soilEdit + names({"tbGraph"}),
                     hideFromAlso(3, seedFields + vColumns("VY", 20)), 2));
    v.push_back(mode(
        row("aZorPochvyUPKS", "frmZorPochvy", "adsZorPochvy"), false, soilCalc, soilEdit,
        hideFromAlso(3, names({"Area", "ZorsName", "AgroZoneNo", "ZatratyName", "CalcPrigodn", "Cost", "SCCost"})), 2));
    v.push_back(mode(row("aType2Calc", "frmType2", "adsType2"), true, {}, editLoad,
                     allBut(names({"DocNo", "DocDate", "AppraisersFIO", "AppraisersAddr", "File", "FileName"})), 2));
    v.push_back(mode(row("aType3Calc", "frmType3", "adsType3"), true,
                     names({"ToolBar2", "tv", "Splitter1", "tbCalcCost"}), names({"ToolBar"}) + editLoad,
                     allBut(calcColumns + names({"KLADRAddress"}), true), 1));
    v.push_back(mode(row("aType4Calc", "frmType4", "adsType4"), true, {}, editLoad,
                     allBut(names({"DocNo", "DocDate", "AppraisersFIO", "AppraisersAddr", "File", "FileName"})), 2));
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

// Suppresses the grid's drawing for the life of the guard.
class Suppressed {
public:
    Suppressed(PageGridColumns& grid, bool on) : grid_(grid), on_(on)
    {
        if (on_)
            grid_.setDrawingSuppressed(true);
    }
    ~Suppressed()
    {
        if (on_)
            grid_.setDrawingSuppressed(false);
    }

private:
    PageGridColumns& grid_;
    bool on_;
};

// The kind-6 page: its cost rule decides which value column shows, whether
// the cost column may be edited and whether the two editing buttons show.
void applyKind6(const PageMode& m, DockedPage& page, PageModeHost& host)
{
    if (!page.HasGrid())
        host.dock(page); // its showing builds the grid
    const int rule = host.typeCost6();
    const bool perParcel = rule == 2;
    QStringList hidden = costColumns();
    hidden.removeOne(rule == 1 ? QStringLiteral("SCCost2") : QStringLiteral("Cost2"));
    page.SetPartVisible(QStringLiteral("tbEdit"), perParcel);
    page.SetPartVisible(QStringLiteral("tbLoadExcel"), perParcel);
    if (PageGridColumns* grid = page.GridColumns()) {
        for (int c = 1; c < grid->columnCount(); ++c)
            if (grid->fieldName(c) == QLatin1String("Cost2")) {
                grid->setReadOnly(c, !perParcel);
                break;
            }
        ApplyModeColumns(allBut(hidden), *grid);
        NumberShownColumns(*grid, m.numberingRow);
    }
}

} // namespace

const std::vector<PageMode>& PageModes()
{
    static const std::vector<PageMode> modes = buildModes();
    return modes;
}

const PageMode* FindPageMode(const QString& action)
{
    for (const PageMode& m : PageModes())
        if (m.action == action)
            return &m;
    return nullptr;
}

QStringList PageModeActions(const QString& page)
{
    QStringList out;
    for (const PageMode& m : PageModes())
        if (m.page == page)
            out << m.action;
    return out;
}

void ApplyModeColumns(const ModeColumns& columns, PageGridColumns& grid)
{
    if (columns.kind == Kind::Unchanged)
        return;
    Suppressed guard(grid, columns.suppressed);
    const int count = grid.columnCount();
    switch (columns.kind) {
    case Kind::AllBut:
        for (int c = 0; c < count; ++c)
            grid.setShown(c, !columns.fields.contains(grid.fieldName(c)));
        break;
    case Kind::From:
        for (int c = std::max(columns.from, 0); c < count; ++c)
            grid.setShown(c, true);
        break;
    case Kind::HideFromAlso:
        for (int c = std::max(columns.from, 0); c < count; ++c)
            grid.setShown(c, false);
        for (int c = 0; c < count; ++c)
            if (const QString name = grid.fieldName(c); !name.isEmpty() && columns.fields.contains(name))
                grid.setShown(c, true);
        break;
    case Kind::Unchanged:
        break;
    }
}

void NumberShownColumns(PageGridColumns& grid, int headerRow)
{
    int number = 0;
    for (int c = 0; c < grid.columnCount(); ++c)
        if (grid.isShown(c))
            grid.setHeaderText(c, headerRow, QString::asprintf("%02d", ++number));
}

bool ExecutePageMode(const QString& action, PageModeHost& host)
{
    const PageMode* m = FindPageMode(action);
    DockedPage* page = m ? host.page(m->page) : nullptr;
    if (!page)
        return false;
    const ActionSpec* spec = FindActionSpec(action);
    const QString header = spec ? spec->header : QString();
    host.setHeaderText(header);
    page->ModeChanged(action, header);
    if (m->kind6Rule) {
        applyKind6(*m, *page, host);
    } else {
        if (m->buildGrid && !page->HasGrid())
            page->CreateGrid();
        for (const QString& part : m->shown)
            page->SetPartVisible(part, true);
        for (const QString& part : m->hidden)
            page->SetPartVisible(part, false);
        // A grid not built yet (a calculation mode chosen first) keeps its
        // columns for the page's own showing.
        if (PageGridColumns* grid = page->GridColumns()) {
            ApplyModeColumns(m->columns, *grid);
            if (m->numberingRow > 0)
                NumberShownColumns(*grid, m->numberingRow);
        }
    }
    for (const ModeFieldVisibility& f : m->fields)
        if (DataSet* ds = host.dataSet(f.dataSet))
            for (const QString& name : f.fields)
                if (Field* field = ds->findField(name))
                    field->setVisible(f.visible);
    host.dock(*page);
    DataSet* current = m->dataSet.isEmpty() ? nullptr : host.dataSet(m->dataSet);
    if (current && m->refresh && current->isActive())
        ReopenDataSet(current);
    host.setCurrentDataSet(current);
    return true;
}
