#pragma once
// What the files of DataSet (DataSet.cpp, DataSetWriteBack.cpp,
// DataSetPartialWalk.cpp) share; not for use outside them.
#include <QString>

// The statement without its ORDER BY at the outer level and what follows it
// (LIMIT, OFFSET): rows read by their keys, which the whole statement picked,
// are placed by key, and sorting every page of them again only costs.
QString StatementWithoutOuterOrder(const QString& sql);
