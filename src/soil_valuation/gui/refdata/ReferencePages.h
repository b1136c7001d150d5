#pragma once
// The kind-1 reference pages docked in the main window: the soil register,
// the land-use units, the subzones, the crop prices and the cost sets.
class QWidget;
class TWndMain;
class Tdm;
class TfrmTreeKLADR;
class TTablePage;

struct ReferencePages {
    TTablePage* regPochvy = nullptr;
    TTablePage* zors = nullptr;
    TTablePage* agroZone = nullptr;
    TTablePage* vegetableCost = nullptr;
    TTablePage* zatraty = nullptr;
};

// Creates the pages and registers them, so that their ribbon commands show them.
ReferencePages RegisterReferencePages(TWndMain& main, Tdm& module, TfrmTreeKLADR* tree);
