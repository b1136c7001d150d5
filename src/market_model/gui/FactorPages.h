#pragma once
// The market model's pages joined to the main window: the factor list, the
// kind-3 parcels, the analogs and the groupings. A factor
// command makes the two pages with factor columns let go of their factor
// fields before it runs and build them again after.
class TWndMain;
class Tdm;
class TfrmAnalogs;
class TfrmFactors;
class TfrmGroups;
class TfrmTreeKLADR;
class TfrmType3;

struct FactorPages {
    TfrmFactors* factors = nullptr;
    TfrmType3* type3 = nullptr;
    TfrmAnalogs* analogs = nullptr;
    TfrmGroups* groups = nullptr;
};

// Makes the pages (hidden), joins them and registers them as "frmFactors",
// "frmType3", "frmAnalogs" and "frmGroups". Sets the module's value-text look-ups.
FactorPages RegisterFactorPages(TWndMain& main, Tdm& module, TfrmTreeKLADR* tree);
// The joining alone (the tests make their own pages).
void JoinFactorPages(const FactorPages& pages);
