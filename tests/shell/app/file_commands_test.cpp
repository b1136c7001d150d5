// New, Open, Save As, Compact and Delete all parcels of the main window, and
// the file operations under them.
#include "ShellFixture.h"
#include "TemplateFaults.h"

#include "platform/Job.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/app/ProjectFiles.h"
#include "shell/data/JobHost.h"
#include "shell/forms/formNewDB.h"
#include "shell/kladr/DataModeKLADR.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QSqlError>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hidden files count too, because a temporary name begins with a dot; a folder that does not exist
// gives 0, just as an empty one does.
int countFiles(const QString& folder, const QString& pattern)
{
    return int(QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden).size());
}

} // namespace

// Goes through the whole New command: one script fills in the dialog, another logs in, and the
// checks then look at the window, the recent list and the rows of the new database. The dialog's
// script runs inside trigger(), so the project name it saw is carried out in regionName.
TEST_F(ShellFixture, NewCreatesAProjectForRegion01AndLogsInAsAdmin)
{
    startProgram();
    TfrmNewDB* dialog = objects->newDB;
    QString regionName;
    scripts[dialog] = [&](QDialog&) {
        dialog->show();
        EXPECT_EQ(dialog->cbRegion->count(), objects->kladr->adqRegions().size());
        EXPECT_EQ(dialog->cbRegion->currentIndex(), -1);
        // The item data is an index into RegionCodes, so the region is found by its code and not
        // by its place in the list. A region absent from the list would leave the index at -1.
        for (int i = 0; i < dialog->cbRegion->count(); ++i)
            if (dialog->RegionCodes[dialog->cbRegion->itemData(i).toInt()].startsWith(QStringLiteral("01")))
                dialog->cbRegion->setCurrentIndex(i);
        // Setting the index from code does not emit activated(), QComboBox's signal for a user's
        // choice, so the selection handler is called directly before the name is read.
        dialog->cbRegionSelect();
        regionName = dialog->edName->text();
        dialog->edPath->setText(dir.path()); // no trailing separator
        // Button states are brought up to date by the idle handler; it is called by hand because
        // the script does not wait for an event loop to become idle.
        main()->ApplicationEventsIdle();
        EXPECT_TRUE(dialog->bbOk->isEnabled());
        dialog->bbOk->click();
        dialog->hide();
        return dialog->result();
    };
    // Both dialogs are scripted before trigger(): the command shows the new-project dialog and
    // then the login within one call, so nothing could be set up between them.
    scriptLogin(QStringLiteral("admin"), QString());
    main()->Action(QStringLiteral("aNew"))->trigger();

    ASSERT_FALSE(regionName.isEmpty());
    const QString path = dir.filePath(regionName + QStringLiteral(".nuva"));
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(backend()->IsConnected());
    EXPECT_TRUE(main()->LoggedIn);
    EXPECT_TRUE(backend()->State().isAdmin);
    EXPECT_EQ(backend()->State().programUserName, QStringLiteral("admin"));
    EXPECT_EQ(main()->windowTitle(), QStringLiteral("НУВА-С [") + regionName + QStringLiteral(".nuva]"));
    // value(0) gives an empty string for an empty list, so a project missing from the recent files
    // fails the comparison instead of crashing the test.
    EXPECT_EQ(main()->Recent().Entries().value(0), QDir::toNativeSeparators(path));

    main()->ApplicationEventsIdle();
    for (const char* name : {"aSaveAs", "aCompress", "aProperties", "aUsers", "aUserChange", "aHistory"})
        EXPECT_TRUE(main()->Action(QLatin1String(name))->isEnabled()) << name;
    // Commands whose pages are not part of the program stay disabled.
    EXPECT_FALSE(main()->Action(QStringLiteral("aParcels"))->isEnabled());

    const QSqlDatabase db = backend()->Database();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT VarValue FROM ProjectData2 WHERE VarName = 'KLADR'")) && q.next());
    // The project keeps the full 13-character code of the chosen region, not just the two digits
    // it was looked up by.
    EXPECT_TRUE(q.value(0).toString().startsWith(QStringLiteral("01")));
    EXPECT_EQ(q.value(0).toString().size(), 13);
    // The creation is in the history, written before the login.
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT o.ProgName, p.ProgName, l.BaseUser, l.\"Count\" FROM Logs l "
                              "JOIN Objects o ON o.ID = l.ObjectID JOIN Operations p ON p.ID = l.OperationID")));
    // The joins are inner, so an entry logged with an unknown object or operation id would be
    // missing here rather than come with an empty name.
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("aNewBase"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("frmNewDB"));
    EXPECT_EQ(q.value(2).toString(), QString());
    EXPECT_EQ(q.value(3).toInt(), 0);
    // One row is all the history may hold: a creation logged twice, or another operation logged on
    // the way to the finished login, would show up as a second one.
    EXPECT_FALSE(q.next());
}

