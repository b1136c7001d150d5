// .xls (BIFF5 and BIFF8) through freexl, in nuva_xls_read: the first sheet
// cell by cell, as the program sends them.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "excel_import/XlsCellStream.h"
#include "excel_import/XlsWorkbook.h"
#include "platform/ErrorText.h"
#include "platform/ProjectFileGuard.h"

extern char** environ;

namespace {

// The reading program beside the running one (the program, a test, a
// benchmark: all are built into one folder and installed together).
QString readerProgram()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absoluteDir().filePath(
        QStringLiteral("nuva_xls_read"));
}

// The started program: ended and waited for however the read ends.
class ReaderProcess {
public:
    ~ReaderProcess()
    {
        if (output >= 0)
            close(output);
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait();
        }
    }
    // Its exit status once it has ended; the processor time it took, in
    // seconds, into *cpuSeconds.
    int wait(double* cpuSeconds = nullptr)
    {
        int status = 0;
        rusage used{};
        while (pid > 0 && wait4(pid, &status, 0, &used) < 0 && errno == EINTR) { }
        pid = 0;
        if (cpuSeconds)
            *cpuSeconds = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec)
                + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
        return status;
    }
    pid_t pid = 0;
    int output = -1;
};

// The processor seconds after which the reading program is stopped: those
// of the bounds, or fewer under this process's hard limit, which it inherits.
rlim_t cpuSoftLimit(const XlsReadBounds& bounds)
{
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) != 0)
        cpu.rlim_max = RLIM_INFINITY;
    return XlsCpuLimitsFor(bounds.cpuSeconds, cpu.rlim_max).soft;
}

// Starts the reading program on the open file; the error when it cannot.
QString start(ReaderProcess& reader, int file, const QString& programPath, const XlsReadBounds& bounds, int maxRows)
{
    const QByteArray program = QFile::encodeName(programPath);
    if (access(program.constData(), X_OK) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return QStringLiteral("не найдена программа чтения книг .xls \"%1\"").arg(programPath);
        if (error == EACCES)
            return QStringLiteral("программа чтения книг .xls \"%1\" не запускается: нет прав на её выполнение")
                .arg(programPath);
        return QStringLiteral("программа чтения книг .xls \"%1\" не запускается: %2")
            .arg(programPath, SystemErrorText(error));
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return QStringLiteral("программа чтения книг .xls не запущена: %1").arg(SystemErrorText(errno));
    reader.output = pipeEnds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, file, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    QByteArray memory = QByteArray::number(bounds.memoryMb), rows = QByteArray::number(maxRows),
               cpu = QByteArray::number(bounds.cpuSeconds), parent = QByteArray::number(getpid());
    char* argv[] = {const_cast<char*>(program.constData()), memory.data(), rows.data(), cpu.data(), parent.data(), nullptr};
    const int rc = posix_spawn(&reader.pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (rc != 0) {
        reader.pid = 0;
        return QStringLiteral("программа чтения книг .xls \"%1\" не запускается: %2")
            .arg(programPath, SystemErrorText(rc));
    }
    return {};
}

// Why the program ended without its last frame, having taken cpuSeconds of
// processor time. A SIGKILL once its time was up is the hard limit's (which
// comes alone under a hard limit of one second), not a want of memory.
QString endedWithout(int status, double cpuSeconds, const XlsReadBounds& bounds)
{
    const rlim_t timeLimit = cpuSoftLimit(bounds);
    const bool timeUp = WIFSIGNALED(status)
        && (WTERMSIG(status) == SIGXCPU || (WTERMSIG(status) == SIGKILL && cpuSeconds >= double(timeLimit) - 0.05));
    if (timeUp)
        return QStringLiteral("чтение книги .xls прервано: оно заняло больше %1 с процессорного времени (книга "
                              "повреждена или слишком велика)")
            .arg(qint64(timeLimit));
    if (WIFSIGNALED(status))
        return QStringLiteral("чтение книги .xls прервано (сигнал %1): книга повреждена или для её чтения не хватило "
                              "памяти (на чтение отводится %2 МБ)")
            .arg(QString::number(WTERMSIG(status)), QString::number(bounds.memoryMb));
    return QStringLiteral("программа чтения книг .xls завершилась, не прочитав книгу (код %1)")
        .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

class XlsReader : public WorkbookReader {
public:
    CellBlock readFirstSheet(const QString& path, const WorkbookReadOptions& options) override
    {
        return ReadXlsFirstSheet(path, options);
    }
};

} // namespace

XlsReadHeldHook& XlsReadStartedHook()
{
    static XlsReadHeldHook hook;
    return hook;
}

CellBlock ReadXlsFirstSheet(const QString& path, const WorkbookReadOptions& options, const XlsReadBounds& bounds)
{
    const auto fail = [&](const QString& cause) {
        return WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": %2.").arg(path, cause));
    };
    QFile f;
    QString refusal, cause;
    if (!OpenForReading(f, path, &refusal, &cause))
        throw refusal.isEmpty() ? fail(cause) : WorkbookError(refusal);
    ReaderProcess reader;
    const QString program = bounds.program.isEmpty() ? readerProgram() : bounds.program;
    if (const QString error = start(reader, f.handle(), program, bounds, options.maxRows); !error.isEmpty())
        throw fail(error);
    f.close();
    if (const XlsReadHeldHook& held = XlsReadStartedHook())
        held(options.canceled ? options.canceled : [] { return false; });
    QElapsedTimer waited;
    waited.start();
    CellBlock block;
    CellBlockSink sink(block);
    XlsCellReader cells(sink);
    char buffer[64 * 1024];
    while (cells.state() == XlsCellReader::State::Reading) {
        if (options.canceled && options.canceled())
            throw WorkbookCanceled{};
        if (waited.hasExpired(qint64(bounds.waitSeconds) * 1000))
            throw fail(QStringLiteral("программа чтения книг .xls не ответила за %1 с: чтение прервано")
                           .arg(bounds.waitSeconds));
        pollfd ready{reader.output, POLLIN, 0};
        if (poll(&ready, 1, 100) == 0)
            continue;
        const ssize_t n = read(reader.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        cells.feed(buffer, n); // CellBlockFull when the block passes its bound: the program is ended
    }
    switch (cells.state()) {
    case XlsCellReader::State::Read:
        break;
    case XlsCellReader::State::Refused:
        throw fail(cells.cause());
    case XlsCellReader::State::Broken:
        throw fail(QStringLiteral("программа чтения книг .xls прислала неверные данные: %1").arg(cells.cause()));
    case XlsCellReader::State::Reading: {
        double cpuSeconds = 0;
        const int status = reader.wait(&cpuSeconds);
        throw fail(endedWithout(status, cpuSeconds, bounds));
    }
    }
    block.squeeze();
    return block;
}

std::unique_ptr<WorkbookReader> MakeXlsReader()
{
    return std::make_unique<XlsReader>();
}
