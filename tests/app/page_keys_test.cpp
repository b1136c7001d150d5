// Keys a user presses on a page's views read no more of the project than a
// screen: every page the ribbon shows, every view on it and every column.
#include "ProgramPagesFixture.h"

#include "grid/PexDBGrid.h"
#include "grid/PexInplaceEdit.h"
#include "grid/SmallTableDialog.h"
#include "shell/forms/formProperty.h"
#include "shell/data/DataSet.h"
#include "shell/data/DataSetWindows.h"
#include "shell/forms/formLogs.h"
#include "grid/FileDialogs.h"
#include "shell/SqliteBounds.h"
#include "shell/Database.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/data/DataModulePart.h"
#include "shell/data/Confirmations.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

#include <QRegularExpression>
#include <QTableView>
#include <QTabBar>
#include <QToolButton>
#include <QFileDialog>
#include <QKeyEvent>
#include <QTest>
#include <QAbstractButton>
#include <functional>
#include <iostream>
#include <set>
#include <sqlite3.h>

namespace {

// A key as a user presses it.
struct Press {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const Press kPresses[] = {
    {"z", Qt::Key_Z, Qt::NoModifier},           {"я", Qt::Key_unknown, Qt::NoModifier},
    {"Ctrl+A", Qt::Key_A, Qt::ControlModifier}, {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
    {"Home", Qt::Key_Home, Qt::NoModifier},     {"End", Qt::Key_End, Qt::NoModifier},
    {"Ctrl+End", Qt::Key_End, Qt::ControlModifier}, {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
};

// The most windows of rows a key may read: what a screen and its
// neighbourhood show (a window holds 100 rows; every list of parcels below
// holds 3,000 rows of each kind, so a walk over one reads 30 and more).
constexpr quint64 kMostWindows = 10;

void press(QWidget* view, const Press& p)
{
    if (p.key == Qt::Key_unknown) { // a letter of no Latin key: its text alone
        QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(p.name));
        QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString::fromUtf8(p.name));
        QApplication::sendEvent(view, &down);
        QApplication::sendEvent(view, &up);
    } else {
        QTest::keyClick(view, p.key, p.modifiers);
    }
}

// The columns a user can reach in a view.
QList<int> shownColumns(QAbstractItemView& view)
{
    QList<int> columns;
    auto* table = qobject_cast<QTableView*>(&view);
    for (int c = 0; c < view.model()->columnCount(); ++c)
        if (!table || (!table->isColumnHidden(c) && table->columnWidth(c) > 0))
            columns << c;
    return columns;
}

// Leaves an editor a letter opened, and the record's edit, as Esc does.
void leaveEdit(QAbstractItemView& view)
{
    if (auto* grid = qobject_cast<TPexDBGrid*>(&view)) {
        if (grid->Editor)
            QTest::keyClick(grid->Editor, Qt::Key_Escape);
        if (DataSet* ds = grid->GetDataSource(); ds && ds->state() != DataSetState::Browse && ds->isActive())
            ds->cancel();
    }
    view.setFocus();
}

} // namespace

class PageKeys : public ProgramPages {
protected:
    // A project with 3,000 parcels of each kind besides the lists' rows.
    QString largeProject()
    {
        const QString path = project(QStringLiteral("large.nuva"), 1);
        {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("large"));
            sqlite3* h = SqliteHandle(db);
            ExecSql(h, QStringLiteral("BEGIN"));
            ExecSql(h, QStringLiteral(
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 21000) "
                           "INSERT INTO Parcels (CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SegmentID) "
                           "SELECT printf('02:%02d:%07d:%d', i % 50, i, i), printf('02:%02d:%07d:%d', i % 50, i, i), "
                           "'0100000000000', 1 + i % 7, 100 + i, 1 FROM n"));
            for (int kind = 1; kind <= 7; ++kind)
                ExecSql(h, QStringLiteral("INSERT INTO Type%1 (ParcelID) SELECT ID FROM Parcels WHERE CalcNo = %1 "
                                          "AND CadastralNo LIKE '02:%'")
                               .arg(kind));
            ExecSql(h, QStringLiteral("UPDATE Type1 SET ZorID = 1 WHERE ZorID IS NULL"));
            ExecSql(h, QStringLiteral("COMMIT"));
        }
        CloseConnection(QStringLiteral("large"));
        return path;
    }
};

