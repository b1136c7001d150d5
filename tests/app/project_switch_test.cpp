// The program as it is joined at start, every page reached through its ribbon
// command: after another project is opened, each page lists the rows of the
// new project, as it does when that project was the first one opened; the
// change history names the page where the edits were made.
#include "ProgramPagesFixture.h"

#include "grid/TablePage.h"
#include "shell/app/RibbonActions.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"
#include "shell/forms/formNewDB.h"
#include "ProjectFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QToolButton>
#include <QSqlQuery>
#include <algorithm>


// Every page command of the ribbon is enabled on an open project.
TEST_F(ProgramPages, EveryPageCommandIsEnabledOnAnOpenProject)
{
    startJoined();
    open(project(QStringLiteral("b.nuva"), 2));
    EXPECT_EQ(pageCommands(), ribbonPageCommands()) << "page commands disabled on an open project, or not page commands";
    EXPECT_TRUE(shownWithFigures(QStringLiteral("aParcels")).startsWith(QStringLiteral("rows 14;"))); // B's parcels
}

namespace {

// The names of the ribbon's page commands, a case each.
std::vector<std::string> PageCommandNames()
{
    std::vector<std::string> names;
    for (const ActionSpec& spec : RibbonActionSpecs())
        if (spec.pageCommand)
            names.push_back(spec.name.toStdString());
    return names;
}

// The page command after `command` in the ribbon that shows a page.
QString NextPage(const QString& command)
{
    const QVector<ActionSpec>& specs = RibbonActionSpecs();
    const auto at = std::find_if(specs.begin(), specs.end(), [&](const ActionSpec& s) { return s.name == command; });
    for (qsizetype k = 1; k < specs.size(); ++k) {
        const ActionSpec& next = specs[(at - specs.begin() + k) % specs.size()];
        if (next.pageCommand && !next.header.isEmpty())
            return next.name;
    }
    return {};
}

} // namespace

// The page of one ribbon command, its case named by the command.
class EveryPageListsTheRowsOfTheProjectOpenedAfterAnother : public ProgramPages,
                                                            public ::testing::WithParamInterface<std::string> {
};

TEST_P(EveryPageListsTheRowsOfTheProjectOpenedAfterAnother, Page)
{
    const QString command = QString::fromStdString(GetParam());
    const ActionSpec* spec = FindActionSpec(command);
    ASSERT_TRUE(spec);
    startJoined();
    answers = {}; // every question: yes
    const QString a = project(QStringLiteral("a.nuva"), 1);
    const QString b = project(QStringLiteral("b.nuva"), 2);

    // What the page lists with A as the first project opened, then, the
    // program started again, with B.
    open(a);
    const QString firstA = shownWithFigures(command);
    objects.reset();
    startJoined();
    open(b);
    const QString expected = shownWithFigures(command);
    // A command with a page header shows its page; the others (the exports)
    // are dialogs of their own.
    if (spec->header.isEmpty()) {
        EXPECT_TRUE(expected.isEmpty()) << "an export showed a page: " << expected.toStdString();
        return;
    }
    ASSERT_FALSE(expected.isEmpty()) << "the command showed no page (a dialog)";
    // What the page shows when B opens while it is on show (a statistics
    // page drops its figures), and what it shows of A.
    shownWithFigures(command);
    open(b);
    QCoreApplication::processEvents();
    const QString atOpen = shownNow();
    // A opened after B shows what it shows opened first.
    open(a);
    const QString shownA = shownWithFigures(command);
    EXPECT_EQ(shownA.toStdString(), firstA.toStdString());
    // The page has rows of its own in each project, both when the command
    // shows it and when B opens under it.
    ASSERT_NE(shownA, expected) << "the page shows project A as project B: " << shownA.toStdString();
    ASSERT_NE(shownA, atOpen) << "the page shows project A as project B: " << shownA.toStdString();

    // On show while B opens.
    open(a);
    shownWithFigures(command);
    open(b);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownNow().toStdString(), atOpen.toStdString());
    // The command again shows the same.
    EXPECT_EQ(shownWithFigures(command).toStdString(), expected.toStdString());
    // Hidden while B opens (another page shown after it), shown after.
    open(a);
    shownWithFigures(command);
    ASSERT_FALSE(shownAfter(NextPage(command)).isEmpty());
    open(b);
    EXPECT_EQ(shownWithFigures(command).toStdString(), expected.toStdString()) << " (hidden)";
}

