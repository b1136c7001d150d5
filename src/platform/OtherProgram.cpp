/*
 * Runs a program until it ends, its time is up or the feedback cancels. The wait goes in short
 * slices; a clean exit returns an empty text, and every other outcome passes through the kill
 * below.
 */
#include "platform/OtherProgram.h"

#include "platform/Feedback.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <csignal>
#include <unistd.h>

namespace {

// How often a wait looks at the cancel.
constexpr int kCancelPollMs = 100;

} // namespace

QString RunOtherProgram(const QString& program, const QStringList& arguments, int waitMs, const Feedback* feedback)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A group of its own, so that what it starts (LibreOffice's office
    // process behind its launcher) ends with it.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    const QDeadlineTimer deadline(waitMs);
    bool canceled = false;
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (feedback && feedback->IsCanceled()) {
            canceled = true;
            break;
        }
        process.waitForFinished(int(std::min<qint64>(kCancelPollMs, std::max<qint64>(1, deadline.remainingTime()))));
    }
    // A program that failed to start is also NotRunning, with a normal exit and code 0, so the
    // error is checked too.
    if (!canceled && process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0 && process.error() != QProcess::FailedToStart)
        return {};
    // The negative number addresses the whole group made by setpgid; processId() is 0 once the
    // process has ended, and nothing is signalled then.
    if (const qint64 pid = process.processId(); pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished();
    if (canceled)
        return QStringLiteral("прервано");
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return said.isEmpty() ? QStringLiteral("программа не завершилась как следует") : said;
}
