/*
 * Runs the main window: it makes the ribbon's actions, docks the pages in one stack, and takes a
 * project through opening, login, loading, copying, compaction and closing. OpenDatabase connects
 * a file, finishOpen then opens the views, loads the tables and sets LoggedIn, and a failed open
 * ends in openRefused. The session holds the names on show, while openPath_ holds the file last
 * opened successfully. A 200 ms timer works out again what is enabled from this state, so command
 * handlers mostly change state and leave the buttons to it.
 */
#include "shell/forms/MainWindow.h"
#include "grid/DialogFolders.h"
#include "grid/Guarded.h"
#include "grid/PlainText.h"
#include "platform/Job.h"
#include "shell/data/HistoryNames.h"
#include "shell/forms/ParcelPopupMenu.h"

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/TableWrites.h"
#include "grid/ViewFollow.h"
#include "shell/app/CommandRules.h"
#include "shell/app/PageIdleRules.h"
#include "shell/app/PageModes.h"
#include "shell/app/ProjectBackend.h"
#include "shell/app/ProjectFileJobs.h"
#include "shell/app/ProjectFiles.h"
#include "shell/hold/ProjectOwners.h"
#include "shell/app/ProjectProperties.h"
#include "shell/app/RibbonActions.h"
#include "shell/app/Rights.h"
#include "shell/forms/AboutBox.h"
#include "shell/forms/Ribbon.h"
#include "shell/forms/formLogin.h"
#include "shell/forms/formLogs.h"
#include "shell/forms/formMsgLog.h"
#include "shell/forms/formNewDB.h"
#include "shell/forms/formPass.h"
#include "shell/forms/formProperty.h"
#include "shell/kladr/formTreeKLADR.h"
#include "shell/kladr/frameKLADR.h"

#include "grid/FileDialogs.h"
#include "shell/data/JobHost.h"
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <utility>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("НУВА-С");

// The surfaces of the windows.
const QColor kSurfaceColor(207, 223, 240);

// The surface colour of the windows: every window and page gets it as its
// background, read-only edit fields as their base.
void SetComponentsColor(QWidget* root, const QColor& color)
{
    // Three kinds of widget get the background: windows, widgets without a parent, and the pages
    // directly inside a stack. Other widgets keep their palette, apart from read-only line edits,
    // but the walk still goes on into their children.
    if (root->isWindow() || root->parentWidget() == nullptr || qobject_cast<QStackedWidget*>(root->parentWidget())) {
        QPalette palette = root->palette();
        palette.setColor(QPalette::Window, color);
        root->setPalette(palette);
        // A child widget does not fill its background from the palette by itself, so a docked page
        // needs this for the colour to show.
        root->setAutoFillBackground(true);
    } else if (auto* edit = qobject_cast<QLineEdit*>(root); edit && edit->isReadOnly()) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, color);
        edit->setPalette(palette);
    }
    for (QObject* child : root->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            SetComponentsColor(w, color);
}

// The main window as the page modes see it.
class WindowModeHost : public PageModeHost {
public:
    // Holds references and owns nothing; ShowPageMode builds one on the stack for a single
    // ExecutePageMode call.
    WindowModeHost(TWndMain& window, ProjectBackend& backend) : window_(window), backend_(backend) { }
    DockedPage* page(const QString& name) override { return window_.Page(name); }
    void setHeaderText(const QString& text) override { window_.SetHeaderText(text); }
    void dock(DockedPage& page) override { window_.ShowDockedForm(&page); }
    DataSet* dataSet(const QString& name) override { return backend_.FindDataSet(name); }
    void setCurrentDataSet(DataSet* dataSet) override { backend_.State().currentDataSet = dataSet; }
    // Without a project there is no database to read the setting from, so 0 is the answer.
    int typeCost6() override { return backend_.IsConnected() ? ReadTypeCost6(backend_.Database()) : 0; }

private:
    TWndMain& window_;
    ProjectBackend& backend_;
};

} // namespace

Session& TWndMain::session() const
{
    return backend_->State();
}

