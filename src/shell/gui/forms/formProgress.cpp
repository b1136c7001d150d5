#include "shell/forms/formProgress.h"

#include "platform/WindowMessages.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setFixedSize(368, 164);
    auto* layout = new QVBoxLayout(this);
    Animate = new QProgressBar(this);
    Animate->setRange(0, 0);
    Animate->setTextVisible(false);
    Animate->setFixedSize(272, 20);
    layout->addWidget(Animate, 0, Qt::AlignHCenter);
    pb = new QProgressBar(this);
    pb->setFixedWidth(337);
    layout->addWidget(pb, 0, Qt::AlignHCenter);
    Label = new QLabel(this);
    Label->setFixedWidth(337);
    Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(Label, 0, Qt::AlignHCenter);
    bt = new QPushButton(QStringLiteral("Отмена"), this);
    layout->addWidget(bt, 0, Qt::AlignHCenter);
    connect(bt, &QPushButton::clicked, this, &TfrmProgress::btClick);
}

void TfrmProgress::Begin()
{
    cancelled_.store(false);
    done_.store(false);
    run_.fetch_add(1);
    bt->setEnabled(true);
}

void TfrmProgress::btClick()
{
    cancelled_.store(true);
    bt->setEnabled(false);
}

void TfrmProgress::PostWorkDone()
{
    const quint64 run = run_.load();
    done_.store(true);
    QMetaObject::invokeMethod(
        this, [this, run] { runDone(run); }, Qt::QueuedConnection);
}

void TfrmProgress::WatchThread(QThread* thread)
{
    const quint64 run = run_.load();
    connect(
        thread, &QThread::finished, this, [this, run] { runDone(run); }, Qt::QueuedConnection);
}

void TfrmProgress::runDone(quint64 run)
{
    if (run != run_.load())
        return;
    done_.store(true);
    workDone();
}

bool TfrmProgress::event(QEvent* event)
{
    if (event->type() == static_cast<QEvent::Type>(WM_WORK_DONE)) {
        done_.store(true);
        workDone();
        return true;
    }
    return QDialog::event(event);
}

void TfrmProgress::workDone()
{
    pb->setValue(0);
    if (isVisible())
        done(QDialog::Accepted);
    emit WorkDone();
}

int TfrmProgress::exec()
{
    if (done_.load()) {
        pb->setValue(0);
        setResult(QDialog::Accepted);
        return QDialog::Accepted;
    }
    return QDialog::exec();
}

void TfrmProgress::reject()
{
    if (done_.load())
        QDialog::reject();
}

void TfrmProgress::closeEvent(QCloseEvent* event)
{
    if (!done_.load())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

TfrmUpdateData::TfrmUpdateData(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setFixedSize(289, 63);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(new QLabel(QStringLiteral("Обновление данных"), panel), 0, Qt::AlignHCenter);
    pb = new QProgressBar(panel);
    pb->setFixedSize(273, 17);
    pb->setTextVisible(false);
    layout->addWidget(pb, 0, Qt::AlignHCenter);
}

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
