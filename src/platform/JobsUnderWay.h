#pragma once
// The runs under way in the program: every JobRunner's, from its start to its
// end. What waits for no run to be under way (a page that reads its rows
// again once the run that writes them has ended, not after each of its
// commits) follows allEnded.
#include <QAtomicInt>
#include <QObject>
#include <functional>

class JobsUnderWay : public QObject {
    Q_OBJECT
public:
    static JobsUnderWay& instance();
    bool any() const { return count_.loadAcquire() > 0; }
    // Cancels every run under way (the program is ending); called in the
    // window thread.
    void CancelAll() { emit cancelRequested(); }
    // Cancels every run under way and calls `end` (in the window thread, while
    // `context` lives) once the last has ended: each run's result has then
    // reached the one that started it (the finished signal, or the wait that
    // returns it), which handles it as it handles a cancel. At once when no
    // run is under way. The program's end at the system's request.
    // Until `end` is called, a run that starts is cancelled at its start, and
    // the end waits for it too (once the loops have ended, a wait for a run
    // cancels it: JobRunner::WaitForFinished).
    void CancelAllThen(QObject* context, std::function<void()> end);
    // Whether the end is waiting for the runs (CancelAllThen).
    bool ending() const { return ending_.loadAcquire() != 0; }

signals:
    // Every runner cancels its run.
    void cancelRequested();
    // The last run under way ended (sent in the thread of the object).
    void allEnded();

private:
    friend class JobRunner;
    void started() { count_.ref(); }
    void ended();
    void whenNoneUnderWay(QObject* context, std::function<void()> end);

    QAtomicInt count_;
    QAtomicInt ending_;
};
