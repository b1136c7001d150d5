#include "ReferencePages.h"

#include "AgroZonesPage.h"
#include "CostSetsPage.h"
#include "CropPricesPage.h"
#include "LandUnitsPage.h"
#include "SoilRegisterPage.h"
#include "shell/forms/MainWindow.h"
#include "shell/kladr/TablePageKLADR.h"

ReferencePages RegisterReferencePages(TWndMain& main, Tdm& module, TfrmTreeKLADR* tree)
{
    ReferencePages p;
    p.regPochvy = new TfrmRegPochvy(module, &main);
    auto* zors = new TfrmZors(module, tree, &main);
    AttachKLADRFrame(*zors, tree);
    p.zors = zors;
    p.agroZone = new TfrmAgroZone(module, &main);
    p.vegetableCost = new TfrmVegetableCost(module, &main);
    p.zatraty = new TfrmZatraty(module, &main);
    const std::pair<const char*, TTablePage*> pages[] = {{"frmZors", p.zors},
                                                         {"frmRegPochvy", p.regPochvy},
                                                         {"frmVegetableCost", p.vegetableCost},
                                                         {"frmAgroZone", p.agroZone},
                                                         {"frmZatraty", p.zatraty}};
    for (const auto& [name, page] : pages) {
        page->hide();
        main.RegisterPage(QString::fromLatin1(name), page);
    }
    return p;
}