TWndMain::TWndMain(ProjectBackend* backend, QWidget* parent) : QMainWindow(parent), backend_(backend)
{
    setWindowTitle(kTitle);
    resize(1024, 700);
    TemplatePath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Kadastr.mdb"));
    // Every dialog of the window's commands goes through this function by way of runDialog, so
    // replacing it answers them without a modal loop. The file choosers have their own
    // replacements, AskOpenFileName and AskSaveFileName.
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    session().computerName = QSysInfo::machineHostName();
    session().windowsUserName = ProcessOwnerName();
    backend_->StatusText = [this](const QString& text) { SetStatusText(text); };
    popupMenu_ = new ParcelPopupMenu([this] { return backend_->CurrentCadastralNumber(); }, this);
    // The first function hands over the open project's handle, or null when there is none; the
    // second applies the formats again. Which tables are followed is told later, by
    // applyDisplayFormats.
    formatsFollow_ = new ViewFollow(
        this, [this] { return backend_->IsConnected() ? SqliteHandle(backend_->Database()) : nullptr; },
        [this](bool) { applyDisplayFormats(); });

    // The actions come before the ribbon because TRibbon looks up its buttons' actions in actions_
    // while it is being built.
    createActions();
    ribbon_ = new TRibbon(actions_, this);
    setMenuWidget(ribbon_);
    connect(ribbon_, &TRibbon::HelpClicked, this, &TWndMain::RibbonHelpButtonClick);

    ParentPanel = new QWidget(this);
    auto* panelLayout = new QVBoxLayout(ParentPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    HeaderPanel = PlainLabel(ParentPanel);
    HeaderPanel->setFixedHeight(22);
    QFont bold = HeaderPanel->font();
    bold.setBold(true);
    HeaderPanel->setFont(bold);
    HeaderPanel->setAlignment(Qt::AlignCenter);
    HeaderPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panelLayout->addWidget(HeaderPanel);
    stack_ = new QStackedWidget(ParentPanel);
    Image1 = new QLabel(stack_);
    Image1->setTextFormat(Qt::RichText); // the program's name, drawn large
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setText(QStringLiteral("<h1 style='color:#8da7c4'>НУВА-С</h1>"));
    stack_->addWidget(Image1);
    panelLayout->addWidget(stack_, 1);
    QPalette palette = ParentPanel->palette();
    palette.setColor(QPalette::Window, kSurfaceColor);
    ParentPanel->setPalette(palette);
    ParentPanel->setAutoFillBackground(true);
    setCentralWidget(ParentPanel);

    Pane0 = PlainLabel(this);
    Pane0->setFixedWidth(500);
    Pane0->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Pane1 = PlainLabel(this);
    // 100 wide, or wider when this font needs more for a region's count.
    Pane1->setFixedWidth(std::max(100, Pane1->fontMetrics().horizontalAdvance(RecordCountText(9999999)) + 8));
    Pane2 = PlainLabel(this);
    Pane2->setFixedWidth(130);
    statusBar()->setFixedHeight(20);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(Pane0);
    statusBar()->addWidget(Pane1);
    statusBar()->addWidget(Pane2);

    recent_.Load();
    UpdateRecentItems();

    idle_ = new QTimer(this);
    idle_->setInterval(200);
    connect(idle_, &QTimer::timeout, this, &TWndMain::applyEnabling);
    idle_->start();
    // The first pass is run by hand so that the commands are right before the first tick. It
    // touches the pop-up menu, the ribbon and the panes, so it has to stay below their creation.
    ApplicationEventsIdle();

    // Another program replaced the project's file: the failure told the
    // user; the project is opened again on the new file.
    SetFileReplacedHandler([this] {
        // exchange returns the earlier value: the first failure finds false and queues the
        // reopening, later ones find true and leave. The call is queued so that it runs from the
        // event loop, after the failing code has returned, and does not close the database
        // underneath it.
        if (reopenQueued_.exchange(true))
            return; // once for the failures of one replacement
        QMetaObject::invokeMethod(this, &TWndMain::reopenReplacedProject, Qt::QueuedConnection);
    });
}

void TWndMain::reopenReplacedProject()
{
    // While something still holds the old file open, the method tries again every 100 ms.
    // reopenQueued_ stays true during the wait, so further failures add no second chain of calls.
    if (backend_->IsConnected() && OldFileStillOpen(backend_->Database().connectionName())) {
        QTimer::singleShot(100, this, &TWndMain::reopenReplacedProject);
        return;
    }
    // Cleared before the reopening starts, so that another replacement during it can be queued
    // again. If the project was closed meanwhile, nothing is reopened.
    reopenQueued_ = false;
    if (backend_->IsConnected())
        guarded([this] { reopenProject(openPath_); });
}

TWndMain::~TWndMain()
{
    // The handler captures this window, so it is taken away before anything else is torn down.
    SetFileReplacedHandler({});
    // The pages are hidden while the window is still whole: a page's hide
    // may read its list again as a job, whose loop must not run a pass of
    // the enabling timer on a window whose members are gone.
    idle_->stop();
    hide();
}

// Makes one QAction per row of the ribbon table and files it in actions_ under its name. Qt calls
// the slots of a signal in the order they were connected, which is why ActionExecuted is connected
// first and addHandler is used after the loop.
void TWndMain::createActions()
{
    for (const ActionSpec& spec : RibbonActionSpecs()) {
        auto* action = new QAction(spec.caption, this);
        action->setObjectName(spec.name);
        action->setStatusTip(spec.hint);
        action->setToolTip(PlainTip(spec.hint.isEmpty() ? spec.caption : spec.hint));
        actions_.insert(spec.name, action);
        // The change history learns the command before its handler runs.
        connect(action, &QAction::triggered, this, [this, name = spec.name] { backend_->ActionExecuted(name); });
        // Page commands start disabled and find their handler by name when triggered, not here,
        // because pages and parts register theirs after the window is built. A name without a
        // handler does nothing.
        if (spec.pageCommand) {
            action->setEnabled(false);
            connect(action, &QAction::triggered, this, [this, name = spec.name] {
                if (const CommandHandler handler = commands_.value(name))
                    guarded(handler);
            });
        }
    }
    addHandler(QStringLiteral("aNew"), &TWndMain::aNewExecute);
    addHandler(QStringLiteral("aOpen"), &TWndMain::aOpenExecute);
    addHandler(QStringLiteral("aSaveAs"), &TWndMain::aSaveAsExecute);
    addHandler(QStringLiteral("aDeleteAllParcels"), &TWndMain::aDeleteAllParcelsExecute);
    addHandler(QStringLiteral("aCompress"), &TWndMain::aCompressExecute);
    addHandler(QStringLiteral("aProperties"), &TWndMain::aPropertiesExecute);
    addHandler(QStringLiteral("aUsers"), &TWndMain::aUsersExecute);
    addHandler(QStringLiteral("aUserChange"), &TWndMain::aUserChangeExecute);
    addHandler(QStringLiteral("aHistory"), &TWndMain::aHistoryExecute);
    addHandler(QStringLiteral("aExit"), &TWndMain::aExitExecute);
}

// The name must be one from the ribbon table: for another, actions_ yields a null action and
// nothing is connected. Handlers run inside guarded, so RunGuarded surrounds the whole command.
void TWndMain::addHandler(const QString& name, void (TWndMain::*handler)())
{
    connect(actions_.value(name), &QAction::triggered, this,
            [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
}

void TWndMain::guarded(const std::function<void()>& command)
{
    RunGuarded(command);
}

void TWndMain::SetDialogs(const Dialogs& dialogs)
{
    dialogs_ = dialogs;
    // Dialogs may be left null: runDialog answers Rejected for them, and the other uses test the
    // pointer first. The property dialog reports back through these two callbacks.
    if (dialogs_.property) {
        dialogs_.property->ValuesRecalculated = [this] { valuesRecalculated(); };
        dialogs_.property->SetDisplayFormats = [this] { applyDisplayFormats(); };
    }
}

void TWndMain::SetAddressTree(TfrmTreeKLADR* tree)
{
    tree_ = tree;
    if (tree_)
        connect(tree_, &TfrmTreeKLADR::StatusText, this, &TWndMain::SetStatusText);
    // The address columns of the datasets show the tree's texts.
    backend_->SetAddressLookup([tree = QPointer<TfrmTreeKLADR>(tree)](const QString& code) {
        // The QPointer turns null when the tree is destroyed, so a dataset that asks for an
        // address afterwards gets an empty text.
        return tree ? tree->GetAddressByCode(code) : QString();
    });
}

// The rules are stored here and run by ApplicationEventsIdle, on the passes where the dialog is
// visible.
void TWndMain::RegisterDialogRules(QWidget* dialog, std::function<void(const PageIdleContext&)> rules)
{
    dialogRules_.append({dialog, std::move(rules)});
}

void TWndMain::RegisterKLADRFrame(TfrmKLADR* frame)
{
    frames_.append(frame);
}

// Hands the code selected in the address tree to the pages, in the order they were registered, and
// to the frames that still exist. Without a tree the code is empty.
void TWndMain::SetKLADRAll()
{
    const QString code = tree_ ? tree_->GetSelectedCode() : QString();
    for (const QString& name : pageOrder_)
        pages_.value(name)->SetKLADR(code);
    for (const QPointer<TfrmKLADR>& frame : frames_)
        if (frame)
            frame->SetKLADR(code);
}

// pages_ finds a page by name and pageOrder_ keeps the order of registration, in which pages are
// docked, loaded and asked to post their edits. Register a name once: a second call would put it
// in pageOrder_ twice. A page that comes after docking goes straight into the stack.
void TWndMain::RegisterPage(const QString& name, DockedPage* page)
{
    pages_.insert(name, page);
    pageOrder_.append(name);
    // The page's commands of the page-mode table, unless a part registered its own.
    for (const QString& action : PageModeActions(name))
        if (!commands_.contains(action))
            commands_.insert(action, [this, action] { ShowPageMode(action); });
    if (pagesDocked_ && page->IsDockedPage())
        stack_->addWidget(page->PageWidget());
}

void TWndMain::RegisterCommand(const QString& actionName, CommandHandler handler)
{
    // insert replaces an entry, while RegisterPage adds only missing ones, so a part's own handler
    // wins whichever of the two is called first.
    commands_.insert(actionName, std::move(handler));
}

void TWndMain::dockPages()
{
    if (pagesDocked_)
        return;
    pagesDocked_ = true;
    for (const QString& name : pageOrder_) {
        DockedPage* page = pages_.value(name);
        if (page->IsDockedPage()) {
            QWidget* w = page->PageWidget();
            // Takes away the flags of a separate window, so that the page becomes a plain child
            // inside the stack.
            w->setWindowFlags(Qt::Widget);
            stack_->addWidget(w);
        }
    }
    stack_->setCurrentWidget(Image1);
}

void TWndMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // pagesDocked_ also marks the first show: later shows return here and load nothing. If
    // ShowDockedForm has docked the pages before the window is shown, the loading below is skipped
    // as well.
    if (pagesDocked_)
        return;
    dockPages();
    try {
        LoadTables();
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
    QApplication::restoreOverrideCursor();
    setWindowState(windowState() | Qt::WindowMaximized);
}

// Puts one page in front: the former page is hidden, the new one is added to the stack if it is
// not there yet, and it is enabled only with a project open. CurrentForm changes before the page
// is shown, so code run by its show event already finds it as the current one.
void TWndMain::ShowDockedForm(DockedPage* page, const QString& statusText)
{
    dockPages();
    if (CurrentForm && CurrentForm != page)
        CurrentForm->PageWidget()->hide();
    QWidget* w = page->PageWidget();
    if (stack_->indexOf(w) < 0)
        stack_->addWidget(w);
    w->setEnabled(backend_->IsConnected());
    CurrentForm = page;
    stack_->setCurrentWidget(w);
    w->show();
    Pane2->setText(statusText);
}

void TWndMain::SetHeaderText(const QString& text)
{
    HeaderPanel->setText(text);
}

void TWndMain::ShowPage(const QString& actionName, DockedPage* page, DataSet* currentDataSet)
{
    if (const ActionSpec* spec = FindActionSpec(actionName))
        SetHeaderText(spec->header);
    ShowDockedForm(page);
    session().currentDataSet = currentDataSet;
    // Remembered so that valuesRecalculated can run the same command again after the settings
    // change.
    shownAction_ = actionName;
}

bool TWndMain::ShowPageMode(const QString& actionName)
{
    WindowModeHost host(*this, *backend_);
    // The mode table does the docking and sets the header and the dataset through the host. When
    // it refuses the action, shownAction_ keeps the earlier command.
    if (!ExecutePageMode(actionName, host))
        return false;
    shownAction_ = actionName;
    return true;
}

void TWndMain::SetStatusText(const QString& text)
{
    Pane0->setText(text);
    // Painted at once, because a long load does not return to the event loop and the text would
    // otherwise appear only when it is over.
    Pane0->repaint();
}

bool TWndMain::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        // The hint of the control under the mouse (the next idle pass writes the count again).
        Pane1->setText(static_cast<QStatusTipEvent*>(event)->tip());
        // The event stops here: QMainWindow would show the tip as a temporary status bar message,
        // which hides the panes while it is up.
        return true;
    }
    // Back from another program: what it committed is shown.
    if (event->type() == QEvent::WindowActivate && backend_->IsConnected())
        LookForOtherWriters(SqliteHandle(backend_->Database()));
    return QMainWindow::event(event);
}

int TWndMain::runDialog(QDialog* dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    return RunDialog(*dialog);
}

void TWndMain::setCaption()
{
    setWindowTitle(backend_->IsConnected()
                       ? kTitle + QStringLiteral(" [") + session().projectFileName + QStringLiteral("]")
                       : kTitle);
}

// ---- Reloading the pages --------------------------------------------------

void TWndMain::applyDisplayFormats()
{
    // Has to be alive before the formats are read, since it notes the tables read meanwhile. These
    // go to formatsFollow_, which applies the formats again when they change.
    TablesReadWhile reads(backend_->IsConnected() ? SqliteHandle(backend_->Database()) : nullptr);
    backend_->SetDisplayFormats();
    if (SetDisplayFormats)
        SetDisplayFormats();
    formatsFollow_->SetTablesRead(reads.tables());
    formatsFollow_->MarkRead();
}

void TWndMain::LoadTables()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt keeps override cursors on a stack, so the one set above must be taken off exactly once;
    // the destructor does this on an exception too.
    struct CursorGuard {
        ~CursorGuard() { QApplication::restoreOverrideCursor(); }
    } cursorGuard;
    SetStatusText(QString());
    // The formats, the address tree and the selected code are in place before any page loads, and
    // the grids are created after all pages were told of the project.
    applyDisplayFormats();
    const bool connected = backend_->IsConnected();
    if (tree_) {
        const QSqlDatabase db = connected ? backend_->Database() : QSqlDatabase();
        tree_->LoadTree(db, connected ? ReadProjectSetting(db, QStringLiteral("KLADR")) : QString());
    }
    SetKLADRAll();
    if (connected) {
        backend_->SettingsChanged();
        if (dialogs_.property)
            dialogs_.property->FormShow();
    }
    QString status = QStringLiteral("Загрузка таблиц");
    SetStatusText(status);
    for (const QString& name : pageOrder_) {
        DockedPage* page = pages_.value(name);
        // The flag tells the page whether it is the one on show.
        page->ProjectLoaded(page == CurrentForm);
    }
    for (const GridLoad& load : gridLoads_) {
        if (DockedPage* page = pages_.value(load.page))
            page->CreateGrid();
        // The bound is included, so a grid with extraDots 0 adds one dot and one with 2 adds
        // three; the text grows as the load goes on.
        for (int dot = 0; dot <= load.extraDots; ++dot) {
            status += QLatin1Char('.');
            SetStatusText(status);
        }
    }
    SetStatusText(QString());
    // Comes after CreateGrid so that widgets made during the load are reached as well.
    SetComponentsColor(this, kSurfaceColor);
}

