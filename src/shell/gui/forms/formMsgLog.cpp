#include "shell/forms/formMsgLog.h"
#include "grid/ProtocolFile.h"

#include "platform/TextFile.h"
#include "shell/Functions.h"
#include "shell/app/CommandRules.h"

#include "grid/FileDialogs.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef NUVA_VERSION
#define NUVA_VERSION ""
#endif

TfrmMsgLog::TfrmMsgLog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Протоколирование ошибок"));
    resize(412, 385);
    auto* layout = new QVBoxLayout(this);
    mLog = new QPlainTextEdit(this);
    // A long message wraps at the window's width rather than asking for a
    // sideways scroll.
    mLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(mLog);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Закрыть"), this);
    bbSave = new QPushButton(QStringLiteral("Сохранить..."), this);
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    buttons->addWidget(bbSave);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmMsgLog::BitBtn1Click);
    connect(bbSave, &QPushButton::clicked, this, &TfrmMsgLog::bbSaveClick);
}

QString TfrmMsgLog::ProposedFileName() const
{
    return DefaultFileName.isEmpty() ? QStringLiteral("Ошибки в параметрах почв") : DefaultFileName;
}

int TfrmMsgLog::exec()
{
    inModal_ = true;
    const int result = QDialog::exec();
    inModal_ = false;
    return result;
}

void TfrmMsgLog::BitBtn1Click()
{
    if (inModal_)
        reject();
    else
        close();
}

void TfrmMsgLog::SaveTo(const QString& path) const
{
    WriteTextLines(path, mLog->toPlainText().split(QLatin1Char('\n')));
}

void TfrmMsgLog::bbSaveClick()
{
    const QString proposed = ProposedFileName() + QStringLiteral(".txt");
    const QString path = AskFileName ? AskFileName(proposed) : AskProtocolFile(this, QStringLiteral("Сохранить"), proposed);
    SaveProtocolFile(path, [this](const QString& file) { SaveTo(file); });
}

TfrmMsgLog* ShowRunProtocol(QWidget* parent, const QString& caption, const QStringList& lines)
{
    auto* log = new TfrmMsgLog(parent);
    log->setAttribute(Qt::WA_DeleteOnClose);
    log->setObjectName(QStringLiteral("frmRunProtocol"));
    log->setWindowTitle(caption.isEmpty() ? QStringLiteral("Протокол") : QStringLiteral("Протокол: ") + caption);
    log->DefaultFileName = QStringLiteral("Протокол");
    log->mLog->setReadOnly(true);
    log->mLog->setPlainText(lines.join(u'\n'));
    // Over a modal dialog (the one that ran the job) the protocol holds that
    // dialog until it is closed: a window manager raises a modal dialog over
    // its other windows whenever it is activated again (after the run's
    // message box, say), which would bury a free protocol under it.
    if (parent && parent->window()->isModal())
        log->setWindowModality(Qt::WindowModal);
    log->show();
    log->raise();
    log->activateWindow();
    return log;
}
