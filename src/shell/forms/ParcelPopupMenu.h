#pragma once
// The pop-up menu the list pages attach to their grids: "Отобразить на
// карте" (Ctrl+M) opens the parcel of the current row on the public
// cadastral map, "Копировать" (Ctrl+C) puts its cadastral number on the
// clipboard. Both act on the dataset of the page on show (the session's
// currentDataSet); errors are swallowed.
#include <QMenu>

class Tdm;

class ParcelPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit ParcelPopupMenu(const Tdm& module, QWidget* parent = nullptr);

    // The cadastral number as typed in the current row ("" when there is none).
    QString currentCadastralNumber() const;
    // Enables the commands when the current row has a cadastral number.
    void updateCommands();

    void pmViewMapClick();
    void pmCopyClick();

private:
    const Tdm& module_;
};