// ---- Idle enabling ------------------------------------------------------------

void TWndMain::applyEnabling()
{
    // A failing rule of a page must not stop the program, nor show a
    // message on every pass: it is noted and the pass ends.
    try {
        ApplicationEventsIdle();
    } catch (const std::exception& e) {
        qWarning().noquote() << "idle pass:" << QString::fromStdString(e.what());
    }
}

// One pass goes from general to particular: ribbon commands by login and rights, then the panes,
// then the checks of the project's file, and at the end the rules of visible dialogs and of the
// page on show. Without a project logged into, it stops after the panes.
void TWndMain::ApplicationEventsIdle()
{
    popupMenu_->SetCommandsEnabled(backend_->PopupCommandsEnabled());
    const bool connected = backend_->IsConnected();
    RibbonInputs in;
    in.connected = connected;
    in.loggedIn = LoggedIn;
    in.admin = session().isAdmin;
    in.historyOpen = backend_->HistoryOpen();
    const RibbonEnabling rules = RibbonRules(in);
    // The name must exist in the ribbon table, since the looked-up action is used without a test.
    const auto enable = [this](const char* name, bool on) { actions_.value(QLatin1String(name))->setEnabled(on); };
    enable("aSaveAs", rules.saveAs);
    enable("aDeleteAllParcels", rules.deleteAllParcels);
    enable("aCompress", rules.compress);
    enable("aUserChange", rules.userChange);
    enable("aProperties", rules.properties);
    enable("aUsers", rules.users);
    enable("aHistory", rules.history);
    // These three are switched on again in each pass, because the page rules at its end may have
    // switched them off.
    enable("aNew", true);
    enable("aOpen", true);
    enable("aExit", true);
    // A page command needs both the right to use pages and a registered handler, so one that
    // nobody has registered stays grey.
    for (const ActionSpec& spec : RibbonActionSpecs())
        if (spec.pageCommand)
            actions_.value(spec.name)->setEnabled(rules.pages && commands_.contains(spec.name));

    if (dialogs_.newDB && dialogs_.newDB->isVisible())
        dialogs_.newDB->bbOk->setEnabled(dialogs_.newDB->CanAccept());

    // The project's name above the ribbon and the record count below the
    // page are those of the project logged into, and none while none is (a
    // login cancelled, an open refused, a project opened or converted).
    ribbon_->SetDocumentName(connected && LoggedIn ? session().projectFileName : QString());
    if (!connected || !LoggedIn) {
        // The pane is cleared once, on the change to no login. Clearing it on each pass would wipe
        // out the hints that event writes into the same pane.
        if (countShown_)
            Pane1->clear();
        countShown_ = false;
        return;
    }

    const int count = CurrentForm ? CurrentForm->RecordCount() : -1;
    Pane1->setText(count >= 0 ? RecordCountText(count) : QString());
    countShown_ = true;

    // The counter advances only in passes with a project logged into. At 200 ms a pass, 100 passes
    // are about 20 seconds for the file size, and 10 are about 2 seconds for the check below.
    if (idleCounter_ % 100 == 0)
        Pane0->setText(DatabaseSizeText(QFileInfo(session().projectPath()).size()));
    // A project read as unchanging (opened for reading where another user
    // writes) that its writer has started changing: read again, with the
    // writer's log.
    if (idleCounter_ % 10 == 0 && ReadSnapshotChanged(backend_->Database().connectionName())) {
        // Moved off the multiple of ten before the reopening: finishOpen runs a pass of its own,
        // which would otherwise make the same check again from inside this one.
        ++idleCounter_;
        guarded([this] { reopenProject(openPath_); });
        return;
    }
    ++idleCounter_;
    // What another program committed (another copy, the sqlite3 shell) is
    // shown: one pragma a second.
    if (idleCounter_ % 5 == 0)
        LookForOtherWriters(SqliteHandle(backend_->Database()));

    PageIdleContext context;
    context.admin = session().isAdmin;
    if (dialogs_.property && dialogs_.property->isVisible())
        dialogs_.property->UpdateAmountFields();
    for (const auto& [dialog, rules] : dialogRules_)
        if (dialog && dialog->isVisible())
            rules(context);

    if (!applyPageRules(context))
        return;
    // The page's own rules run after those of the table and can only switch the file commands off,
    // so either of the two is enough to disable them for this pass.
    if (CurrentForm && CurrentForm->PageWidget()->isVisible()) {
        const PageIdleResult result = CurrentForm->ApplyIdleRules(context);
        if (!result.fileCommandsEnabled)
            for (const char* name : {"aNew", "aOpen", "aSaveAs", "aCompress", "aExit"})
                enable(name, false);
    }
}