// Every key of kPresses on every column of every view of every page (and of
// the history window) reads at most a few windows of rows: no view walks the
// rows of the project (a type-ahead search, a select-all, a copy of the
// selection, a sizing to the contents).
TEST_F(PageKeys, NoKeyOnAnyColumnOfAnyPageWalksTheRows)
{
    startJoined();
    answers = {};
    open(largeProject());
    QStringList walked, pressed;
    const auto tryView = [&](const QString& where, QAbstractItemView& view) {
        if (!view.isVisible() || !view.model() || view.model()->rowCount() == 0 || view.focusPolicy() == Qt::NoFocus)
            return;
        for (const int column : shownColumns(view)) {
            for (const Press& p : kPresses) {
                view.setCurrentIndex(view.model()->index(0, column));
                leaveEdit(view);
                const quint64 before = DataSetWindowsRead();
                press(&view, p);
                QCoreApplication::processEvents();
                const quint64 read = DataSetWindowsRead() - before;
                leaveEdit(view);
                pressed << where;
                if (read > kMostWindows) {
                    walked << QStringLiteral("%1 column %2 %3: %4 windows")
                                  .arg(where)
                                  .arg(column)
                                  .arg(QString::fromUtf8(p.name))
                                  .arg(read);
                    return; // one walk names the view
                }
            }
        }
    };
    QStringList pages, commands;
    for (const QString& command : pageCommands()) {
        const bool dialog = shownAfter(command).isEmpty();
        commands << command;
        if (dialog)
            continue; // a dialog of its own
        DockedPage* page = main()->CurrentForm;
        ASSERT_NE(page, nullptr) << command.toStdString();
        pages << command;
        for (QAbstractItemView* view : page->PageWidget()->findChildren<QAbstractItemView*>())
            tryView(command + u':' + view->objectName(), *view);
    }
    // The history window's grid.
    objects->logs->show();
    QCoreApplication::processEvents();
    for (QAbstractItemView* view : objects->logs->findChildren<QAbstractItemView*>())
        tryView(QStringLiteral("logs:") + view->objectName(), *view);
    objects->logs->hide();

    expectEveryPageWalked(commands);
    EXPECT_TRUE(pages.contains(QStringLiteral("aParcels"))) << pages.join(u' ').toStdString();
    // The register's grid was tried, on every column it shows.
    EXPECT_GT(pressed.filter(QRegularExpression(QStringLiteral("^aParcels:"))).size(), 20 * int(std::size(kPresses)));
    EXPECT_EQ(walked, QStringList()) << walked.join(u'\n').toStdString();
}

// Every page the ribbon shows reads the keys of its lists, at the page's open
// and at a sort by a header click on each of its grids, through the program's
// job (its progress window and "Отмена"): the size of a list is not known
// before it is read, so none is read on the window thread.
TEST_F(PageKeys, EveryPageReadsItsListsAsJobs)
{
    startJoined();
    answers = {};
    open(project(QStringLiteral("p.nuva"), 1));
    const quint64 jobsBefore = DataSetKeysReadAsJobs();
    QStringList inPlace, walked;
    int sorted = 0;
    const auto check = [&](const QString& what, const std::function<void()>& step) {
        const quint64 before = DataSetKeysReadInPlace();
        step();
        QCoreApplication::processEvents();
        if (const quint64 read = DataSetKeysReadInPlace() - before)
            inPlace << QStringLiteral("%1: %2 lists").arg(what).arg(read);
    };
    for (const QString& command : pageCommands()) {
        check(command, [&] { shownAfter(command); });
        walked << command;
        DockedPage* page = main()->CurrentForm;
        if (!page)
            continue;
        for (auto* grid : page->PageWidget()->findChildren<TPexDBGrid*>()) {
            if (!grid->isVisible() || !grid->GetDataSource() || !grid->GetDataSource()->isActive())
                continue;
            for (int c = grid->GetFixedCols(); c < grid->GetColCount(); ++c)
                if (grid->IsColumnVisible(c) && grid->GetColumn(c).Field.GetField()) {
                    check(command + QStringLiteral(" sort ") + grid->objectName(),
                          [&] { grid->FixedCellClick(c, grid->Header.CaptionRow); });
                    ++sorted;
                    break;
                }
        }
    }
    expectEveryPageWalked(walked);
    EXPECT_GT(DataSetKeysReadAsJobs(), jobsBefore);
    EXPECT_GT(sorted, 0);
    EXPECT_EQ(inPlace, QStringList()) << inPlace.join(u'\n').toStdString();
}

