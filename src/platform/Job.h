#pragma once
// Job and JobRunner: the one way to run a long operation (an import, an
// export, a calculation, a load) off the window thread.
//
// A Job is a piece of work with everything it needs copied into it before it
// starts. Its Run(Feedback&) executes on a thread of a QThreadPool: it polls
// Feedback::IsCanceled() between steps, reports progress, status and protocol
// lines through the Feedback, and returns a JobResult: done with a value,
// failed with an error text, or cancelled with whatever partial value the job
// chooses to keep. A job never shows a window and never touches a widget or a
// dataset of the window thread; a question for the user is asked before the
// job starts, returned in its result and asked by the window thread, or,
// where the job cannot go on without the answer, asked on the window thread
// while the job waits (AskOnWindowThread). A job
// that needs the project database opens its own connection (DatabaseJob).
//
// JobRunner starts one job at a time on the jobs' pool and emits finished(result)
// in its own (the window) thread once the job has returned, after every
// progress signal of that run; the result carries the protocol lines the
// run wrote. Exceptions thrown by Run become a failed
// result with their text.
#include "platform/Feedback.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

// A row of the change history a job's run makes: the job only reports it,
// the window thread writes it once the job has finished (a job never writes
// the history itself). Times are the history's day numbers.
struct JobHistoryRow {
    QString object; // empty: the session's current object
    QString operation;
    double start = 0;
    double end = 0;
    int count = 0;
};

// What a job returns. Each job has one result type of its own (a struct, or
// a single value for a simple job), given to Done, Canceled or Failed and
// read back as result.Value<Kind3RunOutcome>(): one typed value per job,
// no maps keyed by strings, no pointers filled beside an empty result.
struct JobResult {
    enum class Outcome { Done, Failed, Canceled };
    Outcome outcome = Outcome::Done;
    QString error; // Failed: the text the window thread shows
    QVariant value; // the job's typed result (for a cancelled or failed job, what it kept)
    std::vector<JobHistoryRow> history; // rows the window thread writes to the change history
    // The lines the run wrote to its protocol (Feedback::AddProtocolLine),
    // however it ended: the window thread shows them to the user.
    QStringList protocol;

    static JobResult Done(const QVariant& value = {}) { return {Outcome::Done, {}, value, {}, {}}; }
    static JobResult Failed(const QString& error) { return {Outcome::Failed, error, {}, {}, {}}; }
    static JobResult Canceled(const QVariant& partial = {}) { return {Outcome::Canceled, {}, partial, {}, {}}; }
    template <class T>
    static JobResult Done(const T& value)
    {
        return {Outcome::Done, {}, QVariant::fromValue(value), {}, {}};
    }
    template <class T>
    static JobResult Canceled(const T& partial)
    {
        return {Outcome::Canceled, {}, QVariant::fromValue(partial), {}, {}};
    }
    // A failure that keeps what the run did before it stopped.
    template <class T>
    static JobResult Failed(const QString& error, const T& kept)
    {
        return {Outcome::Failed, error, QVariant::fromValue(kept), {}, {}};
    }
    // The job's result of type T; a default T when the job returned none or
    // another type (a failure before any work).
    template <class T>
    T Value() const
    {
        return value.metaType() == QMetaType::fromType<T>() ? value.value<T>() : T();
    }
    template <class T>
    bool Holds() const
    {
        return value.metaType() == QMetaType::fromType<T>();
    }
    bool Succeeded() const { return outcome == Outcome::Done; }
    bool WasCanceled() const { return outcome == Outcome::Canceled; }
};
Q_DECLARE_METATYPE(JobResult)

class Job {
public:
    virtual ~Job() = default;
    // Runs on a pool thread. May throw: the exception's text becomes the
    // error of a failed result.
    virtual JobResult Run(Feedback& feedback) = 0;
};

// A job made of a function, for work that needs no class of its own.
class FunctionJob : public Job {
public:
    explicit FunctionJob(std::function<JobResult(Feedback&)> work) : work_(std::move(work)) { }
    JobResult Run(Feedback& feedback) override { return work_(feedback); }

private:
    std::function<JobResult(Feedback&)> work_;
};

// The program's pool of jobs: its own, never Qt's global pool, on which the
// window's painting waits (a job that held the global pool's only thread
// would keep the window from painting, and a question the job puts to the
// window thread would wait on the job itself); at least two threads
// whatever the number of processors. A process forked from the program
// makes a pool of its own: the parent's threads are not in it.
QThreadPool* JobPool();

class JobRunner : public QObject {
    Q_OBJECT
public:
    // Runs on the given pool, or on the program's pool of jobs.
    explicit JobRunner(QObject* parent = nullptr, QThreadPool* pool = nullptr);
    // Cancels a running job and waits for it to return.
    ~JobRunner() override;

    // Starts the job with the given feedback, or with a new one owned by the
    // runner when none is given (a given feedback must outlive the run).
    // Connect to the feedback before the next return to the event loop.
    // Returns null, starting nothing, while another job of this runner runs.
    Feedback* Start(std::unique_ptr<Job> job, Feedback* feedback = nullptr);

    // True from Start until finished has been emitted.
    bool IsRunning() const { return running_; }
    // The feedback of the current or last run.
    void Cancel();
    // Waits in the window thread, serving its events, until the run has
    // finished; false when timeoutMs passed first (negative: no limit). Once
    // the program is ending (QCoreApplication::exit: no loop serves events
    // any more), the run is cancelled and its return waited for, and its
    // result handed over as finished hands it.
    bool WaitForFinished(int timeoutMs = -1);
    // The result of the last finished run.
    JobResult LastResult() const { return last_; }

signals:
    void finished(const JobResult& result);

private:
    struct Run;
    void complete(quint64 run);
    void awaitReturn();

    QThreadPool* pool_;
    std::shared_ptr<Run> current_;
    QPointer<Feedback> feedback_;
    Feedback* owned_ = nullptr;
    bool running_ = false;
    quint64 runNo_ = 0;
    JobResult last_;
};

// Runs the job and waits for its result in the window thread: the window keeps
// painting while the job runs, but takes no input until it has finished. For
// work the user waits for (compaction, a copy of the project) that must still
// not stop the window from being redrawn.
JobResult RunJobAndWait(std::unique_ptr<Job> job, Feedback* feedback = nullptr);

// How a command has its job run and gets its result: the program's progress
// window, a test's own runner; empty where a command says it waits for the
// job itself (RunJobAndWait).
using JobRun = std::function<JobResult(std::unique_ptr<Job>)>;

// A question a job puts to the user in the middle of its run, where it cannot
// go on without the answer (the open of a project, once it holds the file):
// `ask` runs on the window thread while the job waits for it. Nullopt when
// the job is cancelled first (the question may still be on the screen; its
// answer is then dropped). Called on the window thread, it asks at once.
std::optional<bool> AskOnWindowThread(Feedback& feedback, std::function<bool()> ask);
