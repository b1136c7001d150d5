#pragma once
// The window's commands on whole project files as jobs (shell/app/ProjectFiles.h
// does the work): each reports its progress and stops at its «Отмена» and at
// the program's end, leaving the target as it was; a cancelled job returns
// Canceled, a failed one the error in Russian.
#include "platform/Job.h"

#include <QString>
#include <memory>

// «Создать»: the template copied over target.
std::unique_ptr<Job> MakeTemplateCopyJob(const QString& templatePath, const QString& target);

// «Сохранить как»: the project at source (open in the window) copied to
// target through a connection of the job's own.
std::unique_ptr<Job> MakeProjectCopyJob(const QString& source, const QString& target);

// «Сжать»: the closed project at path compacted.
std::unique_ptr<Job> MakeCompactionJob(const QString& path);
