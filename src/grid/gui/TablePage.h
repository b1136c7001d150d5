#pragma once
// The base of every table page docked in the main window: one TPexDBGrid
// over one dataset under a tool bar of the common buttons that behave alike
// on every page — add, edit mode, delete with its question, find, filter
// with its drop-down and pressed state, group modification, column view,
// workbook import and export — and the page's area (KLADR) picker.
//
// A page is its grid (BuildGrid), its SQL (BaseSql + OwnCondition; the base
// adds the user's filter and the order) and its own handlers. Every command
// that changes data checks the user's rights itself (Tdm::changeRefusal);
// the idle pass of the main window only enables the buttons.
//
// A page with more grids (a second tool bar, a tree, a splitter) registers
// their widgets as parts under their names (RegisterPart, AddBarButton), so
// that the page modes and the idle rules reach them, and runs the base's
// tools on the grid a button names (FindIn, FilterIn, ModifyIn, ColumnsOf,
// ExportGrid). A page adds behaviour through the virtual steps (ConfirmImport,
// AskExportChoice, ...), never by rewiring the base's buttons; its long
// operations run through RunJob.
#include "grid/ColumnChooser.h"
#include "grid/ExportLoop.h"
#include "grid/FilterCondition.h"
#include "grid/GridExportSnapshot.h"
#include "grid/SheetFormats.h"
#include "platform/Job.h"
#include "shell/app/PageContracts.h"
#include "shell/data/Session.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataSet;
struct TableWriteNews;
class TfrmFilter;
class TfrmFind;
class TfrmModify;
class QAction;
class QLabel;
class QMenu;
class ViewFollow;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class TPexDBGrid;
class Tdm;

class TTablePage : public QWidget, public DockedPage {
    Q_OBJECT
public:
    // The common buttons a page carries.
    enum CommonButton : unsigned {
        btAdd = 1u << 0,
        btEdit = 1u << 1,
        btDelete = 1u << 2,
        btFind = 1u << 3,
        btFilter = 1u << 4,
        btModify = 1u << 5,
        btGridView = 1u << 6,
        btLoadExcel = 1u << 7,
        btExportExcel = 1u << 8,
        btAll = (1u << 9) - 1,
    };
    struct Setup {
        unsigned buttons = btAll;
        QString addHint = QStringLiteral("Добавить запись");
        QString editHint = QStringLiteral("Редактирование таблицы");
        QString deleteHint = QStringLiteral("Удалить запись");
        QString loadHint = QStringLiteral("Загрузить данные из Excel");
        QString exportName = QStringLiteral("tbExportExcel"); // "tbImportExcel" on some pages
        // The names of the edit-mode and delete buttons ("tbEditAgroZone" on the subzones page).
        QString editName = QStringLiteral("tbEdit");
        QString deleteName = QStringLiteral("tbDelete");
        ColumnChooserVariant chooser = ColumnChooserVariant::VisibleFields;
        // The tool-bar part the address frame stands before; empty: the
        // first of the tools (find, filter, ...).
        QString areaBefore;
        // A list that cannot be read (a setting its columns refuse) shows why
        // and stays without grid; the next showing tries again.
        bool gridReadErrorShown = false;
    };

    // What the workbook import of the page is given.
    struct ImportRequest {
        DataSet* dataSet = nullptr;
        int kind = 0; // the page's import kind
        QString addressText; // the area picker's address (empty without one)
        QString kladrCode; // its code
        bool dataExists = false; // the table already has rows within the area
        DependentReset dependentReset; // what the page's question let the import delete
    };

    // The page's area picker (the KLADR frame), given by its maker.
    struct AreaFrame {
        QWidget* widget = nullptr;
        std::function<QString()> code, addressText, likePattern;
        std::function<void(const QString&)> setCode; // shows the code; tells nobody
    };

    TTablePage(Tdm& module, const Setup& setup, QWidget* parent = nullptr);
    ~TTablePage() override;

    // ---- parts ----------------------------------------------------------
    QToolBar* ToolBar = nullptr;
    QToolButton *tbAdd = nullptr, *tbEdit = nullptr, *tbDelete = nullptr, *tbFind = nullptr, *tbFilter = nullptr;
    QToolButton *tbModify = nullptr, *tbGridView = nullptr, *tbLoadExcel = nullptr, *tbExportExcel = nullptr;
    QMenu* PopupMenuFilter = nullptr;
    QAction* mFilter = nullptr;
    QAction* mFilterOff = nullptr;
    TPexDBGrid* Grid = nullptr; // built by BuildGrid

