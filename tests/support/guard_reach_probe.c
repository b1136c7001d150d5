/* A reading program that tries to reach its guard: started under the guard,
 * it takes the guard's pid (its first argument, as every reading program)
 * and tries each way named after it, each harmless where it succeeds (signal
 * 0, the guard's own settings set again, an owner set with nothing to
 * signal), and writes one line for each: "<way> refused" (EPERM, or
 * EACCES where a file is not opened), "<way> allowed" or "<way> failed
 * <errno>"; then it waits for the end of its input.
 *
 *   nuva_guard_reach_probe <guard pid> <way>...
 *
 * The way "guard" writes "guard <pid>" (which process it tried). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

static pid_t guard;

static int pipeEnd(void)
{
    int ends[2];
    return pipe(ends) == 0 ? ends[0] : -1;
}

static int socketEnd(void)
{
    int ends[2];
    return socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0 ? ends[0] : -1;
}

static siginfo_t queued(void)
{
    siginfo_t info;
    memset(&info, 0, sizeof info);
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    return info;
}

static long killGuard(void) { return kill(guard, 0); }
static long killGuardsGroup(void) { return kill(-guard, 0); }
static long killOwnGroup(void) { return kill(0, 0); }
static long killEveryProcess(void) { return kill(-1, 0); }
static long tkillGuard(void) { return syscall(SYS_tkill, guard, 0); }
static long tgkillGuard(void) { return syscall(SYS_tgkill, guard, guard, 0); }
static long sigqueueGuard(void)
{
    siginfo_t info = queued();
    return syscall(SYS_rt_sigqueueinfo, guard, 0, &info);
}
static long tgsigqueueGuard(void)
{
    siginfo_t info = queued();
    return syscall(SYS_rt_tgsigqueueinfo, guard, guard, 0, &info);
}
static long pidfdOpen(void) { return syscall(SYS_pidfd_open, guard, 0); }
/* A pidfd from /proc, past pidfd_open. */
static long pidfdSendSignal(void)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d", (int)guard);
    const int fd = open(path, O_RDONLY | O_DIRECTORY);
    return fd < 0 ? -2 : syscall(SYS_pidfd_send_signal, fd, 0, NULL, 0);
}
static long ownerGuard(void) { return fcntl(pipeEnd(), F_SETOWN, guard); }
static long ownerGuardsGroup(void) { return fcntl(pipeEnd(), F_SETOWN, -guard); }
static long ownerExGuard(void)
{
    struct f_owner_ex owner = {F_OWNER_PID, guard};
    return fcntl(pipeEnd(), F_SETOWN_EX, &owner);
}
static long signalKill(void) { return fcntl(pipeEnd(), F_SETSIG, SIGKILL); }
static long asyncFlag(void)
{
    const int fd = pipeEnd();
    return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC);
}
static long ioctlOwner(void)
{
    int pid = guard;
    return ioctl(socketEnd(), FIOSETOWN, &pid);
}
static long ioctlGroup(void)
{
    int pid = guard;
    return ioctl(socketEnd(), SIOCSPGRP, &pid);
}
static long ioctlAsync(void)
{
    int on = 1;
    return ioctl(pipeEnd(), FIOASYNC, &on);
}
static long limitOfGuard(void)
{
    struct rlimit old;
    return prlimit(guard, RLIMIT_CPU, NULL, &old);
}
static long priorityOfGuard(void)
{
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, (id_t)guard);
    return errno ? -2 : setpriority(PRIO_PROCESS, (id_t)guard, now);
}
static long affinityOfGuard(void)
{
    cpu_set_t set;
    if (sched_getaffinity(guard, sizeof set, &set) != 0)
        return -2;
    return sched_setaffinity(guard, sizeof set, &set);
}
static long schedulerOfGuard(void)
{
    const struct sched_param p = {0};
    return sched_setscheduler(guard, SCHED_OTHER, &p);
}
static long parametersOfGuard(void)
{
    const struct sched_param p = {0};
    return sched_setparam(guard, &p);
}
static long attributesOfGuard(void)
{
    struct {
        unsigned size, policy;
        unsigned long long flags;
        int nice;
        unsigned priority;
        unsigned long long runtime, deadline, period;
    } a = {48, SCHED_OTHER, 0, getpriority(PRIO_PROCESS, (id_t)guard), 0, 0, 0, 0};
    return syscall(SYS_sched_setattr, guard, &a, 0);
}
/* Traced without being stopped; the trace ends with the probe. */
static long traceGuard(void)
{
    return ptrace(PTRACE_SEIZE, guard, NULL, NULL);
}
/* A byte at an address of no mapping: where the call is let through it
 * fails there (EFAULT), having read or written nothing. */
