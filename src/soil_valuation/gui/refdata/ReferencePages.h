#pragma once
// The kind-1 reference pages: the soil register, the land-use units, the
// subzones, the crop prices and the cost sets (the program registers them).
class QWidget;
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

// Makes the pages, hidden, in the parent (the main window).
ReferencePages MakeReferencePages(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent);