    // A page-specific button at the end of the tool bar (or before the part
    // named before), known by its name.
    QToolButton* AddToolButton(const QString& name, const QString& hint, const QString& before = QString());
    // A button at the end of another tool bar of the page, known by its name.
    QToolButton* AddBarButton(QToolBar* bar, const QString& name, const QString& hint);
    // A page command's button (see AddToolButton) with its standard icon
    // (a QStyle::StandardPixmap) and its handler, run guarded.
    QToolButton* AddCommandButton(const QString& name, const QString& hint, const std::function<void()>& handler,
                                  const QString& before, int icon);
    // A page-specific widget (a picker, a choice box) in the tool bar (at
    // its end, or before the part named before).
    void AddToolWidget(const QString& name, QWidget* widget, const QString& before = QString());
    // The area picker: placed after the editing buttons; a change of its
    // area reloads the rows.
    void SetAreaFrame(const AreaFrame& frame);
    QString AreaCode() const;
    // The picker chose another area: the rows of that area.
    void AreaChosen();
    QString AreaAddressText() const;

    // ---- what a page gives --------------------------------------------------
    virtual DataSet* PageDataSet() const = 0;
    // Creates Grid over the page's dataset, open by then (columns, header
    // rows, footer).
    virtual void BuildGrid() = 0;
    // The page's SELECT without its condition; empty: the dataset keeps its
    // own statement and the user's filter becomes the dataset's own filter.
    virtual QString BaseSql() const { return {}; }
    // What the page says each time it loads its rows (a table or setting its
    // statement needs and could not use); shown as an error after the load.
    virtual QString LoadWarning() const { return {}; }
    // The page's own condition (without WHERE); by default its area.
    virtual QString OwnCondition() const;
    // The column the area condition tests.
    virtual QString AreaColumn() const { return QStringLiteral("KLADR"); }
    // Whether the user's filter restricts the rows in the page's current
    // view (a view that selects its rows otherwise keeps it for later).
    virtual bool FilterApplies() const { return true; }
    // An order of the page's own ("Table.Column"); empty for none.
    virtual QString SortField() const { return {}; }
    // The table whose row the delete button removes (the dataset's table by default).
    virtual QString KeyTable() const;
    // The delete question (pages with dependent rows name their counts).
    virtual QString DeleteQuestion() const;
    // Why the current record may not be deleted (rows that still use it),
    // shown before any question; empty when it may.
    // The context menu of the page's grid (the list pages' map and copy
    // commands), set before the grid is made; none by default.
    QMenu* GridMenu = nullptr;
    virtual QString DeleteRefusal() const { return {}; }
    // Why no record may be added now (what the page still needs chosen),
    // shown before anything is added; empty when it may.
    virtual QString AddRefusal() const { return {}; }
    // Removes the current record from the database (by its key).
    virtual void DeleteCurrent();
    // Values of a new record before it is posted.
    virtual void InitNewRecord(DataSet& dataSet) { (void)dataSet; }
    // Whether the add button posts the new record at once; a page whose
    // records cannot be stored empty leaves it for the user to fill in.
    virtual bool PostsNewRecordAtOnce() const { return true; }
    // The source columns of the query's aliases, for the filter's
    // conditions (for example "ZorsName" -> Zors.Name).
    virtual FilterColumns FilterSourceColumns() const { return {}; }
    // The dialogs of the tools over the page's grid and dataset, one of each
    // per page (they keep their choices): find stays open beside the page,
    // the filter dialog's condition comes back through ApplyFilter, group
    // modification changes the rows shown.
    virtual void OpenFind();
    virtual void OpenFilter();
    virtual void OpenModify();
    // The same tools on a grid the page names (its Grid or another of its
    // grids; each over the grid's own dataset). The filter of the page's
    // grid is the page's query's; another grid's is its dataset's own.
    void FindIn(TPexDBGrid* grid);
    void FilterIn(TPexDBGrid* grid);
    void ModifyIn(TPexDBGrid* grid);
    void ColumnsOf(TPexDBGrid* grid);
    // The export of a grid with the page's questions and file steps; while
    // it runs ExportedGrid() is that grid.
    void ExportGrid(TPexDBGrid* grid);
    TPexDBGrid* ExportedGrid() const { return exported_ ? exported_ : Grid; }
    // Import: the page's kind and the rows it would meet; the page's
    // question before the import dialog (false: no import) and what it
    // reads again after an import ran (its dataset by default).
    virtual int ImportKind() const { return 0; }
    // Whether rows the import would replace exist: one row looked for,
    // never a count of them.
    virtual bool ImportDataExists() const;
    virtual bool ConfirmImport() { return true; }
    virtual void ImportDone();
    // A page whose list is read again after the import dialog closes,
    // whether an import ran or not.
    virtual bool ImportDoneAfterAnyDialog() const { return false; }
    // Export: the choice (a page that can export more asks; nullopt:
    // cancelled), where further districts and units come from, and one file.
    virtual std::optional<ExportChoice> AskExportChoice();
    virtual ExportUnits& ExportUnitsSource();
    // One file: WriteWorkbook when set, else the spreadsheet export of the
    // page's snapshot with its page setup.
    virtual ExportStepResult ExportFile(const ExportStep& step);
    // The grid as the export writes it (a page may change what its grid
    // shows differently in a sheet); the change history is the module's.
    virtual GridExportSnapshot ExportSnapshot();
    // The printed page of the sheet: by the page's class name, or none.
    virtual const SheetPageSetup* ExportPageSetup() const;

