// The guard of a reading program, as the launcher runs it: no way the
// reading program has reaches the guard; a guard stopped or killed from
// outside neither leaves what the program started running nor has its end
// told as a fault of the file.
#include "ChildProcess.h"
#include "platform/ReadingProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const ReadingProgramTexts kTexts{
    QStringLiteral("программа чтения"),
    QStringLiteral("программы чтения"),
    QStringLiteral("чтение файла"),
    QStringLiteral("для чтения файла"),
    QStringLiteral("файл"),
    QStringLiteral("файл повреждён или слишком велик"),
    QStringLiteral("файл повреждён или для его чтения не хватило памяти"),
};

// The net of every wait for an event: far past what a loaded machine takes.
constexpr int kNetMs = 60000;

QString programBeside(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// The state letter of a process ('Z' a zombie, 'T' stopped), or 0 when it is gone.
char stateOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 ? 0 : line.at(close + 2);
}

// Waits until the process is in `state` (a generous deadline only as a net).
bool reaches(pid_t pid, const std::function<bool(char state)>& state)
{
    QElapsedTimer t;
    t.start();
    while (!state(stateOf(pid)) && !t.hasExpired(kNetMs))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return state(stateOf(pid));
}

bool ends(pid_t pid)
{
    return reaches(pid, [](char state) { return state == 0 || state == 'Z'; });
}

// The number a stand-in wrote to "$0.<what>", or 0.
pid_t told(const QString& program, const char* what)
{
    QFile f(program + QLatin1Char('.') + QLatin1String(what));
    return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
}

// Every way the probe knows to reach its guard (see guard_reach_probe.c).
const QList<QByteArray> kWaysToTheGuard{
    "kill(guard)",
    "kill(-guard)",
    "kill(0)",
    "kill(-1)",
    "tkill",
    "tgkill",
    "rt_sigqueueinfo",
    "rt_tgsigqueueinfo",
    "pidfd_open",
    "pidfd_send_signal",
    "F_SETOWN guard",
    "F_SETOWN -guard",
    "F_SETOWN_EX",
    "F_SETSIG",
    "F_SETFL O_ASYNC",
    "FIOSETOWN",
    "SIOCSPGRP",
    "FIOASYNC",
    "prlimit",
    "setpriority",
    "sched_setaffinity",
    "sched_setscheduler",
    "sched_setparam",
    "sched_setattr",
    "io_uring_setup",
    "ptrace",
    "process_vm_readv",
    "process_vm_writev",
    "/proc/guard/mem",
    "setsid",
    "setpgid",
};

// The probe run under its guard: what it wrote of each way, then, read
// while the guard lived (the probe waits on its input), the owner of the
// guard's /proc/PID/environ (root's for a process that is not dumpable) and
// the guard's user.
QString probeTheGuard()
{
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe");
    ReadingProgram program(kTexts);
    QList<QByteArray> arguments{"guard"};
    arguments += kWaysToTheGuard;
    const QString refusal = program.start(programBeside("nuva_guard_reach_probe"), input[0], arguments);
    close(input[0]);
    if (!refusal.isEmpty()) {
        close(input[1]);
        return refusal;
    }
    QByteArray answers;
    QString guard;
    program.read(
        [&](const char* data, qsizetype size) {
            answers.append(data, size);
            if (answers.count('\n') == kWaysToTheGuard.size() + 1 && input[1] >= 0) {
                const QByteArray pid = answers.left(answers.indexOf('\n')).mid(6);
                struct stat entry { };
                QFile status(QStringLiteral("/proc/%1/status").arg(QString::fromLatin1(pid)));
                const QByteArray lines = status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
                const qsizetype at = lines.indexOf("\nUid:");
                guard
                    = QStringLiteral("owner %1, user %2")
                          .arg(stat(("/proc/" + pid + "/environ").constData(), &entry) == 0 ? qint64(entry.st_uid) : -1)
                          .arg(QString::fromLatin1(at < 0 ? QByteArray("?") : lines.mid(at + 5).split('\t').value(1)));
                close(input[1]);
                input[1] = -1;
            }
            return true;
        },
        {}, kNetMs / 1000);
    if (input[1] >= 0)
        close(input[1]);
    return QString::fromLatin1(answers.mid(answers.indexOf('\n') + 1)) + guard;
}

// A stand-in reading program: the script in `dir`.
QString standIn(const QString& dir, const QString& name, const QByteArray& script)
{
    const QString program = QDir(dir).filePath(name);
    QFile f(program);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + script + "\n");
    f.close();
    EXPECT_EQ(chmod(QFile::encodeName(program).constData(), 0755), 0);
    return program;
}

} // namespace

