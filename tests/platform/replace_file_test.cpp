// Replacing a file whole: the new file keeps the permissions of the one it
// replaces, a writer that fails or throws leaves the old file and no
// temporary one, and the temporaries of gone processes (with what SQLite kept
// beside them) are removed while those of running processes stay.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

#include "platform/ReplaceFile.h"
#include "platform/TempFiles.h"

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

TEST(ReplaceFile, KeepsPermissionsAndLeavesTheOldFileOnFailure)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("файл.txt"));
    ReplaceError error;
    ASSERT_TRUE(ReplaceFileContents(target, "one", &error)) << error.cause.toStdString();
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions own = QFile::permissions(target);
    ASSERT_TRUE(ReplaceFileContents(target, "two", &error));
    EXPECT_EQ(bytesOf(target), "two");
    EXPECT_EQ(QFile::permissions(target), own);

    // A writer that fails, one that throws: the old file, nothing beside it.
    EXPECT_FALSE(ReplaceFile(
        target,
        [](const QString& temporary, QString* reason) {
            QFile(temporary).open(QIODevice::WriteOnly);
            *reason = QStringLiteral("нет места");
            return false;
        },
        &error));
    EXPECT_EQ(error.step, ReplaceStep::Write);
    EXPECT_EQ(error.cause, QStringLiteral("нет места"));
    EXPECT_THROW(ReplaceFile(
                     target,
                     [](const QString& temporary, QString*) -> bool {
                         QFile(temporary).open(QIODevice::WriteOnly);
                         QFile(temporary + QStringLiteral("-journal")).open(QIODevice::WriteOnly);
                         throw std::runtime_error("writer");
                     },
                     &error),
                 std::runtime_error);
    EXPECT_EQ(bytesOf(target), "two");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("файл.txt")});

    // A folder that is missing: the temporary file cannot be made.
    EXPECT_FALSE(ReplaceFileContents(dir.filePath(QStringLiteral("нет/файл.txt")), "x", &error));
    EXPECT_EQ(error.step, ReplaceStep::Create);
    EXPECT_FALSE(error.cause.isEmpty());
}

// Temporaries of processes of this computer that are gone are removed; a
// process of another computer (a shared folder) may be writing its own: a
// process id says nothing of it, and its temporary stays.
TEST(ReplaceFile, RemovesTheTemporariesOfGoneProcessesOnly)
{
    QTemporaryDir dir;
    const QString here = ComputerTag() + u'.';
    const QString own = here + ProcessTag();
    const QString gone = here + QStringLiteral("2147483000");
    const QString otherComputer = QStringLiteral("другой-компьютер.2147483000");
    const QStringList names{".a.xlsx." + gone + "-0.part",      ".a.nuva." + gone + "-12.part-journal",
                            ".b.xml." + own + "-1.part",        ".c.nuva." + gone + ".part",
                            "d.xml." + gone + "-0123abcd.tmp", "e.txt",
                            ".f.xml." + otherComputer + "-2.part"};
    for (const QString& n : names) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ReplaceError error;
    // Left for the caller, then done by the next replacement.
    ASSERT_TRUE(ReplaceFileContents(dir.filePath(QStringLiteral("e.txt")), "new", &error, {true, {}}));
    EXPECT_EQ(entries(dir.path()).size(), names.size());
    ASSERT_TRUE(ReplaceFileContents(dir.filePath(QStringLiteral("e.txt")), "newer", &error));
    EXPECT_EQ(entries(dir.path()), (QStringList{".b.xml." + own + "-1.part", ".c.nuva." + gone + ".part",
                                                ".f.xml." + otherComputer + "-2.part", "d.xml." + gone + "-0123abcd.tmp",
                                                "e.txt"}));
}

// The flushes are made where promised: the new file before the rename, the
// folder after it; where the new file is a second name of a held file, the
// folder holding it instead. The hook is called by each flush itself.
TEST(ReplaceFile, FlushesTheNewFileBeforeTheRenameAndTheFolderAfterIt)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("файл.txt"));
    const QString held = dir.filePath(QStringLiteral("held.nuva"));
    ASSERT_TRUE(ReplaceFileContents(held, "held", nullptr));
    for (const bool secondName : {false, true}) {
        QStringList steps;
        SetFileStepHook([&](const char* step, const QString& path) {
            steps << QString::fromLatin1(step) + u' ' + (QFileInfo(path).isDir() ? QStringLiteral("folder") : path);
            return true;
        });
        ReplaceError error;
        ReplaceOptions options;
        options.held = held;
        const bool ok = ReplaceFile(
            target,
            [&](const QString& temporary, QString*) {
                if (secondName)
                    return ::link(QFile::encodeName(held), QFile::encodeName(temporary)) == 0;
                QFile f(temporary);
                return f.open(QIODevice::WriteOnly) && f.write("new") == 3;
            },
            &error, options);
        SetFileStepHook({});
        ASSERT_TRUE(ok) << error.cause.toStdString();
        ASSERT_EQ(steps.size(), 4) << steps.join(u',').toStdString();
        const QString temporary = steps[0].mid(6);
        EXPECT_EQ(steps,
                  (QStringList{"write " + temporary, "fsync " + (secondName ? QStringLiteral("folder") : temporary),
                               "rename " + target, QStringLiteral("fsync-folder folder")}))
            << secondName;
    }
}
