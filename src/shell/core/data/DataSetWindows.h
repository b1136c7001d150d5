#pragma once
// What the views have asked of the project's rows: the windows of rows (100
// rows each) every paged dataset of the program has read since it started,
// the lists of keys read on the caller's thread (a dataset of no data
// module, or inside a transaction) and those read as jobs of the module's
// host.
#include <QtGlobal>

quint64 DataSetWindowsRead();
quint64 DataSetKeysReadInPlace();
quint64 DataSetKeysReadAsJobs();
