#pragma once
// The enabling rules of the docked pages as one table: per page the
// conditions its parts need (a button enabled, a button shown pressed), the
// precondition of the whole page and whether the file commands wait for its
// dataset to leave editing. The idle pass of the main window handles the
// first visible page of the table. Each subsystem adds the rows of its own
// pages (PageRows.h).
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// What holds on the page at the moment of the idle pass.
enum IdleCondition : quint32 {
    IdleOpen = 1u << 0, // the page's dataset is open
    IdleRows = 1u << 1, // it has rows
    IdleBrowse = 1u << 2, // it is neither being edited nor inserted into
    IdleAdmin = 1u << 3, // the user may change the project
    IdleFiltered = 1u << 4, // the page's filter is set
    IdleOwnFilter = 1u << 5, // the dataset's own filter is on
    IdleGrid = 1u << 6, // the page's grid exists
    IdleKLADRCode = 1u << 8, // the page's KLADR picker holds a code
    IdleAddressNode = 1u << 9, // the address tree has a selected node
    // The first of the bits a subsystem defines for the conditions only its
    // pages know (their IdleState sets them, their rows test them); two
    // subsystems may give the same bit different meanings.
    IdlePageOwn = 1u << 16,
};

// A part is on when every condition of one of its sets holds (an empty
// set: always).
struct IdlePartRule {
    QString part;
    bool pressed = false; // the rule gives the pressed state, not the enabling
    std::vector<quint32> anyOf;
};

struct PageIdleRow {
    QString page;
    quint32 precondition = 0; // otherwise the page's parts keep their state
    bool fileCommandsNeedBrowse = false; // New, Open, Save As, Compact, Exit
    std::vector<IdlePartRule> rules;
    // The page's conditions read from the open project, joined to the
    // page's state on each pass while the page shows; empty: none.
    std::function<quint32(const QSqlDatabase&)> projectState;
};

// The pages of every registered subsystem (one page is visible at a time;
// the idle pass handles the first visible one).
const std::vector<PageIdleRow>& PageIdleTable();
const PageIdleRow* FindPageIdleRow(const QString& page);

struct PageIdleDecision {
    bool applied = false; // false: the precondition failed, nothing changes
    bool fileCommandsEnabled = true;
    std::vector<std::pair<QString, bool>> enabled, pressed; // in the table's order
};

PageIdleDecision EvaluatePageIdle(const PageIdleRow& row, quint32 state);
