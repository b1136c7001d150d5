#pragma once
// The about box: the program's name and version.
#include <QDialog>

class QLabel;

// The about box.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    class QLabel* Version = nullptr;
};