// No way the reading program has reaches its guard: every call that signals
// it or its group (signal 0 tells whether it would), makes it the owner of
// a file the kernel signals, asks for such signals, sets its limits or its
// scheduling, passes by the filter, traces it, reads or writes its memory or
// leaves its group is refused, for the test's user and, when that is root,
// for nobody too; the guard is not dumpable, so its /proc files are root's.
TEST(ReadingGuard, NoWayOfTheReadingProgramReachesItsGuard)
{
    QString refusedAll;
    for (const QByteArray& way : kWaysToTheGuard)
        refusedAll += QString::fromLatin1(way) + QStringLiteral(" refused\n");
    EXPECT_EQ(probeTheGuard().toStdString(),
              (refusedAll + QStringLiteral("owner 0, user %1").arg(geteuid())).toStdString());
    if (geteuid() == 0) {
        const std::string unreachable = "the build's folder is closed to nobody";
        const std::string asNobody = MadeInAChild([&unreachable] {
            const bool user = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
            if (!user)
                return std::string("cannot become nobody");
            // A build below a folder only its owner enters (a private
            // temporary folder) runs nothing of its own as nobody.
            if (access(QFile::encodeName(programBeside("nuva_reading_guard")).constData(), X_OK) != 0)
                return unreachable;
            return probeTheGuard().toStdString();
        });
        if (asNobody == unreachable)
            GTEST_SKIP() << unreachable << ": the probe ran as root only";
        EXPECT_EQ(asNobody, (refusedAll + QStringLiteral("owner 0, user 65534")).toStdString());
    }
}

// What befalls the guard from outside (a terminal's or a user's stop, a
// kill) once the reading program has started a grandchild that asked for a
// session of its own: a stopped guard is continued at the cancel and ends
// all it guards; a killed guard takes the reading program with it, what that
// started ends with the guard's group, and its end is told as the guard's,
// not as a fault of the file or a want of memory.
TEST(ReadingGuard, AGuardStoppedOrKilledFromOutsideEndsAllAndIsToldAsItself)
{
    const QByteArray grandchild = "( setsid sh -c 'echo $$ >\"$1.child\"; exec sleep 600' sh \"$0\" 2>/dev/null "
                                  "|| sh -c 'echo $$ >\"$1.child\"; exec sleep 600' sh \"$0\" ) & "
                                  "while [ ! -s \"$0.child\" ]; do sleep 0.01; done; ";
    const struct {
        const char* what;
        QByteArray script;
        int signal; // sent to the guard once "$0.child" is written
        bool cancel; // then
        ReadingProgram::Outcome outcome;
        QString said; // of an ended read
    } cases[] = {
        {"stopped, canceled",
         "echo $PPID >\"$0.guard\"; " + grandchild + "exec sleep 600",
         SIGSTOP,
         true,
         ReadingProgram::Outcome::Canceled,
         {}},
        {"killed", "echo $PPID >\"$0.guard\"; " + grandchild + "exec sleep 600", SIGKILL, false,
         ReadingProgram::Outcome::Ended,
         QStringLiteral("чтение файла прервано: завершилась программа nuva_reading_guard, под которой работала "
                        "программа чтения (сигнал 9); причина не в файле")},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString program = standIn(dir.path(), QString::fromLatin1(c.what).replace(u' ', u'_'), c.script);
        const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
        pid_t child = 0;
        {
            ReadingProgram reading(kTexts);
            ASSERT_EQ(reading.start(program, input, {}), QString());
            bool befallen = false;
            const ReadingProgram::Outcome outcome
                = reading.read([](const char*, qsizetype) { return true; },
                               [&] {
                                   if (!befallen && (child = told(program, "child")) > 0) {
                                       befallen = true;
                                       const pid_t guard = told(program, "guard");
                                       EXPECT_GT(guard, 1);
                                       if (guard > 1) {
                                           kill(guard, c.signal);
                                           if (c.signal == SIGSTOP) {
                                               EXPECT_TRUE(reaches(guard, [](char state) { return state == 'T'; }));
                                           }
                                       }
                                   }
                                   return befallen && c.cancel;
                               },
                               kNetMs / 1000);
            EXPECT_EQ(int(outcome), int(c.outcome));
            if (outcome == ReadingProgram::Outcome::Ended) {
                EXPECT_EQ(reading.endedWithout({}).toStdString(), c.said.toStdString());
            }
        }
        close(input);
        ASSERT_GT(child, 0) << "the stand-in did not start";
        EXPECT_TRUE(ends(child)) << "what the program started runs on after the read";
        kill(child, SIGKILL);
    }
}