// Goes through the table in order and applies the first row whose page is registered and visible;
// later rows are not looked at. The state is a set of bits, begun by the page itself and completed
// with what the window knows.
bool TWndMain::applyPageRules(const PageIdleContext& context)
{
    for (const PageIdleRow& row : PageIdleTable()) {
        DockedPage* page = pages_.value(row.page);
        if (!page || !page->PageWidget()->isVisible())
            continue;
        quint32 state = page->IdleState();
        // Being an administrator is not enough: in a project opened read only the bit stays off,
        // so controls that depend on it follow the rule for other users.
        if (context.admin && !backend_->IsReadOnly())
            state |= IdleAdmin;
        if (page->HasGrid())
            state |= IdleGrid;
        if (!page->FilterText().isEmpty())
            state |= IdleFiltered;
        if (tree_ && !tree_->GetSelectedCode().isEmpty())
            state |= IdleAddressNode;
        if (row.projectState)
            state |= row.projectState(backend_->Database());
        const PageIdleDecision decision = EvaluatePageIdle(row, state);
        // Parts are found by name, and a name the page does not have is passed over.
        for (const auto& [part, on] : decision.enabled)
            if (QWidget* w = page->Part(part))
                w->setEnabled(on);
        for (const auto& [part, down] : decision.pressed)
            if (auto* button = qobject_cast<QAbstractButton*>(page->Part(part)))
                button->setChecked(down);
        if (!decision.fileCommandsEnabled)
            for (const char* name : {"aNew", "aOpen", "aSaveAs", "aCompress", "aExit"})
                actions_.value(QLatin1String(name))->setEnabled(false);
        return true;
    }
    return true;
}

