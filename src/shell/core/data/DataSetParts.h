#pragma once
// What the files of DataSet (DataSet.cpp, DataSetWriteBack.cpp,
// DataSetPartialWalk.cpp, DataSetSearch.cpp) share; not for use outside them.
#include <QString>

// StatementWithoutOuterOrder (shell/data/SqlClauses.h): rows read by their
// keys, which the whole statement picked, are placed by key, and sorting every
// page of them again only costs.
#include "shell/data/SqlClauses.h"

#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

// A pass of the dataset's statement over the key and one column, at the
// row it gives next.
struct DataSet::ScanPass {
    ScanPass(sqlite3* db, const QString& sql) : statement(db, sql) { }
    SqlStatement statement;
    const Field* field = nullptr;
    int next = 0;
};
