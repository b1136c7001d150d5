#pragma once
// "Протоколирование ошибок": a text window that collects message lines and
// saves them as a text file.
#include <QDialog>
#include <QStringList>
#include <functional>

class QPlainTextEdit;
class QPushButton;

class TfrmMsgLog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgLog(QWidget* parent = nullptr);

    // The name proposed when saving; empty: "Ошибки в параметрах почв".
    QString DefaultFileName;
    QString ProposedFileName() const;
    // Asks for the file to write (proposed name given); empty: cancelled.
    // Replaceable by tests; by default the save dialog.
    std::function<QString(const QString& proposed)> AskFileName;
    // Writes the lines of the log to the file (CR LF). Throws TextFileError.
    void SaveTo(const QString& path) const;

    QPlainTextEdit* mLog = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* bbSave = nullptr;

public slots:
    void BitBtn1Click();
    void bbSaveClick();

private:
    bool inModal_ = false;

public:
    int exec() override;
};

// Shows the protocol of a finished run (the lines its job wrote) in a window
// of its own over parent, titled by the run's caption, to be read and saved;
// the window goes when it is closed. Over a modal dialog it is modal to that
// dialog, so that it stays on top of it until it is closed.
TfrmMsgLog* ShowRunProtocol(QWidget* parent, const QString& caption, const QStringList& lines);
