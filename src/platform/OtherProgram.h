#pragma once
// Another vendor's program run by its name on files of the program's own
// (LibreOffice converting a workbook the program wrote, in a replacement's
// work folder): the file layer starts it, as it makes every call that runs a
// file by its name.
#include <QString>
#include <QStringList>

class Feedback;

// Runs `program` with `arguments` and waits for its end, at most waitMs,
// looking at the feedback's cancel (null: nobody cancels) while it waits: a
// cancel kills it at once. Empty when it ended well; otherwise what went
// wrong: its standard error, that it did not end, or that it was cancelled
// (the feedback then says so).
QString RunOtherProgram(const QString& program, const QStringList& arguments, int waitMs, const Feedback* feedback);
