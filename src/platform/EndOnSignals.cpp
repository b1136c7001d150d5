#include "platform/EndOnSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int endPipe[2] = {-1, -1};

void requestEnd(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(endPipe[1], &byte, 1); // a full pipe has a request in it already
    errno = saved;
}

} // namespace

void EndOnSystemRequest(QObject* context, std::function<void()> end, unsigned boundSeconds)
{
    if (endPipe[0] < 0 && ::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(endPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [end = std::move(end), boundSeconds] {
        char bytes[64];
        while (::read(endPipe[0], bytes, sizeof bytes) > 0) { }
        // The end is bounded from the first request on.
        static bool bounded = false;
        if (boundSeconds > 0 && !bounded) {
            bounded = true;
            ::alarm(boundSeconds);
        }
        end();
    });
    const auto handle = [](void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGHUP})
            ::sigaction(signal, &action, nullptr);
    };
    handle(requestEnd);
    // Nothing serves the pipe once the context is gone: the signals end
    // the process again as they do by default.
    QObject::connect(context, &QObject::destroyed, [handle] { handle(SIG_DFL); });
}
