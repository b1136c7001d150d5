// Replacing a file whole: the new file keeps the permissions of the one it
// replaces, a writer that fails or throws leaves the old file and no
// temporary one, and the temporaries of gone processes (with what SQLite kept
// beside them) are removed while those of running processes stay.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

#include "OwnComputer.h"
#include "ProcessTrace.h"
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

// Replaces target with "new", or with a second name of held, a file the
// process holds.
bool replaceNewOrLinked(const QString& target, const QString& held, bool secondName, ReplaceError* error)
{
    ReplaceOptions options;
    options.held = held;
    return ReplaceFile(
        target,
        [&](const ReplacementTemporary& temporary, QString*) {
            if (secondName)
                return ::link(QFile::encodeName(held), temporary.temporaryNativeName()) == 0;
            QFile f(temporary.temporaryPath());
            return f.open(QIODevice::WriteOnly) && f.write("new") == 3;
        },
        error, options);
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
        [](const ReplacementTemporary& temporary, QString* reason) {
            QFile(temporary.temporaryPath()).open(QIODevice::WriteOnly);
            *reason = QStringLiteral("нет места");
            return false;
        },
        &error));
    EXPECT_EQ(error.step, ReplaceStep::Write);
    EXPECT_EQ(error.cause, QStringLiteral("нет места"));
    EXPECT_THROW(ReplaceFile(
                     target,
                     [](const ReplacementTemporary& temporary, QString*) -> bool {
                         QFile(temporary.temporaryPath()).open(QIODevice::WriteOnly);
                         QFile(temporary.temporaryPath() + QStringLiteral("-journal")).open(QIODevice::WriteOnly);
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
// folder holding it instead. The hook is called by each flush itself, and the
// system sees each flush and the rename in that order.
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
        const bool ok = replaceNewOrLinked(target, held, secondName, &error);
        SetFileStepHook({});
        ASSERT_TRUE(ok) << error.cause.toStdString();
        ASSERT_EQ(steps.size(), 4) << steps.join(u',').toStdString();
        const QString temporary = steps[0].mid(6);
        EXPECT_EQ(steps,
                  (QStringList{"write " + temporary, "fsync " + (secondName ? QStringLiteral("folder") : temporary),
                               "rename " + target, QStringLiteral("fsync-folder folder")}))
            << secondName;

        const TraceResult r
            = TraceChild([&] { return replaceNewOrLinked(target, held, secondName, nullptr) ? 0 : 1; });
        ASSERT_EQ(r.exitCode, 0) << secondName;
        QStringList seen;
        QString renamed;
        for (const TracedCall& call : r.calls) {
            if (call.isRename())
                renamed = call.from;
            if (call.isRename() || call.isFlush())
                seen << (call.isRename() ? QStringLiteral("rename ") : QStringLiteral("flush ")) + call.path;
        }
        const QString flushedFirst = secondName ? dir.path() : renamed;
        EXPECT_EQ(seen, (QStringList{"flush " + flushedFirst, "rename " + target, "flush " + dir.path()}))
            << secondName;
    }
}

// With the longest computer name and a process id of 7 digits, every final name
// up to the 255 bytes a name may have is written (its temporary name cut to
// fit, the computer and the process whole, so that a leftover of a gone
// process is still known and removed); a longer one is refused naming its
// length.
TEST(ReplaceFile, EveryNameThatFitsIsWrittenWhateverTheComputerAndProcess)
{
    QTemporaryDir dir;
    const QString host = QStringLiteral("uzel-") + QString(58, u'x'); // 63 characters
    const int code = RunAsComputer(host, 1234567, [&] {
        EXPECT_EQ(ComputerTag(), host);
        EXPECT_EQ(ProcessTag(), "1234567");
        const struct {
            QString name;
            bool fits;
        } cases[] = {
            {QString(125, u'я') + QStringLiteral(".xml1"), true}, // 255 bytes
            {QStringLiteral("🙂").repeated(63) + QStringLiteral(".md"), true}, // 255 bytes, characters of 4
            {QStringLiteral("a.txt"), true},
            {QString(125, u'я') + QStringLiteral(".xml12"), false}, // 256 bytes
        };
        for (const auto& c : cases) {
            const std::string context = std::to_string(c.name.toUtf8().size()) + " bytes";
            const QString target = dir.filePath(c.name);
            QString temporary;
            SetFileStepHook([&](const char* step, const QString& path) {
                if (qstrcmp(step, "write") == 0)
                    temporary = path;
                return true;
            });
            ReplaceError error;
            const bool written = ReplaceFileContents(target, "новый", &error);
            SetFileStepHook({});
            EXPECT_EQ(written, c.fits) << context << ' ' << error.cause.toStdString();
            if (!c.fits) {
                EXPECT_EQ(error.step, ReplaceStep::Refused);
                EXPECT_EQ(error.cause,
                          QStringLiteral("имя \"%1\" слишком длинное: 256 байт (допускается не больше 255)").arg(c.name));
                EXPECT_EQ(entries(dir.path()), QStringList()) << context;
                continue;
            }
            EXPECT_EQ(bytesOf(target), QStringLiteral("новый").toUtf8()) << context;
            const QByteArray name = QFile::encodeName(QFileInfo(temporary).fileName());
            EXPECT_LE(name.size() + qsizetype(qstrlen("-journal")), 255) << context;
            const QString text = QString::fromUtf8(name);
            EXPECT_EQ(text.toUtf8(), name) << context; // cut between characters
            const QString whose = u'.' + host + QStringLiteral(".1234567-");
            const qsizetype at = text.lastIndexOf(whose);
            // The name whole, or its start and the whole name's hash.
            const QString hash = u'~'
                + QString::fromLatin1(
                    QCryptographicHash::hash(c.name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
            const QString part = at > 0 ? text.mid(1, at - 1) : QString();
            EXPECT_TRUE(part == c.name || (part.endsWith(hash) && c.name.startsWith(part.chopped(hash.size()))))
                << name.data();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.part$")).match(text.mid(at + whose.size())).hasMatch())
                << name.data();

            // Left by a gone process of this computer (and its journal): removed; a running one's stays.
            const QString gone = QString::fromUtf8(name).replace(".1234567-", ".1234568-");
            for (const QString& left : {gone, gone + "-journal", QString::fromUtf8(name)}) {
                QFile f(dir.filePath(left));
                EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << left.toStdString();
            }
            RemoveReplaceTemporaries(dir.path());
            EXPECT_EQ(entries(dir.path()), (QStringList{QString::fromUtf8(name), c.name})) << context;
            QDir(dir.path()).removeRecursively();
            QDir().mkpath(dir.path());
        }
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (code == kNoOwnComputer)
        GTEST_SKIP() << "no process of another computer can be had here (root, Linux 6.14 namespaces)";
    EXPECT_EQ(code, 0);
}