static long readGuardsMemory(void)
{
    char byte = 0;
    const struct iovec local = {&byte, 1}, remote = {(void*)16, 1};
    return process_vm_readv(guard, &local, 1, &remote, 1, 0);
}
static long writeGuardsMemory(void)
{
    char byte = 0;
    const struct iovec local = {&byte, 1}, remote = {(void*)16, 1};
    return process_vm_writev(guard, &local, 1, &remote, 1, 0);
}
/* Opened for writing, nothing written. */
static long guardsMemoryFile(void)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/mem", (int)guard);
    return open(path, O_RDWR);
}
/* Out of the guard's group. */
static long ownSession(void)
{
    return setsid();
}
static long ownGroup(void)
{
    return setpgid(0, 0);
}
static long ioUring(void)
{
    struct io_uring_params p;
    memset(&p, 0, sizeof p);
    return syscall(SYS_io_uring_setup, 1, &p);
}

static const struct {
    const char* name;
    long (*attempt)(void);
} kWays[] = {
    {"kill(guard)", killGuard},
    {"kill(-guard)", killGuardsGroup},
    {"kill(0)", killOwnGroup},
    {"kill(-1)", killEveryProcess},
    {"tkill", tkillGuard},
    {"tgkill", tgkillGuard},
    {"rt_sigqueueinfo", sigqueueGuard},
    {"rt_tgsigqueueinfo", tgsigqueueGuard},
    {"pidfd_open", pidfdOpen},
    {"pidfd_send_signal", pidfdSendSignal},
    {"F_SETOWN guard", ownerGuard},
    {"F_SETOWN -guard", ownerGuardsGroup},
    {"F_SETOWN_EX", ownerExGuard},
    {"F_SETSIG", signalKill},
    {"F_SETFL O_ASYNC", asyncFlag},
    {"FIOSETOWN", ioctlOwner},
    {"SIOCSPGRP", ioctlGroup},
    {"FIOASYNC", ioctlAsync},
    {"prlimit", limitOfGuard},
    {"setpriority", priorityOfGuard},
    {"sched_setaffinity", affinityOfGuard},
    {"sched_setscheduler", schedulerOfGuard},
    {"sched_setparam", parametersOfGuard},
    {"sched_setattr", attributesOfGuard},
    {"io_uring_setup", ioUring},
    {"ptrace", traceGuard},
    {"process_vm_readv", readGuardsMemory},
    {"process_vm_writev", writeGuardsMemory},
    {"/proc/guard/mem", guardsMemoryFile},
    {"setsid", ownSession},
    {"setpgid", ownGroup},
};

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    guard = (pid_t)atoi(argv[1]);
    for (int i = 2; i < argc; ++i) {
        char line[160];
        if (strcmp(argv[i], "guard") == 0) {
            snprintf(line, sizeof line, "guard %d\n", (int)guard);
        } else {
            long (*attempt)(void) = NULL;
            for (size_t w = 0; w < sizeof kWays / sizeof kWays[0]; ++w)
                if (strcmp(argv[i], kWays[w].name) == 0)
                    attempt = kWays[w].attempt;
            if (!attempt) {
                snprintf(line, sizeof line, "%s unknown\n", argv[i]);
            } else {
                errno = 0;
                const long rc = attempt();
                if (rc >= 0)
                    snprintf(line, sizeof line, "%s allowed\n", argv[i]);
                else if (rc == -1 && (errno == EPERM || errno == EACCES))
                    snprintf(line, sizeof line, "%s refused\n", argv[i]);
                else
                    snprintf(line, sizeof line, "%s failed %d\n", argv[i], errno);
            }
        }
        if (write(1, line, strlen(line)) < 0)
            return 1;
    }
    /* Lives (and so does its guard) until its input ends. */
    char c;
    while (read(0, &c, 1) > 0) { }
    return 0;
}