    // Set by the program: the import dialog (true: an import ran) and, in
    // place of the spreadsheet export, a writer of one file (the page, whose
    // ExportedGrid() is written, and the step).
    std::function<bool(TTablePage& page, const ImportRequest& request)> RunImport;
    std::function<ExportStepResult(TTablePage& page, const ExportStep& step)> WriteWorkbook;
    // Replaceable by tests: the column chooser's showing (true: OK).
    std::function<bool(TfrmTableView& dialog)> RunColumnChooser;

    // ---- commands -----------------------------------------------------------
    void tbAddClick();
    void tbEditClick();
    void tbDeleteClick();
    void tbFindClick();
    void tbFilterClick();
    void mFilterClick();
    void mFilterOffClick();
    void tbModifyClick();
    void tbGridViewClick();
    void tbLoadExcelClick();
    void tbExportExcelClick();

    // The filter dialog's condition (empty: filter off); the page reloads.
    // A condition the database refuses is dropped with a message and the
    // rows shown again.
    void ApplyFilter(const QString& condition);
    // The rows again: the page's query, or the dataset reopened.
    void Reload();
    // The page's query: base SQL, own condition, filter, order.
    QString PageSql() const;
    // The rows shown are no longer those stored: a committed write changed
    // a table the page's query reads (or a setting its query is built from).
    bool RowsStale() const;
    // Stale rows are read again at the row that was current (by its key),
    // on show; a hidden page reads them when shown, a run under way
    // (JobsUnderWay.h) is followed once it has ended. While a row is in edit
    // the other rows are read around it (DataSet::readAgainAroundEdit): it
    // keeps its editor, the user's values and its place; a change of the
    // page's query or columns waits until the edit is posted or cancelled.
    void FollowStoredRows();
    // Edit mode on or off with the edit button.
    void SetEditMode(bool on);
    bool IsFiltered() const;
    QString CurrentMode() const { return mode_; }
    QString HeaderText() const { return header_; }

    // ---- DockedPage ---------------------------------------------------------
    QWidget* PageWidget() override { return this; }
    void CreateGrid() override;
    bool HasGrid() const override { return Grid != nullptr; }
    QString FilterText() const override { return filter_; }
    QWidget* Part(const QString& name) const override;
    void SetPartVisible(const QString& name, bool visible) override;
    PageGridColumns* GridColumns() override;
    void ModeChanged(const QString& action, const QString& header) override;
    quint32 IdleState() const override;
    void SetKLADR(const QString& code) override;
    // Another project was opened: a built grid shows its rows, unfiltered,
    // outside the edit mode (the datasets of the project before are closed).
    void ProjectLoaded(bool isCurrent) override;
    int RecordCount() const override;
    void PostPendingEdit() override;
    // The parts shown on the page whose handler the program has not set.
    QStringList UnsetHooks() const override;

