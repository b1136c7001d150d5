#pragma once
// The workbook import's kinds, listed once: for each kind the unit word of
// its progress text, its target (the fields the column map offers, with
// those that must be mapped) and its row rule (the import run over the rows).
// KindHasImport and TargetForKind (ImportTarget.h) and the worker read it.
#include "excel_import/ImportTarget.h"

class ImportRun;

// The noun a count of the kind's rows takes, in its three forms (CountText).
struct CountWords {
    const char* one; // "участок"
    const char* few; // "участка"
    const char* many; // "участков"
};

struct ImportKind {
    int kind;
    CountWords unitWords; // after the row number in the progress text ("1 участок", "5 участков")
    ImportTarget (*target)(sqlite3* db, bool wholeRegion);
    void (*rows)(ImportRun& run);
};

// The kind's entry; null for a kind the workbook import cannot load.
const ImportKind* FindImportKind(int kind);
