// The job runner: results and errors arrive in the window thread, cancel
// stops a job between steps, progress signals are throttled.
#include "platform/Job.h"
#include "platform/JobsUnderWay.h"

#include "ChildDeadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdexcept>
#include <unistd.h>

namespace {

std::unique_ptr<Job> MakeJob(std::function<JobResult(Feedback&)> work)
{
    return std::make_unique<FunctionJob>(std::move(work));
}

// Runs the job and records the thread the result arrived in.
struct Finished {
    JobResult result;
    QThread* thread = nullptr;
    int count = 0;
};

Finished RunToEnd(JobRunner& runner, std::unique_ptr<Job> job)
{
    Finished f;
    QObject::connect(&runner, &JobRunner::finished, [&](const JobResult& r) {
        f.result = r;
        f.thread = QThread::currentThread();
        ++f.count;
    });
    EXPECT_NE(runner.Start(std::move(job)), nullptr);
    EXPECT_TRUE(runner.IsRunning());
    EXPECT_TRUE(runner.WaitForFinished(10000));
    QCoreApplication::processEvents();
    runner.disconnect();
    return f;
}

} // namespace

TEST(JobRunner, ValueOrErrorArrivesInTheWindowThread)
{
    struct Case {
        const char* name;
        std::function<JobResult(Feedback&)> work;
        JobResult::Outcome outcome;
        QString error;
        QVariant value;
    } cases[] = {
        {"done", [](Feedback&) { return JobResult::Done(42); }, JobResult::Outcome::Done, {}, 42},
        {"failed",
         [](Feedback&) { return JobResult::Failed(u"Файл не найден"_qs); },
         JobResult::Outcome::Failed,
         u"Файл не найден"_qs,
         {}},
        {"throws",
         [](Feedback&) -> JobResult { throw std::runtime_error("Ошибка чтения"); },
         JobResult::Outcome::Failed,
         u"Ошибка чтения"_qs,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobRunner runner;
        QThread* workThread = nullptr;
        const Finished f = RunToEnd(runner, MakeJob([&](Feedback& feedback) {
                                        workThread = QThread::currentThread();
                                        feedback.AddProtocolLine(QString::fromUtf8(c.name));
                                        return c.work(feedback);
                                    }));
        EXPECT_EQ(f.count, 1);
        EXPECT_EQ(f.thread, QCoreApplication::instance()->thread());
        EXPECT_NE(workThread, QCoreApplication::instance()->thread());
        EXPECT_EQ(f.result.outcome, c.outcome);
        EXPECT_EQ(f.result.error, c.error);
        EXPECT_EQ(f.result.value, c.value);
        // The run's protocol comes back with it, however it ended.
        EXPECT_EQ(f.result.protocol, QStringList{QString::fromUtf8(c.name)});
        EXPECT_FALSE(runner.IsRunning());
        EXPECT_EQ(runner.LastResult().outcome, c.outcome);
    }
}

TEST(JobRunner, AResultCarriesTheProtocolOfItsOwnRun)
{
    // A feedback given again already holds the lines of the run before.
    Feedback feedback;
    JobRunner runner;
    const auto run = [&](const QStringList& lines) {
        runner.Start(MakeJob([lines](Feedback& fb) {
                         for (const QString& line : lines)
                             fb.AddProtocolLine(line);
                         return JobResult::Canceled();
                     }),
                     &feedback);
        EXPECT_TRUE(runner.WaitForFinished(10000));
        return runner.LastResult().protocol;
    };
    EXPECT_EQ(run({u"Участок 1 пропущен"_qs, u"Участок 2 пропущен"_qs}),
              QStringList({u"Участок 1 пропущен"_qs, u"Участок 2 пропущен"_qs}));
    EXPECT_EQ(run({u"Запись 3: отказ"_qs}), QStringList{u"Запись 3: отказ"_qs});
    EXPECT_TRUE(run({}).isEmpty());
}

TEST(JobRunner, CancelStopsBetweenStepsAndKeepsWhatTheJobKept)
{
    JobRunner runner;
    std::atomic<int> steps{0};
    Feedback* feedback = runner.Start(MakeJob([&](Feedback& fb) {
        QVariantList done;
        for (int i = 0; i < 100000; ++i) {
            if (fb.IsCanceled())
                return JobResult::Canceled(done);
            done << i;
            ++steps;
            QThread::msleep(1);
        }
        return JobResult::Done(done);
    }));
    ASSERT_NE(feedback, nullptr);
    // One job at a time per runner.
    EXPECT_EQ(runner.Start(MakeJob([](Feedback&) { return JobResult::Done(); })), nullptr);
    while (steps < 5)
        QThread::msleep(1);
    runner.Cancel();
    EXPECT_TRUE(feedback->IsCanceled());
    ASSERT_TRUE(runner.WaitForFinished(10000));
    const JobResult r = runner.LastResult();
    EXPECT_TRUE(r.WasCanceled());
    EXPECT_GE(r.value.toList().size(), 5);
    EXPECT_LT(r.value.toList().size(), 100000);
    EXPECT_EQ(r.value.toList().size(), steps.load());
    // The runner takes the next job once the first has finished.
    EXPECT_NE(runner.Start(MakeJob([](Feedback&) { return JobResult::Done(); })), nullptr);
    EXPECT_TRUE(runner.WaitForFinished(10000));
}

TEST(JobRunner, DestroyedWhileRunningCancelsAndWaits)
{
    std::atomic<bool> returned{false};
    {
        JobRunner runner;
        runner.Start(MakeJob([&](Feedback& fb) {
            while (!fb.IsCanceled())
                QThread::msleep(1);
            QThread::msleep(20);
            returned = true;
            return JobResult::Canceled();
        }));
        QThread::msleep(10);
    }
    EXPECT_TRUE(returned);
    QCoreApplication::processEvents(); // the dropped finished of a gone runner does no harm
}

// At most about 20 progress signals a second, the first and the last step
// always among them, in order, all before finished.
TEST(JobRunner, ProgressIsThrottledAndTheLastStepAlwaysSignalled)
{
    JobRunner runner;
    Feedback feedback;
    QList<qint64> seen;
    bool finishedAfterProgress = false;
    QObject::connect(&feedback, &Feedback::progressChanged, [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, 3000);
        seen << done;
    });
    QObject::connect(&runner, &JobRunner::finished,
                     [&] { finishedAfterProgress = !seen.isEmpty() && seen.last() == 3000; });
    QElapsedTimer timer;
    timer.start();
    runner.Start(MakeJob([](Feedback& fb) {
                     for (int i = 1; i <= 3000; ++i) {
                         fb.SetProgress(i, 3000);
                         if (i % 10 == 0)
                             QThread::usleep(1000);
                     }
                     fb.SetStatus(u"Готово"_qs);
                     return JobResult::Done();
                 }),
                 &feedback);
    ASSERT_TRUE(runner.WaitForFinished(20000));
    const double seconds = timer.elapsed() / 1000.0;
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), 1);
    EXPECT_EQ(seen.last(), 3000);
    EXPECT_TRUE(finishedAfterProgress);
    EXPECT_LE(seen.size(), 20 * seconds + 2) << seen.size() << " signals in " << seconds << " s";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(feedback.Done(), 3000);
    EXPECT_EQ(feedback.Status(), u"Готово"_qs);
}

