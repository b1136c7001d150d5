#pragma once
// A subsystem's part of the data module. The module (Tdm) makes the datasets
// every subsystem shares (the project settings, the change history
// ...); a subsystem's core adds its own through a part it
// registers once: the part makes its datasets, adds their fields, binds every
// rule of them and gives the titles of their columns. Every module made
// afterwards (by the program, a test, a job or a tool) has every registered
// part, so the same rules run whether or not a window exists. A page reaches
// its subsystem's part through the typed accessor the subsystem's core gives
// (MarketData(module), ...), never by a name.
//
// A part is registered by its domain's registration function, which every
// program calls for the domains it links (shell/app/Domains.h); a module made
// while a linked domain is not registered fails at once.
#include <memory>
#include <vector>

class DataSet;
class Tdm;

class DataModulePart {
public:
    virtual ~DataModulePart() = default;
    // Makes the part's datasets through Tdm::addDataSet, in the order in
    // which the open routine opens them.
    virtual void makeDataSets(Tdm& module) = 0;
    // Adds the calculated and display fields of its datasets.
    virtual void addFields(Tdm&) { }
    // Binds every rule of its datasets (no page adds any); the module's
    // rights check, history bookkeeping and pending resets come on top.
    virtual void bindRules(Tdm& module) = 0;
    // The titles, widths and formats of the columns of one of its datasets,
    // each time it opens (after the module's common formats).
    virtual void design(DataSet&) { }
    // Before the open routine opens the datasets of a new project.
    virtual void beforeOpen(Tdm&) { }
    // Its datasets whose pending edits are posted before a command runs.
    virtual std::vector<DataSet*> editedDataSets() const { return {}; }
    // Its datasets that list parcels: read again once every parcel is deleted.
    virtual std::vector<DataSet*> parcelLists() const { return {}; }
    // Its dataset of the parcels of a kind of calculation 1..7; null for a
    // kind that is not its own.
    virtual DataSet* kindDataSet(int) const { return nullptr; }
    // The parcels changed outside its datasets (a calculation, a load): its
    // lists of them are read again when their pages are shown.
    virtual void parcelsChanged() { }
};

// Parts are made, and their datasets opened, in the order of their
// subsystems' numbers (3 soil valuation, 4 parcels, 5 market model), after the
// module's own datasets.
using DataModulePartFactory = std::unique_ptr<DataModulePart> (*)(Tdm& module);