INSTANTIATE_TEST_SUITE_P(ProgramPages, EveryPageListsTheRowsOfTheProjectOpenedAfterAnother,
                         ::testing::ValuesIn(PageCommandNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// An edit row names the page where the edits were made, though the next page
// was chosen before the edit mode ended (the page is hidden by the command).
TEST_F(ProgramPages, EditRowNamesThePageOfTheEdits)
{
    startJoined();
    const QString path = project(QStringLiteral("edits.nuva"), 2);
    open(path);
    const struct {
        const char *page, *field, *next;
        QVariant value;
    } cases[] = {
        {"aAgroZone", "AP", "aRegPochvy", 12.5},
        {"aVegetableCost", "CenaV", "aZatraty", 33.0},
        {"aZors", "Name", "aVegetableCost", QStringLiteral("Новое хозяйство")},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(shownAfter(QLatin1String(c.page)).isEmpty()) << c.page;
        auto* page = dynamic_cast<TTablePage*>(main()->CurrentForm);
        ASSERT_TRUE(page && page->tbEdit) << c.page;
        page->tbEdit->click();
        ASSERT_TRUE(page->tbEdit->isChecked()) << c.page;
        DataSet* ds = page->PageDataSet();
        ds->edit();
        ds->fieldByName(QLatin1String(c.field))->setValue(c.value);
        ds->post();
        shownAfter(QLatin1String(c.next));
        EXPECT_FALSE(page->tbEdit->isChecked()) << c.page;
        EXPECT_EQ(scalar(path,
                         QStringLiteral("SELECT o.ProgName FROM Logs l JOIN Objects o ON o.ID = l.ObjectID "
                                        "JOIN Operations p ON p.ID = l.OperationID WHERE p.ProgName = 'tbEdit' "
                                        "ORDER BY l.ID DESC LIMIT 1"))
                      .toString()
                      .toStdString(),
                  c.page);
    }
}

// A new project's soil classifiers and normative tables are empty: the first
// soil page shown after an open names them once, with where to read how to
// supply them; a table with rows is not named.
TEST_F(ProgramPages, SoilPagesNameTheEmptySoilTablesOncePerOpen)
{
    startJoined();
    const QString path = project(QStringLiteral("soil.nuva"), 1);
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("soil"));
        QSqlQuery(db).exec(QStringLiteral("INSERT INTO Pochvy (ID, Name) VALUES (1, 'Чернозем')"));
    }
    CloseConnection(QStringLiteral("soil"));
    const auto notices = [&] {
        return int(messages.filter(QStringLiteral("нормативные таблицы")).size());
    };
    open(path);
    shownAfter(QStringLiteral("aParcels"));
    EXPECT_EQ(notices(), 0); // not a soil page
    shownAfter(QStringLiteral("aRegPochvy"));
    ASSERT_EQ(notices(), 1);
    const QString notice = messages.filter(QStringLiteral("нормативные таблицы")).first();
    for (const char* table : {"Litology", "PriznakiDop", "KoefK1", "T5_9", "T5_13", "Uravnenia"})
        EXPECT_TRUE(notice.contains(QLatin1String(table))) << table;
    EXPECT_FALSE(notice.contains(QStringLiteral("Pochvy,"))); // it has a row
    EXPECT_TRUE(notice.contains(QStringLiteral("README"))) << notice.toStdString();
    shownAfter(QStringLiteral("aZorPochvy"));
    shownAfter(QStringLiteral("aYields"));
    shownAfter(QStringLiteral("aRegPochvy"));
    EXPECT_EQ(notices(), 1);

    open(path); // opened again: said again, by the page on show or the next one shown
    shownAfter(QStringLiteral("aYields"));
    EXPECT_EQ(notices(), 2);
}