TEST_F(ShellFixture, NewOverTheOpenProjectClosesItBeforeCopying)
{
    const QString path = copyTemplate(QStringLiteral("same.nuva"));
    startProgram();
    // The script stays set for the whole test and serves two logins: that of OpenProject here and
    // that of the project made over it later.
    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(path));
    // The old and the new project lie at the same path, so the path cannot tell them apart. This
    // row can: the template has none, and its absence at the end shows that the file was replaced
    // and that the backend reads the replacement.
    QSqlQuery(backend()->Database()).exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Marker', '1')"));
    TfrmNewDB* dialog = objects->newDB;
    scripts[dialog] = [&](QDialog&) {
        dialog->show();
        dialog->cbRegion->setCurrentIndex(0);
        dialog->edPath->setText(dir.path() + QStringLiteral("/"));
        dialog->edName->setText(QStringLiteral("same"));
        // The list of answers is empty, and for a Yes/No question the fixture's message box then
        // gives IDYES.
        dialog->bbOk->click(); // the overwrite question is answered Yes
        dialog->hide();
        return dialog->result();
    };
    main()->aNewExecute();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0],
              QStringLiteral("Файл ") + QDir::toNativeSeparators(path)
                  + QStringLiteral(" существует. Перезаписать имеющийся файл?"));
    EXPECT_TRUE(main()->LoggedIn);
    QSqlQuery q(backend()->Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Marker'")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
}

