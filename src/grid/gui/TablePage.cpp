/*
 * Runs a page that shows one dataset in a grid under a tool bar, with its area, filter, edit,
 * import and export commands. createGrid reads the rows before the grid is built. Reload and
 * ApplyFilter read through reloadRows, which takes the query from PageSql, or leaves it to the
 * dataset when BaseSql is empty, and records what was read in rowsArea_ and rowsSql_. After a
 * write elsewhere, showsWrittenRows decides whether these rows are concerned, and
 * readAgainFollowing reads them again while keeping the current row or edit. Button commands run
 * inside guarded, which shows their failures.
 */
#include "grid/TablePage.h"
#include "grid/Guarded.h"
#include "grid/PlainText.h"

#include "grid/ExportToExcel.h"
#include "grid/FilterDialog.h"
#include "grid/FindDialog.h"
#include "grid/GridExport.h"
#include "grid/GridFunctions.h"
#include "grid/CommandIcons.h"
#include "grid/ModifyDialog.h"
#include "grid/PexDBGrid.h"
#include "grid/ViewFollow.h"
#include "shell/Database.h"
#include "platform/JobsUnderWay.h"
#include "shell/Functions.h"
#include "shell/TableWrites.h"
#include "shell/app/PageIdleRules.h"
#include "shell/app/PageModes.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// The filter button: its pressed state shows whether a filter is set, and
// only the page changes it.
class FilterButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // QAbstractButton would toggle a checkable button here at a click. With the empty body a click
    // just emits clicked, and updateFilterButton sets the state from IsFiltered, so closing the
    // filter dialog without a filter does not leave the button pressed.
    void nextCheckState() override { }
};

// The page's grid as the page modes see it.
class GridColumnsOf : public PageGridColumns {
public:
    explicit GridColumnsOf(TPexDBGrid& grid) : grid_(grid) { }
    int columnCount() const override { return grid_.GetColCount(); }
    QString fieldName(int column) const override { return grid_.GetColumn(column).Field.FieldName; }
    bool isShown(int column) const override { return grid_.IsColumnVisible(column); }
    void setShown(int column, bool shown) override { grid_.GetColumn(column).Field.SetVisible(shown); }
    void setHeaderText(int column, int row, const QString& text) override
    {
        grid_.GetHeaderCell(column, row).Text = text;
        grid_.Invalidate();
    }
    void setReadOnly(int column, bool readOnly) override { grid_.GetColumn(column).Field.SetReadOnly(readOnly); }
    void setDrawingSuppressed(bool suppressed) override
    {
        grid_.DrawingSuppressed = suppressed;
        // Repaints once drawing is allowed again, so that column changes made meanwhile appear
        // together.
        if (!suppressed)
            grid_.Invalidate();
    }

private:
    // Not owned: the grid has to outlive this adapter, which the page makes in createGrid and
    // keeps in columns_.
    TPexDBGrid& grid_;
};

// A page without further districts or units.
class NoMoreUnits : public ExportUnits {
public:
    std::vector<ExportArea> areasAfter(const ExportArea&) override { return {}; }
    std::vector<ExportUnit> unitsOf(const ExportArea&) override { return {}; }
};

const QString kFilterRefused = QStringLiteral("Условие фильтра не принято базой данных; фильтр отключен.");

// The dataset's own filter; false when the dataset refused it (then no
// filter is set, and the dataset may be closed).
bool setOwnFilter(DataSet& ds, const QString& text)
{
    bool refused = false;
    try {
        ds.setFilter(text);
        // The text is set before the filter is switched, and an empty text switches it off.
        ds.setFiltered(!text.isEmpty());
    } catch (const AbortOperation&) {
        return true; // cancelled: the dataset keeps its rows and filter
    } catch (const std::exception&) {
        refused = true;
    }
    // A dataset that threw nothing but is closed afterwards counts as a refusal too.
    if (!refused && ds.isActive())
        return true;
    // The refused condition is removed, but the dataset is not opened again here. That is left to
    // the caller: ApplyFilter reads through reloadRows, applyGridFilter calls open.
    ds.setFilter(QString());
    ds.setFiltered(false);
    return false;
}

bool isEditing(const DataSet& ds)
{
    return ds.state() == DataSetState::Edit || ds.state() == DataSetState::Insert;
}

} // namespace

