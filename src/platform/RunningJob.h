#pragma once
// The job running on this thread: a long call inside a library that gets no
// cancel of its own (a database's schema read) polls its feedback.
class Feedback;

// The feedback of the job running on this thread, or null.
const Feedback* RunningJobFeedback();
// The same, for a wait inside a library call that tells the user what it
// waits for (its status line).
Feedback* RunningJobReport();

// The thread runs a job reporting to the feedback while this lives (the
// runner marks every run so; so does a test that runs a job's work itself).
class RunningJobScope {
public:
    explicit RunningJobScope(Feedback* feedback);
    ~RunningJobScope();
    RunningJobScope(const RunningJobScope&) = delete;
    RunningJobScope& operator=(const RunningJobScope&) = delete;

private:
    Feedback* outer_;
};
