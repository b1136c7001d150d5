#pragma once
// Files mapped into memory that another program may cut short under the
// mapping (SQLite's index of a write-ahead log, the "-shm", mapped shared by
// every reader of the log). A read or write of a page past the file's new
// end would end the process with SIGBUS. A mapping guarded here is, on such
// a fault, put over with private memory filled with a byte its guard chose,
// the whole of every guarded mapping of the same file at once (what the
// process reads of the file stays of one piece: SQLite finds an index whose
// checksums fail, and builds it again from the log itself), and the file is
// marked cut; the process goes on. A fault anywhere else ends the process as before (the handler found
// there, a sanitizer's, is called).
#include "platform/FileIdentity.h"

#include <QtGlobal>
#include <cstddef>

// Guards [start, start + length) of the file for
// `owner`, to be put over with bytes `fill`: the mapping stays guarded until every owner of it has forgotten
// it. A mapping of a file already marked cut is put over at once (the file
// was cut short under the process: none of it is read again). The handler
// is installed the first time.
void GuardMapping(const void* owner, void* start, std::size_t length, const FileIdentity& file,
                  unsigned char fill);

// The owner's mappings are no longer guarded by it (call before they are unmapped).
void ForgetMappings(const void* owner);

// Whether a guarded mapping of the file met its end (the mark lasts while
// any mapping of the file is guarded).
bool MappingCut(const FileIdentity& file);
