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
#include <atomic>

class Feedback : public QObject {
    Q_OBJECT
public:
    explicit Feedback(QObject* parent = nullptr) : QObject(parent) { timer_.start(); }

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
    std::atomic<bool> canceled_{false};
    std::atomic<qint64> done_{0};
    mutable QMutex mutex_;
    QElapsedTimer timer_;
    qint64 lastSignal_ = -1;
    QString status_;
    QStringList protocol_;
};
