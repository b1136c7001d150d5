// Putting a folder written under a temporary name in place, as the system
// sees it: every file and folder in it reaches the disk before the rename and
// the folder that holds it after; killed at any system call, the names hold
// the whole folder under one name or the other; a name of the series that is
// too long is refused naming its length.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ProcessTrace.h"
#include "platform/ReplaceFolder.h"

namespace {

const QString kAbsent = QStringLiteral("(нет)");

// The relative names and contents of a folder's tree ("" for an empty one), or
// kAbsent.
QString treeOf(const QString& root)
{
    if (!QFileInfo(root).isDir())
        return kAbsent;
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        entries << QDir(root).relativeFilePath(path)
                + (f.open(QIODevice::ReadOnly) ? u'=' + QString::fromUtf8(f.readAll()) : QStringLiteral("/"));
    }
    entries.sort();
    return entries.join(u' ');
}

struct Package {
    QTemporaryDir dir;
    QString temporary = dir.filePath(QStringLiteral(".Пакет.part"));
    QString taken = dir.filePath(QStringLiteral("Пакет")); // the first name: a file of someone else's
    QString target = dir.filePath(QStringLiteral("Пакет_2"));

    // The folder anew, nothing under the target's name.
    void make()
    {
        QDir(target).removeRecursively();
        QDir(temporary).removeRecursively();
        for (const char* folder : {"НУВА (1 группа)", "НУВА (2 группа)", "НУВА (3 группа)"})
            QDir().mkpath(QDir(temporary).filePath(QString::fromUtf8(folder)));
        write(temporary + QStringLiteral("/НУВА (1 группа)/FD_0001.xml"), "один");
        write(temporary + QStringLiteral("/НУВА (3 группа)/FD_0002.xml"), "два");
        write(taken, "чужой");
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    int place() const
    {
        const PlaceFolderResult r
            = PlaceFolder(temporary, [this](int n) { return n == 1 ? taken : taken + QStringLiteral("_%1").arg(n); }, 3);
        return r.placed && r.target == target ? 0 : 1;
    }
};

} // namespace

TEST(PlaceFolder, EveryFileAndFolderReachesTheDiskBeforeTheRenameAndTheirFolderAfter)
{
    Package p;
    p.make();
    QStringList before{p.temporary}; // each flushed before the rename
    QDirIterator it(p.temporary, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        before << it.next();
    const QString tree = treeOf(p.temporary);

    const TraceResult r = TraceChild([&] { return p.place(); });
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(treeOf(p.target), tree);
    QStringList flushedBefore, flushedAfter;
    bool renamed = false;
    for (const TracedCall& call : r.calls) {
        if (call.isRename() && call.path == p.target)
            renamed = true;
        else if (call.isFlush())
            (renamed ? flushedAfter : flushedBefore) << call.path;
    }
    ASSERT_TRUE(renamed);
    for (const QString& path : before)
        EXPECT_TRUE(flushedBefore.contains(path)) << path.toStdString() << " not flushed before the rename";
    EXPECT_EQ(flushedAfter, QStringList{p.dir.path()});
}

// Killed at the entry of each of its system calls in turn (the call not
// made), from the first to the end: the temporary name holds the whole folder
// and the target's name nothing, or the other way round. Kills named by the
// call make sure the rename and the call after it are reached.
TEST(PlaceFolder, AKillAtAnySystemCallLeavesTheWholeFolderUnderOneName)
{
    Package p;
    p.make();
    const QString tree = treeOf(p.temporary);
    const auto placedUnderOneName = [&](const std::string& context) {
        const QString underTemporary = treeOf(p.temporary), underTarget = treeOf(p.target);
        EXPECT_TRUE((underTemporary == tree && underTarget == kAbsent) || (underTarget == tree && underTemporary == kAbsent))
            << context << ": " << underTemporary.toStdString() << " | " << underTarget.toStdString();
        EXPECT_EQ(QFile(p.taken).size(), qint64(QByteArray("чужой").size())) << context;
        return underTarget;
    };
    for (int call = 1;; ++call) {
        ASSERT_LT(call, 2000);
        p.make();
        const TraceResult r = TraceChild([&] { return p.place(); }, call);
        const QString underTarget = placedUnderOneName("killed at call " + std::to_string(call));
        if (!r.killed) {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(underTarget, tree);
            break;
        }
    }
    const auto isTheRename = [&](const TracedCall& c) { return c.isRename() && c.path == p.target; };
    p.make();
    TraceResult r = TraceChild([&] { return p.place(); }, [&](const TracedCall& c, int) { return isTheRename(c); });
    ASSERT_TRUE(r.killed);
    EXPECT_EQ(placedUnderOneName("killed at the rename"), kAbsent);

    p.make();
    bool renamed = false;
    r = TraceChild([&] { return p.place(); }, [&](const TracedCall& c, int) {
        const bool after = renamed;
        renamed = renamed || isTheRename(c);
        return after;
    });
    ASSERT_TRUE(r.killed);
    EXPECT_EQ(placedUnderOneName("killed after the rename"), tree);
}

// A name of the series longer than a name may be is refused naming its length
// (the first is taken); the folder stays whole under its temporary name.
TEST(PlaceFolder, ANameTooLongIsRefusedNamingItsLength)
{
    Package p;
    p.make();
    const QString tree = treeOf(p.temporary);
    const QString longest = p.dir.filePath(QString(127, QChar(0x0416)) + QStringLiteral("_")); // 255 bytes
    Package::write(longest, "чужой");
    const PlaceFolderResult r
        = PlaceFolder(p.temporary, [&](int n) { return n == 1 ? longest : longest + QString::number(n); }, 2);
    EXPECT_FALSE(r.placed);
    EXPECT_EQ(r.cause, QStringLiteral("имя \"%1\" слишком длинное: 256 байт (допускается не больше 255)")
                           .arg(QFileInfo(longest).fileName() + u'2'));
    EXPECT_EQ(treeOf(p.temporary), tree);
}
