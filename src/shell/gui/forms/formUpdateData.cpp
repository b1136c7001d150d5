/*
 * Runs one job at a time behind a small window and returns its result to the caller. Run shows the
 * window, hands the job to the runner and waits for it, while a local Feedback object carries
 * progress to the bar and status text to the label. Showing the window resets the bar and centres
 * it on the panel, if one was set.
 */
#include "shell/forms/formUpdateData.h"
#include "grid/PlainText.h"
#include "shell/hold/ProjectOwners.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

TfrmUpdateData::TfrmUpdateData(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setFixedSize(289, 63);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);
    lbText = PlainLabel(QStringLiteral("Обновление данных"), panel);
    layout->addWidget(lbText, 0, Qt::AlignHCenter);
    pb = new QProgressBar(panel);
    pb->setFixedSize(273, 17);
    pb->setTextVisible(false);
    layout->addWidget(pb, 0, Qt::AlignHCenter);
}

JobResult TfrmUpdateData::Run(JobRunner& runner, std::unique_ptr<Job> job, const QString& text)
{
    const QString previous = lbText->text();
    lbText->setText(text);
    // Set before show(), since Qt applies a change of modality only when a window is next shown.
    setWindowModality(Qt::ApplicationModal);
    show();
    Feedback feedback;
    connect(&feedback, &Feedback::progressChanged, this, [this](qint64 done, qint64 total) {
        // The maximum goes first: QProgressBar ignores a value outside its range.
        pb->setMaximum(int(std::min<qint64>(total, INT_MAX)));
        pb->setValue(int(std::min<qint64>(done, INT_MAX)));
    });
    // What the run waits for (another copy's write lock) in place of the text.
    connect(&feedback, &Feedback::statusChanged, lbText,
            [this, text](const QString& status) { lbText->setText(status.isEmpty() ? text : status); });
    // This result stands when Start refuses the job.
    JobResult result = JobResult::Failed(QStringLiteral("Другая операция еще выполняется."));
    NoteOwnCommand(text);
    if (runner.Start(std::move(job), &feedback)) {
        runner.WaitForFinished();
        result = runner.LastResult();
    }
    NoteOwnCommand(QString());
    hide();
    setWindowModality(Qt::NonModal);
    lbText->setText(previous);
    return result;
}

// A 289 x 63 window on an 800 x 600 panel at (100, 50) lands at (355, 318): 511 / 2 gives 255 and
// 537 / 2 gives 268.
QPoint TfrmUpdateData::CentredPosition(const QPoint& panelTopLeft, const QSize& panel, const QSize& window)
{
    return {panelTopLeft.x() + (panel.width() - window.width()) / 2,
            panelTopLeft.y() + (panel.height() - window.height()) / 2};
}

void TfrmUpdateData::showEvent(QShowEvent* event)
{
    pb->setMinimum(0);
    pb->setValue(0);
    if (panel_)
        move(CentredPosition(panel_->mapToGlobal(QPoint(0, 0)), panel_->size(), size()));
    QWidget::showEvent(event);
}
