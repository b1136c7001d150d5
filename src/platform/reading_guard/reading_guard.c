/* The guard of one reading program (see ReadingProgram.h): started by the
 * program that reads, it starts the reading program as its child and stays
 * between the two, so that every process the reading program starts, in
 * whatever group or session, ends with the read. It takes every orphan of
 * what it started as its own child (a child subreaper), and once the reading
 * program has ended, or once it is told to end (SIGTERM from the program
 * that reads, or that program's own end), it kills and reaps every process
 * below it, and then ends as the reading program did (its exit code or its
 * signal), so that the program that reads tells why.
 *
 *   nuva_reading_guard <pid of the program that reads> <reading program> <its arguments>...
 *
 * The reading program is given the guard's pid as its first argument (the
 * process it ends with), before its own arguments; it ends with the guard.
 * The guard is started in a session of its own (no terminal, no job control)
 * and the reading program and all it starts stay in the guard's group: none
 * of them can leave it, so that the program that reads ends the whole group
 * should the guard end before it has ended them. The guard starts nothing
 * else and reads no file but its own list of children. Once all has ended it
 * writes the reading program's wait status to its descriptor 3, when it was
 * given one.
 *
 * Nothing the reading program starts can take the guard out of the way, also
 * when the program that reads runs as root: no signal of theirs reaches the
 * guard, by any call that can send one, and they can neither trace the guard
 * nor read or write its memory (see keepGuardOutOfReach); the guard is not
 * dumpable, and the reading program holds no capability that passes by that. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

/* The descriptor the guard writes the reading program's wait status to once
 * all has ended, where the program that reads gave it one: a guard ended
 * otherwise (killed, or failed to start the program) writes nothing. */
enum { kEndTold = 3 };

/* The decimal digits of a number not below 0 into `out` (room for 24). */
static void decimal(long value, char* out)
{
    char digits[24];
    int n = 0;
    do
        digits[n++] = (char)('0' + value % 10);
    while ((value /= 10) > 0);
    while (n > 0)
        *out++ = digits[--n];
    *out = '\0';
}

/* The start of the file at `path`, at most size - 1 bytes, ended by a zero;
 * false when it cannot be read. */
static int readStart(const char* path, char* buffer, size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t got = 0;
    while (got < size - 1) {
        const ssize_t n = read(fd, buffer + got, size - 1 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    buffer[got] = '\0';
    return 1;
}

/* The guard's children, read from "/proc/self/task/<pid>/children" (the
 * guard has one thread), or, where the kernel keeps no such list, from the
 * parent of every process in /proc. At most `room` of them (the rest are
 * found on the next call); how many. */
static int children(pid_t self, pid_t* out, int room)
{
    char path[64] = "/proc/self/task/", number[24], list[4096];
    decimal(self, number);
    strcat(strcat(path, number), "/children");
    int n = 0;
    if (readStart(path, list, sizeof list)) {
        /* Whole numbers only: one cut off at the end is found next time. */
        for (char* at = list; n < room && *at;) {
            char* end = NULL;
            const long pid = strtol(at, &end, 10);
            if (end == at || *end != ' ')
                break;
            out[n++] = (pid_t)pid;
            at = end + 1;
        }
        return n;
    }
    const int folder = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* proc = folder >= 0 ? fdopendir(folder) : NULL;
    if (!proc) {
        if (folder >= 0)
            close(folder);
        return 0;
    }
    for (struct dirent* e; n < room && (e = readdir(proc));) {
        char* end = NULL;
        const long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end)
            continue;
        char stat[64] = "/proc/", line[512];
        strcat(strcat(stat, e->d_name), "/stat");
        if (!readStart(stat, line, sizeof line))
            continue;
        /* "pid (name) state ppid …": the name may hold anything but ends
         * at the last parenthesis. */
        const char* close = strrchr(line, ')');
        if (!close || !close[1] || !close[2])
            continue;
        if (strtol(close + 3, NULL, 10) == (long)self)
            out[n++] = (pid_t)pid;
    }
    closedir(proc);
    return n;
}

/* Kills every process below the guard and reaps it: a child killed leaves
 * its own children to the guard, which kills them in turn, until none is
 * left. The status of `program` when it is among them. */
static void endAll(pid_t self, pid_t program, int* programStatus)
{
    for (;;) {
        pid_t below[256];
        const int n = children(self, below, 256);
        for (int i = 0; i < n; ++i)
            kill(below[i], SIGKILL);
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended < 0) {
            if (errno == EINTR)
                continue;
            return; /* ECHILD: nothing is left */
        }
        if (ended == program)
            *programStatus = status;
    }
}

#if defined(__x86_64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define GUARD_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define GUARD_ARCH AUDIT_ARCH_AARCH64
#endif

#ifdef GUARD_ARCH
/* A filter program as it is written, one rule after another. */
struct Filter {
    struct sock_filter code[160];
    unsigned short n;
};