TTablePage::TTablePage(Tdm& module, const Setup& setup, QWidget* parent)
    : QWidget(parent), module_(module), setup_(setup)
{
    // The handle is asked for at each use rather than stored, and is null while no project is
    // connected, so the follower does not keep the handle of a project that was closed.
    follow_ = new ViewFollow(this, [this] { return module_.isConnected() ? module_.handle() : nullptr; },
                             [this](bool columnsChanged) { readAgainFollowing(columnsChanged); });
    follow_->Concerns = [this](const TableWriteNews& news) { return showsWrittenRows(news); };
    // An edit keeps the user's values: the other rows are read around it
    // while the page's query and columns stay, else once it ends.
    follow_->Holds = [this] {
        const DataSet* ds = PageDataSet();
        // Without a grid there is nothing to read again yet, as createGrid reads the rows itself.
        return !Grid || (ds && isEditing(*ds) && !followsAroundEdit());
    };
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    layout_->addWidget(ToolBar);
    parts_.insert(QStringLiteral("ToolBar"), ToolBar);

    const unsigned b = setup_.buttons;
    if (b & btAdd)
        tbAdd = addButton(QStringLiteral("tbAdd"), setup_.addHint, &TTablePage::tbAddClick);
    if (b & btEdit) {
        tbEdit = addButton(setup_.editName, setup_.editHint, &TTablePage::tbEditClick);
        tbEdit->setCheckable(true);
    }
    if (b & btDelete)
        tbDelete = addButton(setup_.deleteName, setup_.deleteHint, &TTablePage::tbDeleteClick);
    if (b & btFind)
        tbFind = addButton(QStringLiteral("tbFind"), QStringLiteral("Поиск и замена"), &TTablePage::tbFindClick);
    if (b & btFilter) {
        // Made by hand and not by addButton, because it needs the class above and a menu. With
        // MenuButtonPopup the arrow opens the menu while a click on the button itself reaches
        // tbFilterClick, which sets or removes the filter.
        tbFilter = new FilterButton(ToolBar);
        tbFilter->setCheckable(true);
        tbFilter->setToolTip(QStringLiteral("Фильтрация записей"));
        PopupMenuFilter = new QMenu(tbFilter);
        mFilter = PopupMenuFilter->addAction(QStringLiteral("Фильтрация"));
        mFilterOff = PopupMenuFilter->addAction(QStringLiteral("Отключить фильтрацию"));
        tbFilter->setMenu(PopupMenuFilter);
        tbFilter->setPopupMode(QToolButton::MenuButtonPopup);
        connect(tbFilter, &QToolButton::clicked, this, [this] { guarded([this] { tbFilterClick(); }); });
        connect(mFilter, &QAction::triggered, this, [this] { guarded([this] { mFilterClick(); }); });
        connect(mFilterOff, &QAction::triggered, this, [this] { guarded([this] { mFilterOffClick(); }); });
        RegisterPart(QStringLiteral("tbFilter"), tbFilter, ToolBar->addWidget(tbFilter));
    }
    if (b & btModify)
        tbModify = addButton(QStringLiteral("tbModify"), QStringLiteral("Групповая модификация записей"),
                             &TTablePage::tbModifyClick);
    if (b & btGridView)
        tbGridView
            = addButton(QStringLiteral("tbGridView"), QStringLiteral("Управление отображением столбцов в таблице"),
                        &TTablePage::tbGridViewClick);
    if (b & btLoadExcel)
        tbLoadExcel = addButton(QStringLiteral("tbLoadExcel"), setup_.loadHint, &TTablePage::tbLoadExcelClick);
    if (b & btExportExcel)
        tbExportExcel
            = addButton(setup_.exportName, QStringLiteral("Выгрузить данные в Excel"), &TTablePage::tbExportExcelClick);

}

TTablePage::~TTablePage() = default;

