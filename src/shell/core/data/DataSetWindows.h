#pragma once
// What the views have asked of the project's rows: the windows of rows (100
// rows each) every paged dataset of the program has read since it started.
#include <QtGlobal>

quint64 DataSetWindowsRead();
