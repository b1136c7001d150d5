#pragma once
// The deletion of many parcels, a job of its own: the parcels the select
// names (its first column, the parcels' IDs), with their rows of the kinds
// (the schema's cascade), in one transaction on the job's own connection.
// The write lock is taken first (its wait shown as every job's), the IDs
// are read inside it, and the rows go a chunk at a time, so the progress
// moves and «Отмена» is heard; a cancel or a failure deletes nothing.
//
//   const JobResult r = module.jobs().run(MakeParcelsDeletionJob(path, select));
//   if (r.Succeeded()) deleted = r.Value<int>();
#include "platform/Job.h"

#include <QString>
#include <memory>

// Every parcel of the project.
inline const QString kEveryParcel = QStringLiteral("SELECT ID FROM Parcels");

std::unique_ptr<Job> MakeParcelsDeletionJob(const QString& projectPath, const QString& parcelsSelect);
