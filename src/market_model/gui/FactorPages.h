#pragma once
// The market model's pages made for the main window: the factor list, the
// kind-3 parcels, the analogs and the groupings. A factor
// command makes the two pages with factor columns let go of their factor
// fields before it runs and build them again after.
#include <QString>
#include <utility>
#include <vector>

class TWndMain;
class Tdm;
class TfrmAnalogs;
class TfrmFactors;
class TfrmGroups;
class TfrmTreeKLADR;
class TfrmType3;
class TTablePage;

struct FactorPages {
    TfrmFactors* factors = nullptr;
    TfrmType3* type3 = nullptr;
    TfrmAnalogs* analogs = nullptr;
    TfrmGroups* groups = nullptr;
    // Each page under the name the program registers it by.
    std::vector<std::pair<QString, TTablePage*>> Named() const;
    std::vector<TTablePage*> All() const;
};

// Makes the pages (hidden, parented to the main window) and joins them; the
// program registers them (Named()). Sets the module's value-text look-ups.
FactorPages MakeFactorPages(TWndMain& main, Tdm& module, TfrmTreeKLADR* tree);
// The joining alone (the tests make their own pages).
void JoinFactorPages(const FactorPages& pages);