// Every open reads the new project's cost rule before its pages read their
// rows: the parcel list of the project opened after another computes its
// totals with its own rule, in both directions, and the template's own rule
// (by parcel, no scale) says nothing.
TEST_F(ProgramPages, TheParcelListComputesTotalsWithTheRuleOfTheProjectOpened)
{
    startJoined();
    answers = {};
    const QString a = project(QStringLiteral("scale.nuva"), 1); // by scale: 4,000 a hectare
    const QString b = project(QStringLiteral("fixed.nuva"), 1); // a fixed 1,000 a parcel
    const QString fresh = project(QStringLiteral("fresh.nuva"), 1); // the template's rule
    for (const QString& path : {a, b, fresh}) {
        {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("rule"));
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("UPDATE Parcels SET Area = 166595, Cost = 0, SCCost = 0")));
        if (path == a) {
            EXPECT_TRUE(q.exec(QStringLiteral("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'")));
            EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 100, 4000, 1)")));
        } else if (path == b) {
            EXPECT_TRUE(q.exec(QStringLiteral("UPDATE ProjectData2 SET VarValue = '0' WHERE VarName = 'TypeCost6'")));
            EXPECT_TRUE(q.exec(QStringLiteral("INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) "
                                              "VALUES ('EnterCost6', '1000')")));
        }
        }
        CloseConnection(QStringLiteral("rule"));
    }
    const auto totalShown = [&] {
        DataSet* ds = main()->CurrentForm ? dynamic_cast<TTablePage*>(main()->CurrentForm)->PageDataSet() : nullptr;
        if (!ds || !ds->isActive() || ds->isEmpty())
            return -1.0;
        ds->first();
        return ds->fieldByName(QStringLiteral("TotalCost"))->asFloat();
    };
    const auto scaleSaid = [&] { return int(messages.filter(QStringLiteral("Стоимость межевания")).size()); };
    open(a);
    shownAfter(QStringLiteral("aParcels"));
    EXPECT_DOUBLE_EQ(totalShown(), 66638);
    open(b);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(totalShown(), 1000);
    open(a);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(totalShown(), 66638);
    open(fresh);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(totalShown(), 0);
    shownAfter(QStringLiteral("aParcels"));
    EXPECT_EQ(scaleSaid(), 0) << messages.join(u'\n').toStdString();
    // A project asking for the scale while it has none says so once an open.
    {
        QSqlDatabase db = OpenConnection(fresh, QStringLiteral("rule"));
        QSqlQuery(db).exec(QStringLiteral("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'"));
    }
    CloseConnection(QStringLiteral("rule"));
    open(fresh);
    QCoreApplication::processEvents();
    shownAfter(QStringLiteral("aParcels"));
    EXPECT_EQ(scaleSaid(), 1) << messages.join(u'\n').toStdString();
}

