#pragma once
// The pop-up menu the list pages attach to their grids: "Отобразить на карте"
// (Ctrl+M) opens the parcel of the current row on the public cadastral map,
// "Копировать" (Ctrl+C) puts its cadastral number on the clipboard.
#include <QMenu>
#include <functional>

class ParcelPopupMenu : public QMenu {
    Q_OBJECT
public:
    // currentNumber gives the cadastral number of the current row (empty:
    // nothing to act on).
    explicit ParcelPopupMenu(std::function<QString()> currentNumber, QWidget* parent = nullptr);

    // Enables or disables both commands (the idle pass calls it).
    void SetCommandsEnabled(bool enabled);

    void ViewMap();
    void CopyNumber();

private:
    std::function<QString()> currentNumber_;
};