// Makes a button whose click calls a method of the page inside guarded. The buttons stand in the
// tool bar in the order of the calls, so the sequence in the constructor is the sequence on
// screen.
QToolButton* TTablePage::addButton(const QString& name, const QString& hint, void (TTablePage::*handler)())
{
    auto* button = new QToolButton(ToolBar);
    button->setToolTip(PlainTip(hint));
    button->setStatusTip(hint);
    connect(button, &QToolButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    RegisterPart(name, button, ToolBar->addWidget(button));
    return button;
}

QToolButton* TTablePage::AddToolButton(const QString& name, const QString& hint, const QString& before)
{
    auto* button = new QToolButton(ToolBar);
    button->setToolTip(PlainTip(hint));
    button->setStatusTip(hint);
    // An unknown or unmade `before` gives null, and the button then goes to the end of the tool
    // bar; a page can name a neighbour that its set-up left out.
    QAction* next = before.isEmpty() ? nullptr : partActions_.value(before);
    RegisterPart(name, button, next ? ToolBar->insertWidget(next, button) : ToolBar->addWidget(button));
    return button;
}

QToolButton* TTablePage::AddCommandButton(const QString& name, const QString& hint,
                                          const std::function<void()>& handler, const QString& before, int icon)
{
    QToolButton* button = AddToolButton(name, hint, before);
    if (!HasCommandIcon(name)) // a command the icon table does not know yet
        button->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
    connect(button, &QToolButton::clicked, this, [this, handler] { guarded(handler); });
    return button;
}

QToolButton* TTablePage::AddBarButton(QToolBar* bar, const QString& name, const QString& hint)
{
    auto* button = new QToolButton(bar);
    button->setToolTip(PlainTip(hint));
    button->setStatusTip(hint);
    RegisterPart(name, button, bar->addWidget(button));
    return button;
}

void TTablePage::AddToolWidget(const QString& name, QWidget* widget, const QString& before)
{
    QAction* next = before.isEmpty() ? nullptr : partActions_.value(before);
    RegisterPart(name, widget, next ? ToolBar->insertWidget(next, widget) : ToolBar->addWidget(widget));
}

void TTablePage::RegisterPart(const QString& name, QWidget* widget, QAction* action)
{
    // One name serves as the object name, as the key of the icon and as the key in both maps.
    // SetPartVisible, Part, UnsetHooks and the `before` arguments find the widget by it, so it
    // must be the same text everywhere.
    widget->setObjectName(name);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        ApplyCommandIcon(button, name);
    parts_.insert(name, widget);
    // Kept beside the widget because a tool bar shows, hides and places its widgets by their
    // actions.
    if (action)
        partActions_.insert(name, action);
}

void TTablePage::NeedsHook(const QString& part, std::function<bool()> isSet)
{
    hooks_.emplace_back(part, std::move(isSet));
}

QStringList TTablePage::UnsetHooks() const
{
    QStringList unset;
    for (const auto& [part, isSet] : hooks_) {
        // A part hidden for good (not made, or hidden by the page's set-up) needs nothing.
        const QWidget* w = parts_.value(part);
        const QAction* action = partActions_.value(part);
        // A part in a tool bar is judged by its action. For the others isHidden looks at the
        // part's own state, so a page that is not on screen does not make its parts count as
        // hidden.
        const bool shown = w && (action ? action->isVisible() : !w->isHidden());
        // isSet is called for shown parts alone, and a part with several unset hooks is listed
        // once for each of them.
        if (shown && !isSet())
            unset << part;
    }
    return unset;
}

JobResult TTablePage::RunJob(std::unique_ptr<Job> job, const QString& caption) const
{
    return module_.jobs().run(std::move(job), caption);
}

void TTablePage::SetAreaFrame(const AreaFrame& frame)
{
    area_ = frame;
    if (!frame.widget)
        return;
    // After the editing buttons, before the tools.
    QAction* before = setup_.areaBefore.isEmpty() ? nullptr : partActions_.value(setup_.areaBefore);
    // Takes the first of these buttons that the page has, unless areaBefore already gave a place.
    // A page with just tbFilter and tbGridView gets the frame before tbFilter; one with none of
    // the five gets it before the export button, or else at the end.
    for (const char* name : {"tbFind", "tbFilter", "tbModify", "tbGridView", "tbLoadExcel"})
        if (before || (before = partActions_.value(QLatin1String(name))))
            break;
    if (!before)
        before = partActions_.value(setup_.exportName);
    QAction* action = before ? ToolBar->insertWidget(before, frame.widget) : ToolBar->addWidget(frame.widget);
    RegisterPart(QStringLiteral("frmKLADR"), frame.widget, action);
}

void TTablePage::AreaChosen()
{
    // If the frame reports a choice while the catch below sets its old code back, that report ends
    // here; otherwise it would start another reading of the rows.
    if (restoringArea_)
        return;
    try {
        // Passing true lets a cancel out of guarded to the catch below. Other failures are shown
        // inside guarded, after which the code goes on and areaChanged is still emitted.
        guarded([this] {
            SetEditMode(false);
            Reload();
        }, true);
    } catch (const AbortOperation&) {
        // Reading the area's rows was cancelled: the frame goes back to the
        // area whose rows are shown.
        if (area_.setCode && rowsArea_ && *rowsArea_ != AreaCode()) {
            restoringArea_ = true;
            area_.setCode(*rowsArea_);
            restoringArea_ = false;
        }
        return;
    }
    emit areaChanged(AreaCode());
}

QString TTablePage::AreaCode() const
{
    return area_.code ? area_.code() : QString();
}

QString TTablePage::AreaAddressText() const
{
    return area_.addressText ? area_.addressText() : QString();
}

// ---- the page's rows ------------------------------------------------------

QString TTablePage::OwnCondition() const
{
    // Without a pattern there is no condition, and the query keeps the rows of all areas. A
    // pattern of 77% gives a condition that ends in LIKE '77%', set on the column named by
    // AreaColumn.
    const QString pattern = area_.likePattern ? area_.likePattern() : QString();
    if (pattern.isEmpty())
        return {};
    return QuoteIdent(AreaColumn()) + QStringLiteral(" LIKE '") + QuoteSQLText(pattern) + u'\'';
}

QString TTablePage::PageSql() const
{
    PageQuery query;
    query.baseSql = BaseSql();
    query.ownCondition = OwnCondition();
    // A filter that does not apply now is left out of the query but stays in filter_.
    query.filter = FilterApplies() ? filter_ : QString();
    query.sortField = SortField();
    return AssemblePageQuery(query);
}

// Reads the rows and tells whether the dataset is open afterwards. A database failure does not
// leave as an exception: its text goes to `error` when the caller gave one and is dropped
// otherwise. A cancel does leave, so callers have to put back what they changed before the call.
bool TTablePage::reloadRows(QString* error)
{
    DataSet* ds = PageDataSet();
    if (!ds)
        return false;
    // An empty text means the dataset reads by its own table or statement and is just opened or
    // reopened as it is.
    const QString sql = BaseSql().isEmpty() ? QString() : PageSql();
    try {
        if (sql.isEmpty()) {
            if (ds->isActive())
                ReopenDataSet(ds);
            else
                ds->open();
        } else if (ds->isActive()) {
            ReopenDataSet(ds, sql);
        } else {
            ds->setSql(sql);
            ds->open();
        }
    } catch (const DatabaseError& e) {
        if (error)
            *error = e.text;
    } catch (const AbortOperation&) {
        throw; // cancelled by the user: the rows shown stay
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
    }
    // These records describe the rows now open, so they are written when the dataset is open and
    // left alone otherwise. AreaChosen returns to rowsArea_ after a cancel, and rowsSql_ is
    // compared with a fresh PageSql to notice that the query itself has changed.
    if (ds->isActive()) {
        rowsArea_ = AreaCode();
        follow_->MarkRead();
        readAfterEdit_ = false;
        showNotice(QString());
        rowsSql_ = sql;
    }
    return ds->isActive();
}

bool TTablePage::showsWrittenRows(const TableWriteNews& news)
{
    DataSet* ds = PageDataSet();
    // A write that came from the page's own dataset is not news to it. Without a grid or a
    // connection there are no rows on show to become stale.
    if (!Grid || !module_.isConnected() || !ds || news.origin == ds)
        return false;
    // A page left without rows (its query refused) tries again after any write.
    if (news.everyTable || !ds->isActive())
        return true;
    // These are the tables behind parts of the page that the main query does not name, as given to
    // NoteTablesShown.
    for (const QStringList& tables : std::as_const(tablesShown_))
        if (std::any_of(tables.begin(), tables.end(), [&](const QString& t) { return news.wrote(t); }))
            return true;
    // A query built from the settings (the cost decimals, the kind-6 rule)
    // that the write changed.
    if (!rowsSql_.isEmpty() && PageSql() != rowsSql_)
        return true;
    // A dataset opened by table name has no statement, so one is made up for it, and both kinds go
    // through the same search for the tables that are read.
    const QString sql = !ds->sql().isEmpty() ? ds->sql()
        : ds->tableName().isEmpty()          ? QString()
                                             : QStringLiteral("SELECT * FROM ") + QuoteIdent(ds->tableName());
    return !sql.isEmpty() && follow_->ReadsWrittenTable(sql, news);
}

void TTablePage::NoteTablesShown(const QString& part, const QStringList& tables)
{
    tablesShown_.insert(part, tables);
}

bool TTablePage::followsAroundEdit() const
{
    const DataSet* ds = PageDataSet();
    // Reading around an edit replaces the other rows under the same query and columns. So it needs
    // a dataset that can do it, columns that are not stale, and a PageSql equal to the one the
    // rows came from.
    return ds && ds->readsAroundEdit() && !follow_->ColumnsStale() && (rowsSql_.isEmpty() || PageSql() == rowsSql_);
}

bool TTablePage::RowsStale() const
{
    return follow_->Stale() || follow_->ColumnsStale();
}

void TTablePage::FollowStoredRows()
{
    // Before the grid exists the rows are not followed; createGrid reads them when it is built.
    if (Grid)
        follow_->Follow();
}

void TTablePage::readAgainFollowing(bool columnsChanged)
{
    // Called by the follower once the rows are stale. With an edit open it reads the rows around
    // the edited record and returns. Otherwise it remembers the current row's key, reads again and
    // goes back to that key, so the user does not lose the place in the list. The key has to be
    // taken before the reading, which may move the current row.
    DataSet* ds = PageDataSet();
    const QString keyName = ds ? ds->keyField() : QString();
    try {
        if (ds && isEditing(*ds)) {
            // The rows around the record in edit; what the page shows besides
            // them, and a record deleted elsewhere, once the edit ends.
            if (ds->readAgainAroundEdit() != DataSet::AroundEdit::Read || !tablesShown_.isEmpty())
                readAfterEdit_ = true;
            showNotice(QString());
            return;
        }
        // The current row's key (a row read on demand may be gone with its table).
        const Field* key
            = ds && ds->isActive() && !ds->isEmpty() && !keyName.isEmpty() ? ds->findField(keyName) : nullptr;
        QVariant row;
        try {
            row = key ? key->value() : QVariant();
        } catch (const DatabaseError&) {
            // The keys of a list read by its statement are the key field's.
            if (const qint64 k = ds->currentKey(); k != kPendingKey && ds->tableName().isEmpty())
                row = k;
        }
        // SchemaChanged is asked when the columns changed, and a true answer means the plain
        // reading of the rows is skipped.
        if (!columnsChanged || !SchemaChanged())
            ReadRowsAgain();
        // The field is looked up anew because the reading may have replaced the fields. When the
        // current row already has the remembered key, no search is made.
        if (const Field* now = ds && ds->isActive() && !row.isNull() ? ds->findField(keyName) : nullptr;
            now && now->value() != row)
            ds->locate(keyName, {row});
        showNotice(QString());
    } catch (const AbortOperation&) {
        // The follower is told again that the rows are old, since this reading did not replace
        // them; otherwise the cancelled news would be forgotten.
        follow_->MarkStale(columnsChanged); // cancelled: read at the next showing
    } catch (const DatabaseError& e) {
        // Nobody asked for this reading: no message box over whatever window
        // the user works in. The page is emptied and says why.
        if (ds && !isEditing(*ds))
            ds->close();
        showNotice(QStringLiteral("Список не прочитан заново после изменения проекта: ") + e.text);
    } catch (const std::exception& e) {
        if (ds && !isEditing(*ds))
            ds->close();
        showNotice(QStringLiteral("Список не прочитан заново после изменения проекта: ")
                   + QString::fromLocal8Bit(e.what()));
    }
}

void TTablePage::showNotice(const QString& text)
{
    // An empty text hides the notice, which is how a successful reading removes the message of a
    // failed one. The label is not made until there is a first text to show.
    if (text.isEmpty()) {
        if (notice_)
            notice_->hide();
        return;
    }
    if (!notice_) {
        notice_ = PlainLabel(this);
        notice_->setObjectName(QStringLiteral("lbFollowNotice"));
        notice_->setWordWrap(true);
        notice_->setStyleSheet(QStringLiteral("color: darkred; padding: 4px"));
        // The tool bar has index 0, so the notice stands right below it and above the grid.
        layout_->insertWidget(1, notice_);
    }
    notice_->setText(text);
    notice_->show();
}

void TTablePage::Reload()
{
    // Reads the rows and, when that fails with a filter set, once more without it, so a bad filter
    // does not leave the page empty. The error of the first try is dropped, that of the second is
    // kept. The filter button and the load warning come before the throw, so the button matches
    // filter_ even when this fails. An error is thrown also when the dataset is still open.
    QString error;
    if (!reloadRows(&error) && !filter_.isEmpty() && FilterApplies()) {
        // The filter is what the database refused.
        filter_.clear();
        error.clear();
        reloadRows(&error);
    }
    updateFilterButton();
    if (const QString warning = LoadWarning(); !warning.isEmpty())
        ShowMessageBox(warning, MSG_ERROR);
    if (!error.isEmpty())
        throw DatabaseError(error);
}

bool TTablePage::IsFiltered() const
{
    if (!filter_.isEmpty())
        return true;
    // The dataset's own filter counts just for pages without a base query; the others keep their
    // condition in filter_.
    const DataSet* ds = PageDataSet();
    return BaseSql().isEmpty() && ds && ds->filtered();
}

void TTablePage::updateFilterButton()
{
    if (tbFilter)
        tbFilter->setChecked(IsFiltered());
}

void TTablePage::ApplyFilter(const QString& condition)
{
    DataSet* ds = PageDataSet();
    if (!ds)
        return;
    // A condition of spaces alone becomes empty and so switches the filter off.
    const QString text = condition.trimmed();
    if (BaseSql().isEmpty()) {
        // The dataset's own filter.
        if (!setOwnFilter(*ds, text)) {
            reloadRows();
            if (!text.isEmpty())
                ShowMessageBox(kFilterRefused, MSG_INFO);
        }
        updateFilterButton();
        return;
    }
    // The old condition is kept for a cancel, since reloadRows builds its query from filter_ and
    // the new one has to be in place before the call.
    const QString before = filter_;
    filter_ = text;
    bool shownNow = false;
    try {
        shownNow = reloadRows();
    } catch (const AbortOperation&) {
        filter_ = before; // cancelled: the rows of the old filter stay
        updateFilterButton();
        return;
    }
    // The database did not accept the new condition. The rows are read again without a filter: if
    // that works, the user is told the filter is off; if not, the fault lies elsewhere and its own
    // text is thrown. The former condition is not brought back.
    if (!shownNow && !text.isEmpty()) {
        filter_.clear();
        QString error;
        const bool shown = reloadRows(&error);
        updateFilterButton();
        if (!shown)
            throw DatabaseError(error);
        ShowMessageBox(kFilterRefused, MSG_INFO);
    }
    updateFilterButton();
}

// ---- commands ---------------------------------------------------------------

bool TTablePage::mayChange() const
{
    return MayChangeProject(module_);
}

void TTablePage::guarded(const std::function<void()>& command, bool passCancel)
{
    if (!passCancel) {
        RunGuarded(command);
        return;
    }
    // A cancel goes on to the caller; every other failure is shown as ever.
    bool canceled = false;
    RunGuarded([&] {
        try {
            command();
        } catch (const AbortOperation&) {
            // RunGuarded ends a cancel silently, so it is noted here and thrown anew after
            // RunGuarded has returned.
            canceled = true;
        }
    });
    if (canceled)
        throw AbortOperation();
}

void TTablePage::focusGrid()
{
    if (Grid && isVisible())
        Grid->AcquireFocus();
}

void TTablePage::SetEditMode(bool on)
{
    // A refused change turns the request into "off", so the button and the grid both end up out of
    // the edit mode instead of showing different states.
    if (on && !mayChange())
        on = false;
    if (tbEdit)
        tbEdit->setChecked(on);
    SetGridEditMode(Grid, on, &module_.session().currentOperation);
}

void TTablePage::tbEditClick()
{
    // Qt has toggled the button before this runs, so its state is the mode asked for.
    SetEditMode(tbEdit && tbEdit->isChecked());
}

void TTablePage::tbAddClick()
{
    DataSet* ds = PageDataSet();
    if (!ds || !ds->isActive() || !mayChange())
        return;
    // The refusal comes before the operation starts and before the row is appended, so a refused
    // add leaves neither behind.
    if (const QString refusal = AddRefusal(); !refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_INFO);
        return;
    }
    BASE_OPERATION& operation = module_.session().currentOperation;
    operation.Start(NowTDateTime());
    ds->append();
    // The page fills its fields before the possible post, which would otherwise send the row
    // without them.
    InitNewRecord(*ds);
    if (PostsNewRecordAtOnce()) {
        try {
            PostDataSet(*ds);
        } catch (...) {
            // A row the database did not take is dropped, so it does not stay in the grid as an
            // open insert; the error goes on to the caller.
            if (isEditing(*ds))
                ds->cancel();
            throw;
        }
    }
    operation.Finish(QString(), HistoryOp::Add, NowTDateTime(), 0, 1);
    SetEditMode(true);
    // Moves to the first column after the fixed ones: with 1 fixed column that is column 1. With
    // nothing but fixed columns the cell stays where it was.
    if (Grid && Grid->GetFixedCols() < Grid->GetColCount())
        Grid->SetCol(Grid->GetFixedCols());
}

