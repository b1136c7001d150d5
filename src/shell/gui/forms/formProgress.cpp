#include "shell/forms/formProgress.h"
#include "grid/PlainText.h"

#include "shell/hold/ProjectOwners.h"
#include "shell/data/KeyReadJob.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    // As high as its status line needs: a wait for another copy names who
    // holds the project and what it runs.
    setFixedWidth(368);
    setMinimumHeight(164);
    auto* layout = new QVBoxLayout(this);
    Animate = new QProgressBar(this);
    Animate->setRange(0, 0);
    Animate->setTextVisible(false);
    Animate->setFixedSize(272, 20);
    layout->addWidget(Animate, 0, Qt::AlignHCenter);
    pb = new QProgressBar(this);
    pb->setFixedWidth(337);
    layout->addWidget(pb, 0, Qt::AlignHCenter);
    Label = PlainLabel(this);
    Label->setFixedWidth(337);
    Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label->setWordWrap(true);
    layout->addWidget(Label, 0, Qt::AlignHCenter);
    bt = new QPushButton(QStringLiteral("Отмена"), this);
    layout->addWidget(bt, 0, Qt::AlignHCenter);
    connect(bt, &QPushButton::clicked, this, &TfrmProgress::btClick);
}

void TfrmProgress::Begin(Feedback* feedback, const QString& caption)
{
    setWindowTitle(caption);
    // Another copy that waits for this one's write lock names the command.
    NoteOwnCommand(caption);
    for (const QMetaObject::Connection& c : connections_)
        disconnect(c);
    connections_.clear();
    feedback_ = feedback;
    done_ = false;
    bt->setEnabled(true);
    // No figure until the job reports a measured course: the busy indicator
    // says the work goes on, and work with no measured course never shows «0%».
    pb->setRange(0, 1);
    pb->setValue(0);
    pb->setTextVisible(false);
    Label->clear();
    if (!feedback)
        return;
    // Queued when the feedback is reported from a pool thread.
    connections_ << connect(feedback, &Feedback::progressChanged, this, &TfrmProgress::showProgress)
                 << connect(feedback, &Feedback::statusChanged, Label, &QLabel::setText);
    const QString status = feedback->Status();
    if (!status.isEmpty())
        Label->setText(status);
}

void TfrmProgress::showProgress(qint64 done, qint64 total)
{
    // An unknown total leaves the bar empty: the busy indicator above says
    // that the work goes on.
    if (total <= 0) {
        pb->setRange(0, 1);
        pb->setValue(0);
        pb->setTextVisible(false); // no «0%» for work whose course is not measured
        return;
    }
    pb->setTextVisible(true);
    // The bar holds int: a larger total is scaled down.
    const qint64 scale = total > INT_MAX ? total / INT_MAX + 1 : 1;
    pb->setRange(0, static_cast<int>(std::max<qint64>(total, 0) / scale));
    pb->setValue(static_cast<int>(std::clamp<qint64>(done, 0, std::max<qint64>(total, 0)) / scale));
}

void TfrmProgress::btClick()
{
    if (feedback_)
        feedback_->Cancel();
    bt->setEnabled(false);
}

void TfrmProgress::Finish()
{
    NoteOwnCommand(QString());
    for (const QMetaObject::Connection& c : connections_)
        disconnect(c);
    connections_.clear();
    done_ = true;
    pb->setValue(0);
    if (isVisible())
        done(QDialog::Accepted);
    emit WorkDone();
}

int ProgressWindowDelayMs(const Job& job)
{
    return dynamic_cast<const KeyReadJob*>(&job) ? 150 : 0;
}

JobResult TfrmProgress::Run(JobRunner& runner, std::unique_ptr<Job> job, const QString& caption, int showAfterMs)
{
    Feedback feedback;
    Begin(&feedback, caption);
    const QMetaObject::Connection finished = connect(&runner, &JobRunner::finished, this, &TfrmProgress::Finish);
    if (!runner.Start(std::move(job), &feedback)) {
        disconnect(finished);
        Finish();
        return JobResult::Failed(QStringLiteral("Другая операция еще выполняется."));
    }
    if (showAfterMs > 0 && !done_) { // a job that ends within the time shows no window
        QEventLoop quiet;
        connect(this, &TfrmProgress::WorkDone, &quiet, &QEventLoop::quit);
        QTimer::singleShot(showAfterMs, &quiet, &QEventLoop::quit);
        quiet.exec(QEventLoop::ExcludeUserInputEvents);
    }
    exec();
    runner.WaitForFinished(); // exec ends only on Finish; the feedback must outlive the job
    disconnect(finished);
    return runner.LastResult();
}

int TfrmProgress::exec()
{
    if (done_) {
        pb->setValue(0);
        setResult(QDialog::Accepted);
        return QDialog::Accepted;
    }
    return QDialog::exec();
}

void TfrmProgress::reject()
{
    if (done_)
        QDialog::reject();
}

void TfrmProgress::closeEvent(QCloseEvent* event)
{
    if (!done_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}
