#pragma once
// The shared progress windows.
//  - TfrmProgress: modal while a job runs; a bar, a line of text and
//    "Отмена". It shows a Feedback (progress, status text; the button cancels
//    it) and closes when the job's runner reports that the job has finished,
//    on every way the job ends. A finish that comes before the window is
//    shown is kept, so the showing returns at once.
//  - TfrmUpdateData: a small borderless "Обновление данных" window shown
//    without blocking while long work runs in the user-interface thread.
#include "platform/Job.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

// How long a job runs under the progress window before the window shows
// (Run's showAfterMs): a list's key read mostly ends in a blink and shows it
// after 150 ms, every other job at once.
int ProgressWindowDelayMs(const Job& job);

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget* parent = nullptr);

    // Runs the job on the runner while the window is shown modally under
    // the run's own caption (empty: none), and returns its result once it
    // has finished (the caller shows an error and the protocol lines the job
    // wrote: JobHost::showProtocol).
    // showAfterMs: a job that mostly ends in a blink shows the window only
    // once it has run this long; until then the window thread serves its
    // loop, the user's input held back.
    JobResult Run(JobRunner& runner, std::unique_ptr<Job> job, const QString& caption = QString(),
                  int showAfterMs = 0);

    // The pieces of Run, for a starter that drives the window itself:
    // Begin before the job starts (the window shows this feedback and its
    // button cancels it; the cancel state of the window is cleared; the
    // caption is this run's, never one left by a run before), Finish when
    // the job has finished (closes the window).
    void Begin(Feedback* feedback, const QString& caption = QString());
    void Finish();
    bool Cancelled() const { return feedback_ && feedback_->IsCanceled(); }
    // True from Begin until Finish: the window serves a run.
    bool Busy() const { return !done_; }
    // Shows the window modally until the work is done (at once when it is done already).
    int exec() override;

    QProgressBar* pb = nullptr;
    QLabel* Label = nullptr;
    QPushButton* bt = nullptr;
    QProgressBar* Animate = nullptr; // the busy indicator

public slots:
    void btClick();
    void reject() override; // refused while the work runs

signals:
    void WorkDone();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showProgress(qint64 done, qint64 total);
    QPointer<Feedback> feedback_;
    QList<QMetaObject::Connection> connections_;
    bool done_ = true;
};
