/*
 * Creates the reference pages under one parent and hands them back as base-class pointers; only
 * the land-use units get the address tree and its frame.
 */
#include "soil_valuation/refdata/ReferencePages.h"

#include "shell/kladr/TablePageKLADR.h"
#include "soil_valuation/refdata/AgroZonesPage.h"
#include "soil_valuation/refdata/CostSetsPage.h"
#include "soil_valuation/refdata/CropPricesPage.h"
#include "soil_valuation/refdata/LandUnitsPage.h"
#include "soil_valuation/refdata/SoilRegisterPage.h"

ReferencePages MakeReferencePages(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent)
{
    ReferencePages p;
    p.regPochvy = new TfrmRegPochvy(module, parent);
    auto* zors = new TfrmZors(module, tree, parent);
    AttachKLADRFrame(*zors, tree);
    p.zors = zors;
    p.agroZone = new TfrmAgroZone(module, parent);
    p.vegetableCost = new TfrmVegetableCost(module, parent);
    p.zatraty = new TfrmZatraty(module, parent);
    // Qt shows child widgets together with their parent unless they were hidden explicitly, so
    // without this the pages could appear with the main window.
    for (TTablePage* page : {p.regPochvy, p.zors, p.agroZone, p.vegetableCost, p.zatraty})
        page->hide();
    return p;
}
