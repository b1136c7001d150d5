#pragma once
// The change history: one record of the operation being collected (the
// session's currentOperation); commands stamp its start, grid posts count
// into it, and Finish or WriteLogRow turn it into a row of the table Logs of
// the data module the record belongs to.
//
// Times are day numbers as the history has always kept them (whole days
// since 30.12.1899, the fraction is the time of day); 0 means "not set".
#include <QDateTime>
#include <QString>

#include "platform/Job.h"

class DataSet;
class Tdm;
using TDateTime = double;

TDateTime DateTimeToTDateTime(const QDateTime& dt);
QDateTime TDateTimeToDateTime(TDateTime t);
TDateTime NowTDateTime();

struct BASE_OPERATION {
    Tdm* module = nullptr; // whose history receives the row (none: nothing is written)
    TDateTime StartTime = 0;
    QString ObjectName;
    QString OperationName;
    TDateTime EndTime = 0;
    int Count = 0;

    void Start(TDateTime time);
    void Finish(const QString& objectName, const QString& operationName, TDateTime endTime, TDateTime startTime,
                int count);
    // Writes the row when it is complete; always clears the times and the
    // count. A failure to write the row is logged and does not reach the
    // command that finished the operation. Called from a thread other than
    // the data module's, it leaves the writing to that thread.
    void WriteLogRow();
};

// Writes the change-history rows a finished job reported (JobResult::history)
// through the session's current operation; in the window thread, once the
// job has returned.
void WriteJobHistory(Tdm& module, const JobResult& result);
// Writes one such row (in the window thread).
void WriteHistoryRow(Tdm& module, const JobHistoryRow& row);

// Cuts a name to the 29 characters stored in the history.
QString HistoryName(const QString& name);
