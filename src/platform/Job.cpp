#include "platform/Job.h"
#include "platform/JobsUnderWay.h"
#include "platform/RunningJob.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <exception>
#include <pthread.h>
#include <new>

// What the pool thread and the runner share for one run. The runner's
// destructor waits on `returned`, and the feedback's own destructor for its
// last use, so the pool thread never outlives what it reports to.
struct JobRunner::Run {
    std::unique_ptr<Job> job;
    Feedback* feedback = nullptr;
    QMutex mutex;
    QWaitCondition returnedCondition;
    bool returned = false;
    JobResult result; // set before `returned`
};

namespace {

thread_local Feedback* runningFeedback = nullptr;

JobResult execute(Job& job, Feedback& feedback)
{
    const RunningJobScope running(&feedback);
    try {
        return job.Run(feedback);
    } catch (const std::bad_alloc&) {
        return JobResult::Failed(QStringLiteral("Недостаточно памяти для выполнения операции."));
    } catch (const std::exception& e) {
        return JobResult::Failed(QString::fromUtf8(e.what()));
    } catch (...) {
        return JobResult::Failed(QStringLiteral("Операция прервана неизвестной ошибкой."));
    }
}

std::atomic<QThreadPool*> jobPool{nullptr};
QBasicMutex jobPoolMutex;

} // namespace

QThreadPool* JobPool()
{
    if (QThreadPool* pool = jobPool.load(std::memory_order_acquire))
        return pool;
    static const int forkWatched = ::pthread_atfork(nullptr, nullptr, [] {
        // The parent's pool waits on threads the child has not got: left
        // behind, a new one made at the child's first job.
        jobPool.store(nullptr, std::memory_order_release);
    });
    (void)forkWatched;
    const QMutexLocker lock(&jobPoolMutex);
    QThreadPool* pool = jobPool.load(std::memory_order_acquire);
    if (!pool) {
        pool = new QThreadPool; // lives as long as the program: a job may outlive every window
        pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        jobPool.store(pool, std::memory_order_release);
    }
    return pool;
}

const Feedback* RunningJobFeedback()
{
    return runningFeedback;
}

std::optional<bool> AskOnWindowThread(Feedback& feedback, std::function<bool()> ask)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return ask();
    struct Answer {
        QMutex mutex;
        QWaitCondition given;
        std::optional<bool> yes;
    };
    const auto answer = std::make_shared<Answer>();
    const auto wake = [answer] {
        const QMutexLocker lock(&answer->mutex);
        answer->given.wakeAll();
    };
    const QMetaObject::Connection canceled = QObject::connect(&feedback, &Feedback::canceled, wake);
    QMetaObject::invokeMethod(
        app,
        [answer, ask = std::move(ask)] {
            const bool yes = ask();
            const QMutexLocker lock(&answer->mutex);
            answer->yes = yes;
            answer->given.wakeAll();
        },
        Qt::QueuedConnection);
    std::optional<bool> given;
    {
        QMutexLocker lock(&answer->mutex);
        while (!answer->yes && !feedback.IsCanceled())
            answer->given.wait(&answer->mutex);
        if (!feedback.IsCanceled())
            given = answer->yes;
    }
    QObject::disconnect(canceled);
    return given;
}

Feedback* RunningJobReport()
{
    return runningFeedback;
}

RunningJobScope::RunningJobScope(Feedback* feedback) : outer_(runningFeedback)
{
    runningFeedback = feedback;
}

RunningJobScope::~RunningJobScope()
{
    runningFeedback = outer_;
}

JobsUnderWay& JobsUnderWay::instance()
{
    static JobsUnderWay* const runs = new JobsUnderWay;
    return *runs;
}

void JobsUnderWay::CancelAllThen(QObject* context, std::function<void()> end)
{
    ending_.storeRelease(1);
    CancelAll();
    whenNoneUnderWay(context, std::move(end));
}

void JobsUnderWay::whenNoneUnderWay(QObject* context, std::function<void()> end)
{
    if (!any()) {
        ending_.storeRelease(0);
        end();
        return;
    }
    // allEnded is posted as the last run's result is handed over, so it
    // comes after the handling of that result has begun; that handling may
    // have started another run (a list read again), cancelled at its start:
    // the end waits for it too.
    connect(
        this, &JobsUnderWay::allEnded, context,
        [this, context, end = std::move(end)]() mutable { whenNoneUnderWay(context, std::move(end)); },
        Qt::SingleShotConnection);
}