// No command of a page's bar or of the ribbon works over the project's rows
// on the window thread: each button a user can press on every page the
// ribbon shows, and every command of the ribbon that changes the project,
// pressed on a project of 21,000 parcels with every question answered yes
// and every dialog closed at once, spends at most what reading a few
// screens of rows costs in the window thread's SQL. Work over the rows is a
// job: its statements run on the job's thread.
TEST_F(PageKeys, NoCommandWorksOverTheRowsOnTheWindowThread)
{
    // A screen of 100 rows of a page's list costs tens of thousands of
    // steps; a walk over 21,000 parcels costs millions.
    constexpr quint64 kMostSteps = 2'000'000;
    startJoined();
    answers = {};
    const QString path = largeProject();
    const QString fresh = dir.filePath(QStringLiteral("large-fresh.nuva"));
    ASSERT_TRUE(QFile::copy(path, fresh));
    const auto parcels = [&] { return scalar(path, QStringLiteral("SELECT count(*) FROM Parcels")).toInt(); };
    open(path);
    const int allParcels = parcels();
    SetFileDialogHook([](QFileDialog&) { return int(QDialog::Rejected); });
    QTimer closer; // a dialog a command runs itself is closed as a user would
    QObject::connect(&closer, &QTimer::timeout, [] { closeCommandDialog(); });
    closer.start(10);
    QStringList walked, pressed, pages;
    const auto measure = [&](const QString& what, const std::function<void()>& press) {
        const quint64 before = SqliteStepsOnThisThread();
        press();
        QCoreApplication::processEvents();
        const quint64 steps = SqliteStepsOnThisThread() - before;
        pressed << what;
        if (steps > kMostSteps)
            walked << QStringLiteral("%1: %2 steps").arg(what).arg(steps);
    };
    for (const QString& command : pageCommands()) {
        const bool dialog = shownAfter(command).isEmpty();
        pages << command;
        if (dialog)
            continue;
        QStringList names;
        for (QToolButton* button : main()->CurrentForm->PageWidget()->findChildren<QToolButton*>())
            if (!button->objectName().isEmpty() && !button->objectName().startsWith(QLatin1String("qt_"))
                && !qobject_cast<QTabBar*>(button->parentWidget()))
                names << button->objectName();
        for (const QString& name : names) {
            DockedPage* page = main()->CurrentForm;
            ASSERT_NE(page, nullptr) << command.toStdString();
            QToolButton* button = page->PageWidget()->findChild<QToolButton*>(name);
            if (!button || !button->isVisible() || !button->isEnabled())
                continue;
            measure(command + u':' + name, [&] { button->click(); });
            // A command that deleted parcels: the next works on all of them again.
            if (parcels() != allParcels) {
                objects.reset();
                startJoined();
                QFile::remove(path);
                ASSERT_TRUE(QFile::copy(fresh, path));
                open(path);
            }
            if (main()->CurrentForm != page)
                shownAfter(command);
        }
    }
    // The ribbon's commands that are no page (the project's commands), but the exit.
    for (const ActionSpec& spec : RibbonActionSpecs()) {
        main()->ApplicationEventsIdle();
        if (spec.pageCommand || spec.name == QLatin1String("aExit") || !main()->Action(spec.name)->isEnabled())
            continue;
        measure(spec.name, [&] { main()->Action(spec.name)->trigger(); });
        if (!backend()->IsConnected() || parcels() != allParcels) {
            objects.reset();
            startJoined();
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(fresh, path));
            open(path);
        }
    }
    closer.stop();
    SetFileDialogHook({});
    expectEveryPageWalked(pages);
    EXPECT_TRUE(pressed.contains(QStringLiteral("aDeleteAllParcels"))) << pressed.join(u' ').toStdString();
    EXPECT_TRUE(pressed.contains(QStringLiteral("aParcels:tbDeleteAll"))) << pressed.join(u' ').toStdString();
    EXPECT_EQ(walked, QStringList()) << walked.join(u'\n').toStdString();
}

