#pragma once
// The main window: the ribbon with every command, the page panel into which
// the table pages are docked one at a time under a bold header line, and the
// three-part status bar. It runs the project-file commands, the idle
// enabling of the commands and the reloading of the pages after an open.
#include <vector>
#include "shell/app/PageContracts.h"
#include "shell/app/RecentProjects.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>

class DataSet;
class ProjectBackend;
struct Session;
class QAction;
class QDialog;
class QFileDialog;
class QLabel;
class QStackedWidget;
class QTimer;
class TAboutBox;
class TRibbon;
class TfrmLogin;
class TfrmLogs;
class TfrmNewDB;
class TfrmPass;
class TfrmProperty;
class TfrmKLADR;
class TfrmTreeKLADR;

class ParcelPopupMenu;

class ViewFollow;

class TWndMain : public QMainWindow {
    Q_OBJECT
public:
    // The pop-up menu of the list grids (map, copy of the cadastral number);
    // the idle pass enables it.
    ParcelPopupMenu* PopupMenu() const { return popupMenu_; }
    explicit TWndMain(ProjectBackend* backend, QWidget* parent = nullptr);
    ~TWndMain() override;

    // The dialogs of the shell, created at start after this window.
    struct Dialogs {
        TfrmNewDB* newDB = nullptr;
        TfrmProperty* property = nullptr;
        TAboutBox* about = nullptr;
        TfrmPass* pass = nullptr;
        TfrmLogin* login = nullptr;
        TfrmLogs* logs = nullptr;
    };
    void SetDialogs(const Dialogs& dialogs);
    // The address tree rebuilt for the project's region by LoadTables.
    void SetAddressTree(TfrmTreeKLADR* tree);
    // A KLADR picker frame outside the docked pages (the tools' dialogs) that
    // receives the region's code with the pages' frames.
    void RegisterKLADRFrame(TfrmKLADR* frame);
    // Passes the code selected in the address tree to every picker frame.
    void SetKLADRAll();

    // Pages and commands of the other subsystems of the program.
    void RegisterPage(const QString& name, DockedPage* page);
    // The pages whose grids a project's opening builds, in order, with the
    // dots each adds to the status text "Загрузка таблиц" (one and the extra).
    struct GridLoad {
        QString page;
        int extraDots = 0;
    };
    void SetGridLoads(std::vector<GridLoad> loads) { gridLoads_ = std::move(loads); }
    DockedPage* Page(const QString& name) const { return pages_.value(name); }
    // The names of the registered pages in the order they were registered.
    QStringList PageNames() const { return pageOrder_; }
    // A page or export command gets its handler (until then it stays disabled).
    void RegisterCommand(const QString& actionName, CommandHandler handler);
    QAction* Action(const QString& name) const { return actions_.value(name); }
    // The enabling rules of another subsystem's dialog (the survey-cost scale, the
    // column mapping of the import): run by the idle pass while the dialog is
    // visible and a project is open.
    void RegisterDialogRules(QWidget* dialog, std::function<void(const PageIdleContext&)> rules);
    TRibbon* Ribbon() const { return ribbon_; }

    // Docking: hides the page on show, shows the new one (enabled only while
    // a project is connected) and writes the status text into Pane2.
    void ShowDockedForm(DockedPage* page, const QString& statusText = QString());
    // The header line above the page: the command's header text.
    void SetHeaderText(const QString& text);
    // The common steps of a page command: the command's header text, the
    // page docked, the dataset the status bar counts (null for none).
    void ShowPage(const QString& actionName, DockedPage* page, DataSet* currentDataSet);
    // A page command of the page-mode table (shell/app/PageModes.h): header,
    // the page's parts and columns, docking, the current dataset. A page
    // registered under a page name of that table gets its commands from it.
    bool ShowPageMode(const QString& actionName);
    // The first status pane, repainted at once.
    void SetStatusText(const QString& text);

    // Reloads every docked page for the open project.
    void LoadTables();
    // The enabling of the commands and the status texts (run by a timer).
    void ApplicationEventsIdle();

