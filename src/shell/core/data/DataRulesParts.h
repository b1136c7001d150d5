#pragma once
// Helpers of the data module's rules, shared by the rule files of the
// module (DataRules*.cpp) and the parts of the subsystems (DataModulePart.h);
// not for use outside them.
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

#include <initializer_list>

struct sqlite3;
class Tdm;

// The start of a run over many records whose change makes stored results
// stale: the question asked once before it (a No aborts the run), the
// deletion carried out in the run's transaction, the session's flags
// following once it has written.
DataSet::RunStart runWithReset(Tdm& module, const QString& resultsId);

// A post that the user declined: the pending change is cancelled, silently.
[[noreturn]] inline void cancelAndAbort(DataSet& ds)
{
    ds.cancel();
    Abort();
}

// The handler runs before the one already in the slot.
template <class F> void chain(DataSet::Handler& slot, F f)
{
    DataSet::Handler prev = slot;
    slot = [prev, f](DataSet& ds) {
        f(ds);
        if (prev)
            prev(ds);
    };
}

// The design of a field of a module's dataset: where given its title, width
// and visibility. (What the workbook import offers is the import's own
// target, not a mark on the fields.)
struct FieldDesign {
    const char* name;
    const char* label = nullptr;
    int width = 0;
    bool visible = true;
    const char* format = nullptr;
};
// Applies the design to the fields of the dataset that exist.
void applyDesign(DataSet& ds, std::initializer_list<FieldDesign> design);

// The display formats the parts give their columns (DataModulePart::displayFormat).
inline QString AmountFormat() { return QStringLiteral("0.0000;-0.0000;#"); }
inline QString AreaFormat() { return QStringLiteral("0.00;-0.00;#"); }
inline QString DateFormat() { return QStringLiteral("dd.mm.yyyy"); }
inline QString FractionFormat() { return QStringLiteral("0.##;-0.##;#"); }

// Referenced row missing: an error that names the table, the column and the
// value looked for.
void checkReference(sqlite3* db, const QString& table, const QString& column, const QVariant& value);

// Whether any of the named fields changed in the edit.
inline bool anyChanged(const DataSet& ds, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (ds.fieldByName(QLatin1String(name))->changed())
            return true;
    return false;
}