    // Runs a long operation by the data module's host (shell/data/JobHost.h),
    // under its caption (empty: none), which also titles its protocol.
    JobResult RunJob(std::unique_ptr<Job> job, const QString& caption = QString()) const;

signals:
    // The area picker chose another area (after the page reloaded).
    void areaChanged(const QString& code);

protected:
    // A page shown before its grid was built builds it (the kind pages build
    // theirs on first use); a built one follows the rows stored meanwhile.
    void showEvent(QShowEvent* event) override;
    // How the page reads its stored rows again (FollowStoredRows keeps the
    // current row): the page's query by default.
    virtual void ReadRowsAgain() { Reload(); }
    // The schema changed (a column, a table, a view added or dropped, here or
    // by another program): a page whose columns come from the schema makes
    // them again with its rows and returns true; false: the rows are read
    // again as after any write.
    virtual bool SchemaChanged() { return false; }
    // Tables the page shows besides its dataset's rows (a chart, a tree),
    // recorded while that part read them (TablesReadWhile): a write of one of
    // them makes the page stale as its rows do.
    void NoteTablesShown(const QString& part, const QStringList& tables);
    void hideEvent(QHideEvent* event) override;
    // Empty when the user may change the project; else the refusal is shown.
    bool mayChange() const;
    // Runs a command; a database error ends it with its message.
    // Runs a command the way of every window (RunGuarded, grid/Guarded.h);
    // with passCancel a cancel by the user goes on to the caller.
    void guarded(const std::function<void()>& command, bool passCancel = false);
    Tdm& module() const { return module_; }
    void focusGrid();
    // A widget of the page (a second tool bar, a button on it, a tree, a
    // splitter) known by its name to the page modes and the idle rules; a
    // widget of a tool bar shows and hides through its action.
    void RegisterPart(const QString& name, QWidget* widget, QAction* action = nullptr);
    // The part acts only through a hook the program sets: while the part is
    // shown and isSet answers false, UnsetHooks names it.
    void NeedsHook(const QString& part, std::function<bool()> isSet);

private:
    QToolButton* addButton(const QString& name, const QString& hint, void (TTablePage::*handler)());
    void createGrid();
    // The page's own filter or, for another grid, its dataset's.
    void applyGridFilter(TPexDBGrid* grid, const QString& condition);
    void updateFilterButton();
    // False when the dataset is not open afterwards (the reason in error).
    bool reloadRows(QString* error = nullptr);
    // The news of a commit: the rows go stale when it wrote a table the
    // page's query reads or changed the query itself.
    bool showsWrittenRows(const TableWriteNews& news);
    // Reads the stale rows again at the row that was current; a page whose
    // rows can no longer be read (its table gone) is emptied and says why.
    void readAgainFollowing(bool columnsChanged);
    // Whether the rows can be read around the record in edit: the page's
    // query and columns are those it was read by.
    bool followsAroundEdit() const;
    void showNotice(const QString& text);

    Tdm& module_;
    Setup setup_;
    QVBoxLayout* layout_ = nullptr;
    QHash<QString, QWidget*> parts_;
    QHash<QString, QAction*> partActions_;
    AreaFrame area_;
    std::optional<QString> rowsArea_; // the area whose rows the dataset holds
    bool restoringArea_ = false;
    QString filter_;
    QPointer<TfrmFind> findDialog_;
    QPointer<TfrmFilter> filterDialog_;
    QPointer<TfrmModify> modifyDialog_;
    TPexDBGrid* exported_ = nullptr;
    TPexDBGrid* filtered_ = nullptr; // the grid the filter dialog was last opened on
    std::vector<std::pair<QString, std::function<bool()>>> hooks_;
    QString mode_, header_;
    std::unique_ptr<PageGridColumns> columns_;
    ViewFollow* follow_ = nullptr;
    QLabel* notice_ = nullptr; // why the rows followed could not be read
    QString rowsSql_; // the query the rows were read by (pages with a base SQL)
    bool readAfterEdit_ = false; // the rows were read around an edit: read them whole once it ends
    QHash<QString, QStringList> tablesShown_; // by part: tables shown besides the rows
};
