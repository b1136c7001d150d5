#pragma once
// The shared progress windows.
//  - TfrmProgress: modal while a worker runs; a bar, a line of text and
//    "Отмена". The window closes when the work is done, on every way the work
//    ends: the starter watches the worker thread (WatchThread) or the worker
//    holds a WorkDoneGuard. A "done" that comes before the window is shown is
//    kept, so the showing returns at once.
//  - TfrmUpdateData: a small borderless "Обновление данных" window shown
//    without blocking while long work runs in the user-interface thread.
#include <QDialog>
#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget* parent = nullptr);

    // Before the worker starts: clears the cancel and done flags, enables the button.
    void Begin();
    // Read by the worker between steps.
    bool Cancelled() const { return cancelled_.load(); }
    bool WorkFinished() const { return done_.load(); }
    // Called from any thread when the work has ended.
    void PostWorkDone();
    // Closes the window when the thread finishes, whatever way it ends
    // (called after Begin, for the run that Begin started).
    void WatchThread(QThread* thread);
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
    // A posted WindowMessageEvent WM_WORK_DONE ends the work too.
    bool event(QEvent* event) override;

private:
    void workDone();
    // The end of a run that a later Begin has replaced closes nothing.
    void runDone(quint64 run);
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> done_{true};
    std::atomic<quint64> run_{0};
};

// Posts "done" to the progress window when it goes out of scope: a worker
// creates one at the start of its run.
class WorkDoneGuard {
public:
    explicit WorkDoneGuard(TfrmProgress* form) : form_(form) { }
    ~WorkDoneGuard()
    {
        if (form_)
            form_->PostWorkDone();
    }
    WorkDoneGuard(const WorkDoneGuard&) = delete;
    WorkDoneGuard& operator=(const WorkDoneGuard&) = delete;

private:
    TfrmProgress* form_;
};

class TfrmUpdateData : public QWidget {
    Q_OBJECT
public:
    explicit TfrmUpdateData(QWidget* parent = nullptr);
    // The panel the window centres on (the main window's page panel).
    void SetCentreWidget(QWidget* panel) { panel_ = panel; }
    // Top-left corner of a window of the given size centred on a panel at
    // panelTopLeft: each half truncated toward zero.
    static QPoint CentredPosition(const QPoint& panelTopLeft, const QSize& panel, const QSize& window);

    QProgressBar* pb = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* panel_ = nullptr;
};
