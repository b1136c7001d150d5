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
 * process it ends with), before its own arguments. The guard starts nothing
 * else and reads no file but its own list of children.
 *
 * Nothing the reading program starts can take the guard out of the way: no
 * signal of theirs reaches the guard, its group, every process or the
 * sender's own group (a stop or a kill of the guard would leave what runs in
 * another session to nobody), and the guard cannot be traced or have its
 * memory written by them (it is not dumpable). */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

/* In the reading program, before it runs: the calls that would signal the
 * guard (by its pid or its group's), every process (-1) or the caller's
 * group (0) are refused, as are pidfds (a way round), for it and for all it
 * starts. False where the system has no such filter (the guard then still
 * ends all it can find). */
static int keepGuardOutOfReach(pid_t guard)
{
#ifdef GUARD_ARCH
    const __u32 self = (__u32)guard, group = (__u32)-guard;
    const __u32 refuse = SECCOMP_RET_ERRNO | EPERM;
#define NR offsetof(struct seccomp_data, nr)
#define ARG0 offsetof(struct seccomp_data, args[0]) /* its low word: a pid */
#define PID_ARGUMENT(call)                                                                                             \
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (call), 0, 4), BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG0),                       \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, self, 0, 1), BPF_STMT(BPF_RET | BPF_K, refuse),                          \
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)
#define REFUSED(call) BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (call), 0, 1), BPF_STMT(BPF_RET | BPF_K, refuse)
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, GUARD_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, NR),
#ifdef __x86_64__
        /* The x32 calls share the architecture's mark. */
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_kill, 0, 7),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, self, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, group, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xFFFFFFFFu, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        PID_ARGUMENT(__NR_tkill),
        PID_ARGUMENT(__NR_tgkill),
        PID_ARGUMENT(__NR_rt_sigqueueinfo),
        PID_ARGUMENT(__NR_rt_tgsigqueueinfo),
#ifdef __NR_pidfd_open
        REFUSED(__NR_pidfd_open),
#endif
#ifdef __NR_pidfd_send_signal
        REFUSED(__NR_pidfd_send_signal),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
#undef NR
#undef ARG0
#undef PID_ARGUMENT
#undef REFUSED
    const struct sock_fprog program = {(unsigned short)(sizeof code / sizeof code[0]), code};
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
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || prctl(PR_SET_PDEATHSIG, SIGTERM) != 0
        || prctl(PR_SET_DUMPABLE, 0) != 0)
        return 4;
    /* The program that reads ended before the guard could ask for its signal. */
    if (getppid() != (pid_t)strtol(argv[1], NULL, 10))
        return 3;

    const pid_t program = fork();
    if (program < 0)
        return 5;
    if (program == 0) {
        sigprocmask(SIG_SETMASK, &before, NULL);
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