void JobsUnderWay::ended()
{
    if (!count_.deref())
        QMetaObject::invokeMethod(this, [this] { emit allEnded(); }, Qt::QueuedConnection);
}

JobRunner::JobRunner(QObject* parent, QThreadPool* pool)
    : QObject(parent), pool_(pool ? pool : JobPool())
{
    qRegisterMetaType<JobResult>();
    connect(&JobsUnderWay::instance(), &JobsUnderWay::cancelRequested, this, &JobRunner::Cancel);
}

JobRunner::~JobRunner()
{
    if (!current_)
        return;
    if (feedback_)
        feedback_->Cancel();
    awaitReturn();
    if (running_)
        JobsUnderWay::instance().ended();
}

void JobRunner::awaitReturn()
{
    QMutexLocker lock(&current_->mutex);
    while (!current_->returned)
        current_->returnedCondition.wait(&current_->mutex);
}

Feedback* JobRunner::Start(std::unique_ptr<Job> job, Feedback* feedback)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (running_ || !job)
        return nullptr;
    if (!feedback) {
        delete owned_;
        feedback = owned_ = new Feedback(this);
    }
    feedback_ = feedback;
    // A run started while the program ends (its list read again after a
    // cancelled run) is cancelled at once: it ends as its «Отмена» ends it.
    if (JobsUnderWay::instance().ending())
        feedback->Cancel();
    feedback->beginUse();
    auto run = std::make_shared<Run>();
    run->job = std::move(job);
    run->feedback = feedback;
    current_ = run;
    running_ = true;
    JobsUnderWay::instance().started();
    const quint64 runNo = ++runNo_;
    // A feedback given again keeps the lines of its earlier runs: the
    // result carries this run's.
    const qsizetype earlierLines = feedback->Protocol().size();
    pool_->start([this, run, runNo, earlierLines] {
        JobResult result = execute(*run->job, *run->feedback);
        result.protocol = run->feedback->Protocol().mid(earlierLines);
        run->job.reset(); // the job's resources go in its own thread
        run->feedback->endUse(); // its last use
        // Posted after every signal the job emitted, so the window has seen
        // them all when finished arrives; and before the return is told: the
        // runner waits for the return before it goes (its destructor, or a
        // wait once the loops have ended), so it still lives here, and the
        // call posted to it is dropped when it goes. Nothing of the runner is
        // touched once the return is told.
        QMetaObject::invokeMethod(this, [this, runNo] { complete(runNo); }, Qt::QueuedConnection);
        QMutexLocker lock(&run->mutex);
        run->result = std::move(result);
        run->returned = true;
        run->returnedCondition.wakeAll();
    });
    return feedback;
}

void JobRunner::Cancel()
{
    if (running_ && feedback_)
        feedback_->Cancel();
}

void JobRunner::complete(quint64 run)
{
    if (run != runNo_ || !running_)
        return;
    awaitReturn(); // the pool thread is past its last use of the run
    const JobResult result = std::move(current_->result);
    current_.reset();
    running_ = false;
    JobsUnderWay::instance().ended();
    last_ = result;
    emit finished(result);
}

bool JobRunner::WaitForFinished(int timeoutMs)
{
    if (!running_)
        return true;
    QEventLoop loop;
    connect(this, &JobRunner::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (timeoutMs >= 0)
        timer.start(timeoutMs);
    loop.exec();
    if (running_ && !timedOut) {
        // The loop ended with the program's loops: nothing serves the
        // run's signals now. It is cancelled, its return waited for here.
        Cancel();
        complete(runNo_);
    }
    return !running_;
}

JobResult RunJobAndWait(std::unique_ptr<Job> job, Feedback* feedback)
{
    JobRunner runner;
    QEventLoop loop;
    QObject::connect(&runner, &JobRunner::finished, &loop, &QEventLoop::quit);
    if (!runner.Start(std::move(job), feedback))
        return JobResult::Failed(QStringLiteral("Работа не запущена."));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    runner.WaitForFinished(); // at once, unless the program's loops have ended
    return runner.LastResult();
}