// A change to the inputs of stored results has them deleted by a job of its
// own: the window's connection writes no more than the change, for every
// result a part declares, whether a record's post or a command's store
// carries the deletion; the results are gone and the session knows it.
TEST_F(PageKeys, StaleResultsAreDeletedByAJob)
{
    startJoined();
    answers = {};
    open(largeProject());
    Tdm& module = *static_cast<DataModuleBackend*>(backend())->Module();
    sqlite3* window = module.handle();
    QStringList cases;
    for (const auto& part : module.parts())
        for (const StoredResults& results : part->storedResults())
            for (const bool post : {false, true}) {
                const std::string what = (results.id + (post ? QStringLiteral(" post") : QStringLiteral(" store"))).toStdString();
                // The results stored: each deletion's statement with a value for its NULLs.
                DependentReset reset = module.resetOf(results.id);
                for (const QString& sql : reset.results.front().deleteSql)
                    ExecSql(window, QString(sql).replace(QStringLiteral("NULL"), QStringLiteral("1")));
                ASSERT_TRUE(ResultsStored(window, results)) << what;
                reset.agreed << results.id;
                module.addPendingReset(reset);
                const sqlite3_int64 before = sqlite3_total_changes64(window);
                if (post) {
                    DataSet* ds = module.adtProjectData;
                    ds->edit();
                    module.setPendingOwner(ds);
                    ds->post();
                } else {
                    StoreWithDependentReset(module, [](sqlite3*) {});
                }
                EXPECT_LE(sqlite3_total_changes64(window) - before, 1) << what;
                EXPECT_TRUE(QueryValue(window, results.existsSql).isNull()) << what;
                EXPECT_FALSE(module.pendingReset().any()) << what;
                cases << QString::fromStdString(what);
            }
    EXPECT_FALSE(cases.isEmpty());

    // A crop's price edited on its page and posted as the grid posts it: the
    // page's list stays open beside the deletion's commit.
    main()->Action(QStringLiteral("aVegetableCost"))->trigger();
    QCoreApplication::processEvents();
    DataSet* prices = nullptr;
    for (DataSet* ds : module.dataSets())
        if (ds->name() == QLatin1String("adtVegetableCosts"))
            prices = ds;
    ASSERT_TRUE(prices && prices->isActive() && prices->recordCount() > 0);
    ExecSql(window, QStringLiteral("UPDATE ZorPochvy SET SCCost = 1"));
    ExecSql(window, QStringLiteral("UPDATE Parcels SET SCCost = 1, Cost = 1 WHERE CalcNo = 1"));
    prices->first();
    prices->edit();
    prices->fieldByName(QStringLiteral("CenaV"))->setValue(11);
    const sqlite3_int64 before = sqlite3_total_changes64(window);
    prices->post();
    EXPECT_LE(sqlite3_total_changes64(window) - before, 1);
    EXPECT_EQ(prices->fieldByName(QStringLiteral("CenaV"))->value().toInt(), 11);
    EXPECT_EQ(QueryValue(window, QStringLiteral("SELECT count(*) FROM ZorPochvy WHERE SCCost IS NOT NULL")).toInt()
                  + QueryValue(window, QStringLiteral("SELECT count(*) FROM Parcels WHERE CalcNo = 1 AND SCCost IS NOT NULL"))
                        .toInt(),
              0);
}

// No post of a record works over the rows on the window thread: a record of
// every list the pages open, edited and posted as it stands, with the
// land-survey cost scale in force (each band changes every kind-6 parcel's
// values), spends no more than a few screens of rows cost and writes no more
// than its own rows on the window's connection. What a post changes over
// many rows is stored by a job with the record.
TEST_F(PageKeys, NoPostOfARecordWorksOverTheRowsOnTheWindowThread)
{
    constexpr quint64 kMostSteps = 2'000'000;
    constexpr sqlite3_int64 kMostChanges = 5;
    startJoined();
    answers = {};
    const QString path = largeProject();
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("scale"));
        ExecSql(SqliteHandle(db), QStringLiteral("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'"));
        ExecSql(SqliteHandle(db), QStringLiteral("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) "
                                                 "VALUES (0, 1, 5000, 0), (1, 10, 4000, 1)"));
    }
    CloseConnection(QStringLiteral("scale"));
    open(path);
    Tdm& module = *static_cast<DataModuleBackend*>(backend())->Module();
    sqlite3* window = module.handle();
    std::set<const DataSet*> tried;
    QStringList walked, posted;
    const auto tryLists = [&](const QString& where) {
        for (DataSet* ds : module.dataSets()) {
            if (tried.count(ds) || !ds->isActive() || ds->readOnly() || ds->recordCount() == 0)
                continue;
            tried.insert(ds);
            const quint64 steps = SqliteStepsOnThisThread();
            const sqlite3_int64 changes = sqlite3_total_changes64(window);
            try {
                ds->first();
                ds->edit();
                ds->post();
                posted << ds->name();
            } catch (const DatabaseError&) {
                ds->cancel(); // a record the list's own checks refuse as it stands
            } catch (const AbortOperation&) {
                ds->cancel();
            }
            QCoreApplication::processEvents();
            const quint64 spent = SqliteStepsOnThisThread() - steps;
            const sqlite3_int64 written = sqlite3_total_changes64(window) - changes;
            if (spent > kMostSteps || written > kMostChanges)
                walked << QStringLiteral("%1 (%2): %3 steps, %4 rows").arg(ds->name(), where).arg(spent).arg(written);
        }
    };
    tryLists(QStringLiteral("open"));
    QStringList pages;
    for (const QString& command : pageCommands()) {
        const bool dialog = shownAfter(command).isEmpty();
        pages << command;
        if (!dialog)
            tryLists(command);
    }
    expectEveryPageWalked(pages);
    EXPECT_TRUE(posted.contains(QStringLiteral("adtMejCosts"))) << posted.join(u' ').toStdString();
    EXPECT_TRUE(posted.contains(QStringLiteral("adsParcels"))) << posted.join(u' ').toStdString();
    EXPECT_GT(posted.size(), 15) << posted.join(u' ').toStdString();
    EXPECT_EQ(walked, QStringList()) << walked.join(u'\n').toStdString();
    // The scale's post stored the kind-6 values by its bands.
    EXPECT_EQ(QueryValue(window, QStringLiteral("SELECT count(*) FROM Parcels WHERE CalcNo = 6 AND Cost IS NULL")).toInt(),
              0);
}