    // File commands.
    void aNewExecute();
    void aOpenExecute();
    void aSaveAsExecute();
    void aCompressExecute();
    void aDeleteAllParcelsExecute();
    void aExitExecute();
    void RibbonRecentItemClick(int index);
    // Opens the project at path with a login (the body of Open and of a recent entry).
    bool OpenProject(const QString& path);
    bool CompressDatabase();
    void SaveRecentList();
    void UpdateRecentItems();
    const RecentProjects& Recent() const { return recent_; }

    // Dialog commands.
    void aPropertiesExecute();
    void aUsersExecute();
    void aUserChangeExecute();
    void aHistoryExecute();
    void RibbonHelpButtonClick();

    bool LoggedIn = false;
    DockedPage* CurrentForm = nullptr;
    QWidget* ParentPanel = nullptr;
    QLabel* HeaderPanel = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Pane0 = nullptr;
    QLabel* Pane1 = nullptr;
    QLabel* Pane2 = nullptr;

    // The file dialog of Open (start: the file proposed) and of Save As
    // (start: the folder); Save As gives a name typed without an extension
    // ".nuva" before it asks about overwriting an existing file.
    std::unique_ptr<QFileDialog> ProjectFileDialog(bool save, const QString& start);

    // The template project beside the program.
    QString TemplatePath;
    // Replaceable by tests: the file dialogs and the showing of a modal dialog.
    std::function<QString(const QString& start)> AskOpenFileName;
    std::function<QString(const QString& startFolder)> AskSaveFileName;
    std::function<int(QDialog& dialog)> RunDialog;
    // Refreshes the display formats of the statistics pages (after the
    // data module's datasets got theirs).
    std::function<void()> SetDisplayFormats;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // ApplicationEventsIdle now; an error of a rule is noted, not raised.
    void applyEnabling();
    // The rules of the page table for the first visible page; false when
    // the pass must end here.
    bool applyPageRules(const PageIdleContext& context);
    void createActions();
    void addHandler(const QString& name, void (TWndMain::*handler)());
    // Runs a command; a database error ends it with its message to the user.
    void guarded(const std::function<void()>& command);
    // After the login (or an open that keeps its user): the views are
    // opened and loaded; false when they could not be (the project closed).
    bool finishOpen(bool loadSettings);
    // Opens the project at path again, the user staying logged in.
    void reopenProject(const QString& path);
    // The project's file was replaced: opened again once no job has the old
    // file open any more.
    void reopenReplacedProject();
    void setCaption();
    void openRefused(bool wasLoggedIn);
    void dockPages();
    void valuesRecalculated();
    int runDialog(QDialog* dialog);

    Session& session() const; // the backend's
    ProjectBackend* backend_;
    // The project settings that change how pages show numbers (the decimals
    // of the specific values and costs), followed as any view of stored rows.
    ViewFollow* formatsFollow_ = nullptr;
    void applyDisplayFormats();
    ParcelPopupMenu* popupMenu_ = nullptr;
    Dialogs dialogs_;
    TfrmTreeKLADR* tree_ = nullptr;
    TRibbon* ribbon_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QHash<QString, QAction*> actions_;
    QHash<QString, CommandHandler> commands_;
    QHash<QString, DockedPage*> pages_;
    QVector<QString> pageOrder_;
    QVector<QPointer<TfrmKLADR>> frames_;
    QVector<QPair<QPointer<QWidget>, std::function<void(const PageIdleContext&)>>> dialogRules_;
    RecentProjects recent_;
    QTimer* idle_ = nullptr;
    quint32 idleCounter_ = 1;
    bool countShown_ = false; // Pane1 holds a record count, not a hint
    bool pagesDocked_ = false;
    std::atomic<bool> reopenQueued_{false}; // the project's file was replaced: opened again by the event loop
    QString openPath_; // the file the connection is open on
    QString shownAction_; // the command that showed the page on show
    std::vector<GridLoad> gridLoads_;
};
