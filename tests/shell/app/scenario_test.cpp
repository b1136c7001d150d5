// A working session: create a project for region 01, set the settings, copy
// and compact it, reopen it from the recent list and read its history.
#include "ShellFixture.h"

#include "shell/forms/formLogs.h"
#include "shell/forms/formNewDB.h"
#include "shell/forms/formProperty.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QSqlQueryModel>

// Plays the session through the window's own actions, with the dialogs answered by functions
// stored in scripts before the commands that open them. Each step works on whichever project the
// one before left open, so the order of the commands matters. What the history dialog shows is
// collected into shownRows and compared once the commands have run.
TEST_F(ShellFixture, SessionFromNewProjectToItsHistory)
{
    startProgram();
    TfrmNewDB* newDB = objects->newDB;
    scripts[newDB] = [&](QDialog&) {
        newDB->show();
        newDB->cbRegion->setCurrentIndex(0);
        // The item data is only a key into RegionCodes, so the region is matched by its code's
        // first two digits. The loop runs on after a match; with none, the first entry stays
        // chosen.
        for (int i = 0; i < newDB->cbRegion->count(); ++i)
            if (newDB->RegionCodes[newDB->cbRegion->itemData(i).toInt()].startsWith(QStringLiteral("01")))
                newDB->cbRegion->setCurrentIndex(i);
        newDB->edPath->setText(dir.path());
        newDB->edName->setText(QStringLiteral("Проект"));
        newDB->bbOk->click();
        newDB->hide();
        return newDB->result();
    };
    scriptKind6SpecificCost(QStringLiteral("3,25"));
    QStringList shownRows;
    scripts[objects->logs] = [&](QDialog&) {
        objects->logs->show();
        QSqlQueryModel* model = objects->logs->Model();
        for (int r = 0; r < model->rowCount(); ++r)
            shownRows << model->data(model->index(r, 4)).toString() + QStringLiteral(" / ")
                    + model->data(model->index(r, 5)).toString();
        objects->logs->hide();
        return int(QDialog::Accepted);
    };
    scriptLogin(QStringLiteral("admin"), QString());
    const auto run = [&](const char* action) {
        // The idle pass refreshes which actions are enabled; without it the check below would see
        // the state before the last command.
        main()->ApplicationEventsIdle();
        QAction* a = main()->Action(QLatin1String(action));
        // A failed ASSERT_TRUE leaves only this lambda: the action is skipped, but the session
        // goes on.
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    };

    run("aNew");
    const QString project = dir.filePath(QStringLiteral("Проект.nuva"));
    ASSERT_TRUE(main()->LoggedIn);
    run("aProperties");
    const QString copy = dir.filePath(QStringLiteral("Копия.nuva"));
    main()->AskSaveFileName = [&](const QString&) { return copy; };
    run("aSaveAs");
    // The copy is now the open project, so the compaction that follows works on it and not on the
    // first file.
    EXPECT_EQ(backend()->State().projectPath(), copy);
    run("aCompress");
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Копия.~mdb"))));
    ASSERT_EQ(main()->Recent().Entries().size(), 2);
    EXPECT_EQ(main()->Recent().Entries()[0], QDir::toNativeSeparators(copy));
    EXPECT_EQ(main()->Recent().Entries()[1], QDir::toNativeSeparators(project));

    // Back to the first project from the recent list.
    main()->RibbonRecentItemClick(1);
    EXPECT_EQ(backend()->State().projectPath(), project);
    EXPECT_TRUE(main()->LoggedIn);
    // Reopening moves an entry to the front: copy, project becomes project first.
    EXPECT_EQ(main()->Recent().Entries()[0], QDir::toNativeSeparators(project));
    run("aHistory");
    // Saving under another name and compacting the copy add no rows to the first project's
    // history.
    EXPECT_EQ(shownRows,
              (QStringList{QStringLiteral("Создание новой базы данных / Создание базы данных"),
                           QStringLiteral("Настройки проекта / Редактирование")}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    // The copy carries the same settings.
    EXPECT_EQ(
        scalar(copy, QStringLiteral("SELECT VarValue FROM ProjectData2 WHERE VarName = 'EnterSCCost6'")).toString(),
        QStringLiteral("3.25"));
}
