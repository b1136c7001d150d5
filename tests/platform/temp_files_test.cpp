// Temporary files a killed process left beside their targets are removed by
// the next run that writes there; those of running processes and of other
// kinds stay. Every name written fits where it is written.
#include <QCoreApplication>
#include "platform/NumberFormat.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DeepFolder.h"
#include "platform/ReplaceFile.h"
#include "platform/TempFiles.h"

TEST(TempFiles, OnlyFilesOfGoneProcessesOfTheKindAreRemoved)
{
    QTemporaryDir dir;
    const QString own = ProcessTag();
    const QString gone = QStringLiteral("2147483000"); // beyond any process id the system gives
    EXPECT_FALSE(ProcessIsAlive(gone.toLongLong()));
    EXPECT_TRUE(ProcessIsAlive(own.toLongLong()));
    const QStringList names{".a.xlsx." + gone + "-0.part", ".b.xlsx." + own + "-1.part", ".c.nuva." + gone + ".part",
                            "d.xml." + gone + "-0123abcd.tmp", "e.txt"};
    for (const QString& n : names) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    RemoveTempFilesOfGoneProcesses(dir.path(), QStringLiteral(".*.part"),
                                   QRegularExpression(QStringLiteral("^\\..+\\.(?<pid>\\d+)-\\d+\\.part$")));
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left,
              (QStringList{".b.xlsx." + own + "-1.part", ".c.nuva." + gone + ".part", "d.xml." + gone + "-0123abcd.tmp",
                           "e.txt"}));
}

// A process that has ended is gone while its parent has not yet reaped it
// (a copy killed, its zombie left): its files are no live holder's.
TEST(TempFiles, AnEndedProcessNotYetReapedIsGone)
{
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        ::close(hold[1]);
        ::_exit(::read(hold[0], &c, 1) == 0 ? 0 : 1);
    }
    ::close(hold[0]);
    EXPECT_TRUE(ProcessIsAlive(child));
    ::close(hold[1]); // the child ends; waited for without reaping it
    siginfo_t info {};
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(ProcessIsAlive(child));
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
}

// The rule every written name is asked of, at each boundary: a name that
// must leave room for a suffix kept whole (none; a journal's), one byte
// under, at and over; and a folder whose path leaves room for a name of the
// longest kind or not, where a file is then written (its temporary name
// and journal included) or refused before anything is written.
TEST(TempFiles, TheNameRuleAtEachBoundary)
{
    QTemporaryDir dir;
    const int limit = FileNameLimit(dir.path());
    for (const int suffix : {0, 8}) {
        for (const int over : {-1, 0, 1}) {
            const int bytes = limit - suffix + over;
            const QString name = QString(bytes / 2 - 2, u'я') + QString(bytes % 2, u'x') + QStringLiteral(".xml");
            ASSERT_EQ(name.toUtf8().size(), bytes);
            const QString refusal = NameLengthRefusal(dir.filePath(name), suffix);
            if (over <= 0)
                EXPECT_EQ(refusal, QString()) << bytes << ' ' << suffix;
            else
                EXPECT_EQ(refusal, QStringLiteral("имя \"%1\" слишком длинное: %2 (допускается не больше %3)")
                                       .arg(name)
                                       .arg(BytesText(bytes))
                                       .arg(limit - suffix));
        }
    }

    // Folders down to a path of the most bytes that leaves room for a name
    // of the longest kind, and one byte more.
    const int room = PathLimit(dir.path()) - 1 - limit;
    for (const int over : {0, 1}) {
        const QString folder = MakeFolderOfPathBytes(dir.path(), over ? "b" : "a", room + over);
        ASSERT_EQ(folder.toUtf8().size(), room + over);
        const QString name = QString(limit, u'f');
        ReplaceError error;
        const bool written = ReplaceFileContents(QDir(folder).filePath(name), "новый", &error);
        EXPECT_EQ(written, !over) << error.cause.toStdString();
        if (over) {
            EXPECT_EQ(error.step, ReplaceStep::Refused);
            EXPECT_EQ(error.cause, QStringLiteral("путь к папке \"%1\" слишком длинный: %2 (допускается не "
                                                  "больше %3)")
                                       .arg(folder)
                                       .arg(BytesText(room + 1))
                                       .arg(room));
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        } else {
            QFile f(QDir(folder).filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QStringLiteral("новый").toUtf8());
        }
    }
}

// A numbered or temporary name cut to fit keeps its tail whole, is cut
// between characters and carries the whole name's hash, so that two names
// cut to one start stay two.
TEST(TempFiles, FittedNamesKeepTheirTailWhole)
{
    const auto hash = [](const QString& name) {
        return u'~' + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    };
    const QString tail = QStringLiteral("_FD_GKO_0002");
    EXPECT_EQ(FittedName(QStringLiteral("Кадастр"), tail, 255), QStringLiteral("Кадастр") + tail);
    EXPECT_EQ(FittedName(QString(121, u'К'), tail, 254), QString(121, u'К') + tail); // 242 + 12 bytes: at the limit
    const QString long1 = QString(122, u'К'), long2 = QString(121, u'К') + u'Л';
    const QString cut = FittedName(long1, tail, 255); // 244 + 12 bytes: cut, 9 bytes of hash
    EXPECT_EQ(cut, QString(117, u'К') + hash(long1) + tail);
    EXPECT_NE(cut, FittedName(long2, tail, 255));
    const QString emoji = QString(10, u'К') + QStringLiteral("🙂");
    EXPECT_EQ(FittedName(emoji, tail, 12 + 21), QString(6, u'К') + hash(emoji) + tail);
    EXPECT_EQ(FittedName(QStringLiteral("ККК🙂"), QString(), 10), QStringLiteral("ККК🙂"));
    EXPECT_EQ(TemporaryName(QString(300, u'a'), QStringLiteral(".h.1-0.part"), 255, 8),
              u'.' + QString(255 - 8 - 1 - 11 - 9, u'a') + hash(QString(300, u'a')) + QStringLiteral(".h.1-0.part"));
}