TEST(Feedback, CancelIsSignalledOnceAndTheFlagIsShared)
{
    Feedback feedback;
    int cancels = 0;
    QObject::connect(&feedback, &Feedback::canceled, [&] { ++cancels; });
    const std::atomic<bool>* flag = feedback.CancelFlag();
    EXPECT_FALSE(flag->load());
    feedback.Cancel();
    feedback.Cancel();
    EXPECT_TRUE(flag->load());
    EXPECT_TRUE(feedback.IsCanceled());
    EXPECT_EQ(cancels, 1);
    feedback.AddProtocolLine(u"строка 1"_qs);
    EXPECT_EQ(feedback.Protocol(), QStringList{u"строка 1"_qs});
}

// The program's end at the system's request: every run under way is
// cancelled and ends as its «Отмена» ends it; only once its result has
// reached the one that started it, whichever way that one waits for it, is
// the end carried out.
TEST(JobsUnderWay, TheEndWaitsForEveryCancelledRunsResult)
{
    enum class Wait { Finished, WaitForFinished, RunJobAndWait };
    static const char* const waits[] = {"the finished signal", "WaitForFinished", "RunJobAndWait"};
    for (const Wait wait : {Wait::Finished, Wait::WaitForFinished, Wait::RunJobAndWait}) {
        SCOPED_TRACE(waits[int(wait)]);
        std::atomic<int> steps{0};
        const auto job = [&] {
            return MakeJob([&](Feedback& fb) {
                int done = 0;
                while (!fb.IsCanceled()) {
                    ++done;
                    ++steps;
                    QThread::msleep(1);
                }
                return JobResult::Canceled(done);
            });
        };
        JobResult handled; // what the starter of the run got
        bool ended = false, handledAtEnd = false, underWayAtEnd = true;
        QEventLoop program;
        QObject context;
        QTimer request;
        QObject::connect(&request, &QTimer::timeout, [&] {
            if (steps < 5)
                return;
            request.stop();
            JobsUnderWay::instance().CancelAllThen(&context, [&] {
                ended = true;
                underWayAtEnd = JobsUnderWay::instance().any();
                handledAtEnd = handled.WasCanceled();
                program.quit();
            });
        });
        request.start(1);
        JobRunner runner;
        switch (wait) {
        case Wait::Finished:
            QObject::connect(&runner, &JobRunner::finished, [&](const JobResult& r) { handled = r; });
            runner.Start(job());
            break;
        case Wait::WaitForFinished:
            runner.Start(job());
            runner.WaitForFinished();
            handled = runner.LastResult();
            break;
        case Wait::RunJobAndWait:
            handled = RunJobAndWait(job());
            break;
        }
        if (!ended)
            program.exec();
        EXPECT_TRUE(ended);
        EXPECT_FALSE(underWayAtEnd);
        EXPECT_TRUE(handled.WasCanceled());
        EXPECT_GT(handled.Value<int>(), 0) << "the run's partial result did not reach its starter";
        if (wait == Wait::Finished) {
            EXPECT_TRUE(handledAtEnd) << "the end came before the run's result was handed over";
        }
    }
}