QString TTablePage::DeleteQuestion() const
{
    return QStringLiteral("Вы действительно хотите удалить выделенную запись?");
}

QString TTablePage::KeyTable() const
{
    const DataSet* ds = PageDataSet();
    return ds ? ds->tableName() : QString();
}

void TTablePage::DeleteCurrent()
{
    DataSet* ds = PageDataSet();
    const QString table = KeyTable();
    // Without a table and its key the statement below could not single out one row, so it is not
    // built.
    if (table.isEmpty() || ds->keyField().isEmpty())
        throw DatabaseError(QStringLiteral("Для таблицы страницы не задан ключ: удалить запись нельзя."));
    // Names cannot be bound as parameters and are therefore quoted into the text, while the key
    // value is bound to the question mark.
    module_.ExecuteCommand(
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(QuoteIdent(table), QuoteIdent(ds->keyField())),
        {ds->currentKey()});
}

// Deletes the current row after the page's refusal and the user's answer have been heard. Both
// come before anything changes, so an edit in progress survives a "no"; after a "yes" it is
// cancelled, because a row about to go must not be posted.
void TTablePage::tbDeleteClick()
{
    DataSet* ds = PageDataSet();
    if (!ds || !ds->isActive() || ds->isEmpty() || !mayChange())
        return;
    if (const QString refusal = DeleteRefusal(); !refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_INFO);
        return;
    }
    if (!module_.ask(DeleteQuestion()))
        return;
    if (isEditing(*ds))
        ds->cancel();
    BASE_OPERATION& operation = module_.session().currentOperation;
    operation.Start(NowTDateTime());
    {
        // The page reads its rows itself, at the row after the deleted one.
        const WriteOrigin origin(ds);
        // The write carries the page's dataset as its origin while that object lives, and
        // showsWrittenRows turns such news down. Without it the page would be told to follow its
        // own delete as well.
        DeleteCurrent();
    }
    ReopenDataSet(ds);
    operation.Finish(QString(), HistoryOp::Delete, NowTDateTime(), 0, 1);
    focusGrid();
}