TEST_F(ShellFixture, ThreeFailedLoginsCloseTheProject)
{
    const QString path = copyTemplate(QStringLiteral("locked.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("Admin"), QString(), 4); // the user name's letter case counts
    // OpenProject returns true although nobody got in: its result does not tell of the login, so a
    // caller has to ask LoggedIn as well.
    EXPECT_TRUE(main()->OpenProject(path));
    // Four presses were scripted but three messages came: the third refusal closes the dialog, and
    // the script's loop stops as soon as the dialog is no longer visible.
    EXPECT_EQ(messages.size(), 3);
    for (const QString& m : messages)
        EXPECT_EQ(m, QStringLiteral("Введите правильно имя пользователя и пароль!!!"));
    // A project nobody logged in to does not stay open, and it is not entered among the recent
    // files either.
    EXPECT_FALSE(backend()->IsConnected());
    EXPECT_FALSE(main()->LoggedIn);
    EXPECT_TRUE(main()->Recent().Entries().isEmpty());
    main()->ApplicationEventsIdle();
    EXPECT_FALSE(main()->Action(QStringLiteral("aSaveAs"))->isEnabled());

    // A new showing allows three new tries.
    messages.clear();
    // Two presses leave one try unused, so here the dialog does not close itself: the script hides
    // it and hands back the Rejected it had set before showing it. The project has to be closed in
    // this case too.
    scriptLogin(QStringLiteral("admin"), QStringLiteral("wrong"), 2);
    EXPECT_TRUE(main()->OpenProject(path));
    EXPECT_EQ(messages.size(), 2);
    // The refused password is not left to be typed after.
    EXPECT_EQ(objects->login->edPassword->text(), QString());
    EXPECT_FALSE(backend()->IsConnected()); // the dialog ended without a login
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    EXPECT_TRUE(main()->LoggedIn);
}

TEST_F(ShellFixture, CompactingTwiceLeavesOneBackupAndTheSameRows)
{
    const QString path = copyTemplate(QStringLiteral("big.nuva"));
    {
        // Qt counts a connection as in use for as long as a QSqlDatabase or a query on it lives,
        // so both are kept in a block that ends before CloseConnection is called.
        QSqlDatabase db = OpenConnection(path, QStringLiteral("fill"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE Filler (Data TEXT)"));
        // 2000 rows of 400 hex characters come to about 800 kB, and all but 10 rows are then
        // deleted. Unless auto-vacuum is on, SQLite keeps the freed pages in the file, which gives
        // the compaction something to take away.
        q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                              "INSERT INTO Filler SELECT hex(randomblob(200)) FROM n"));
        q.exec(QStringLiteral("DELETE FROM Filler WHERE rowid > 10"));
    }
    CloseConnection(QStringLiteral("fill"));
    // Measured once the filling connection is closed, since pages still waiting in a write-ahead
    // log would not count in the length of the file.
    const qint64 before = QFileInfo(path).size();
    QString error;
    ASSERT_TRUE(CompactDatabaseFile(path, &error)) << error.toStdString();
    // The second run finds the backup of the first already lying under the name it needs and has
    // to replace it, which is why one backup is expected below and not two.
    ASSERT_TRUE(CompactDatabaseFile(path, &error)) << error.toStdString();
    EXPECT_LT(QFileInfo(path).size(), before);
    EXPECT_EQ(countFiles(dir.path(), QStringLiteral("*.~mdb")), 1);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("big.~mdb"))));
    EXPECT_EQ(countFiles(dir.path(), QStringLiteral("*.part")), 0);
    EXPECT_EQ(scalar(path, QStringLiteral("SELECT COUNT(*) FROM Filler")).toInt(), 10);
    EXPECT_EQ(scalar(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// An interrupted compaction may leave its backup as a second name (a hard
// link) of the project: the next compactions still run and part the two.
TEST_F(ShellFixture, CompactionAfterAnInterruptedOneWhoseBackupIsALinkOfTheProject)
{
    const QString path = copyTemplate(QStringLiteral("linked.nuva"));
    const QString backup = dir.filePath(QStringLiteral("linked.~mdb"));
    // After this call one file has two names, so anything written in place through either name
    // would change the project and its backup together.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(backup).constData()), 0);
    // The two runs meet different states: the first a backup that is the project itself, the
    // second the separate backup left by the first. Both have to succeed without a message.
    for (int run = 0; run < 2; ++run) {
        QString error;
        ASSERT_TRUE(CompactDatabaseFile(path, &error)) << run << " " << error.toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    struct stat project = {}, copy = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &project), 0);
    ASSERT_EQ(::stat(QFile::encodeName(backup).constData(), &copy), 0);
    // Inode numbers are unique only within one device, so it takes both numbers being equal to
    // mean one file.
    EXPECT_FALSE(project.st_ino == copy.st_ino && project.st_dev == copy.st_dev);
    // Being separate is not enough: each of the two files must still be a readable database with
    // the 16 rows of the template.
    EXPECT_EQ(scalar(path, QStringLiteral("SELECT COUNT(*) FROM Vegetables")).toInt(), 16);
    EXPECT_EQ(scalar(backup, QStringLiteral("SELECT COUNT(*) FROM Vegetables")).toInt(), 16);
    EXPECT_EQ(countFiles(dir.path(), QStringLiteral("*.part")), 0);
}

TEST_F(ShellFixture, FailedCompactionLeavesTheFileUnderItsOwnName)
{
    const QString path = dir.filePath(QStringLiteral("broken.nuva"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two pages' worth of the letter x carry no SQLite header, so the compaction fails on what the
    // file holds, not on a missing file or a refused open.
    file.write(QByteArray(8192, 'x'));
    // Closing writes out what QFile still buffers; without it the compaction might find a shorter
    // file than the 8192 bytes checked at the end.
    file.close();
    QString error;
    EXPECT_FALSE(CompactDatabaseFile(path, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Ошибка при сжатии базы данных"))) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), 8192);
    EXPECT_EQ(countFiles(dir.path(), QStringLiteral("*.~mdb")), 0);
    EXPECT_EQ(countFiles(dir.path(), QStringLiteral("*.part")), 0);
}

TEST_F(ShellFixture, CompactCommandReopensTheProjectWithTheSameUser)
{
    const QString path = copyTemplate(QStringLiteral("c.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("user"), QString());
    main()->OpenProject(path);
    ASSERT_TRUE(main()->LoggedIn);
    // A disabled QAction ignores trigger(), so the states are refreshed after the login; otherwise
    // the command might silently not run and the checks below would look at a project that was
    // never compacted.
    main()->ApplicationEventsIdle();
    main()->Action(QStringLiteral("aCompress"))->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(backend()->IsConnected());
    EXPECT_TRUE(main()->LoggedIn);
    EXPECT_EQ(backend()->State().programUserName, QStringLiteral("user"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("c.~mdb"))));
}

TEST_F(ShellFixture, SaveAsCopiesRowsStillInTheWriteAheadLog)
{
    const QString path = copyTemplate(QStringLiteral("wal.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    ASSERT_TRUE(main()->LoggedIn);
    QSqlDatabase db = backend()->Database();
    QSqlQuery q(db);
    // With automatic checkpoints off, the rows inserted next stay in the "-wal" file beside the
    // project, and a plain copy of the .nuva file alone would lack them.
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    ASSERT_TRUE(q.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
        "INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, KLADR, CalcNo) "
        "SELECT printf('01:01:%07d:0001', i), printf('1:1:%d:1', i), 100 * i, '0100000000000', 6 FROM n")))
        << q.lastError().text().toStdString();
    // Guards the setup: with no log, or an empty one, copying just the project file would pass the
    // test as well. QFileInfo gives size 0 for a missing file, so this covers both.
    ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);

    const QString target = dir.filePath(QStringLiteral("copy"));
    // Takes the place of the file dialog. The command has to offer the open project's folder as
    // the start, in the form FolderOfPath gives it, with the separator at the end; the name
    // returned lacks the extension on purpose.
    main()->AskSaveFileName = [&](const QString& start) {
        EXPECT_EQ(start, FolderOfPath(path));
        return target;
    };
    main()->aSaveAsExecute();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    // The copy (".nuva" added) is now the open project, the user still logged in.
    const QString copy = target + QStringLiteral(".nuva");
    EXPECT_EQ(backend()->State().projectPath(), copy);
    EXPECT_TRUE(main()->LoggedIn);
    EXPECT_EQ(backend()->State().programUserName, QStringLiteral("admin"));
    // A new query on the backend's present database is needed, since q was made on the connection
    // of the project that was open before the copy.
    QSqlQuery c(backend()->Database());
    ASSERT_TRUE(c.exec(QStringLiteral("SELECT COUNT(*), SUM(Area) FROM Parcels")) && c.next());
    EXPECT_EQ(c.value(0).toInt(), 500);
    // The areas are 100 * i for i from 1 to 500, so they add up to 100 * 500 * 501 / 2 =
    // 12,525,000. Together with the count this shows that no row was lost, doubled or altered in
    // its area.
    EXPECT_DOUBLE_EQ(c.value(1).toDouble(), 100.0 * 500 * 501 / 2);
    EXPECT_EQ(countFiles(dir.path(), QStringLiteral("*.part")), 0);
}

TEST_F(ShellFixture, SaveAsRefusesTheOpenFileAndAFailureKeepsTheLogin)
{
    const QString path = copyTemplate(QStringLiteral("keep.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    const qint64 size = QFileInfo(path).size();

    // The user picks the very file that is open. The command has to refuse it with a message and
    // leave the file alone, for it would be source and target of the copy at once.
    main()->AskSaveFileName = [&](const QString&) { return path; };
    main()->aSaveAsExecute();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("открыт")));
    EXPECT_EQ(QFileInfo(path).size(), size);

    messages.clear();
    // The target's folder does not exist, so no copy can be written. The program then has to go on
    // with the project it had: connection, login and path are all checked.
    main()->AskSaveFileName = [&](const QString&) { return dir.filePath(QStringLiteral("no/such/folder/x.nuva")); };
    main()->aSaveAsExecute();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Ошибка при создании файла "))) << messages[0].toStdString();
    EXPECT_TRUE(backend()->IsConnected());
    EXPECT_TRUE(main()->LoggedIn);
    EXPECT_EQ(backend()->State().projectPath(), path);

    // The dialogs: a name typed without the extension gets ".nuva" before the
    // overwrite question, so an existing project is never replaced unasked.
    const auto save = main()->ProjectFileDialog(true, dir.path());
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(save->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(save->nameFilters(), QStringList{ProjectFileFilter()});
    // Only the bare name is given; selectedFiles() returns it with the extension added, which
    // makes it the existing keep.nuva and so something the dialog has to ask about.
    save->selectFile(QStringLiteral("keep"));
    ASSERT_EQ(save->selectedFiles().size(), 1);
    EXPECT_TRUE(SameFile(save->selectedFiles()[0], path)) << save->selectedFiles()[0].toStdString();
    const auto open = main()->ProjectFileDialog(false, path);
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
}

TEST_F(ShellFixture, DeleteAllParcelsAsksFirstAndIsRecorded)
{
    const QString path = copyTemplate(QStringLiteral("del.nuva"));
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("fill"));
        QSqlQuery(db).exec(QStringLiteral("INSERT INTO Parcels (CadastralNo2, Area, KLADR, CalcNo) "
                                          "VALUES ('1:1:1:1', 10, '0100000000000', 1)"));
    }
    CloseConnection(QStringLiteral("fill"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    // One answer is queued. The first deletion takes it and is refused; the second finds the list
    // empty and gets the fixture's Yes.
    answers = {IDNO};
    main()->aDeleteAllParcelsExecute();
    EXPECT_EQ(messages.size(), 1);
    QSqlQuery q(backend()->Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM Parcels")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    q.finish(); // the deletion is a job of its own connection: no read of this one stays open
    main()->aDeleteAllParcelsExecute();
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM Parcels")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    // The deletion is in the change history with the number of parcels.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT l.Count FROM Logs l JOIN Objects o ON o.ID = l.ObjectID "
                                      "JOIN Operations p ON p.ID = l.OperationID "
                                      "WHERE o.ProgName = 'aDeleteAllParcels' AND p.ProgName = 'tbDeleteAll'"))
                && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST(ProjectFiles, PathsOfNewProjectsAndBackups)
{
    // The separator between folder and name is added only where the folder does not already end
    // with one, so this call and the next give the same path.
    EXPECT_EQ(NewProjectPath(QStringLiteral("/data"), QStringLiteral("Адыгея")), QStringLiteral("/data/Адыгея.nuva"));
    EXPECT_EQ(NewProjectPath(QStringLiteral("/data/"), QStringLiteral("Адыгея")), QStringLiteral("/data/Адыгея.nuva"));
    // The name is taken as typed: an extension already in it is part of the name, and ".nuva" is
    // added all the same.
    EXPECT_EQ(NewProjectPath(QStringLiteral("/data/"), QStringLiteral("x.nuva")), QStringLiteral("/data/x.nuva.nuva"));
    // Only the last extension gives way to ".~mdb", so "a.b" stays whole. A dot in a folder's name
    // is not an extension: for "/d.x/name" the new one is simply added at the end.
    EXPECT_EQ(CompactBackupPath(QStringLiteral("/d/a.b.nuva")), QStringLiteral("/d/a.b.~mdb"));
    EXPECT_EQ(CompactBackupPath(QStringLiteral("/d.x/name")), QStringLiteral("/d.x/name.~mdb"));
    EXPECT_EQ(FolderOfPath(QStringLiteral("/d/a.nuva")), QStringLiteral("/d/"));
    // Nothing is created at these paths, so SameFile has to see through "x/.." without finding a
    // file there.
    EXPECT_TRUE(SameFile(QStringLiteral("/d/x/../a.nuva"), QStringLiteral("/d/a.nuva")));
}

TEST_F(ShellFixture, NewProjectDialogKeepsItsTextsOnNoAndChangesNothingOnCancel)
{
    copyTemplate(QStringLiteral("taken.nuva"));
    startProgram();
    // Values the dialog itself would not give: if it wrote into the shared state before being
    // accepted, these would be overwritten and the checks after the cancel would show it.
    backend()->State().projectFolder = QStringLiteral("/before/");
    backend()->State().projectFileName = QStringLiteral("before.nuva");
    TfrmNewDB* dialog = objects->newDB;
    // The dialog is shown directly and not through the command, so neither a copy nor a login
    // follows, and what is seen is the dialog's own conduct.
    dialog->show();
    dialog->cbRegion->setCurrentIndex(0);
    dialog->edPath->setText(dir.path());
    dialog->edName->setText(QStringLiteral("taken"));
    answers = {IDNO};
    dialog->bbOk->click();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->edName->text(), QStringLiteral("taken"));
    dialog->BitBtn2->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(backend()->State().projectFolder, QStringLiteral("/before/"));
    EXPECT_EQ(backend()->State().projectFileName, QStringLiteral("before.nuva"));
    // A later showing keeps the choice and the texts; OK is enabled only when all three are given.
    dialog->show();
    EXPECT_EQ(dialog->edName->text(), QStringLiteral("taken"));
    EXPECT_TRUE(dialog->CanAccept());
    // Region and name are still given, so clearing the folder alone has to be enough to disable OK
    // at the next idle pass.
    dialog->edPath->clear();
    main()->ApplicationEventsIdle();
    EXPECT_FALSE(dialog->bbOk->isEnabled());
    dialog->hide();
}

// A project is opened as the file itself, under one name: a symbolic link (of
// the file or of a folder on the way) is resolved, a link to nothing and a
// file of several names are refused saying so; the second name a compaction
// leaves when interrupted is the project's own.
TEST_F(ShellFixture, AProjectIsOpenedAsTheFileItselfUnderOneName)
{
    const QString path = copyTemplate(QStringLiteral("p.nuva"));
    const auto at = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    const auto link = [&](const QString& target, const char* name, bool hard) {
        const QByteArray from = QFile::encodeName(target), to = QFile::encodeName(at(name));
        // link() gives an existing file a second name, while symlink() stores only the path of its
        // target, which need not exist; that is how a link to nothing can be made below.
        ASSERT_EQ(hard ? ::link(from, to) : ::symlink(from, to), 0) << name;
    };
    link(path, "l.nuva", false);
    link(dir.path(), "папка", false);
    link(at("нет.nuva"), "пусто.nuva", false);
    const QString second = copyTemplate(QStringLiteral("s.nuva"));
    link(second, "h.nuva", true);
    const QString interrupted = copyTemplate(QStringLiteral("c.nuva"));
    // "c.~mdb" is exactly what CompactBackupPath gives for c.nuva, so this pair passes for a
    // project and its backup when opened as c.nuva. The names h.nuva and s.nuva have no such
    // relation, and that pair is refused from either side.
    link(interrupted, "c.~mdb", true);

    // A refusal does not empty the path that comes back: the link to nothing and the refused names
    // of shared files return as typed, whereas a link that leads to p.nuva returns p.nuva itself.
    const struct {
        const char* typed;
        QString opened;
        const char* refusal; // "" none
    } cases[] = {
        {"p.nuva", path, ""},
        {"l.nuva", path, ""},
        {"папка/l.nuva", path, ""},
        {"пусто.nuva", at("пусто.nuva"), "— ссылка на файл"},
        {"h.nuva", at("h.nuva"), "несколько имён (жёстких ссылок: 2)"},
        {"s.nuva", second, "несколько имён (жёстких ссылок: 2)"},
        {"c.nuva", interrupted, ""},
        {"c.~mdb", at("c.~mdb"), "несколько имён"},
    };
    for (const auto& c : cases) {
        QString refusal;
        // Compared as std::string so that a failure prints both paths as readable text.
        EXPECT_EQ(ProjectFileToOpen(at(c.typed), &refusal).toStdString(), c.opened.toStdString());
        if (*c.refusal)
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << c.typed << ": " << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.isEmpty()) << c.typed << ": " << refusal.toStdString();
    }
    // A link to nothing names the link and the file it names.
    QString refusal;
    ProjectFileToOpen(at("пусто.nuva"), &refusal);
    EXPECT_EQ(refusal, QStringLiteral("Файл %1 — ссылка на файл %2, которого нет.")
                           .arg(QDir::toNativeSeparators(at("пусто.nuva")), QDir::toNativeSeparators(at("нет.nuva"))));
}

// «Создать» reads the template off the window thread through the one open of
// a user's file and checks what it copied: a template that is missing, no
// regular file (a named pipe is not waited on), a folder, empty, no
// database, cut short or damaged inside is refused in Russian naming the template and its
// fault; no project is reported written, and the file already under the new
// project's name stays as it was.
TEST_F(ShellFixture, NewRefusesAFaultyTemplateAndWritesNothing)
{
    startProgram();
    QTemporaryDir templateDir;
    const QString templ = templateDir.filePath(QStringLiteral("Kadastr.mdb"));
    // The program is pointed at a template of the test's own. It lies in a separate folder, so the
    // real template stays untouched and the count of temporary files in the project folder sees
    // nothing of it.
    main()->TemplatePath = templ;
    const QString target = dir.filePath(QStringLiteral("new.nuva"));
    TfrmNewDB* dialog = objects->newDB;
    scripts[dialog] = [&](QDialog&) {
        dialog->show();
        dialog->cbRegion->setCurrentIndex(0);
        dialog->edPath->setText(dir.path() + QStringLiteral("/"));
        dialog->edName->setText(QStringLiteral("new"));
        dialog->bbOk->click();
        dialog->hide();
        return dialog->result();
    };
    // Each of the nine faults is tried twice: with no file at the target, to show that none
    // appears, and with one, to show that its content survives the refusal even after the
    // overwrite was agreed to.
    for (const bool targetThere : {false, true}) {
        for (const TemplateFault& c : TemplateFaults(templatePath())) {
            if (c.fault.isEmpty())
                continue; // the sound one, last
            const std::string label = std::string(c.what) + (targetThere ? ", over a file" : "");
            // The turn before may have left a file, a named pipe or a folder at this path.
            // remove() takes away the first two and rmdir() the empty folder; the call that does
            // not fit simply fails, which is why neither result is checked.
            QFile::remove(templ);
            QDir().rmdir(templ);
            QFile::remove(target);
            c.make(templ);
            if (targetThere) {
                QFile old(target);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("old");
            }
            messages.clear();
            QElapsedTimer t;
            t.start();
            main()->aNewExecute();
            // A generous bound: it catches a wait on the pipe, it does not time.
            EXPECT_LT(t.elapsed(), 10000) << label;
            // Over an existing file the overwrite question comes first, so the refusal is looked
            // for in the last message. If no message came at all, value(-1) gives an empty text
            // and the check fails without a crash.
            const QString said = messages.value(messages.size() - 1);
            const QString expected = QStringLiteral("Ошибка при создании файла %1\nШаблон базы данных %2 не годится "
                                                    "для нового проекта: %3")
                                         .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(templ),
                                              c.fault);
            // Only the beginning is compared, because the fault of the template damaged inside
            // ends in an open bracket, after which come details that differ.
            EXPECT_TRUE(said.startsWith(expected)) << label << ": " << said.toStdString();
            EXPECT_FALSE(backend()->IsConnected()) << label;
            QFile kept(target);
            if (targetThere)
                EXPECT_TRUE(kept.open(QIODevice::ReadOnly) && kept.readAll() == "old") << label;
            else
                EXPECT_FALSE(kept.exists()) << label;
            // The star after "part" also catches files named after a temporary one, such as a
            // journal with "-journal" added.
            EXPECT_EQ(countFiles(dir.path(), QStringLiteral("*.part*")), 0) << label;
        }
    }
    // The sound template makes the project.
    QFile::remove(templ);
    // TemplateFaults puts the sound template last, hence back(). The login is scripted only from
    // here on, since with a faulty template the command must not get that far.
    TemplateFaults(templatePath()).back().make(templ);
    QFile::remove(target);
    messages.clear();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->aNewExecute();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(backend()->IsConnected());
}

// The open's check of the file runs as a job, off the window thread, under
// the program's runner; its «Отмена» leaves the project open before as it was, its user logged in, and
// the file chosen untouched with nothing made beside it.
TEST_F(ShellFixture, TheOpenChecksTheFileAsAJobWhoseCancelLeavesEverythingAsItWas)
{
    const QString a = copyTemplate(QStringLiteral("a.nuva"));
    const QString b = copyTemplate(QStringLiteral("b.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(a));
    ASSERT_TRUE(main()->LoggedIn);
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes(b);
    // Listed with a.nuva already open, so whatever SQLite keeps beside an open database is in the
    // list and is not mistaken later for something the cancelled open left.
    const QStringList entries = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    // The cancelled open has to come first: the other one really switches to b.nuva, after which
    // the comparisons with a.nuva would no longer hold.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "not cancelled");
        int runs = 0;
        bool offWindowThread = false;
        JobHost& jobs = backend()->Jobs();
        const JobHost::Runner program = jobs.runner();
        // Only the job with the caption of the open is taken over. Others go on to the runner the
        // program had set or, where there was none, are run directly, so the rest of the open
        // proceeds as usual.
        jobs.setRunner([&](std::unique_ptr<Job> job, const QString& caption) {
            if (caption != QStringLiteral("Открытие проекта"))
                return program ? program(std::move(job), caption) : RunJobAndWait(std::move(job));
            ++runs;
            // The cancel is in place before the job starts, so the job finds it at its first look
            // and the result does not depend on timing.
            Feedback feedback;
            if (cancel)
                feedback.Cancel();
            // The wrapper notes which thread the work runs on and passes on the inner job's
            // result. The job is held by a shared_ptr because a lambda holding a unique_ptr could
            // not be copied.
            auto wrapped = std::make_unique<FunctionJob>([&, inner = std::shared_ptr<Job>(std::move(job))](Feedback& f) {
                offWindowThread = QThread::currentThread() != QCoreApplication::instance()->thread();
                return inner->Run(f);
            });
            // The feedback is a local of this runner, and offWindowThread is read later without a
            // lock; both rest on this call returning only when the job has ended.
            return RunJobAndWait(std::move(wrapped), &feedback);
        });
        const bool opened = main()->OpenProject(b);
        // The runner refers to locals of this turn of the loop, so it is taken out before they go,
        // and before a failing check could end the turn early.
        jobs.setRunner(program);
        // Were the caption to change, the job would pass to the program's own runner and the
        // cancel would never be given; a count of 0 makes that visible.
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(offWindowThread);
        if (!cancel) {
            EXPECT_TRUE(opened);
            EXPECT_EQ(backend()->State().projectPath(), b);
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_TRUE(backend()->IsConnected());
        EXPECT_TRUE(main()->LoggedIn);
        EXPECT_EQ(backend()->State().projectPath(), a);
        EXPECT_EQ(main()->windowTitle(), QStringLiteral("НУВА-С [a.nuva]"));
        EXPECT_EQ(bytes(b), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), entries);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    }
}

// The template is copied a piece at a time: a cancel after the first piece
// ends the copy at once, saying nothing, and a template that shrinks while
// it is copied is refused naming it; neither leaves a project or a
// temporary file.
TEST(ProjectFiles, TheTemplateCopyStopsAtACancelAndAtATemplateThatShrinks)
{
    QTemporaryDir dir;
    const QString templ = dir.filePath(QStringLiteral("big.mdb"));
    const QString target = dir.filePath(QStringLiteral("new.nuva"));
    const struct {
        const char* what;
        std::function<void(Feedback&)> afterFirstPiece;
        QString said; // empty: canceled
    } cases[] = {
        {"canceled during the copy", [](Feedback& f) { f.Cancel(); }, QString()},
        {"shrinking while copied",
         [&](Feedback&) { ASSERT_EQ(::truncate(QFile::encodeName(templ).constData(), 2 * 1024 * 1024), 0); },
         QStringLiteral("Шаблон базы данных %1 не годится для нового проекта: файл стал короче")
             .arg(QDir::toNativeSeparators(templ))},
    };
    for (const auto& c : cases) {
        QFile::remove(templ);
        {
            QSqlDatabase db = OpenConnection(templ, QStringLiteral("template"), OpenMode::Create);
            QSqlQuery q(db);
            // With a rollback journal the finished template is a single file, so the listing at
            // the end has just big.mdb to find.
            ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode = DELETE")));
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE b (x)")));
            // The 6 MiB blob has to outlast one piece of the copy, or the first report would come
            // with nothing left to cancel. Cutting the file to 2 MiB in the other case then takes
            // away bytes that are still to be read.
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO b VALUES (zeroblob(6 * 1024 * 1024))")));
        }
        CloseConnection(QStringLiteral("template"));
        Feedback feedback;
        int pieces = 0;
        // A direct connection runs the lambda inside the copy, at the very moment of the report. A
        // queued call would wait for an event loop that does not turn before the copy is over.
        QObject::connect(
            &feedback, &Feedback::progressChanged, &feedback,
            [&](qint64, qint64) {
                if (++pieces == 1)
                    c.afterFirstPiece(feedback);
            },
            Qt::DirectConnection);
        // Starts with a text so that a cancel has to empty it: an error left untouched would
        // otherwise look the same as one cleared.
        QString error = QStringLiteral("unset");
        EXPECT_FALSE(CopyTemplateFile(templ, target, &error, &feedback)) << c.what;
        EXPECT_GE(pieces, 1) << c.what;
        if (c.said.isEmpty())
            EXPECT_TRUE(error.isEmpty()) << c.what << ": " << error.toStdString();
        else
            EXPECT_TRUE(error.contains(c.said)) << c.what << ": " << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target)) << c.what;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("big.mdb")))
            << c.what;
    }
}

