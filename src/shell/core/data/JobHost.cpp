/*
 * Runs jobs through the runner when one is set, else by waiting, then passes on their protocol
 * lines.
 */
#include "shell/data/JobHost.h"

JobResult JobHost::run(std::unique_ptr<Job> job, const QString& caption) const
{
    JobResult result = runner_ ? runner_(std::move(job), caption) : RunJobAndWait(std::move(job));
    showProtocol(caption, result.protocol);
    return result;
}

JobRun JobHost::under(const QString& caption) const
{
    // The returned function holds this host's address, so the host must outlive it.
    return [this, caption](std::unique_ptr<Job> job) { return run(std::move(job), caption); };
}

void JobHost::showProtocol(const QString& caption, const QStringList& lines) const
{
    if (!lines.isEmpty() && view_)
        view_(caption, lines);
}
