/*
 * Gathers the mode and enabling rows of the registered domains into two tables, and supplies the
 * small builders with which domains write those rows. Both table accessors go through one cached
 * copy, which is rebuilt when the registration count differs from the one it was made at. The
 * builders only fill in plain structures: row starts a command and mode completes it, while Rules
 * collects part rules by chained calls until page moves them into a row.
 */
#include "shell/app/PageRows.h"

#include <algorithm>
#include <iterator>

#include "shell/app/Domains.h"

namespace {

// The tables, made from the registered domains' rows when first asked for,
// and made again after a registration or declaration (RegisteredDomains
// fails when a linked domain is not registered).
struct Tables {
    // Starts at a value no count takes, so the first call builds even with nothing registered.
    int madeAtCount = -1;
    PageRows rows;
};

const PageRows& madeTables()
{
    static Tables t;
    const int count = DomainRegistrationCount();
    if (t.madeAtCount != count) {
        // A rebuild replaces the elements, so row pointers from FindPageMode or FindPageIdleRow
        // must not be kept across a registration.
        t.rows = {};
        for (const DomainRegistration& d : RegisteredDomains()) {
            if (!d.rows)
                continue;
            PageRows rows = d.rows();
            std::move(rows.modes.begin(), rows.modes.end(), std::back_inserter(t.rows.modes));
            std::move(rows.enabling.begin(), rows.enabling.end(), std::back_inserter(t.rows.enabling));
        }
        // Recorded last, so a build left by an exception is tried again on the next call.
        t.madeAtCount = count;
    }
    return t.rows;
}

} // namespace

const std::vector<PageMode>& PageModes()
{
    return madeTables().modes;
}

const std::vector<PageIdleRow>& PageIdleTable()
{
    return madeTables().enabling;
}

namespace pagerows {

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* s : list)
        out << QString::fromLatin1(s);
    return out;
}

QStringList numbered(const char* prefix, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QString::fromLatin1(prefix) + QString::number(i);
    return out;
}

PageMode row(const char* action, const char* page, const char* dataSet, bool refresh)
{
    PageMode m;
    m.action = QString::fromLatin1(action);
    m.page = QString::fromLatin1(page);
    m.dataSet = QString::fromLatin1(dataSet);
    m.refresh = refresh;
    return m;
}

// Takes the result of row by value and leaves its action, page, dataset and refresh flag as they
// were.
PageMode mode(PageMode m, bool buildGrid, QStringList shown, QStringList hidden, ModeColumns columns, int numbering)
{
    m.buildGrid = buildGrid;
    m.shown = std::move(shown);
    m.hidden = std::move(hidden);
    m.columns = std::move(columns);
    m.numberingRow = numbering;
    return m;
}

ModeColumns allBut(QStringList fields, bool suppressed)
{
    return {ModeColumns::Kind::AllBut, std::move(fields), 0, suppressed};
}

// Always suppresses drawing during the change, unlike allBut, where the caller chooses.
ModeColumns from(int index)
{
    return {ModeColumns::Kind::From, {}, index, true};
}

ModeColumns hideFromAlso(int index, QStringList fields)
{
    return {ModeColumns::Kind::HideFromAlso, std::move(fields), index, true};
}

Rules& Rules::on(std::initializer_list<const char*> parts, Sets anyOf)
{
    for (const char* p : parts)
        list.push_back({QString::fromLatin1(p), false, anyOf});
    return *this;
}

Rules& Rules::pressed(const char* part, quint32 condition)
{
    list.push_back({QString::fromLatin1(part), true, {condition}});
    return *this;
}

Rules& Rules::filter(Sets otherwise, quint32 always, quint32 down)
{
    pressed("tbFilter", down);
    // The pressed rule above tests down alone, while always is joined only to the enabling sets.
    // For example, filter({IdleRows}, IdleOpen) gives the sets 16|1 = 17 and 2|1 = 3, so an open
    // dataset enables the button when it is filtered or has rows.
    Sets sets{down | always};
    for (quint32 s : otherwise)
        sets.push_back(s | always);
    return on({"tbFilter"}, sets);
}

PageIdleRow page(const char* name, quint32 precondition, Rules rules)
{
    PageIdleRow r;
    r.page = QString::fromLatin1(name);
    r.precondition = precondition;
    r.rules = std::move(rules.list);
    return r;
}

PageIdleRow guarded(PageIdleRow r)
{
    r.fileCommandsNeedBrowse = true;
    return r;
}

} // namespace pagerows