// A feedback that goes while a run still reports to it (a window's local,
// destroyed as the program's loops end) cancels the run and waits for its
// last use; the runner that goes after it touches it no more.
TEST(Feedback, GoneWhileARunReportsToItWaitsForTheRunsLastUse)
{
    std::atomic<bool> started{false}, returned{false};
    JobRunner runner;
    {
        Feedback feedback;
        runner.Start(MakeJob([&](Feedback& fb) {
                         started = true;
                         while (!fb.IsCanceled())
                             QThread::msleep(1);
                         QThread::msleep(20);
                         fb.AddProtocolLine(QStringLiteral("после отмены"));
                         returned = true;
                         return JobResult::Canceled();
                     }),
                     &feedback);
        while (!started)
            QThread::msleep(1);
    }
    EXPECT_TRUE(returned) << "the feedback went while its run still used it";
}

// The end of the program's loops (QCoreApplication::exit) ends every wait for
// a run at once: the wait then cancels the run, waits for its return and hands
// its result over, so that the window's locals it reports to outlive it. The
// loops end before a runner's wait, or at the run's first report while
// RunJobAndWait waits.
TEST(JobRunner, AWaitAfterTheLoopsEndedReturnsTheCancelledRunsResult)
{
    for (const bool runAndWait : {false, true}) {
        SCOPED_TRACE(runAndWait ? "RunJobAndWait" : "WaitForFinished");
        std::atomic<int> steps{0};
        JobResult handled;
        bool finishedSignalled = false;
        auto job = MakeJob([&](Feedback& fb) {
            while (!fb.IsCanceled() && steps < 1000000) {
                ++steps;
                if (steps == 5)
                    fb.SetProgress(1, 2);
                QThread::usleep(100);
            }
            return JobResult::Canceled(steps.load());
        });
        QTimer::singleShot(0, [&] {
            if (runAndWait) {
                Feedback feedback;
                QObject::connect(&feedback, &Feedback::progressChanged, &feedback, [&] {
                    finishedSignalled = true; // the run was under way
                    QCoreApplication::exit(0);
                });
                handled = RunJobAndWait(std::move(job), &feedback);
                return;
            }
            JobRunner runner;
            QObject::connect(&runner, &JobRunner::finished, [&] { finishedSignalled = true; });
            runner.Start(std::move(job));
            while (steps < 5)
                QThread::msleep(1);
            QCoreApplication::exit(0);
            EXPECT_TRUE(runner.WaitForFinished());
            handled = runner.LastResult();
        });
        QCoreApplication::exec(); // clears the end of the loops again for the tests after
        EXPECT_TRUE(finishedSignalled);
        EXPECT_TRUE(handled.WasCanceled()) << "the result handed over is not the run's";
        EXPECT_GT(handled.Value<int>(), 0);
        EXPECT_LT(handled.Value<int>(), 1000000) << "the run was not cancelled";
    }
}