// ---- Recent projects ------------------------------------------------------------

void TWndMain::SaveRecentList()
{
    // Both the folder and the file name are needed for a path; otherwise an empty text is saved.
    // Entries are written with native separators, and RibbonRecentItemClick turns them back.
    const bool named = !session().projectFolder.isEmpty() && !session().projectFileName.isEmpty();
    recent_.Save(named ? QDir::toNativeSeparators(session().projectPath()) : QString());
    UpdateRecentItems();
}

void TWndMain::UpdateRecentItems()
{
    QMenu* menu = ribbon_->RecentMenu();
    menu->clear();
    const QStringList& entries = recent_.Entries();
    for (int i = 0; i < entries.size(); ++i) {
        QAction* item = menu->addAction(QFileInfo(entries[i]).fileName());
        item->setToolTip(PlainTip(entries[i]));
        item->setStatusTip(entries[i]);
        // The item remembers its index, not its path. After any change to recent_ this menu must
        // be rebuilt, or an item would open its neighbour; SaveRecentList does both together.
        connect(item, &QAction::triggered, this, [this, i] { guarded([this, i] { RibbonRecentItemClick(i); }); });
    }
    menu->setEnabled(!entries.isEmpty());
}

// ---- File commands ---------------------------------------------------------------

bool TWndMain::finishOpen(bool loadSettings)
{
    // The views read the project from here on, never before its login.
    if (!backend_->OpenViews()) {
        openRefused(false);
        return false;
    }
    RememberDialogFile(QStringLiteral("project"), session().projectPath());
    SetDialogProjectFolder(session().projectFolder);
    setCaption();
    SaveRecentList();
    LoadTables();
    if (loadSettings && dialogs_.property)
        dialogs_.property->FormShow();
    // OpenProject, aNewExecute and aSaveAsExecute clear LoggedIn first, so a timer pass that runs
    // while their tables load stops before the page rules. It becomes true only when the load is
    // complete.
    LoggedIn = true;
    applyEnabling(); // the rights of the user just logged in, at once
    return true;
}