// Every way the program opens a project, with a page on show that lists the
// rows of the project open before: until the login succeeds, nothing of the
// new project is read for a view (no dataset a view shows is open, the page
// lists no row). The ways are the commands of the application menu that show
// the login over another file, the items of the recent list, and the open of
// a project of the previous format (converted first).
TEST_F(ProgramPages, NothingOfAProjectIsReadForAViewBeforeItsLogin)
{
    startJoined();
    const QString a = project(QStringLiteral("a.nuva"), 1);
    const QString b = project(QStringLiteral("b.nuva"), 2);
    const QString older = project(QStringLiteral("older.nuva"), 2);
    {
        QSqlDatabase db = OpenConnection(older, QStringLiteral("older"));
        WithoutNumberChecks(SqliteHandle(db));
    }
    CloseConnection(QStringLiteral("older"));
    Tdm* module = dynamic_cast<DataModuleBackend*>(backend())->Module();

    // At each login: the file now open, and what of it the views hold.
    struct Login {
        QString file;
        QStringList read; // the datasets open, the page's rows
    };
    QList<Login> logins;
    scripts[objects->login] = [&](QDialog& dialog) {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(); // news of writes and timers, as the dialog's loop would serve them
        Login seen{QFileInfo(backend()->State().projectPath()).fileName(), {}};
        for (const DataSet* ds : module->dataSets())
            if (ds->isActive() && ds != module->adtLogs && ds != module->adtObjects && ds != module->adtOperations)
                seen.read << ds->name();
        if (main()->CurrentForm && main()->CurrentForm->RecordCount() > 0)
            seen.read << QStringLiteral("page rows %1").arg(main()->CurrentForm->RecordCount());
        logins << seen;
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        objects->login->edUser->setText(QStringLiteral("admin"));
        objects->login->edPassword->clear();
        objects->login->bbOk->click();
        dialog.hide();
        return dialog.result();
    };
    TfrmNewDB* newDB = objects->newDB;
    scripts[newDB] = [&](QDialog&) {
        newDB->show();
        for (int i = 0; i < newDB->cbRegion->count(); ++i)
            if (newDB->RegionCodes[newDB->cbRegion->itemData(i).toInt()].startsWith(QStringLiteral("01")))
                newDB->cbRegion->setCurrentIndex(i);
        newDB->cbRegionSelect();
        newDB->edName->setText(QStringLiteral("created"));
        newDB->edPath->setText(dir.path());
        main()->ApplicationEventsIdle(); // enables OK
        newDB->bbOk->click();
        newDB->hide();
        return newDB->result();
    };
    QString toOpen = b;
    main()->AskOpenFileName = [&](const QString&) { return toOpen; };
    main()->AskSaveFileName = [&](const QString&) { return dir.filePath(QStringLiteral("saved.nuva")); };

    // A open and logged in, «2 ВР» listing its rows.
    const auto showA = [&] {
        open(a);
        logins.clear();
        shownAfter(QStringLiteral("aType2"));
        ASSERT_EQ(main()->CurrentForm->RecordCount(), 1);
    };
    const auto newFileLogins = [&] {
        QList<Login> other;
        for (const Login& l : logins)
            if (l.file != QStringLiteral("a.nuva"))
                other << l;
        return other;
    };
    QStringList ways;
    const auto check = [&](const QString& way) {
        for (const Login& l : newFileLogins()) {
            ways << way;
            EXPECT_TRUE(l.read.isEmpty()) << way.toStdString() << " over " << l.file.toStdString() << ": "
                                          << l.read.join(u',').toStdString();
        }
        EXPECT_TRUE(main()->LoggedIn) << way.toStdString();
        EXPECT_TRUE(module->isConnected()) << way.toStdString();
    };

    // The application menu's commands (the exit left out: it ends the program).
    for (const QString& command : ApplicationMenuActions()) {
        if (command.isEmpty() || command == QLatin1String("aExit"))
            continue;
        showA();
        QFile::remove(dir.filePath(QStringLiteral("created.nuva")));
        answers = {IDNO}; // a question (delete every parcel?) answered no: A stays as it is
        shownAfter(command);
        answers = {};
        check(command);
    }
    // The recent list's items.
    const QStringList recent = main()->Recent().Entries();
    for (const QString& entry : recent) {
        if (QFileInfo(entry).fileName() == QStringLiteral("a.nuva"))
            continue;
        showA();
        QAction* item = nullptr;
        for (QAction* action : main()->findChildren<QAction*>())
            if (action->toolTip() == entry)
                item = action;
        ASSERT_TRUE(item) << entry.toStdString();
        item->trigger();
        check(QStringLiteral("recent ") + QFileInfo(entry).fileName());
    }
    // A project the open converts first.
    showA();
    toOpen = older;
    main()->Action(QStringLiteral("aOpen"))->trigger();
    check(QStringLiteral("converted"));
    EXPECT_TRUE(ways.contains(QStringLiteral("aOpen")));
    EXPECT_TRUE(ways.contains(QStringLiteral("aNew")));
    EXPECT_TRUE(ways.contains(QStringLiteral("recent b.nuva")));
    EXPECT_TRUE(ways.contains(QStringLiteral("converted"))) << ways.join(u',').toStdString();
}
