#pragma once
// "Обновление данных": a small borderless window with a bar, shown without
// blocking while long work runs.
#include <QWidget>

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

    QProgressBar* pb = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* panel_ = nullptr;
};
