#pragma once
// How a page runs a long operation: one way for every page. The program sets
// the runner at start-up (its progress window: bar, status text, "Отмена");
// tests set their own. Without one the caller waits for the job, the window
// still painting.
#include "platform/Job.h"

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

// The runner shows the run's own caption (empty: none) and, when the job has
// ended, the protocol lines it wrote (ShowJobProtocol).
using PageJobRunner = std::function<JobResult(std::unique_ptr<Job> job, const QString& caption)>;

// The program's runner of the pages' jobs (empty: wait for the job).
PageJobRunner& PageJobWindow();

// Runs the job the program's way under its caption and returns its result
// once it has finished, its protocol lines shown in the protocol view.
JobResult RunPageJob(std::unique_ptr<Job> job, const QString& caption = QString());

// The program's view of a finished run's protocol: the lines the job wrote
// (rows left out, items refused) under the run's caption. The program sets
// its protocol window at start-up; tests set their own. Every starter of a
// job whose lines its own window does not show passes them here.
using JobProtocolShower = std::function<void(const QString& caption, const QStringList& lines)>;
JobProtocolShower& JobProtocolView();
// Shows the lines in the program's view; nothing when there are none.
void ShowJobProtocol(const QString& caption, const QStringList& lines);

// A project of an older format is converted at its open under the pages'
// runner (shell/data/ProjectConversion.h): its progress window, and its
// protocol shown.
void ConvertProjectsAsPageJobs();

// The open of a project runs under the pages' runner: its progress window
// and «Отмена» (shell/app/DataModuleBackend.h).
void OpenProjectsAsPageJobs();

// The stored results a change in the window makes stale are deleted as a
// job under the pages' runner before the change is written
// (shell/data/ResultsDeletion.h).
void DeleteResultsAsPageJobs();

// A new order, filter or area of a large list (DataSet::largeKeyLoader) is
// read as a job under the pages' runner: its progress window and "Отмена".
void ReadLargeListsAsPageJobs();
