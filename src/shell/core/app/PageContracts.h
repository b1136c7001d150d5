#pragma once
// What the main window knows of the table pages and dialogs of the other
// subsystems of the program. A page implements DockedPage; the program's start-up
// registers each page under its global's name ("frmParcels", "frmType1", ...)
// and each page command with its handler. The shell reaches the pages only
// through these interfaces.
#include <QString>
#include <functional>

class QAbstractButton;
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
    // A tool-bar button by name ("tbAdd"); null when the page has none.
    virtual QAbstractButton* ToolButton(const QString& name) const
    {
        (void)name;
        return nullptr;
    }
    // The region's code (or a picked code) for the page's KLADR picker frames.
    virtual void SetKLADR(const QString& code) { (void)code; }
    // Runs after every page was reloaded for a new project (groupings,
    // the showing handler of the page on show).
    virtual void ProjectLoaded(bool onShow) { (void)onShow; }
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
};

// A ribbon command provided by another subsystem of the program: the handler
// runs after the main window has recorded the command for the change history.
using CommandHandler = std::function<void()>;
