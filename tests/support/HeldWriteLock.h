#pragma once
// Another process holding a project's write lock (a transaction begun and
// kept), as a colleague's long run holds it: either a copy of this program,
// whose file beside the project says who runs it and what it runs, or another
// program, which leaves no such file.
#include "SqliteProbe.h"

#include "shell/hold/ProjectOwners.h"
#include "platform/TempFiles.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <csignal>
#include <gtest/gtest.h>

// What the holder's file says of it, as another copy's wait must name it.
inline const char* const kHolderLogin = "Оценщик Петрова";
inline const char* const kHolderCommand = "Расчёт УПКС и КС 3 ВР: Группа 7";
inline const char* const kHolderSystemUser = "petrova";
// Since when the holder runs its command (today), told apart from since when
// it has the project open (the day before).
inline QDateTime HolderRunsSince()
{
    return QDateTime(QDate::currentDate(), QTime(0, 7));
}

// Another copy that has the project open beside the holder, running nothing:
// never named for the holder's lock.
inline const char* const kBystanderLogin = "Наблюдатель Сидоров";

struct HeldWriteLock {
    enum Holder { AnotherCopy, AnotherProgram };
    std::unique_ptr<QProcess> probe;
    std::unique_ptr<QProcess> bystander;
    QStringList ownerFiles;

    HeldWriteLock(const QString& project, Holder holder)
    {
        probe = StartSqliteProbe(project, {QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("say:held"),
                                           QStringLiteral("wait"), QStringLiteral("ROLLBACK")});
        EXPECT_TRUE(WaitForProbeLine(*probe, QStringLiteral("held")));
        if (holder == AnotherProgram)
            return;
        bystander = StartSqliteProbe(project, {QStringLiteral("say:open"), QStringLiteral("wait")});
        EXPECT_TRUE(WaitForProbeLine(*bystander, QStringLiteral("open")));
        // The copies' files, as a copy of the program writes them, under
        // their process ids.
        const QString since = HolderRunsSince().addSecs(-9 * 60).toString(Qt::ISODate);
        writeOwnerFile(project, *probe,
                       QStringLiteral("user=%1\ncomputer=%2\npid=%3\nsince=%4\nlogin=%5\nruns=%6\nrunsSince=%7\n")
                           .arg(QLatin1String(kHolderSystemUser), QSysInfo::machineHostName())
                           .arg(probe->processId())
                           .arg(since, QString::fromUtf8(kHolderLogin), QString::fromUtf8(kHolderCommand),
                                HolderRunsSince().toString(Qt::ISODate)));
        writeOwnerFile(project, *bystander,
                       QStringLiteral("user=sidorov\ncomputer=%1\npid=%2\nsince=%3\nlogin=%4\n")
                           .arg(QSysInfo::machineHostName())
                           .arg(bystander->processId())
                           .arg(since, QString::fromUtf8(kBystanderLogin)));
    }
    // Lets the lock go: the holder ends (safe from any thread).
    void release() const
    {
        if (probe->processId() > 0)
            ::kill(pid_t(probe->processId()), SIGKILL);
    }
    ~HeldWriteLock()
    {
        release();
        probe->waitForFinished(30000);
        if (bystander) {
            bystander->kill();
            bystander->waitForFinished(30000);
        }
        for (const QString& file : ownerFiles)
            QFile::remove(file);
    }

private:
    void writeOwnerFile(const QString& project, const QProcess& copy, const QString& text)
    {
        const QString own = OwnOwnerFilePath(project);
        const QString ownTag = u'.' + ProcessTag() + QStringLiteral(".owner");
        EXPECT_TRUE(own.endsWith(ownTag));
        ownerFiles << own.left(own.size() - ownTag.size()) + u'.' + QString::number(copy.processId())
                + QStringLiteral(".owner");
        QFile file(ownerFiles.back());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
};

// Whether a text names the holder as the waits and refusals must: who and
// what for another copy, "another program" for a program that left no file;
// in Russian, never SQLite's English, never an "error" for a colleague's work.
inline ::testing::AssertionResult NamesTheHolder(const QString& text, HeldWriteLock::Holder holder)
{
    const QStringList expected = holder == HeldWriteLock::AnotherCopy
        ? QStringList {QStringLiteral("другая копия программы"), QString::fromUtf8(kHolderLogin),
                       QLatin1String(kHolderSystemUser), QStringLiteral("на компьютере ") + QSysInfo::machineHostName(),
                       QString::fromUtf8(kHolderCommand) + QStringLiteral("» с 00:07")}
        : QStringList {QStringLiteral("другая программа")};
    for (const QString& part : expected)
        if (!text.contains(part))
            return ::testing::AssertionFailure() << "no «" << part.toStdString() << "» in: " << text.toStdString();
    if (text.contains(QString::fromUtf8(kBystanderLogin)))
        return ::testing::AssertionFailure() << "a copy that holds no lock named in: " << text.toStdString();
    for (const char* wrong : {"locked", "busy", "шибк"})
        if (text.contains(QLatin1String(wrong), Qt::CaseInsensitive))
            return ::testing::AssertionFailure() << "«" << wrong << "» in: " << text.toStdString();
    return ::testing::AssertionSuccess();
}
