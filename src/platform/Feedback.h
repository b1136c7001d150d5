#pragma once
// Feedback: the one progress-and-cancel object of every long operation.
//
// Made in the window thread and handed to a long routine (an import, an
// export, a calculation, a load). The routine polls IsCanceled() between
// steps and reports SetProgress(done, total), SetStatus(text) and
// AddProtocolLine(text); the window connects to the signals (queued across
// threads). A routine never shows a window: it returns an error instead.
// The same routine runs with or without a progress window, and in tests.
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWaitCondition>
#include <atomic>

class Feedback : public QObject {
    Q_OBJECT
public:
    explicit Feedback(QObject* parent = nullptr) : QObject(parent) { timer_.start(); }
    // A run still reporting to this feedback is cancelled and waited for:
    // no job outlives the feedback it reports to (nor its mutex).
    ~Feedback() override
    {
        QMutexLocker lock(&mutex_);
        if (users_ > 0)
            canceled_.store(true);
        while (users_ > 0)
            released_.wait(&mutex_);
    }

    // Any thread.
    bool IsCanceled() const { return canceled_.load(std::memory_order_relaxed); }
    void Cancel()
    {
        if (!canceled_.exchange(true))
            emit canceled();
    }
    // The cancel flag itself, for a routine that polls a flag (it lives as
    // long as this object).
    const std::atomic<bool>* CancelFlag() const { return &canceled_; }

    // Progress of done out of total steps. Signalled at most about 20 times a
    // second, and always for the last step.
    void SetProgress(qint64 done, qint64 total)
    {
        done_.store(done, std::memory_order_relaxed);
        {
            QMutexLocker lock(&mutex_);
            if (done < total && timer_.isValid() && lastSignal_ >= 0 && timer_.elapsed() - lastSignal_ < 50)
                return;
            lastSignal_ = timer_.elapsed();
        }
        emit progressChanged(done, total);
    }
    qint64 Done() const { return done_.load(std::memory_order_relaxed); }

    // The line of text the progress window shows under its bar.
    void SetStatus(const QString& text)
    {
        {
            QMutexLocker lock(&mutex_);
            status_ = text;
        }
        emit statusChanged(text);
    }
    QString Status() const
    {
        QMutexLocker lock(&mutex_);
        return status_;
    }

    // A line of the run's protocol (rejected rows, errors of one item).
    void AddProtocolLine(const QString& line)
    {
        {
            QMutexLocker lock(&mutex_);
            protocol_ << line;
        }
        emit protocolLine(line);
    }
    QStringList Protocol() const
    {
        QMutexLocker lock(&mutex_);
        return protocol_;
    }

signals:
    void progressChanged(qint64 done, qint64 total);
    void statusChanged(const QString& text);
    void protocolLine(const QString& line);
    void canceled();

private:
    friend class JobRunner;
    // A run reports to this feedback from its start until its last use.
    void beginUse()
    {
        QMutexLocker lock(&mutex_);
        ++users_;
    }
    void endUse()
    {
        QMutexLocker lock(&mutex_);
        if (--users_ == 0)
            released_.wakeAll();
    }

    std::atomic<bool> canceled_{false};
    std::atomic<qint64> done_{0};
    mutable QMutex mutex_;
    QElapsedTimer timer_;
    qint64 lastSignal_ = -1;
    QString status_;
    QStringList protocol_;
    int users_ = 0;
    QWaitCondition released_;
};
