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
 * else and reads no file but its own list of children. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

/* The guard's children, read from "/proc/self/task/<pid>/children" (the
 * guard has one thread), or, where the kernel keeps no such list, from the
 * parent of every process in /proc. At most `room` of them; how many. */
static int children(pid_t self, pid_t* out, int room)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/children", (int)self);
    FILE* list = fopen(path, "re");
    int n = 0;
    if (list) {
        long pid = 0;
        while (n < room && fscanf(list, "%ld", &pid) == 1)
            out[n++] = (pid_t)pid;
        fclose(list);
        return n;
    }
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    for (struct dirent* e; n < room && (e = readdir(proc));) {
        char* end = NULL;
        const long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end)
            continue;
        char stat[64], line[512];
        snprintf(stat, sizeof stat, "/proc/%ld/stat", pid);
        FILE* f = fopen(stat, "re");
        if (!f)
            continue;
        const size_t got = fread(line, 1, sizeof line - 1, f);
        fclose(f);
        line[got] = '\0';
        /* "pid (name) state ppid …": the name may hold anything but ends
         * at the last parenthesis. */
        const char* close = strrchr(line, ')');
        long parent = 0;
        char state = 0;
        if (close && sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == (long)self)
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

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s <starter pid> <program> <arguments>...\n", argv[0]);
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
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return 4;
    /* The program that reads ended before the guard could ask for its signal. */
    if (getppid() != (pid_t)strtol(argv[1], NULL, 10))
        return 3;

    const pid_t program = fork();
    if (program < 0)
        return 5;
    if (program == 0) {
        sigprocmask(SIG_SETMASK, &before, NULL);
        char guardPid[24];
        snprintf(guardPid, sizeof guardPid, "%d", (int)self);
        char** words = calloc((size_t)argc + 1, sizeof *words);
        if (!words)
            _exit(127);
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
