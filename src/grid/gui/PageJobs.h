#pragma once
// How a page runs a long operation: one way for every page. The program sets
// the runner at start-up (its progress window: bar, status text, "Отмена");
// tests set their own. Without one the caller waits for the job, the window
// still painting.
#include "platform/Job.h"

#include <functional>
#include <memory>

#include <QString>

// The runner shows the run's own caption (empty: none).
using PageJobRunner = std::function<JobResult(std::unique_ptr<Job> job, const QString& caption)>;

// The program's runner of the pages' jobs (empty: wait for the job).
PageJobRunner& PageJobWindow();

// Runs the job the program's way under its caption and returns its result
// once it has finished.
JobResult RunPageJob(std::unique_ptr<Job> job, const QString& caption = QString());

// A new order, filter or area of a large list (DataSet::largeKeyLoader) is
// read as a job under the pages' runner: its progress window and "Отмена".
void ReadLargeListsAsPageJobs();
