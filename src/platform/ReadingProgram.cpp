#include "platform/ReadingProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ErrorText.h"

extern char** environ;

namespace {

// How long the guard is given to end what the reading program started.
constexpr int kGuardEndMs = 2000;

} // namespace

QString ReadingProgramBeside(const QString& name)
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absoluteDir().filePath(name);
}

ReadingProgram::~ReadingProgram()
{
    if (output_ >= 0)
        close(output_);
    if (pid_ > 0)
        wait();
    if (endTold_ >= 0)
        close(endTold_);
}

ReadingProgramCpuLimits ReadingProgramCpuLimitsFor(int seconds, rlim_t hard)
{
    const rlim_t wanted = rlim_t(seconds);
    if (hard == RLIM_INFINITY || wanted + 1 <= hard)
        return {wanted, wanted + 1};
    return {hard > 1 ? hard - 1 : hard, hard};
}

bool ReadingProgram::ended() const
{
    siginfo_t info{};
    return pid_ > 0 && waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

void ReadingProgram::wait()
{
    int status = 0;
    rusage used{};
    const bool waited = pid_ > 0;
    if (waited) {
        // The guard is told to end: it kills and reaps all it started, in
        // whatever group or session, tells how the reading program ended
        // and ends (at once when that has ended). It is continued first,
        // should anything have stopped it. Then its group is ended while the
        // guard itself is not yet waited for (an ended one is kept as a
        // zombie, so that its number still names the group): all that the
        // reading program started is in it, and whatever outlived a guard
        // that did not end within its time, or was killed, ends there; the
        // wait below is short.
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        QElapsedTimer told;
        told.start();
        while (!ended() && !told.hasExpired(kGuardEndMs))
            poll(nullptr, 0, 2);
        kill(-pid_, SIGKILL);
    }
    while (pid_ > 0 && wait4(pid_, &status, 0, &used) < 0 && errno == EINTR) { }
    pid_ = 0;
    if (!waited)
        return;
    // The guard has ended: what it told of the program is all there is.
    guardStatus_ = status;
    int reported = 0;
    ssize_t n = -1;
    while ((n = ::read(endTold_, &reported, sizeof reported)) < 0 && errno == EINTR) { }
    if (n == ssize_t(sizeof reported))
        programStatus_ = reported;
    cpuSeconds_ = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec)
            + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

QString ReadingProgram::start(const QString& programPath, int input, const QList<QByteArray>& arguments)
{
    const QByteArray program = QFile::encodeName(programPath);
    if (access(program.constData(), X_OK) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return QStringLiteral("не найдена %1 \"%2\"").arg(texts_.program, programPath);
        if (error == EACCES)
            return QStringLiteral("%1 \"%2\" не запускается: нет прав на её выполнение").arg(texts_.program, programPath);
        return QStringLiteral("%1 \"%2\" не запускается: %3").arg(texts_.program, programPath, SystemErrorText(error));
    }
    const QString guardPath = ReadingProgramBeside(QStringLiteral("nuva_reading_guard"));
    const QByteArray guard = QFile::encodeName(guardPath);
    if (access(guard.constData(), X_OK) != 0)
        return QStringLiteral("%1 не запускается: не найдена программа, которая следит за ней (\"%2\")")
            .arg(texts_.program, guardPath);
    int pipeEnds[2], endEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return QStringLiteral("%1 не запущена: %2").arg(texts_.program, SystemErrorText(errno));
    if (pipe2(endEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return QStringLiteral("%1 не запущена: %2").arg(texts_.program, SystemErrorText(error));
    }
    output_ = pipeEnds[0];
    endTold_ = endEnds[0];
    // The guard tells the program's end on its descriptor 3, so that its
    // own end (killed, or failing to start the program) is told apart.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, endEnds[1], 3);
    // The guard starts the program and ends, with it, all the program
    // started; all in a session and a group of their own that none of them
    // can leave, ended whole should the guard not end when told or end
    // before them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    QByteArray starter = QByteArray::number(qint64(getpid()));
    QList<QByteArray> words = arguments;
    std::vector<char*> argv{const_cast<char*>(guard.constData()), starter.data(), const_cast<char*>(program.constData())};
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    started_.start();
    const int rc = posix_spawn(&pid_, guard.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    close(endEnds[1]);
    if (rc != 0) {
        pid_ = 0;
        return QStringLiteral("%1 \"%2\" не запускается: %3").arg(texts_.program, programPath, SystemErrorText(rc));
    }
    return {};
}

ReadingProgram::Outcome ReadingProgram::read(const std::function<bool(const char*, qsizetype)>& take,
                                             const std::function<bool()>& canceled, int waitSeconds)
{
    char buffer[64 * 1024];
    // Once its output has ended, the program is waited for under the same
    // cancel and deadline: one that closed its output and runs on is left.
    bool outputEnded = false;
    for (;;) {
        if (canceled && canceled())
            return Outcome::Canceled;
        if (started_.hasExpired(qint64(waitSeconds) * 1000))
            return Outcome::TimedOut;
        if (outputEnded) {
            if (ended())
                return Outcome::Ended;
            poll(nullptr, 0, 10);
            continue;
        }
        pollfd ready{output_, POLLIN, 0};
        if (poll(&ready, 1, 100) == 0) {
            // Ended while what it started holds its output open.
            if (ended())
                return Outcome::Ended;
            continue;
        }
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            outputEnded = true;
        else if (!take(buffer, qsizetype(n)))
            return Outcome::Answered;
    }
}

bool TakeAnswers(QByteArray& in, const char* data, qsizetype size, const std::function<qsizetype(qsizetype)>& frame,
                 const std::function<bool()>& reading)
{
    in.append(data, size);
    qsizetype at = 0;
    while (reading() && at < in.size()) {
        const qsizetype length = frame(at);
        if (length == 0)
            break;
        at += length;
    }
    if (reading()) {
        in.remove(0, at);
        return false;
    }
    return at < in.size();
}

QString ReadingProgram::timedOut(int waitSeconds) const
{
    return QStringLiteral("%1 не ответила за %2 с: чтение прервано").arg(texts_.program, QString::number(waitSeconds));
}

QString ReadingProgram::endedWithout(const ReadingProgramBounds& bounds)
{
    wait();
    if (!programStatus_) {
        // The guard ended before the program it watched (killed from
        // outside, or it could not start it): nothing is known of the file.
        const QString how = WIFSIGNALED(guardStatus_)
            ? QStringLiteral("сигнал %1").arg(WTERMSIG(guardStatus_))
            : QStringLiteral("код %1").arg(WIFEXITED(guardStatus_) ? WEXITSTATUS(guardStatus_) : -1);
        return QStringLiteral("%1 прервано: завершилась программа nuva_reading_guard, под которой работала %2 (%3); "
                              "причина не в файле")
            .arg(texts_.reading, texts_.program, how);
    }
    const int status = *programStatus_;
    // The program inherits this process's hard limit: its time was up at the
    // soft limit it set under it. A SIGKILL once that time was used is the
    // hard limit's (alone under a hard limit of one second), not a want of
    // memory.
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) != 0)
        cpu.rlim_max = RLIM_INFINITY;
    const rlim_t timeLimit = ReadingProgramCpuLimitsFor(bounds.cpuSeconds, cpu.rlim_max).soft;
    const bool timeUp = WIFSIGNALED(status)
        && (WTERMSIG(status) == SIGXCPU || (WTERMSIG(status) == SIGKILL && cpuSeconds_ >= double(timeLimit) - 0.05));
    if (timeUp)
        return QStringLiteral("%1 прервано: оно заняло больше %2 с процессорного времени (%3)")
            .arg(texts_.reading, QString::number(qint64(timeLimit)), texts_.damagedOrLarge);
    if (WIFSIGNALED(status))
        return QStringLiteral("%1 прервано (сигнал %2): %3 (на чтение отводится %4 МБ)")
            .arg(texts_.reading, QString::number(WTERMSIG(status)), texts_.damagedOrMemory,
                 QString::number(bounds.memoryMb));
    return QStringLiteral("%1 завершилась, не прочитав %2 (код %3)")
        .arg(texts_.program, texts_.thing, QString::number(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

bool EndWithStartingProgram(qint64 parentPid)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return getppid() == pid_t(parentPid);
}

void WriteAnswer(int fd, const QByteArray& bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, std::size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(1); // nobody reads any more
        at += n;
    }
}

namespace {

// The address space of this process now, in bytes.
qint64 addressSpace()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readLine().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The bound of this process's address space: what it has now plus the
// memory given, never above the hard limit (which stays as it was given: an
// unprivileged process cannot raise it again). The memory the read may take
// in MB, or the Russian cause why no bound is set.
qint64 boundMemory(qint64 memoryMb, const ReadingProgramTexts& texts, QString* cause)
{
    rlimit limit{};
    const qint64 now = addressSpace();
    if (memoryMb <= 0 || now <= 0 || getrlimit(RLIMIT_AS, &limit) != 0) {
        *cause = QStringLiteral("не удалось ограничить память %1").arg(texts.programOf);
        return 0;
    }
    rlim_t wanted = rlim_t(now + memoryMb * 1024 * 1024);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        wanted = limit.rlim_max;
    if (wanted <= rlim_t(now)) {
        *cause = QStringLiteral("%1 не остаётся памяти: адресное пространство программ ограничено %2 МБ (ulimit -v)")
                     .arg(texts.readingFor, QString::number(qint64(limit.rlim_max / (1024 * 1024))));
        return 0;
    }
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        *cause = QStringLiteral("не удалось ограничить память %1 (%2)")
                     .arg(texts.programOf, QString::fromLocal8Bit(std::strerror(errno)));
        return 0;
    }
    return qint64(wanted - rlim_t(now)) / (1024 * 1024);
}

// The processor time this process may take (ReadingProgramCpuLimitsFor). No
// core file is written: that limit is set first, so that the processor
// time's, set last, says both are.
bool boundTime(int seconds)
{
    rlimit cpu{};
    if (seconds <= 0 || getrlimit(RLIMIT_CPU, &cpu) != 0)
        return false;
    const ReadingProgramCpuLimits limits = ReadingProgramCpuLimitsFor(seconds, cpu.rlim_max);
    cpu.rlim_cur = limits.soft;
    cpu.rlim_max = limits.hard;
    const rlimit noCore{0, 0};
    return setrlimit(RLIMIT_CORE, &noCore) == 0 && setrlimit(RLIMIT_CPU, &cpu) == 0;
}

} // namespace

qint64 BoundReadingProgram(qint64 memoryMb, int cpuSeconds, const ReadingProgramTexts& texts, QString* cause)
{
    const qint64 given = boundMemory(memoryMb, texts, cause);
    if (given <= 0)
        return 0;
    if (!boundTime(cpuSeconds)) {
        *cause = QStringLiteral("не удалось ограничить время работы %1").arg(texts.programOf);
        return 0;
    }
    return given;
}
