#pragma once
// A project written by an older version of the program is brought to the
// current format once, when it is opened for writing: its numeric columns
// get their checks (NumberChecks.h) in one transaction, run as a job under
// the program's progress window. Every value found that is no number is set
// to NULL and listed in a protocol that is shown to the user and saved
// beside the project before the transaction commits. A kill at any moment
// leaves the project as it was or converted; the next open converts a
// project left as it was.
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

#include "platform/Job.h"
#include "shell/data/NumberChecks.h"

Q_DECLARE_METATYPE(NumberCheckConversion)

// Where the protocol of a project's conversion is saved: beside it,
// "<name>_преобразование.txt".
QString ConversionProtocolPath(const QString& projectPath);

// Runs the conversion's job and returns its result once it has finished.
// The program sets its progress window at start-up; empty: the caller
// waits for the job.
using ConversionRunner = std::function<JobResult(std::unique_ptr<Job> job)>;
ConversionRunner& ProjectConversionWindow();

// The job: converts the project at the path on a connection of its own.
std::unique_ptr<Job> MakeProjectConversionJob(const QString& projectPath);

// Brings the project open on db (its file at path) to the current format
// when it is older. Returns what the user is told (empty: nothing was
// found, or nothing was to do). A project of an older format opened for
// reading only is refused: read as it is, its non-numbers would sort and
// count as numbers where SQL reads them bare. Throws DatabaseError.
QString BringProjectToCurrentFormat(const QSqlDatabase& db, const QString& path);