// Save As's copy and the compaction report their course and stop at a
// cancel: the copy a bounded number of pages at a time (its first report
// comes while pages are still to copy), the compaction inside its statement.
// Cancelled, each leaves the project as it was and nothing beside it;
// otherwise each reports its end.
TEST_F(ShellFixture, TheCopyAndTheCompactionReportAndStopAtACancel)
{
    const QString path = dir.filePath(QStringLiteral("big.nuva"));
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("big"), OpenMode::Create);
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode = DELETE")));
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE b (x)")));
        // 64 rows of 128 KiB make 8 MiB, and deleting the even rowids leaves 32 rows and about as
        // much free space: enough to copy, and enough to compact, for a report to come well before
        // the end.
        ASSERT_TRUE(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                          "WHERE i < 64) INSERT INTO b SELECT randomblob(128 * 1024) FROM n")));
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM b WHERE rowid % 2 = 0")));
    }
    CloseConnection(QStringLiteral("big"));
    // The project file itself (never replaced) and what it holds.
    const auto state = [&] {
        // The inode number changes when another file is put under the same name, even one with
        // equal content; the rowids and first eight bytes of each row show a change of content. A
        // cancelled run may alter neither.
        struct stat st = {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return QStringList{QString::number(st.st_ino),
                           scalar(path, QStringLiteral("SELECT group_concat(rowid || ':' || hex(substr(x, 1, 8))) "
                                                       "FROM b"))
                               .toString()};
    };
    const QString copy = dir.filePath(QStringLiteral("copy.nuva"));
    const struct {
        const char* what;
        std::function<bool(QString* error, Feedback* feedback)> run;
        QString made; // the file a finished run leaves beside the project
    } cases[] = {
        {"Save As's copy",
         [&](QString* error, Feedback* feedback) {
             bool done = false;
             {
                 const QSqlDatabase db = OpenConnection(path, QStringLiteral("source"), OpenMode::ReadOnly);
                 done = BackupDatabase(db, copy, error, feedback);
             }
             CloseConnection(QStringLiteral("source"));
             return done;
         },
         QStringLiteral("copy.nuva")},
        {"compaction", [&](QString* error, Feedback* feedback) { return CompactDatabaseFile(path, error, feedback); },
         QStringLiteral("big.~mdb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case: the finished copy of the first case leaves copy.nuva behind,
        // which the compaction then finds already there.
        const QStringList before = state();
        const QStringList entries = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        // Cancelling comes first because a finished run adds its own file, and a finished
        // compaction may also replace the project, after which neither state nor entries would
        // match.
        for (const bool cancel : {true, false}) {
            Feedback feedback;
            qint64 firstDone = -1, firstTotal = -1, lastDone = -1, lastTotal = -1;
            QObject::connect(
                &feedback, &Feedback::progressChanged, &feedback,
                [&](qint64 done, qint64 total) {
                    // The starting value -1 means that nothing has been reported yet, so the first
                    // pair is kept once while the last pair is overwritten by each report.
                    if (firstDone < 0) {
                        firstDone = done, firstTotal = total;
                        if (cancel)
                            feedback.Cancel();
                    }
                    lastDone = done, lastTotal = total;
                },
                Qt::DirectConnection);
            QString error = QStringLiteral("unset");
            const bool done = c.run(&error, &feedback);
            ASSERT_GE(firstDone, 0) << "no report";
            // At the first report there must still be work to do; a cancel given when everything
            // is done would prove nothing about stopping midway.
            EXPECT_LT(firstDone, firstTotal) << "the first report came at the end";
            if (cancel) {
                EXPECT_FALSE(done);
                // False with an empty error is how a cancel is told from a failure, which brings a
                // text; a caller can then stay silent about what the user asked for.
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                EXPECT_EQ(state(), before);
                EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), entries);
            } else {
                EXPECT_TRUE(done) << error.toStdString();
                EXPECT_EQ(lastDone, lastTotal) << "the end was not reported";
                EXPECT_TRUE(QFileInfo::exists(dir.filePath(c.made)));
                EXPECT_EQ(scalar(path, QStringLiteral("SELECT COUNT(*) FROM b")).toInt(), 32);
            }
        }
    }
}
