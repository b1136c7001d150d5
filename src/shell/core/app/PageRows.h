#pragma once
// A subsystem's rows of the two page tables: the modes of its ribbon commands
// (PageModes.h) and the enabling rows of its pages (PageIdleRules.h). The
// shell holds the tables and their executors; each domain's registration
// function gives the rows of its pages (Domains.h), so the rows are there in
// every program that registers the domain, whether or not a page of it is
// made. A condition only the subsystem's pages know is a bit it defines from
// IdlePageOwn on (set by its page's IdleState) or a projectState callback of
// its row.
#include <initializer_list>

#include "shell/app/PageIdleRules.h"
#include "shell/app/PageModes.h"

struct PageRows {
    std::vector<PageMode> modes; // in the ribbon's order
    std::vector<PageIdleRow> enabling;
};

// The tables hold the rows of every registered domain in the order of the
// subsystems' numbers (3 soil valuation, 4 parcels, 5 market model), each
// domain's in its own order.
using PageRowsFactory = PageRows (*)();

// Helpers that keep the rows readable as tables.
namespace pagerows {

QStringList names(std::initializer_list<const char*> list);
// "VP1", "VP2", ... "VP<count>".
QStringList numbered(const char* prefix, int count);

// A page command with no parts, columns or numbering of its own.
PageMode row(const char* action, const char* page, const char* dataSet, bool refresh = false);
// A mode with its parts, columns and numbering row.
PageMode mode(PageMode m, bool buildGrid, QStringList shown, QStringList hidden, ModeColumns columns, int numbering);
ModeColumns allBut(QStringList fields, bool suppressed = false);
ModeColumns from(int index);
ModeColumns hideFromAlso(int index, QStringList fields);

using Sets = std::vector<quint32>;

// Enabling rules with one condition set for several parts.
struct Rules {
    std::vector<IdlePartRule> list;
    Rules& on(std::initializer_list<const char*> parts, Sets anyOf);
    Rules& pressed(const char* part, quint32 condition);
    // The filter button: pressed while `down`, enabled when pressed or as
    // the other sets say; `always` joins every set.
    Rules& filter(Sets otherwise, quint32 always = 0, quint32 down = IdleFiltered);
};

PageIdleRow page(const char* name, quint32 precondition, Rules rules);
// A page whose dataset in editing holds the file commands.
PageIdleRow guarded(PageIdleRow r);

} // namespace pagerows