// No command of a dialog of the project's small tables (the segments, the
// districts' correspondence, the land-survey cost scale: every such dialog
// the program made) works over the rows on the window thread: each of its
// buttons a user can press, on 21,000 parcels, every question answered yes,
// spends at most what a few screens of rows cost and writes no more than a
// few rows on the window's connection.
TEST_F(PageKeys, NoDialogCommandWorksOverTheRowsOnTheWindowThread)
{
    constexpr quint64 kMostSteps = 200'000;
    constexpr sqlite3_int64 kMostChanges = 5;
    startJoined();
    answers = {};
    open(largeProject());
    QStringList pages;
    for (const QString& command : pageCommands()) {
        shownAfter(command); // each page has made its dialogs
        pages << command;
    }
    expectEveryPageWalked(pages);
    sqlite3* window = static_cast<DataModuleBackend*>(backend())->Module()->handle();
    QList<TSmallTableDialog*> dialogs = main()->findChildren<TSmallTableDialog*>();
    if (objects->property)
        for (TSmallTableDialog* d : objects->property->findChildren<TSmallTableDialog*>())
            if (!dialogs.contains(d))
                dialogs << d;
    QStringList walked, pressed;
    for (TSmallTableDialog* dialog : dialogs) {
        dialog->show();
        QCoreApplication::processEvents();
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || !button->isEnabled() || button == dialog->btClose
                || button->objectName().startsWith(QLatin1String("qt_")))
                continue;
            const QString what = dialog->objectName() + u':'
                + (button->objectName().isEmpty() ? button->text() : button->objectName());
            const quint64 steps = SqliteStepsOnThisThread();
            const sqlite3_int64 changes = sqlite3_total_changes64(window);
            button->click();
            QCoreApplication::processEvents();
            const quint64 spent = SqliteStepsOnThisThread() - steps;
            const sqlite3_int64 written = sqlite3_total_changes64(window) - changes;
            pressed << what;
            if (spent > kMostSteps || written > kMostChanges)
                walked << QStringLiteral("%1: %2 steps, %3 rows").arg(what).arg(spent).arg(written);
            if (DataSet* ds = dialog->findChild<TPexDBGrid*>() ? dialog->findChild<TPexDBGrid*>()->GetDataSource()
                                                               : nullptr;
                ds && ds->state() != DataSetState::Browse)
                ds->cancel();
        }
        dialog->hide();
    }
    // The segment deleted: its parcels detached (by the job).
    EXPECT_EQ(QueryValue(window, QStringLiteral("SELECT count(*) FROM Parcels WHERE SegmentID = 1")).toInt(), 0);
    EXPECT_TRUE(pressed.contains(QStringLiteral("frmCadastrToKLADR:Обработать участки")))
        << pressed.join(u' ').toStdString();
    EXPECT_TRUE(pressed.contains(QStringLiteral("frmSegments:tbDelete"))) << pressed.join(u' ').toStdString();
    EXPECT_EQ(walked, QStringList()) << walked.join(u'\n').toStdString();
}
