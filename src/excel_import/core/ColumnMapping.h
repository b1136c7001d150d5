#pragma once
// The column map of an import: which workbook column fills which field.
// Three lists: the workbook columns with a title in the header row, the
// target's offered fields, and the pairs in the order the user made them.
// A field is paired at most once; a column normally once, but may be kept
// for a second field. The map is accepted when it has a pair and every field
// that must be mapped is paired.
#include <QString>
#include <vector>

#include "excel_import/CellBlock.h"
#include "excel_import/ImportTarget.h"

// One pair of the accepted map: the workbook column (1 = A) and the field.
struct Relation {
    int column = 0;
    QString fieldName;
    bool operator==(const Relation&) const = default;
};

class ColumnMapping {
public:
    struct Source {
        int column = 0;
        QString title; // as the header cell shows it, not trimmed
    };
    struct Pair {
        Source source;
        TargetField field;
        bool columnKept = false; // the column stayed listed for another field
        QString text() const; // "title -> caption (type)"
    };

    // Builds both source lists afresh and empties the pairs: the columns of
    // the header row (1-based) with a non-blank title, sorted by title, and
    // the target's fields sorted by caption.
    void rebuild(const CellBlock& preview, int headerRow, const ImportTarget& target);
    // Carries the pairs over to another sheet (or header row) of the same
    // target: a pair stays where the sheet has its title at its column, or
    // follows its title to the first column that has it; any other pair is
    // taken apart. The column list is built afresh from the sheet. Returns
    // the pairs taken apart.
    std::vector<Pair> follow(const CellBlock& preview, int headerRow);

    const std::vector<Source>& columns() const { return columns_; }
    const std::vector<TargetField>& fields() const { return fields_; }
    const std::vector<Pair>& pairs() const { return pairs_; }

    // Pairs columns()[column] with fields()[field]. With keepColumn the
    // column stays listed for another field. False when an index is out of range.
    bool add(int column, int field, bool keepColumn = false);
    // Takes pairs()[index] apart: its field (and its column, unless the
    // column is still listed) go back to their lists.
    bool remove(int index);

    int missingRequired() const;
    bool canAccept() const { return !pairs_.empty() && missingRequired() == 0; }
    // The map in the order of the pairs.
    std::vector<Relation> relations() const;
    bool empty() const { return pairs_.empty(); }
    void clear() { pairs_.clear(), columns_.clear(), fields_.clear(); }

private:
    void sortLists();

    std::vector<Source> columns_;
    std::vector<TargetField> fields_;
    std::vector<Pair> pairs_;
};
