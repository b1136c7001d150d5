#pragma once
// The program's window message numbers, used as Qt event types (all lie in
// the user range of QEvent) for a window that receives one of these ids. News
// that a component already signals is not sent this way too, and a long
// operation reports through its Feedback and JobRunner (platform/Job.h).
#include <QCoreApplication>
#include <QEvent>
#include <QString>

inline constexpr int WM_USER = 1024;
inline constexpr int WM_WORK_DONE = WM_USER + 1; // 1025: work finished
inline constexpr int WM_RELOAD_DATA = WM_USER + 2; // 1026: reopen the page's dataset
inline constexpr int WM_STATUS_TEXT = WM_USER + 10; // 1034: text for the first status pane

static_assert(WM_WORK_DONE == 1025 && WM_RELOAD_DATA == 1026 && WM_STATUS_TEXT == 1034);

// An event carrying one of the ids above, with the two parameters of a
// message (the status text travels as text instead of a pointer).
class WindowMessageEvent : public QEvent {
public:
    explicit WindowMessageEvent(int message, qintptr wParam = 0, const QString& text = {})
        : QEvent(static_cast<QEvent::Type>(message)), wParam(wParam), text(text)
    { }
    int message() const { return static_cast<int>(type()); }
    qintptr wParam;
    QString text;
};

// Queues the message for the receiver (returns at once; safe from any thread).
inline void PostWindowMessage(QObject* receiver, int message, qintptr wParam = 0, const QString& text = {})
{
    QCoreApplication::postEvent(receiver, new WindowMessageEvent(message, wParam, text));
}

// Delivers the message at once; call in the receiver's thread.
inline bool SendWindowMessage(QObject* receiver, int message, qintptr wParam = 0, const QString& text = {})
{
    WindowMessageEvent event(message, wParam, text);
    return QCoreApplication::sendEvent(receiver, &event);
}
