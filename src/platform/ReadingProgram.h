#pragma once
// A library that parses a file the user names and whose loops this program
// does not control (freexl for .xls, libmdb for Jet files) runs in a reading
// program of its own, started beside the running one: the file, opened here
// through the one opener, is its standard input; its answers come back
// through a pipe, each within the length of its kind (the caller's stream);
// its address space and processor time are bounded, it runs under a guard
// (nuva_reading_guard, beside it) that takes every process it starts as its
// own and ends them all when the program has ended, when the read ends or
// when the program that reads does; none of them can leave the guard's
// group, which is ended whole should the guard end first; it ends
// with the program that started it, every wait for it has a deadline and a
// cancel ends it at once. Whatever the file holds, the read ends in its answers, its refusal or
// the end of that process, told in Russian naming the cause; an end of the
// guard itself is told as such, never as a fault of the file.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/types.h>

// What one read may take.
struct ReadingProgramBounds {
    qint64 memoryMb = 512; // above what the reading program starts with
    int cpuSeconds = 60; // of processor time of the reading program
    int waitSeconds = 180; // from its start to its last answer
    QString program = {}; // the reading program; empty: the usual one beside the running program
};

// The processor-time limits {soft, hard} of a reading program asked to take
// `seconds` under the hard limit `hard` it was started with: the soft one
// ends it with SIGXCPU, the hard one a second later with SIGKILL. Under a
// hard limit that leaves no room for both, the soft one is set a second
// below it, so that the end still says it was the time; only under a hard
// limit of one second do both come at once (SIGKILL alone).
struct ReadingProgramCpuLimits {
    rlim_t soft = 0;
    rlim_t hard = 0;
};
ReadingProgramCpuLimits ReadingProgramCpuLimitsFor(int seconds, rlim_t hard);

// How the messages name a reading program and what it reads.
struct ReadingProgramTexts {
    QString program; // "программа чтения книг .xls"
    QString programOf; // the same in the genitive: "программы чтения книг .xls"
    QString reading; // "чтение книги .xls"
    QString readingFor; // "для чтения книги"
    QString thing; // in the accusative: "книгу"
    QString damagedOrLarge; // "книга повреждена или слишком велика"
    QString damagedOrMemory; // "книга повреждена или для её чтения не хватило памяти"
};

// The program of that name in the folder of the running one (the program, a
// test, a benchmark: all are built into one folder and go together).
QString ReadingProgramBeside(const QString& name);

// The answers of a reading program as they come: the bytes of the pipe are
// appended to `in`, whole frames are taken from its front while reading()
// holds (frame(at) is the length of the frame at `at`, 0 while it is
// incomplete or when it ended the reading), and what was taken is removed
// while reading still holds. True when bytes follow the frame that ended
// the reading.
bool TakeAnswers(QByteArray& in, const char* data, qsizetype size, const std::function<qsizetype(qsizetype at)>& frame,
                 const std::function<bool()>& reading);

// The started reading program: ended and waited for however the read ends.
class ReadingProgram {
public:
    explicit ReadingProgram(const ReadingProgramTexts& texts) : texts_(texts) { }
    ~ReadingProgram();
    ReadingProgram(const ReadingProgram&) = delete;
    ReadingProgram& operator=(const ReadingProgram&) = delete;

    // Starts the program under its guard with the open file `input` as its
    // standard input and, after its name, the pid of the process it ends
    // with (EndWithStartingProgram) and `arguments`; the Russian cause when
    // it cannot.
    QString start(const QString& programPath, int input, const QList<QByteArray>& arguments);

    enum class Outcome { Answered, Ended, Canceled, TimedOut };
    // Hands what the program writes to `take` until take returns false (the
    // answer is whole, refused or broken: Answered), the program has ended
    // (Ended: its output ended too, or no answer came while what it
    // started holds it open), `canceled` says so (Canceled) or waitSeconds
    // have passed since the start (TimedOut). A program still running is
    // left so: it ends, with all it started, with this object. What `take`
    // throws goes through.
    Outcome read(const std::function<bool(const char* data, qsizetype size)>& take,
                 const std::function<bool()>& canceled, int waitSeconds);

    // Why the program ended without its last answer (after read() said
    // Ended; what it started is ended and it is waited for).
    QString endedWithout(const ReadingProgramBounds& bounds);
    // The message of a wait that passed its deadline.
    QString timedOut(int waitSeconds) const;

private:
    bool ended() const; // the guard has ended, and all it started (it is not waited for yet)
    void wait(); // ends the guard and all below it and waits for it
    double cpuSeconds_ = 0; // the processor time the ended program took
    std::optional<int> programStatus_; // as the guard told it; none when the guard ended first
    int guardStatus_ = 0;
    ReadingProgramTexts texts_;
    pid_t pid_ = 0; // the guard's
    int output_ = -1;
    int endTold_ = -1; // where the guard tells the program's status
    QElapsedTimer started_;
};

// In the reading program: ends it with the program that started it (pid
// given on its command line), also when that one ended before the signal was
// asked for (this process is then another's child). False when it has.
bool EndWithStartingProgram(qint64 parentPid);

// In the reading program: bounds its address space to what it has now plus
// memoryMb (never above the hard limit it was given) and its processor time
// to cpuSeconds; no core file is written. The memory the read may take in MB,
// or 0 with the Russian cause in *cause.
qint64 BoundReadingProgram(qint64 memoryMb, int cpuSeconds, const ReadingProgramTexts& texts, QString* cause);

// In the reading program: writes all of `bytes` to fd (the pipe of its
// answers); ends this process when nobody reads them any more.
void WriteAnswer(int fd, const QByteArray& bytes);
