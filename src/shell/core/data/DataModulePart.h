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
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "shell/data/Session.h"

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
    // Its dataset of the parcels of a kind of calculation 1..7; null for a
    // kind that is not its own.
    virtual DataSet* kindDataSet(int) const { return nullptr; }
    // The display format of a column of its datasets by the column's name
    // (empty: none; DataRulesParts.h has the common ones), given when the
    // dataset opens to a field without a format of its own; the project's
    // cost decimals come on top where costDecimals says so.
    virtual QString displayFormat(const QString& fieldName) const
    {
        (void)fieldName;
        return {};
    }
    // Which of the project's cost decimals (the settings "LenSCCost" and
    // "LenCost", Tdm::setCostFormats) a column of one of its own datasets
    // shows: the parcels' specific values and costs. None for any other
    // column or dataset, which keeps its display format.
    enum class CostDecimals { None, SpecificValue, Cost };
    virtual CostDecimals costDecimals(const DataSet& ds, const QString& fieldName) const
    {
        (void)ds;
        (void)fieldName;
        return CostDecimals::None;
    }
    // Its tables' Russian titles, which a database error shows in place of
    // their names (in the order they are replaced).
    virtual std::vector<std::pair<QString, QString>> tableTitles() const { return {}; }
    // The stored results it computes, which changes of their inputs make
    // stale: the module reads on opening which of them exist, asks before
    // deleting them and deletes them in the change's transaction.
    virtual std::vector<StoredResults> storedResults() const { return {}; }
    // Why the project setting may not take the value the settings dialog
    // would store (empty: it may).
    virtual QString settingRefusal(const QSqlDatabase&, const QString& key, const QString& value) const
    {
        (void)key;
        (void)value;
        return {};
    }
    // The named project settings were stored with new values, in the
    // transaction that stored them: the part brings the stored values that
    // follow from them up to date there, adding to lines the parcels it left
    // without a value. Returns whether it changed any.
    virtual bool settingsStored(const QSqlDatabase&, const QStringList& changedKeys, QStringList& lines)
    {
        (void)changedKeys;
        (void)lines;
        return false;
    }
};

// Parts are made, and their datasets opened, in the order of their
// subsystems' numbers (3 soil valuation, 4 parcels, 5 market model), after the
// module's own datasets.
using DataModulePartFactory = std::unique_ptr<DataModulePart> (*)(Tdm& module);
