/*
 * Creates the four market model pages and connects the factor list to the two pages that carry
 * factor columns. The signal sent before a change makes those pages release their fields, and the
 * one sent after it makes them rebuild. The groupings page takes no part in this.
 */
#include "market_model/FactorPages.h"

#include "market_model/FactorHelpers.h"
#include "market_model/MarketModelData.h"
#include "market_model/analogs/formAnalogs.h"
#include "market_model/factors/formFactors.h"
#include "market_model/groups/GroupingsPage.h"
#include "market_model/kind3/formType3.h"
#include "shell/forms/MainWindow.h"
#include "shell/forms/ParcelPopupMenu.h"

// Nothing is connected unless all three pages are given. The connections are of Qt's default kind,
// so within one thread a slot finishes before the emit returns; the fields are therefore released
// by the time the factor list goes on to change the columns.
void JoinFactorPages(const FactorPages& pages)
{
    if (!pages.factors || !pages.type3 || !pages.analogs)
        return;
    QObject::connect(pages.factors, &TfrmFactors::factorColumnsChanging, pages.type3,
                     &TFactorColumnsPage::ReleaseFactorFields);
    QObject::connect(pages.factors, &TfrmFactors::factorColumnsChanging, pages.analogs,
                     &TFactorColumnsPage::ReleaseFactorFields);
    QObject::connect(pages.factors, &TfrmFactors::factorColumnsChanged, pages.type3,
                     &TFactorColumnsPage::FactorColumnsChanged);
    QObject::connect(pages.factors, &TfrmFactors::factorColumnsChanged, pages.analogs,
                     &TFactorColumnsPage::FactorColumnsChanged);
}

FactorPages MakeFactorPages(TWndMain& main, Tdm& module, TfrmTreeKLADR* tree)
{
    BindFactorValueTexts(module);
    FactorPages pages;
    // The main window is the Qt parent and deletes the pages; FactorPages holds plain pointers and
    // owns nothing.
    pages.factors = new TfrmFactors(module, &main);
    pages.type3 = new TfrmType3(module, tree, &main);
    pages.analogs = new TfrmAnalogs(module, &main);
    pages.groups = new TfrmGroups(module, &main);
    pages.type3->GridMenu = main.PopupMenu(); // the map and the copy of the number
    JoinFactorPages(pages);
    // Qt shows child widgets together with their parent unless they were hidden explicitly.
    for (TTablePage* page : pages.All())
        page->hide();
    return pages;
}

std::vector<std::pair<QString, TTablePage*>> FactorPages::Named() const
{
    return {{QStringLiteral("frmFactors"), factors},
            {QStringLiteral("frmType3"), type3},
            {QStringLiteral("frmAnalogs"), analogs},
            {QStringLiteral("frmGroups"), groups}};
}

std::vector<TTablePage*> FactorPages::All() const
{
    return {factors, type3, analogs, groups};
}
