/*
 * Checks that a message posted from another thread waits in the receiver's queue until its events
 * are sent, while one sent directly arrives during the call. The receiver keeps number, parameter
 * and text in order of arrival.
 */
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

namespace {
class Receiver : public QObject {
public:
    QList<std::tuple<int, qintptr, QString>> received;
    bool event(QEvent* e) override
    {
        if (e->type() >= QEvent::User) {
            auto* m = static_cast<WindowMessageEvent*>(e);
            received.append({m->message(), m->wParam, m->text});
            return true;
        }
        return QObject::event(e);
    }
};
} // namespace

TEST(WindowMessages, PostedFromAWorkerAndSentDirectly)
{
    Receiver receiver;
    QThread* worker = QThread::create([&] { PostWindowMessage(&receiver, WM_WORK_DONE, 1); });
    worker->start();
    // The worker has ended before the list is looked at, so an empty list means queued, not merely
    // late.
    worker->wait();
    delete worker;
    EXPECT_TRUE(receiver.received.isEmpty()); // queued until the loop runs
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_TRUE(SendWindowMessage(&receiver, WM_STATUS_TEXT, 0, u"Открытие базы данных"_qs));
    ASSERT_EQ(receiver.received.size(), 2);
    EXPECT_EQ(receiver.received[0], std::make_tuple(1025, qintptr(1), QString()));
    EXPECT_EQ(receiver.received[1], std::make_tuple(1034, qintptr(0), u"Открытие базы данных"_qs));
}
