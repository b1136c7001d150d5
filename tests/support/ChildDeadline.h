#pragma once
// A deadline on the wait for a child process: a child still running when it
// passes is killed, so the wait returns, and the test fails naming what the
// child was doing (each thread's state, the kernel function it sleeps in and
// the call it is in). A hung child fails its test instead of hanging the
// test program.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

// Far beyond what any child of the tests takes on a loaded machine: only a
// child that waits for good reaches it.
constexpr std::chrono::seconds kChildDeadline{300};

inline std::string WhatProcessDoes(pid_t pid)
{
    const auto read = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QStringLiteral("?");
    };
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    QString text;
    for (const QString& task : QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString at = proc + QStringLiteral("/task/") + task;
        const QString stat = read(at + QStringLiteral("/stat"));
        // The state follows the name in brackets, which may hold spaces.
        const QString state = stat.mid(stat.lastIndexOf(u')') + 2, 1);
        text += QStringLiteral("\n  thread %1: state %2, waits in %3, call %4")
                    .arg(task, state, read(at + QStringLiteral("/wchan")),
                         read(at + QStringLiteral("/syscall")).section(u' ', 0, 0));
    }
    return text.isEmpty() ? std::string(" (gone)") : text.toStdString();
}

// Watches the child from its start (after the fork) to the end of the wait
// for it.
class ChildDeadline {
public:
    explicit ChildDeadline(pid_t pid, std::chrono::seconds limit = kChildDeadline)
        : pid_(pid), limit_(limit), watch_([this] { run(); })
    { }
    ~ChildDeadline()
    {
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        ended_.notify_all();
        watch_.join();
        if (passed_)
            ADD_FAILURE() << "child " << pid_ << " still running after " << limit_.count()
                          << " s, killed; it was doing:" << doing_;
    }
    ChildDeadline(const ChildDeadline&) = delete;
    ChildDeadline& operator=(const ChildDeadline&) = delete;

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        if (ended_.wait_for(lock, limit_, [this] { return over_; }))
            return;
        doing_ = WhatProcessDoes(pid_);
        passed_ = true;
        ::kill(pid_, SIGKILL);
    }

    pid_t pid_;
    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    bool passed_ = false;
    std::string doing_;
    std::thread watch_; // last: it uses the members above
};

// waitpid for a child that ends by itself, under the deadline.
inline pid_t WaitForChild(pid_t pid, int* status, std::chrono::seconds limit = kChildDeadline)
{
    const ChildDeadline deadline(pid, limit);
    return ::waitpid(pid, status, 0);
}
