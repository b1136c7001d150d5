// The file dialogs of the program list the open project's folder without
// opening the project's files: the locks SQLite holds on the project stay,
// and another program that reads and closes the project meanwhile does not
// take its write-ahead log for a stale one.
#include <QDirIterator>
#include <QFile>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "SqliteProbe.h"
#include "grid/FileDialogs.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

namespace {

// Shows the dialog until the listing's thread is done with the folder: its
// list holds each entry the dialog shows (the project among them, for a
// dialog of files) with the type the listing looks up for it, then closes
// it. (A dialog of folders lists the files all the same, unshown: the
// folder beside the project is what it shows.)
int listFolder(QFileDialog& dialog, const QString& project)
{
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    EXPECT_NE(model, nullptr);
    if (!model)
        return QDialog::Rejected;
    const QModelIndex folder = model->index(QFileInfo(project).absolutePath());
    const bool files = model->filter().testFlag(QDir::Files);
    const auto listed = [&] {
        const int rows = model->rowCount(folder);
        if (rows == 0 || (files && !model->index(project).isValid()))
            return false;
        for (int r = 0; r < rows; ++r)
            if (model->data(model->index(r, 2, folder)).toString().isEmpty())
                return false;
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(listed, 10000)) << "the folder was never listed";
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
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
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
