#pragma once
// What the files of DataSet (DataSet.cpp, DataSetWriteBack.cpp,
// DataSetPartialWalk.cpp) share; not for use outside them.
#include <QString>

// StatementWithoutOuterOrder (shell/data/SqlClauses.h): rows read by their
// keys, which the whole statement picked, are placed by key, and sorting every
// page of them again only costs.
#include "shell/data/SqlClauses.h"