static void put(struct Filter* f, unsigned short code, unsigned char jt, unsigned char jf, __u32 k)
{
    f->code[f->n++] = (struct sock_filter){code, jt, jf, k};
}

static const __u32 kRefuse = SECCOMP_RET_ERRNO | EPERM;

/* The offset of the low word of a call's argument (of the 32 bits every
 * pid, command and flag the kernel reads is held in). */
static __u32 argument(int i)
{
    return (__u32)(offsetof(struct seccomp_data, args) + (size_t)i * sizeof(__u64));
}

/* The call is refused. */
static void refuseCall(struct Filter* f, __u32 nr)
{
    put(f, BPF_JMP | BPF_JEQ | BPF_K, 0, 1, nr);
    put(f, BPF_RET | BPF_K, 0, 0, kRefuse);
}

/* The call is refused when its argument `arg` is one of `values`, allowed
 * otherwise. */
static void refuseWhen(struct Filter* f, __u32 nr, int arg, const __u32* values, int count)
{
    put(f, BPF_JMP | BPF_JEQ | BPF_K, 0, (unsigned char)(count + 3), nr);
    put(f, BPF_LD | BPF_W | BPF_ABS, 0, 0, argument(arg));
    for (int i = 0; i < count; ++i)
        put(f, BPF_JMP | BPF_JEQ | BPF_K, (unsigned char)(count - i), 0, values[i]);
    put(f, BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW);
    put(f, BPF_RET | BPF_K, 0, 0, kRefuse);
}
#endif

/* In the reading program, before it runs, for it and all it starts: no
 * capability is left to it, so that a reading program of root's reaches no
 * process that is not dumpable (the guard) through ptrace, process_vm_readv
 * or /proc/<pid>/mem, as an ordinary user's cannot: none in its bounding set,
 * which the program it runs takes its own from, none to inherit. */
static void giveUpCapabilities(void)
{
    for (int cap = 0; cap < 64; ++cap)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno == EINVAL)
            break; /* past the last the system knows */
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2];
    if (syscall(SYS_capget, &header, data) == 0) {
        data[0].inheritable = data[1].inheritable = 0;
        (void)syscall(SYS_capset, &header, data);
    }
}

/* In the reading program, before it runs, for it and all it starts: every
 * call that would send the guard a signal, now or later, is refused. Those
 * that name the guard, its group (of the guard alone), every process (-1)
 * or the caller's group (0); pidfds (another way to name it); a file's
 * owner, who the kernel signals when the file is ready (F_SETOWN and its
 * kin, FIOSETOWN, SIOCSPGRP), with the signal it sends (F_SETSIG) and the
 * asking for it (O_ASYNC, FIOASYNC): the owner can only be the caller; the
 * guard's limits (a processor-time limit is a signal) and its scheduling (a
 * guard that never runs ends nothing); io_uring, whose operations pass by
 * this filter; tracing and the memory of another process (ptrace,
 * process_vm_readv and process_vm_writev); a group or session of their own
 * (setpgid, setsid), out of the guard's group. False where the system has no
 * such filter (the guard then still ends all it can find). */
