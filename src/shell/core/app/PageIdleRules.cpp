/*
 * Finds a page's enabling row and turns it, with a bit mask of current conditions, into a decision
 * for the caller to apply; no widget is touched here.
 */
#include "shell/app/PageIdleRules.h"

const PageIdleRow* FindPageIdleRow(const QString& page)
{
    for (const PageIdleRow& row : PageIdleTable())
        if (row.page == page)
            return &row;
    return nullptr;
}

PageIdleDecision EvaluatePageIdle(const PageIdleRow& row, quint32 state)
{
    PageIdleDecision d;
    if ((state & row.precondition) != row.precondition)
        return d;
    d.applied = true;
    d.fileCommandsEnabled = !row.fileCommandsNeedBrowse || (state & IdleBrowse) != 0;
    for (const IdlePartRule& rule : row.rules) {
        bool on = false;
        // A set of 0 matches any state, but an empty anyOf leaves the part off.
        for (quint32 set : rule.anyOf)
            on = on || (state & set) == set;
        (rule.pressed ? d.pressed : d.enabled).emplace_back(rule.part, on);
    }
    return d;
}
