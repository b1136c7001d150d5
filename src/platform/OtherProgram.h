#pragma once
// Another vendor's program run by its name on files of the program's own
// (LibreOffice converting a workbook the program wrote, in a replacement's
// work folder): the file layer starts it, as it makes every call that runs a
// file by its name.
#include <QString>
#include <QStringList>

// Runs `program` with `arguments` and waits for its end, at most waitMs.
// Empty when it ended well; otherwise what went wrong: its standard error,
// or that it did not end.
QString RunOtherProgram(const QString& program, const QStringList& arguments, int waitMs);
