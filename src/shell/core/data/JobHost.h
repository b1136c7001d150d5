#pragma once
// How the jobs of a data module are run: one host, owned by the module
// (Tdm::jobs()), that everything starting a job asks. The program gives it
// its progress window at start-up (bar, status, «Отмена»; its protocol view
// for the lines a job wrote); a test gives its module the host it needs.
// Without a runner a job still runs off the window thread, the caller
// waiting for it while the window paints (RunJobAndWait): the same path,
// with no window shown.
#include "platform/Job.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class JobHost {
public:
    // Runs the job under its caption (empty: none) and returns its result
    // once it has finished.
    using Runner = std::function<JobResult(std::unique_ptr<Job> job, const QString& caption)>;
    // Shows the lines a finished run wrote (rows left out, items refused)
    // under the run's caption.
    using ProtocolView = std::function<void(const QString& caption, const QStringList& lines)>;

    void setRunner(Runner runner) { runner_ = std::move(runner); }
    const Runner& runner() const { return runner_; }
    void setProtocolView(ProtocolView view) { view_ = std::move(view); }

    // The one way a job is run: by the runner, or waited for; the lines it
    // wrote shown in the protocol view.
    JobResult run(std::unique_ptr<Job> job, const QString& caption = QString()) const;
    // The same, for a command that is given how to run its job.
    JobRun under(const QString& caption = QString()) const;
    // Shows the lines in the protocol view; nothing when there are none (a
    // starter whose job another window ran).
    void showProtocol(const QString& caption, const QStringList& lines) const;

private:
    Runner runner_;
    ProtocolView view_;
};