static int keepGuardOutOfReach(pid_t guard)
{
#ifdef GUARD_ARCH
    const __u32 self = (__u32)guard;
    struct Filter f = {.n = 0};
    put(&f, BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(struct seccomp_data, arch));
    put(&f, BPF_JMP | BPF_JEQ | BPF_K, 1, 0, GUARD_ARCH);
    put(&f, BPF_RET | BPF_K, 0, 0, kRefuse);
    put(&f, BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(struct seccomp_data, nr));
#ifdef __x86_64__
    /* The x32 calls share the architecture's mark. */
    put(&f, BPF_JMP | BPF_JGE | BPF_K, 0, 1, 0x40000000u);
    put(&f, BPF_RET | BPF_K, 0, 0, kRefuse);
#endif
    const __u32 killed[] = {self, (__u32)-guard, 0, 0xFFFFFFFFu};
    refuseWhen(&f, __NR_kill, 0, killed, 4);
    refuseWhen(&f, __NR_tkill, 0, &self, 1);
    refuseWhen(&f, __NR_tgkill, 0, &self, 1);
    refuseWhen(&f, __NR_rt_sigqueueinfo, 0, &self, 1);
    refuseWhen(&f, __NR_rt_tgsigqueueinfo, 0, &self, 1);
    refuseWhen(&f, __NR_prlimit64, 0, &self, 1);
    refuseWhen(&f, __NR_setpriority, 1, &self, 1);
    refuseWhen(&f, __NR_sched_setaffinity, 0, &self, 1);
    refuseWhen(&f, __NR_sched_setscheduler, 0, &self, 1);
    refuseWhen(&f, __NR_sched_setparam, 0, &self, 1);
#ifdef __NR_sched_setattr
    refuseWhen(&f, __NR_sched_setattr, 0, &self, 1);
#endif
#ifdef __NR_pidfd_open
    refuseCall(&f, __NR_pidfd_open);
#endif
#ifdef __NR_pidfd_send_signal
    refuseCall(&f, __NR_pidfd_send_signal);
#endif
#ifdef __NR_io_uring_setup
    refuseCall(&f, __NR_io_uring_setup);
    refuseCall(&f, __NR_io_uring_enter);
    refuseCall(&f, __NR_io_uring_register);
#endif
    refuseCall(&f, __NR_ptrace);
    refuseCall(&f, __NR_process_vm_readv);
    refuseCall(&f, __NR_process_vm_writev);
    refuseCall(&f, __NR_setsid);
    refuseCall(&f, __NR_setpgid);
    const __u32 owners[] = {FIOSETOWN, SIOCSPGRP, FIOASYNC};
    refuseWhen(&f, __NR_ioctl, 1, owners, 3);
    /* fcntl: F_SETOWN, F_SETOWN_EX and F_SETSIG refused; F_SETFL refused
     * when it sets O_ASYNC. */
    put(&f, BPF_JMP | BPF_JEQ | BPF_K, 0, 9, __NR_fcntl);
    put(&f, BPF_LD | BPF_W | BPF_ABS, 0, 0, argument(1));
    put(&f, BPF_JMP | BPF_JEQ | BPF_K, 6, 0, F_SETOWN);
    put(&f, BPF_JMP | BPF_JEQ | BPF_K, 5, 0, F_SETOWN_EX);
    put(&f, BPF_JMP | BPF_JEQ | BPF_K, 4, 0, F_SETSIG);
    put(&f, BPF_JMP | BPF_JEQ | BPF_K, 0, 2, F_SETFL);
    put(&f, BPF_LD | BPF_W | BPF_ABS, 0, 0, argument(2));
    put(&f, BPF_JMP | BPF_JSET | BPF_K, 1, 0, O_ASYNC);
    put(&f, BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW);
    put(&f, BPF_RET | BPF_K, 0, 0, kRefuse);
    put(&f, BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW);
    const struct sock_fprog program = {f.n, f.code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    (void)guard;
    return 0;
#endif
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        static const char usage[] = "usage: nuva_reading_guard <starter pid> <program> <arguments>...\n";
        (void)!write(2, usage, sizeof usage - 1);
        return 2;
    }
    const pid_t self = getpid();
    /* No core file of the guard, whatever signal it passes on. */
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    sigset_t told, before;
    sigemptyset(&told);
    sigaddset(&told, SIGCHLD);
    sigaddset(&told, SIGTERM);
    sigaddset(&told, SIGINT);
    sigaddset(&told, SIGHUP);
    sigaddset(&told, SIGQUIT);
    sigprocmask(SIG_BLOCK, &told, &before);
    /* A session of its own (as the program that reads starts it): no
     * signal of a terminal or of job control reaches its group. */
    if ((getsid(0) != self && setsid() < 0) || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0
        || prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || prctl(PR_SET_DUMPABLE, 0) != 0)
        return 4;
    /* The program that reads ended before the guard could ask for its signal. */
    if (getppid() != (pid_t)strtol(argv[1], NULL, 10))
        return 3;

    /* Where the program's end is told (see below): not the program's. */
    const int endTold = fcntl(kEndTold, F_SETFD, FD_CLOEXEC) == 0;

    const pid_t program = fork();
    if (program < 0)
        return 5;
    if (program == 0) {
        sigprocmask(SIG_SETMASK, &before, NULL);
        /* It ends should the guard end, whoever ended it. */
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != self)
            _exit(126);
        giveUpCapabilities();
        (void)keepGuardOutOfReach(self);
        char guardPid[24];
        decimal(self, guardPid);
        char* words[argc + 1];
        words[argc - 1] = NULL;
        words[0] = argv[2];
        words[1] = guardPid;
        for (int i = 3; i < argc; ++i)
            words[i - 1] = argv[i];
        execv(argv[2], words);
        _exit(127);
    }
    /* The input and the answers' pipe are the reading program's alone: the
     * answers end when it and what it started have. */
    close(0);
    close(1);

    int status = 0;
    for (;;) {
        siginfo_t info;
        const int got = sigwaitinfo(&told, &info);
        if (got < 0)
            continue;
        if (got != SIGCHLD)
            break; /* told to end */
        int ended = 0, s = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &s, WNOHANG)) > 0)
            if (pid == program) {
                status = s;
                ended = 1;
            }
        if (ended)
            break;
    }
    endAll(self, program, &status);

    /* The status of the program, told apart from an end of the guard's own. */
    if (endTold) {
        const int statusTold = status;
        while (write(kEndTold, &statusTold, sizeof statusTold) < 0 && errno == EINTR) { }
    }

    if (WIFSIGNALED(status)) {
        const int passed = WTERMSIG(status);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, passed);
        signal(passed, SIG_DFL);
        sigprocmask(SIG_UNBLOCK, &only, NULL);
        raise(passed);
        return 128 + passed;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
