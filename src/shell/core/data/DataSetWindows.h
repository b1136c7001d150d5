#pragma once
// What the views have asked of the project's rows: the windows of rows (100
// rows each) every paged dataset of the program has read since it started,
// and the lists of keys read on the caller's thread (not through the
// program's loader: no loader set, or inside a transaction).
#include <QtGlobal>

quint64 DataSetWindowsRead();
quint64 DataSetKeysReadInPlace();
