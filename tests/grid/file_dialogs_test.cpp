// The file dialogs of the program list the open project's folder without
// opening the project's files: the locks SQLite holds on the project stay,
// and another program that reads and closes the project meanwhile does not
// take its write-ahead log for a stale one.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include "SqliteProbe.h"
#include "grid/FileDialogs.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

namespace {

// Shows the dialog until its list holds the type of the project (what the
// listing looks up for every file of the folder; a dialog of folders only
// lists the files all the same, unshown), then closes it.
int listFolder(QFileDialog& dialog, const QString& project)
{
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    EXPECT_NE(model, nullptr);
    if (!model)
        return QDialog::Rejected;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QModelIndex index = model->index(project, 2);
        if (index.isValid() && !model->data(index).toString().isEmpty())
            break;
        QThread::msleep(20);
    }
    QThread::msleep(300); // the listing's thread is done with the folder
    QCoreApplication::processEvents();
    dialog.hide();
    return QDialog::Rejected;
}

} // namespace

TEST(FileDialogs, ListingTheProjectsFolderKeepsItsLocks)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("project.nuva");
    const QString name = QStringLiteral("dialogs");
    {
        QFile other(dir.filePath("notes.txt"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("text");
    }
    sqlite3* h = SqliteHandle(OpenConnection(project, name, OpenMode::Create));
    // Every committed row stays in the write-ahead log until the end.
    ExecSql(h, "PRAGMA wal_autocheckpoint = 0");
    ExecSql(h, "CREATE TABLE T (N INTEGER)");
    ExecSql(h, "INSERT INTO T VALUES (0)");

    const std::pair<const char*, std::function<void()>> dialogs[] = {
        {"open", [&] { OpenFileName(nullptr, "Открыть", dir.path(), "Все файлы (*)"); }},
        {"save", [&] { SaveFileName(nullptr, "Сохранить", project, "Базы (*.nuva)"); }},
        {"folder", [&] { ExistingFolder(nullptr, "Папка", dir.path()); }},
        {"own",
         [&] {
             ProgramFileDialog dialog(nullptr, "Открыть", dir.path());
             RunFileDialog(dialog);
         }},
    };
    SetFileDialogHook([&](QFileDialog& dialog) { return listFolder(dialog, project); });
    int rows = 1;
    for (const auto& [kind, show] : dialogs) {
        show();
        ExecSql(h, "INSERT INTO T VALUES (?)", {rows++});
        // Another program reads the project and closes it.
        const ProbeRun read = RunSqliteProbe(project, {"SELECT COUNT(*) FROM T"});
        EXPECT_EQ(read.output.trimmed(), QString::number(rows)) << kind << " " << read.output.toStdString();
        EXPECT_TRUE(QFileInfo::exists(project + "-wal")) << kind; // not taken for a stale log
        ExecSql(h, "INSERT INTO T VALUES (?)", {rows++});
        EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM T").toInt(), rows) << kind;
    }
    SetFileDialogHook({});
    CloseConnection(name);
    const ProbeRun check = RunSqliteProbe(project, {"PRAGMA integrity_check", "SELECT COUNT(*) FROM T"});
    EXPECT_EQ(check.output.split('\n', Qt::SkipEmptyParts), QStringList({"ok", QString::number(rows)}));
}

// No file dialog of the program is made but through grid/FileDialogs.h.
TEST(FileDialogs, EveryDialogOfTheProgramIsMadeThere)
{
    static const QRegularExpression made(
        QStringLiteral("QFileDialog::get\\w+\\(|QFileDialog\\s+\\w+\\s*[({]|new QFileDialog\\b|<QFileDialog>\\("));
    QStringList found;
    QDirIterator it(QStringLiteral(NUVA_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/grid/gui/FileDialogs.")))
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        if (made.match(QString::fromUtf8(f.readAll())).hasMatch())
            found << path;
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(' ').toStdString();
}
