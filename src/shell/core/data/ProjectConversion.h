#pragma once
// A project is brought to the current format before it is read: its schema
// is compared with the number checks the program gives its tables
// (MissingNumberChecks, at every open: a project of an older version, or one
// a tool gave a column without its check), and a project that lacks any is
// converted in one transaction, run as a job under the program's progress
// window. Every value found that is no number is replaced and listed in a
// protocol shown in the protocol window and saved beside the project: the
// list is written into the project (ConversionProtocol) inside the
// transaction, so the commit keeps it; the file is written from it under a
// temporary name before the transaction commits and placed under its name
// after it, and the project's copy is emptied then. A kill at any moment
// leaves the project as it was or converted; the next open converts a
// project left as it was, and writes the file of a converted one whose list
// is still in it. A project file read without being opened (another project of a
// folder) is read only when it is of the current format.
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

#include "platform/Job.h"
#include "shell/data/NumberChecks.h"

class JobHost;

Q_DECLARE_METATYPE(NumberCheckConversion)

// Where the protocol of a project's conversion is saved: beside it,
// "<name>_преобразование.txt", the name cut where the whole would not fit.
QString ConversionProtocolPath(const QString& projectPath);

// The conversion's last step (AddNumberChecks on db): the list the
// conversion wrote into the project is written to a temporary file beside
// protocolPath, the transaction commits, the file takes its name and the
// project's copy of the list is emptied. A failure before the commit throws
// (nothing is changed); one after it is set in *unsaved, and the list,
// committed with the project, is placed at its next open
// (BringProjectToCurrentFormat).
ConversionCommit ProtocolAroundCommit(sqlite3* db, const QString& protocolPath, QString* unsaved);

// The job: converts the project at the path on a connection of its own,
// which leaves the file's journal mode as it is. A cancel that leaves the
// project unchanged ends it Canceled.
std::unique_ptr<Job> MakeProjectConversionJob(const QString& projectPath);

// Why the project open on db (its file at path) is not read as it stands:
// empty when it is of the current format, else the refusal in Russian naming
// the file. Read as it is, its non-numbers would sort, count and be
// published as numbers.
QString OlderFormatRefusal(sqlite3* db, const QString& path);

// Brings the project at path to the current format when its schema lacks
// any number check, or places the list of a conversion cut between its
// commit and its file, before it is opened (a project open now stays open
// while this runs; a refusal leaves it and the file as they were). Returns
// what the user is told (empty: nothing to do, or nothing was found). A
// project the user may not write is left to the open, which reads it for
// reading only and refuses it when it must be converted. Throws
// DatabaseError. inPlace: the feedback of a job already running on this
// thread (the open's), the conversion run there as one of its steps, its
// protocol lines the job's; none: the conversion is a job waited for.
QString BringProjectToCurrentFormat(const QString& path, Feedback* inPlace = nullptr);

// The same for the project open on db at its open (the module's own gate,
// after the program's open routine has called the one above: a list left in
// the project is placed there, once), its job run by the module's host.
QString BringProjectToCurrentFormat(const QSqlDatabase& db, const QString& path, const JobHost& jobs);

// What the user is told of a finished conversion (empty when no value was
// replaced): the count, the first few values and where the whole list is.
QString ConversionMessage(const QString& path, const NumberCheckConversion& done);
