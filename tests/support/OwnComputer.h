#pragma once
// A piece of a test run as a process of another computer: in a child with a
// computer name and a process id of its own (new UTS and PID namespaces, the
// namespace's own largest process id). Needs root and Linux 6.14 or later.
#include "ChildDeadline.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

// The exit code a child gives when it cannot be such a process.
constexpr int kNoOwnComputer = 77;

namespace own_computer {

inline bool writeFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.constData(), std::size_t(text.size())) == text.size();
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// In the test's process the wait has a deadline (ChildDeadline.h); inside
// the children, after the new namespace of process ids, no thread can be
// made for one: the outer deadline ends them.
inline int waitFor(pid_t child, bool deadline = false)
{
    int status = 0;
    if (child < 0 || (deadline ? WaitForChild(child, &status) : ::waitpid(child, &status, 0)) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace own_computer

// Runs body as process pid of a computer called host; the body's return value
// is the result, kNoOwnComputer when the child cannot be had.
inline int RunAsComputer(const QString& host, pid_t pid, const std::function<int()>& body)
{
    using namespace own_computer;
    const pid_t outer = ::fork();
    if (outer != 0)
        return waitFor(outer, true);
    const QByteArray name = host.toUtf8();
    if (::unshare(CLONE_NEWUTS | CLONE_NEWPID) != 0 || ::sethostname(name.constData(), std::size_t(name.size())) != 0)
        ::_exit(kNoOwnComputer);
    // The first process of the new namespace gives out the ids there.
    const pid_t first = ::fork();
    if (first != 0)
        ::_exit(waitFor(first));
    if (!writeFile("/proc/sys/kernel/pid_max", QByteArray::number(qlonglong(pid) + 1000))
        || !writeFile("/proc/sys/kernel/ns_last_pid", QByteArray::number(qlonglong(pid) - 1)))
        ::_exit(kNoOwnComputer);
    const pid_t inner = ::fork();
    if (inner != 0)
        ::_exit(waitFor(inner));
    const int code = ::getpid() == pid ? body() : kNoOwnComputer;
    std::fflush(nullptr);
    ::_exit(code);
}
