#pragma once
// The workbooks of a folder for a folder import: every regular file whose
// name ends in .xls, .xlsx, .xlsm or .ods, in name order (a named pipe, a
// device or a socket is no workbook and is not listed). Office lock files ("~$a.xlsx",
// ".~lock.a.xlsx#"), hidden files and other spreadsheet files (.xlsb) are
// left out, each with a line for the protocol saying why.
#include <QString>
#include <QStringList>

struct FolderWorkbooks {
    QStringList files; // full paths
    QStringList skipped; // protocol lines
};

FolderWorkbooks ListFolderWorkbooks(const QString& folder);
