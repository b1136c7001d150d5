#pragma once
// The job running on this thread: a long call inside a library that gets no
// cancel of its own (a database's schema read) polls its feedback.
class Feedback;

// The feedback of the job running on this thread, or null.
const Feedback* RunningJobFeedback();
