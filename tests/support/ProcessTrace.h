#pragma once
// A piece of a test run in a child process that the test watches system call
// by system call (ptrace): which calls it makes, which file each flush
// reaches, which name each rename gives, which file each open names, and a
// kill at any call chosen (or anything done while the call waits). What
// the system is asked to do is seen, not what the code says it does. Linux.
#include "ChildDeadline.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct TracedCall {
    long number = 0; // SYS_...
    // A flush (fsync, fdatasync): the file or folder its descriptor names.
    // A rename: the new name; from: the old one. A removal: the name.
    QString path, from;
    // An open (open, openat): its name in path and its flags here; an fcntl:
    // its command.
    long arg = 0;
    bool isFlush() const { return number == SYS_fsync || number == SYS_fdatasync; }
    bool isRename() const { return number == SYS_rename || number == SYS_renameat || number == SYS_renameat2; }
};

struct TraceResult {
    std::vector<TracedCall> calls; // every call made, up to the end or the kill
    bool killed = false; // at the entry of the call asked for, which was not made
    int exitCode = -1; // when it ended by itself
};

namespace process_trace {

// What a link of the process's /proc folder names ("fd/3", "cwd").
inline QString procLink(pid_t pid, const QByteArray& entry)
{
    char buffer[4096];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/" + entry;
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

inline QString fdPath(pid_t pid, long fd)
{
    return procLink(pid, "fd/" + QByteArray::number(qlonglong(fd)));
}

inline QString memoryText(pid_t pid, unsigned long long address)
{
    const QByteArray file = "/proc/" + QByteArray::number(pid) + "/mem";
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    QByteArray text;
    char chunk[256];
    for (ssize_t n = 0; fd >= 0 && text.size() < 8192; address += std::size_t(n)) {
        n = ::pread(fd, chunk, sizeof chunk, off_t(address));
        if (n <= 0)
            break;
        const qsizetype end = QByteArray::fromRawData(chunk, n).indexOf('\0');
        text.append(chunk, end < 0 ? n : end);
        if (end >= 0)
            break;
    }
    if (fd >= 0)
        ::close(fd);
    return QFile::decodeName(text);
}

// The name a call gives, as the system resolves it: a relative one against
// the folder descriptor it is given (or the working folder, AT_FDCWD).
inline QString nameAt(pid_t pid, long folder, unsigned long long address)
{
    const QString name = memoryText(pid, address);
    if (name.isEmpty() || name.startsWith(u'/'))
        return name;
    const QString base = int(folder) == AT_FDCWD ? procLink(pid, "cwd") : fdPath(pid, folder);
    return base.isEmpty() ? name : base + u'/' + name;
}

inline TracedCall callOf(pid_t pid, const __ptrace_syscall_info& info)
{
    TracedCall call;
    call.number = long(info.entry.nr);
    const auto* a = info.entry.args;
    if (call.isFlush())
        call.path = fdPath(pid, long(a[0]));
    else if (call.number == SYS_rename)
        call = {call.number, nameAt(pid, AT_FDCWD, a[1]), nameAt(pid, AT_FDCWD, a[0])};
    else if (call.isRename()) // renameat, renameat2
        call = {call.number, nameAt(pid, long(a[2]), a[3]), nameAt(pid, long(a[0]), a[1])};
    else if (call.number == SYS_openat)
        call = {call.number, nameAt(pid, long(a[0]), a[1]), {}, long(a[2])};
    else if (call.number == SYS_open)
        call = {call.number, nameAt(pid, AT_FDCWD, a[0]), {}, long(a[1])};
    else if (call.number == SYS_unlink)
        call.path = nameAt(pid, AT_FDCWD, a[0]);
    else if (call.number == SYS_unlinkat)
        call.path = nameAt(pid, long(a[0]), a[1]);
    else if (call.number == SYS_fcntl)
        call.arg = long(a[1]);
    return call;
}

} // namespace process_trace

// Which call a traced child is killed at: given each call at its entry and
// its number (from 1), true kills it there.
using KillRule = std::function<bool(const TracedCall&, int)>;

// Runs body in a child process and follows its system calls; killAt kills it
// at the entry of the first call it accepts (the call not made). The body's
// return value is the child's exit code. A child still running at the
// deadline is killed and fails the test (ChildDeadline.h).
inline TraceResult TraceChild(const std::function<int()>& body, const KillRule& killAt)
{
    TraceResult result;
    const pid_t child = ::fork();
    if (child < 0)
        return result;
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        const int code = body();
        std::fflush(nullptr);
        ::_exit(code);
    }
    const ChildDeadline deadline(child);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)
        || ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return result;
    }
    int signal = 0; // the stop of the raise is swallowed
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(long(signal)));
        signal = 0;
        if (::waitpid(child, &status, 0) != child)
            break;
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status))
            break;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status); // a signal for the child: delivered
            continue;
        }
        __ptrace_syscall_info info = {};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info) <= 0
            || info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        result.calls.push_back(process_trace::callOf(child, info));
        if (killAt && killAt(result.calls.back(), int(result.calls.size()))) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.killed = true;
            break;
        }
    }
    return result;
}

// killAt > 0 kills the child at the entry of its killAt-th call. How many
// calls come before a given one can differ by a few between runs (the child's
// memory is a copy of the parent's at that moment, so its allocations may or
// may not ask the system for more): to reach one call for sure, name it by a
// KillRule instead.
inline TraceResult TraceChild(const std::function<int()>& body, int killAt = 0)
{
    return TraceChild(body, killAt > 0 ? KillRule([killAt](const TracedCall&, int n) { return n == killAt; }) : KillRule());
}
