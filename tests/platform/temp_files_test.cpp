// Temporary files a killed process left beside their targets are removed by
// the next run that writes there; those of running processes and of other
// kinds stay.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
