#pragma once
// "Обновление данных": a small borderless window with a bar, shown without
// blocking while long work runs.
#include "platform/Job.h"

#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;

class TfrmUpdateData : public QWidget {
    Q_OBJECT
public:
    explicit TfrmUpdateData(QWidget* parent = nullptr);
    // The panel the window centres on (the main window's page panel).
    void SetCentreWidget(QWidget* panel) { panel_ = panel; }
    // Top-left corner of a window of the given size centred on a panel at
    // panelTopLeft: each half truncated toward zero.
    static QPoint CentredPosition(const QPoint& panelTopLeft, const QSize& panel, const QSize& window);

    // Runs the job with the window shown over the main window, its text
    // given for the run and its bar following the job's progress; input to
    // the program's windows waits meanwhile. Returns the job's result.
    JobResult Run(JobRunner& runner, std::unique_ptr<Job> job, const QString& text);

    QLabel* lbText = nullptr;
    QProgressBar* pb = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* panel_ = nullptr;
};
