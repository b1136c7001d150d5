/*
 * Carries out a ribbon command by looking up its row in the mode table and applying it to the page
 * the host supplies. ExecutePageMode drives the rest: it announces the mode, then lets either the
 * row's own apply callback or the standard steps arrange grid, parts, columns and numbering. Both
 * paths then meet for field visibility, docking and the current dataset. Rows are found by a
 * linear search, so the first row with a given action wins.
 */
#include "shell/app/PageModes.h"

#include "shell/app/PageContracts.h"
#include "shell/app/RibbonActions.h"
#include "shell/data/DataSet.h"

namespace {

using Kind = ModeColumns::Kind;

// Suppresses the grid's drawing for the life of the guard.
class Suppressed {
public:
    Suppressed(PageGridColumns& grid, bool on) : grid_(grid), on_(on)
    {
        if (on_)
            grid_.setDrawingSuppressed(true);
    }
    ~Suppressed()
    {
        // Drawing is switched on again without regard to its earlier state, so guards on one grid
        // must not be nested.
        if (on_)
            grid_.setDrawingSuppressed(false);
    }

private:
    PageGridColumns& grid_;
    bool on_;
};

} // namespace

const PageMode* FindPageMode(const QString& action)
{
    for (const PageMode& m : PageModes())
        if (m.action == action)
            return &m;
    return nullptr;
}

QStringList PageModeActions(const QString& page)
{
    QStringList out;
    for (const PageMode& m : PageModes())
        if (m.page == page)
            out << m.action;
    return out;
}

void ApplyModeColumns(const ModeColumns& columns, PageGridColumns& grid)
{
    if (columns.kind == Kind::Unchanged)
        return;
    Suppressed guard(grid, columns.suppressed);
    const int count = grid.columnCount();
    switch (columns.kind) {
    case Kind::AllBut:
        for (int c = 0; c < count; ++c)
            grid.setShown(c, !columns.fields.contains(grid.fieldName(c)));
        break;
    case Kind::From:
        // Columns left of the index keep their state, and a negative index counts as 0.
        for (int c = std::max(columns.from, 0); c < count; ++c)
            grid.setShown(c, true);
        break;
    case Kind::HideFromAlso:
        for (int c = std::max(columns.from, 0); c < count; ++c)
            grid.setShown(c, false);
        // This pass starts at column 0, so a listed field left of the index is shown too. Unbound
        // columns have an empty name and are skipped.
        for (int c = 0; c < count; ++c)
            if (const QString name = grid.fieldName(c); !name.isEmpty() && columns.fields.contains(name))
                grid.setShown(c, true);
        break;
    case Kind::Unchanged:
        break;
    }
}

void NumberShownColumns(PageGridColumns& grid, int headerRow)
{
    int number = 0;
    // Hidden columns use up no number: with shown, hidden, shown the headers become 01 and 02.
    // Numbering must therefore follow the column changes.
    for (int c = 0; c < grid.columnCount(); ++c)
        if (grid.isShown(c))
            grid.setHeaderText(c, headerRow, QString::asprintf("%02d", ++number));
}

bool ExecutePageMode(const QString& action, PageModeHost& host)
{
    const PageMode* m = FindPageMode(action);
    DockedPage* page = m ? host.page(m->page) : nullptr;
    if (!page)
        return false;
    const ActionSpec* spec = FindActionSpec(action);
    const QString header = spec ? spec->header : QString();
    host.setHeaderText(header);
    page->ModeChanged(action, header);
    if (m->apply) {
        m->apply(*m, *page, host);
    } else {
        // The grid has to exist before GridColumns is asked for below, or the mode's columns and
        // numbering would be skipped.
        if (m->buildGrid && !page->HasGrid())
            page->CreateGrid();
        for (const QString& part : m->shown)
            page->SetPartVisible(part, true);
        for (const QString& part : m->hidden)
            page->SetPartVisible(part, false);
        // A grid not built yet (a calculation mode chosen first) keeps its
        // columns for the page's own showing.
        if (PageGridColumns* grid = page->GridColumns()) {
            ApplyModeColumns(m->columns, *grid);
            if (m->numberingRow > 0)
                NumberShownColumns(*grid, m->numberingRow);
        }
    }
    for (const ModeFieldVisibility& f : m->fields)
        if (DataSet* ds = host.dataSet(f.dataSet))
            for (const QString& name : f.fields)
                if (Field* field = ds->findField(name))
                    field->setVisible(f.visible);
    host.dock(*page);
    DataSet* current = m->dataSet.isEmpty() ? nullptr : host.dataSet(m->dataSet);
    // A dataset that is not active is not opened here, yet it still becomes the current one. A row
    // without a dataset name sets null, which clears the previous page's.
    if (current && m->refresh && current->isActive())
        ReopenDataSet(current);
    host.setCurrentDataSet(current);
    return true;
}