// A run started while the end waits (a list read again once the cancelled run's
// result is handled) is cancelled at its start, and the end waits for its
// result too.
TEST(JobsUnderWay, ARunStartedWhileTheEndWaitsIsCancelledAndWaitedFor)
{
    const auto untilCanceled = [](Feedback& fb) {
        for (int i = 0; i < 100000 && !fb.IsCanceled(); ++i)
            QThread::msleep(1);
        return fb.IsCanceled() ? JobResult::Canceled() : JobResult::Done();
    };
    QObject context;
    QEventLoop program;
    bool ended = false, underWayAtEnd = true;
    JobResult second;
    JobRunner first;
    QObject::connect(&first, &JobRunner::finished, [&] {
        JobRunner again;
        again.Start(MakeJob(untilCanceled));
        again.WaitForFinished();
        second = again.LastResult();
    });
    first.Start(MakeJob(untilCanceled));
    QTimer::singleShot(0, [&] {
        JobsUnderWay::instance().CancelAllThen(&context, [&] {
            ended = true;
            underWayAtEnd = JobsUnderWay::instance().any();
            program.quit();
        });
    });
    program.exec();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(underWayAtEnd);
    EXPECT_TRUE(second.WasCanceled()) << "the run started during the end ran on";
    EXPECT_FALSE(JobsUnderWay::instance().ending());
}

// On a machine of one processor (Qt's global pool has one thread there) a
// job and the question it puts to the window thread end: the window
// thread's own work on Qt's pool, as its painting does, is not held up
// behind the job. The test runs itself again as a program pinned to one
// processor.
TEST(JobPool, AJobAndItsQuestionToTheWindowEndOnOneProcessor)
{
    if (qEnvironmentVariableIsSet("NUVA_TEST_ONE_CPU")) {
        ASSERT_EQ(QThread::idealThreadCount(), 1);
        EXPECT_GE(JobPool()->maxThreadCount(), 2);
        EXPECT_NE(JobPool(), QThreadPool::globalInstance());
        JobRunner runner;
        runner.Start(MakeJob([](Feedback& feedback) {
            const std::optional<bool> painted = AskOnWindowThread(feedback, [] {
                std::atomic<bool> done{false};
                QThreadPool::globalInstance()->start([&done] { done = true; });
                QThreadPool::globalInstance()->waitForDone();
                return done.load();
            });
            return JobResult::Done(painted.value_or(false));
        }));
        ASSERT_TRUE(runner.WaitForFinished());
        EXPECT_TRUE(runner.LastResult().value.toBool());
        return;
    }
    // Everything the child needs is made before the fork: it only execs.
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string filter = "--gtest_filter=JobPool.AJobAndItsQuestionToTheWindowEndOnOneProcessor";
    std::vector<std::string> env = {"NUVA_TEST_ONE_CPU=1"};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp, argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &own)) {
            CPU_SET(cpu, &one);
            break;
        }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(WaitForChild(child, &status, std::chrono::seconds(60)), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