void TTablePage::tbFindClick()
{
    if (Grid)
        OpenFind();
}

void TTablePage::tbFilterClick()
{
    // Asks IsFiltered and not the button, whose state a click does not change.
    if (IsFiltered())
        mFilterOffClick();
    else
        mFilterClick();
    focusGrid();
}

void TTablePage::mFilterClick()
{
    DataSet* ds = PageDataSet();
    if (!ds || !ds->isActive() || !Grid)
        return;
    OpenFilter();
    // Needed also when the dialog was closed without a new filter, as the button must show what
    // really applies.
    updateFilterButton();
}

void TTablePage::mFilterOffClick()
{
    ApplyFilter(QString());
}

void TTablePage::OpenFind()
{
    FindIn(Grid);
}

void TTablePage::OpenFilter()
{
    FilterIn(Grid);
}

void TTablePage::OpenModify()
{
    ModifyIn(Grid);
}

namespace {

// The dataset a tool of the grid works on: the grid's own, else the page's.
DataSet* dataSetOf(TPexDBGrid* grid, DataSet* page)
{
    DataSet* own = grid ? grid->GetDataSource() : nullptr;
    return own ? own : page;
}

} // namespace

void TTablePage::FindIn(TPexDBGrid* grid)
{
    if (!grid)
        return;
    DataSet* ds = dataSetOf(grid, PageDataSet());
    // One dialog serves all grids of the page: it is made at the first use and pointed at another
    // grid later.
    if (!findDialog_)
        findDialog_ = new TfrmFind(grid, ds, this);
    else
        findDialog_->SetGrid(grid, ds);
    // Shown without waiting, so the user can go on working in the grid; raise and activateWindow
    // bring forward a dialog that is already open behind another window.
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

void TTablePage::FilterIn(TPexDBGrid* grid)
{
    if (!grid)
        return;
    DataSet* ds = dataSetOf(grid, PageDataSet());
    // The signal is connected once, when the dialog is made, so its handler reads the grid from
    // this field. A grid captured in the handler would remain the first one filtered.
    filtered_ = grid;
    if (!filterDialog_) {
        filterDialog_ = new TfrmFilter(grid, ds, this);
        connect(filterDialog_, &TfrmFilter::filterChanged, this,
                [this](const QString& condition) { applyGridFilter(filtered_, condition); });
    } else {
        filterDialog_->SetGrid(grid, ds);
    }
    // The page's source columns belong to its own dataset; another grid's dataset gets an empty
    // set.
    filterDialog_->SetColumns(ds == PageDataSet() ? FilterSourceColumns() : FilterColumns{});
    filterDialog_->exec();
}

void TTablePage::applyGridFilter(TPexDBGrid* grid, const QString& condition)
{
    DataSet* ds = dataSetOf(grid, PageDataSet());
    // The page's own dataset goes through ApplyFilter, which knows whether the condition belongs
    // in the page's query or in the dataset.
    if (!ds || ds == PageDataSet()) {
        ApplyFilter(condition);
        return;
    }
    // Another grid's dataset filters itself.
    const QString text = condition.trimmed();
    if (!setOwnFilter(*ds, text)) {
        // A refusal may have closed the dataset, which is opened again with the filter already
        // removed.
        if (!ds->isActive())
            ds->open();
        if (!text.isEmpty())
            ShowMessageBox(kFilterRefused, MSG_INFO);
    }
}

void TTablePage::ModifyIn(TPexDBGrid* grid)
{
    if (!grid)
        return;
    DataSet* ds = dataSetOf(grid, PageDataSet());
    if (!modifyDialog_)
        modifyDialog_ = new TfrmModify(grid, ds, this);
    else
        modifyDialog_->SetGrid(grid, ds);
    modifyDialog_->SetModule(&module());
    modifyDialog_->exec();
}

void TTablePage::ColumnsOf(TPexDBGrid* grid)
{
    if (grid)
        ShowColumnChooser(this, grid, setup_.chooser, RunColumnChooser);
}

void TTablePage::tbModifyClick()
{
    DataSet* ds = PageDataSet();
    if (!ds || !ds->isActive() || !Grid || !mayChange())
        return;
    OpenModify();
    focusGrid();
}

void TTablePage::tbGridViewClick()
{
    ColumnsOf(Grid);
}

bool TTablePage::ImportDataExists() const
{
    DataSet* ds = PageDataSet();
    // Without a base query the open rows are counted, so a closed dataset counts as having no
    // data.
    if (BaseSql().isEmpty())
        return ds && ds->isActive() && ds->recordCount() > 0;
    // The user's filter and the sort order are left out: rows the filter hides are still there and
    // matter to the import. With 10 stored rows in the area and a filter that matches none, the
    // answer is still true.
    PageQuery query;
    query.baseSql = BaseSql();
    query.ownCondition = OwnCondition();
    return QueryValue(module_.handle(),
                      QStringLiteral("SELECT EXISTS (SELECT 1 FROM (") + AssemblePageQuery(query) + QStringLiteral("))"))
               .toInt()
        != 0;
}

void TTablePage::tbLoadExcelClick()
{
    // Ends the edit mode before the permission check and the questions, so an import does not
    // start over a grid being typed in.
    SetEditMode(false);
    DataSet* ds = PageDataSet();
    if (!ds || !mayChange())
        return;
    if (!RunImport) {
        // Said before any question, so that nothing is cleared for a load that cannot run.
        ShowMessageBox(QStringLiteral("Загрузка этих данных из Excel не предусмотрена."), MSG_INFO);
        return;
    }
    // The answers to the page's question go with this import or nowhere.
    const bool confirmed = ConfirmImport();
    const DependentReset reset = module_.takePendingReset();
    if (!confirmed)
        return;
    ImportRequest request;
    request.dependentReset = reset;
    request.dataSet = ds;
    request.kind = ImportKind();
    request.addressText = AreaAddressText();
    request.kladrCode = AreaCode();
    request.dataExists = ImportDataExists();
    const bool ran = RunImport(*this, request);
    // ImportDoneAfterAnyDialog lets a page have its rows read again even when the import reports
    // that it did not run.
    if (ran || ImportDoneAfterAnyDialog())
        ImportDone();
    focusGrid();
}

void TTablePage::ImportDone()
{
    if (DataSet* ds = PageDataSet())
        ReopenDataSet(ds);
}

std::optional<ExportChoice> TTablePage::AskExportChoice()
{
    // By default the export takes the header last given to ModeChanged and the area chosen now. An
    // empty result, which ExportGrid treats as a cancel, is not given here.
    ExportChoice choice;
    choice.headerText = header_;
    choice.area = {AreaCode(), AreaAddressText()};
    return choice;
}

ExportUnits& TTablePage::ExportUnitsSource()
{
    // The object holds no state, so one serves all pages that have no further areas or units.
    static NoMoreUnits none;
    return none;
}

ExportStepResult TTablePage::ExportFile(const ExportStep& step)
{
    if (WriteWorkbook)
        return WriteWorkbook(*this, step);
    // The record in edit is posted before the snapshot is taken, so the workbook holds the values
    // just typed. A WriteWorkbook hook takes over the whole step, this posting included.
    PostPendingEdit();
    return ExportToExcelFile(ExportSnapshot(), step.stem, step.folder, ExportPageSetup(), this);
}

GridExportSnapshot TTablePage::ExportSnapshot()
{
    GridExportSnapshot snapshot = GridExportSnapshotOf(*ExportedGrid());
    // A snapshot without a history source of its own gets the page's module.
    if (!snapshot.history)
        snapshot.history = &module_;
    return snapshot;
}

const SheetPageSetup* TTablePage::ExportPageSetup() const
{
    // metaObject gives the class of the actual page and not of this base, so derived pages can
    // each have their own set-up.
    return PageSetupOf(QString::fromLatin1(metaObject()->className()));
}

void TTablePage::tbExportExcelClick()
{
    ExportGrid(Grid);
}

void TTablePage::ExportGrid(TPexDBGrid* grid)
{
    if (!grid)
        return;
    // The grid stays the exported one for the questions and every step.
    struct Exporting {
        TPexDBGrid*& slot;
        TPexDBGrid* before;
        ~Exporting() { slot = before; }
    } exporting{exported_, exported_};
    // The struct above holds a reference to exported_ and a copy of its former value. Its
    // destructor puts that value back on each way out, also when the choice is cancelled or a step
    // throws.
    exported_ = grid;
    DataSet* ds = dataSetOf(grid, PageDataSet());
    const std::optional<ExportChoice> choice = AskExportChoice();
    if (!choice)
        return;
    // The controls are released on both ways out, after the loop and in the catch; a missed call
    // would leave the grid cut off from its dataset.
    if (ds)
        ds->disableControls();
    ExportLoop loop(ExportUnitsSource(), [this](const ExportStep& step) { return ExportFile(step); });
    try {
        loop.run(*choice);
    } catch (...) {
        if (ds)
            ds->enableControls();
        throw;
    }
    if (ds)
        ds->enableControls();
    // A step that failed without an exception is reported through the loop's state, so it is
    // looked at here.
    if (loop.state() == ExportLoop::State::Failed)
        ShowMessageBox(loop.error(), MSG_ERROR);
}

// ---- DockedPage --------------------------------------------------------------

void TTablePage::CreateGrid()
{
    // Without this setting the error goes on to the caller, which in showEvent is guarded.
    if (!setup_.gridReadErrorShown) {
        createGrid();
        return;
    }
    try {
        createGrid();
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
}

void TTablePage::createGrid()
{
    if (Grid || !module_.isConnected())
        return;
    // The rows first: the grid binds its columns to the open dataset's fields.
    if (DataSet* ds = PageDataSet(); ds && (!BaseSql().isEmpty() || !ds->isActive()))
        Reload();
    // BuildGrid may leave Grid null, and then nothing is connected and the next showing tries
    // again.
    BuildGrid();
    if (!Grid)
        return;
    // A page may have placed the grid in this layout itself; just a grid not found there is added,
    // taking the spare height.
    if (layout_->indexOf(Grid) < 0)
        layout_->addWidget(Grid, 1);
    columns_ = std::make_unique<GridColumnsOf>(*Grid);
    connect(Grid, &TPexDBGrid::deleteRequested, this, [this] { guarded([this] { tbDeleteClick(); }); });
    if (!Grid->GetDataSource())
        Grid->SetDataSource(PageDataSet());
    // An edit kept while the stored rows changed: they are read once it ends.
    if (DataSet* ds = PageDataSet())
        connect(ds, &DataSet::stateChanged, this, [this](DataSetState state) {
            // Browse is the state after a post or a cancel. The reading is queued, so it starts
            // once the dataset has finished the change that sends this signal and not in the
            // middle of it.
            if ((RowsStale() || readAfterEdit_) && state == DataSetState::Browse)
                QMetaObject::invokeMethod(this, [this] {
                    // The flag is cleared as it is read, so of several queued calls just the first
                    // marks the rows stale on its account.
                    if (std::exchange(readAfterEdit_, false))
                        follow_->MarkStale();
                    FollowStoredRows();
                }, Qt::QueuedConnection);
        });
    if (GridMenu) {
        // The menu's commands and their shortcuts work on the grid.
        Grid->addActions(GridMenu->actions());
        // Limits the shortcuts to the time the grid or a child of it has the focus, so equal
        // shortcuts of other pages do not become ambiguous.
        for (QAction* action : GridMenu->actions())
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The position in the signal is relative to the viewport, hence the mapping through the
        // viewport and not through the grid.
        Grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(Grid, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& at) { GridMenu->exec(Grid->viewport()->mapToGlobal(at)); });
    }
}

QWidget* TTablePage::Part(const QString& name) const
{
    return parts_.value(name);
}

void TTablePage::SetPartVisible(const QString& name, bool visible)
{
    // A widget of a tool bar shows through its action.
    if (QAction* action = partActions_.value(name))
        action->setVisible(visible);
    else if (QWidget* w = parts_.value(name))
        w->setVisible(visible);
}

PageGridColumns* TTablePage::GridColumns()
{
    // Null until createGrid has built the grid.
    return columns_.get();
}

void TTablePage::ModeChanged(const QString& action, const QString& header)
{
    mode_ = action;
    header_ = header;
}

quint32 TTablePage::IdleState() const
{
    // Gathers the page's state as bits. An open dataset with 3 rows, not in edit and without its
    // own filter, on a page with an area chosen, gives IdleOpen, IdleRows, IdleBrowse and
    // IdleKLADRCode. With the dataset closed, just IdleKLADRCode can be set.
    quint32 state = 0;
    const DataSet* ds = PageDataSet();
    if (ds && ds->isActive()) {
        state |= IdleOpen;
        if (ds->recordCount() > 0)
            state |= IdleRows;
        if (!isEditing(*ds))
            state |= IdleBrowse;
        if (ds->filtered())
            state |= IdleOwnFilter;
    }
    if (!AreaCode().isEmpty())
        state |= IdleKLADRCode;
    return state;
}

void TTablePage::SetKLADR(const QString& code)
{
    if (area_.setCode)
        area_.setCode(code);
}

void TTablePage::ProjectLoaded(bool isCurrent)
{
    (void)isCurrent;
    // A page without a grid has nothing to refresh; it reads the project's rows when it is first
    // shown.
    if (!Grid || !module_.isConnected())
        return;
    if (tbEdit)
        tbEdit->setChecked(false);
    SetGridEditMode(Grid, false);
    // The filter was typed for the rows shown before, so it goes before Reload builds its query.
    filter_.clear();
    if (DataSet* ds = PageDataSet(); ds && BaseSql().isEmpty() && ds->filtered()) {
        ds->setFiltered(false);
        ds->setFilter(QString());
    }
    guarded([this] { Reload(); });
}

int TTablePage::RecordCount() const
{
    const DataSet* ds = PageDataSet();
    // Returns -1 without an open dataset, which a caller can tell from 0, an open list with no
    // rows.
    return ds && ds->isActive() ? ds->recordCount() : -1;
}

void TTablePage::PostPendingEdit()
{
    if (DataSet* ds = PageDataSet(); ds && ds->isActive() && isEditing(*ds))
        PostDataSet(*ds);
}

void TTablePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The grid is built at the first showing with a project connected, so a page that is never
    // opened reads nothing through here.
    if (!Grid && module_.isConnected()) {
        guarded([this] { CreateGrid(); });
        return;
    }
    // The rows stored meanwhile were followed as the page was shown (ViewFollow).
}

void TTablePage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Leaving the page ends its edit mode, so it comes back with the button up and the grid not
    // open for typing.
    if (tbEdit && tbEdit->isChecked() && module_.isConnected())
        guarded([this] { SetEditMode(false); });
}
