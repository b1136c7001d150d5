#pragma once
// What the main window knows of the table pages and dialogs of the other
// subsystems of the program. A page implements DockedPage; the program's start-up
// registers each page under its global's name ("frmParcels", "frmType1", ...)
// and each page command with its handler. The shell reaches the pages only
// through these interfaces.
#include <QString>
#include <QStringList>
#include <functional>

class PageGridColumns;
class QWidget;

// The state the idle pass hands to the page on show.
struct PageIdleContext {
    bool admin = false;
};

// What the page's rules of the idle pass decided beyond its own buttons.
struct PageIdleResult {
    // False while the page's dataset is being edited or inserted into: New,
    // Open, Save As, Compact and Exit are disabled.
    bool fileCommandsEnabled = true;
    // The page's grid paints a frozen snapshot: the rest of the idle pass is skipped.
    bool stopIdlePass = false;
};

class DockedPage {
public:
    virtual ~DockedPage() = default;

    // The page's window; the main window parents it into its page panel.
    virtual QWidget* PageWidget() = 0;
    // Docked pages fill the panel without a border; the XML export dialog
    // keeps its frame and is shown modally.
    virtual bool IsDockedPage() const { return true; }

    // Builds the page's grid while a project is connected and none exists;
    // nothing otherwise.
    virtual void CreateGrid() { }
    virtual bool HasGrid() const { return false; }
    // The page's filter (empty = none).
    virtual QString FilterText() const { return {}; }
    // A part of the page by name: a tool-bar button ("tbAdd"), a tool bar,
    // a picker; null when the page has none. The idle pass enables the
    // parts and shows the pressed state of the buttons.
    virtual QWidget* Part(const QString& name) const
    {
        (void)name;
        return nullptr;
    }
    // Shows or hides a part (the page modes of the ribbon commands).
    virtual void SetPartVisible(const QString& name, bool visible)
    {
        (void)name;
        (void)visible;
    }
    // The columns of the page's grid; null while it has none.
    virtual PageGridColumns* GridColumns() { return nullptr; }
    // A ribbon command has put the page into its mode; header is the text
    // of the main window's header line.
    virtual void ModeChanged(const QString& action, const QString& header)
    {
        (void)action;
        (void)header;
    }
    // What the page knows for its enabling rules (IdleCondition bits of
    // shell/app/PageIdleRules.h: open, rows, browse, its pickers, ...; and
    // its subsystem's own bits from IdlePageOwn on).
    virtual quint32 IdleState() const { return 0; }
    // The region's code (or a picked code) for the page's KLADR picker frames.
    virtual void SetKLADR(const QString& code) { (void)code; }
    // Runs after every page was reloaded for a new project (groupings, the
    // showing handler); isCurrent: the page is the one the window shows.
    virtual void ProjectLoaded(bool isCurrent) { (void)isCurrent; }
    // The number of rows the status bar counts while the page is on show;
    // -1 when the page has no current dataset.
    virtual int RecordCount() const { return -1; }
    // The page's enabling rules of the idle pass.
    virtual PageIdleResult ApplyIdleRules(const PageIdleContext& context)
    {
        (void)context;
        return {};
    }
    // The dataset of the page posts its pending edit before the program
    // closes; throws when the post is refused.
    virtual void PostPendingEdit() { }
    // The parts shown on the page that act only through a handler the
    // program sets, and whose handler is not set: a button that would do
    // nothing. The program refuses such a page at start in debug builds.
    virtual QStringList UnsetHooks() const { return {}; }
};

// A ribbon command provided by another subsystem of the program: the handler
// runs after the main window has recorded the command for the change history.
using CommandHandler = std::function<void()>;