// An open that ended without opening: a project still open is the one that
// was open (the open refused before closing it), shown under its own name
// with its user still logged in; one the open had closed is closed whole
// (its datasets closed, no user logged in, the caption bare).
void TWndMain::openRefused(bool wasLoggedIn)
{
    if (backend_->IsConnected() && !openPath_.isEmpty()) {
        // openPath_ is set only after a successful open, so it still names the open project even
        // when the session already holds the folder and name of the refused one.
        session().projectFolder = FolderOfPath(openPath_);
        session().projectFileName = FileNameOfPath(openPath_);
        LoggedIn = wasLoggedIn;
    } else {
        LoggedIn = false;
        openPath_.clear();
    }
    setCaption();
}

// The result says whether the file opened, not whether somebody logged in: a cancelled login
// closes the database and still returns true. RibbonRecentItemClick relies on this to tell a
// missing file from a cancelled login.
bool TWndMain::OpenProject(const QString& path)
{
    // LoggedIn is false from here until finishOpen; the old value is kept for openRefused, which
    // gives it back if the former project is still open.
    const bool wasLoggedIn = std::exchange(LoggedIn, false);
    session().projectFolder = FolderOfPath(path);
    session().projectFileName = FileNameOfPath(path);
    if (!backend_->OpenDatabase(session().projectPath())) {
        openRefused(wasLoggedIn);
        return false;
    }
    openPath_ = session().projectPath();
    setCaption();
    if (runDialog(dialogs_.login) != QDialog::Accepted) {
        backend_->CloseDatabase();
        setCaption();
        return true; // the file opened; the login ended the command
    }
    finishOpen(true);
    return true;
}

