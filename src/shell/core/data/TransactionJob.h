#pragma once
// A command of a dialog that works over many rows, as a job: its work in one
// write transaction on the job's own connection (the write lock taken first,
// its wait shown as every job's), «Отмена» heard inside a statement. A
// cancel or a failure writes nothing. The lines the work adds are the job's
// protocol; the number it returns is the job's result. A work that only
// reads runs without the write lock.
#include "platform/Job.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Tdm;

using TransactionWork = std::function<int(const QSqlDatabase& db, QStringList& lines)>;
enum class TransactionUse { Writes, ReadsOnly };

std::unique_ptr<Job> MakeTransactionJob(const QString& projectPath, const QString& status, TransactionWork work,
                                        TransactionUse use = TransactionUse::Writes);

// Runs the job on the project of `module` by `run` (empty: by the module's
// host, under `status`) and returns the work's number, its lines into
// `lines`. A cancel throws AbortOperation; a failure DatabaseError with its
// text.
int RunTransactionJob(Tdm& module, const QString& status, TransactionWork work,
                      const JobRun& run = {}, QStringList* lines = nullptr,
                      TransactionUse use = TransactionUse::Writes);