// start means a folder when saving and a whole file path when opening. An open dialog without it
// begins where DialogStart says the last project was.
std::unique_ptr<QFileDialog> TWndMain::ProjectFileDialog(bool save, const QString& start)
{
    auto dialog = std::make_unique<ProgramFileDialog>(this);
    dialog->setNameFilter(ProjectFileFilter());
    if (save) {
        dialog->setWindowTitle(QStringLiteral("Сохранить как"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QLatin1String(kProjectExtension));
        if (!start.isEmpty())
            dialog->setDirectory(start);
    } else {
        dialog->setWindowTitle(QStringLiteral("Открыть"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!start.isEmpty())
            dialog->selectFile(start);
        else
            dialog->setDirectory(DialogStart(QStringLiteral("project")));
    }
    return dialog;
}

namespace {

// A command that writes the project refuses a project opened read only.
bool refusedReadOnly(ProjectBackend& backend, const QString& what)
{
    // False also when no project is open, so it says nothing about a connection; both callers test
    // IsConnected first.
    if (!backend.IsConnected() || !backend.IsReadOnly())
        return false;
    ShowMessageBox(QStringLiteral("Проект %1 открыт только для чтения: %2 невозможно.")
                       .arg(QDir::toNativeSeparators(backend.State().projectPath()), what),
                   MSG_INFO);
    return true;
}

} // namespace

void TWndMain::aOpenExecute()
{
    const QString start = session().projectPath();
    // AskOpenFileName, when set, takes the place of the dialog. An empty path means the choice was
    // cancelled.
    const QString path = AskOpenFileName ? AskOpenFileName(start) : ChosenFile(*ProjectFileDialog(false, start));
    if (path.isEmpty())
        return;
    OpenProject(path);
}

void TWndMain::RibbonRecentItemClick(int index)
{
    // The index comes from a menu built earlier, so it is checked against the present list.
    if (index < 0 || index >= recent_.Entries().size())
        return;
    const QString path = QDir::fromNativeSeparators(recent_.Entries()[index]);
    if (OpenProject(path) || QFileInfo::exists(path))
        return; // a file that is there but failed to open has shown its error
    // The name of the missing file; a project still open keeps its own.
    const QString shown = QDir::toNativeSeparators(path);
    const int answer = ShowMessageBox(QStringLiteral("База данных \"") + shown
                                          + QStringLiteral("\" отсутствует. Хотите удалить команду для ее открытия?"),
                                      MSG_QUESTION);
    if (!backend_->IsConnected()) {
        session().projectFolder.clear();
        session().projectFileName.clear();
    }
    if (answer == IDYES) {
        // The list is saved and the menu rebuilt at once, because the entries after the removed
        // one move up by one.
        recent_.Remove(index);
        SaveRecentList();
    }
}

void TWndMain::aNewExecute()
{
    // Opens the history operation that FinishOperation closes below, once the new database is
    // there to record it.
    backend_->StartOperation();
    TfrmNewDB* dialog = dialogs_.newDB;
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    // Read after the dialog has been accepted, because the session's folder and name now mean the
    // new file; openPath_ still means the open one.
    const QString target = session().projectPath();
    // The open project is never written over while it is open.
    if (backend_->IsConnected() && SameFile(target, openPath_)) {
        backend_->CloseDatabase();
        LoggedIn = false;
        setCaption();
    }
    // The template is read and checked off the window thread, under the
    // progress window and its «Отмена».
    const JobResult copied = backend_->Jobs().run(MakeTemplateCopyJob(TemplatePath, target), QStringLiteral("Новая база данных"));
    if (!copied.Succeeded()) {
        if (!copied.WasCanceled())
            ShowMessageBox(copied.error, MSG_ERROR);
        // With the earlier project still open, its names return to the session and its login
        // stays. If it was closed above, LoggedIn is already false.
        openRefused(LoggedIn);
        return;
    }
    const bool wasLoggedIn = std::exchange(LoggedIn, false);
    if (!backend_->OpenDatabase(target)) {
        openRefused(wasLoggedIn);
        return;
    }
    openPath_ = target;
    setCaption();
    backend_->FinishOperation(HistoryObject::NewBase, HistoryOp::NewDB, 0);
    if (runDialog(dialogs_.login) != QDialog::Accepted) {
        backend_->CloseDatabase();
        setCaption();
        return;
    }
    // Written before finishOpen because LoadTables reads this setting to choose the region of the
    // address tree.
    WriteProjectSetting(backend_->Database(), QStringLiteral("KLADR"), dialog->SelectedRegionCode());
    finishOpen(true);
}

void TWndMain::aSaveAsExecute()
{
    const QString startFolder = session().projectFolder;
    QString target = AskSaveFileName ? AskSaveFileName(startFolder) : ChosenFile(*ProjectFileDialog(true, startFolder));
    if (target.isEmpty())
        return;
    // A name without a suffix gets the project's one. This comes before the comparison below, so
    // the open project typed without its suffix is still recognised.
    if (QFileInfo(target).suffix().isEmpty())
        target += QStringLiteral(".") + QLatin1String(kProjectExtension);
    if (SameFile(target, openPath_)) {
        ShowMessageBox(QStringLiteral("Файл ") + QDir::toNativeSeparators(target)
                           + QStringLiteral(" открыт в программе. Укажите другое имя файла."),
                       MSG_INFO);
        return;
    }
    // The copy is made from a connection of its own, off the window thread,
    // under the progress window and its «Отмена».
    const JobResult copied = backend_->Jobs().run(MakeProjectCopyJob(openPath_, target), QStringLiteral("Сохранить как"));
    if (!copied.Succeeded()) {
        // The open project stays open and its user logged in.
        if (!copied.WasCanceled())
            ShowMessageBox(copied.error, MSG_ERROR);
        return;
    }
    // From here the window moves over to the copy. No login dialog is shown: finishOpen logs the
    // present user straight in, or openRefused returns to the old project.
    const bool wasLoggedIn = std::exchange(LoggedIn, false);
    session().projectFolder = FolderOfPath(target);
    session().projectFileName = FileNameOfPath(target);
    if (!backend_->OpenDatabase(session().projectPath())) {
        openRefused(wasLoggedIn);
        return;
    }
    openPath_ = session().projectPath();
    finishOpen(false);
}

// Compacts the file by its path, so the database is closed first. Past the first test it stays
// closed whether the job succeeded, failed or was cancelled, and the caller has to open it again.
// The result tells only whether the file was compacted.
bool TWndMain::CompressDatabase()
{
    if (!backend_->IsConnected() || refusedReadOnly(*backend_, QStringLiteral("сжатие базы данных")))
        return false;
    const QString path = openPath_;
    backend_->CloseDatabase();
    const JobResult result = backend_->Jobs().run(MakeCompactionJob(path), QStringLiteral("Сжать базу данных"));
    if (!result.Succeeded()) {
        if (!result.WasCanceled())
            ShowMessageBox(result.error, MSG_INFO);
        return false;
    }
    return true;
}

void TWndMain::aCompressExecute()
{
    // Tested here too, because a refused command must not go on to the reopening below. The same
    // test inside CompressDatabase then passes, so the message appears once.
    if (!backend_->IsConnected() || refusedReadOnly(*backend_, QStringLiteral("сжатие базы данных")))
        return;
    const QString path = openPath_;
    CompressDatabase(); // under the progress window and its «Отмена»
    // Compacted or not, the project is opened again under its own name.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        reopenProject(path);
    } catch (...) {
        // The waiting cursor is taken off on both ways out; the exception then goes on to guarded.
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void TWndMain::reopenProject(const QString& path)
{
    // Kept because finishOpen sets LoggedIn to true. Putting the old value back means that a
    // reopening logs nobody in who was not logged in before.
    const bool wasLoggedIn = LoggedIn;
    backend_->CloseDatabase();
    if (backend_->OpenDatabase(path)) {
        openPath_ = path;
        try {
            if (!finishOpen(true))
                return;
        } catch (...) {
            // A load that broke off leaves the project open but not logged into, so the idle
            // passes keep away from its pages.
            LoggedIn = false;
            throw;
        }
        LoggedIn = wasLoggedIn;
    } else {
        openRefused(false);
        return;
    }
    setCaption();
}

void TWndMain::aDeleteAllParcelsExecute()
{
    if (!MayChangeProject(backend_->State(), backend_->Database()))
        return;
    if (ShowMessageBox(QStringLiteral("Вы действительно хотите удалить все земельные участки, сохранив данные "
                                      "расчета УПЗР по первому виду?"),
                       MSG_QUESTION)
        != IDYES)
        return;
    // The answer is the reason for a refusal, and empty when there is nothing to report.
    const QString refusal = backend_->DeleteAllParcels(backend_->Jobs().under(QStringLiteral("Удалить все земельные участки")));
    if (!refusal.isEmpty())
        ShowMessageBox(refusal, MSG_INFO);
}

void TWndMain::aExitExecute()
{
    close();
}

void TWndMain::closeEvent(QCloseEvent* event)
{
    try {
        // Pending edits are posted first, the pages' before the backend's, and the log row is
        // written after them. If any of this throws, the close is refused and the window stays
        // open with the project, so the edit can be corrected. A database error is shown; other
        // exceptions refuse the close without a message.
        if (backend_->IsConnected()) {
            for (const QString& name : pageOrder_)
                pages_.value(name)->PostPendingEdit();
            backend_->PostPendingEdits();
        }
        backend_->WriteLogRow();
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        event->ignore();
        return;
    } catch (const std::exception&) {
        event->ignore();
        return;
    }
    // Stopped only when nothing can refuse the close any more, so a window that stays open keeps
    // its timer, and before the database closes, so no pass reads it meanwhile.
    idle_->stop();
    // The project is closed while the window can still tell what its close
    // found (a log set aside), not later with the program's objects.
    backend_->CloseDatabase();
    event->accept();
}

// ---- Dialog commands --------------------------------------------------------------

void TWndMain::aPropertiesExecute()
{
    if (MayChangeProject(backend_->State(), backend_->Database()))
        runDialog(dialogs_.property);
}

void TWndMain::aUsersExecute()
{
    if (MayChangeProject(backend_->State(), backend_->Database()))
        runDialog(dialogs_.pass);
}

void TWndMain::aUserChangeExecute()
{
    runDialog(dialogs_.login);
    // The commands follow the new user at once, not at the next idle pass.
    applyEnabling();
}

void TWndMain::aHistoryExecute()
{
    runDialog(dialogs_.logs);
}

void TWndMain::RibbonHelpButtonClick()
{
    runDialog(dialogs_.about);
}

// Runs the handler remembered in shownAction_ again. Without a current page, a grid on it or a
// remembered command, nothing happens.
void TWndMain::valuesRecalculated()
{
    // The page on show is shown again: its mode may follow the settings (its
    // rows follow the settings' write, at the row they were on).
    if (CurrentForm && CurrentForm->HasGrid() && !shownAction_.isEmpty())
        if (const CommandHandler handler = commands_.value(shownAction_))
            handler();
}
