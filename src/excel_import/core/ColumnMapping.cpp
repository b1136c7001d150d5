/*
 * Keeps the column map of an import as three lists that exchange entries. rebuild fills and sorts
 * columns_ and fields_; add moves a field, and normally its column, into pairs_, and remove moves
 * them back, so fields_ holds just the fields still unpaired. Indices refer to the lists as they
 * stand and have to be taken afresh after a change. follow carries the pairs over to another
 * sheet, and relations hands out the finished map.
 */
#include "excel_import/ColumnMapping.h"

#include <algorithm>

#include "excel_import/CellText.h"

QString ColumnMapping::Pair::text() const
{
    return source.title + QStringLiteral(" -> ") + FieldListCaption(field);
}

namespace {

// The columns of the header row with a non-blank title, in sheet order.
std::vector<ColumnMapping::Source> titledColumns(const CellBlock& preview, int headerRow)
{
    std::vector<ColumnMapping::Source> out;
    for (int c = 1; c <= preview.columnCount(); ++c) {
        const QString title = CellToText(preview, headerRow, c);
        if (!TrimCellText(title).isEmpty())
            out.push_back({c, title});
    }
    return out;
}

// Compared without outer blanks but with letter case.
bool sameTitle(const QString& a, const QString& b)
{
    return TrimCellText(a) == TrimCellText(b);
}

} // namespace

void ColumnMapping::rebuild(const CellBlock& preview, int headerRow, const ImportTarget& target)
{
    pairs_.clear();
    fields_ = target.fields;
    columns_ = titledColumns(preview, headerRow);
    sortLists();
}

std::vector<ColumnMapping::Pair> ColumnMapping::follow(const CellBlock& preview, int headerRow)
{
    const std::vector<Source> sheet = titledColumns(preview, headerRow);
    std::vector<Pair> kept;
    std::vector<Pair> dropped;
    for (Pair& p : pairs_) {
        // The title at its old column is tried first, so that of two columns with equal titles a
        // pair keeps its own. A title moved from column 3 to column 5 is found by the second
        // search.
        auto at = std::find_if(sheet.begin(), sheet.end(), [&](const Source& s) {
            return s.column == p.source.column && sameTitle(s.title, p.source.title);
        });
        if (at == sheet.end())
            at = std::find_if(sheet.begin(), sheet.end(),
                              [&](const Source& s) { return sameTitle(s.title, p.source.title); });
        if (at == sheet.end()) {
            dropped.push_back(p);
            // fields_ is not rebuilt here, so the call fits only the target given to the last
            // rebuild.
            fields_.push_back(p.field);
            continue;
        }
        p.source = *at;
        kept.push_back(p);
    }
    pairs_ = std::move(kept);
    // A column stays listed unless a pair took it without keeping it.
    columns_.clear();
    // When a column was kept for a second field and the second pair took it without keeping it,
    // that pair decides: the column is not listed.
    for (const Source& s : sheet)
        if (std::none_of(pairs_.begin(), pairs_.end(),
                         [&](const Pair& p) { return p.source.column == s.column && !p.columnKept; }))
            columns_.push_back(s);
    sortLists();
    return dropped;
}

void ColumnMapping::sortLists()
{
    std::stable_sort(columns_.begin(), columns_.end(), [](const Source& a, const Source& b) {
        const int byTitle = QString::compare(a.title, b.title, Qt::CaseInsensitive);
        return byTitle != 0 ? byTitle < 0 : a.column < b.column;
    });
    std::stable_sort(fields_.begin(), fields_.end(), [](const TargetField& a, const TargetField& b) {
        return QString::compare(FieldListCaption(a), FieldListCaption(b), Qt::CaseInsensitive) < 0;
    });
}

bool ColumnMapping::add(int column, int field, bool keepColumn)
{
    if (column < 0 || column >= int(columns_.size()) || field < 0 || field >= int(fields_.size()))
        return false;
    // Both entries are copied into the pair before they are erased. Erasing keeps the order of the
    // rest, so no new sorting is needed.
    pairs_.push_back({columns_[std::size_t(column)], fields_[std::size_t(field)], keepColumn});
    fields_.erase(fields_.begin() + field);
    if (!keepColumn)
        columns_.erase(columns_.begin() + column);
    return true;
}

bool ColumnMapping::remove(int index)
{
    if (index < 0 || index >= int(pairs_.size()))
        return false;
    const Pair pair = pairs_[std::size_t(index)];
    pairs_.erase(pairs_.begin() + index);
    fields_.push_back(pair.field);
    // A kept column is still in the list and would appear twice if it were put back.
    const bool listed = std::any_of(columns_.begin(), columns_.end(),
                                    [&](const Source& s) { return s.column == pair.source.column; });
    if (!listed)
        columns_.push_back(pair.source);
    sortLists();
    return true;
}

int ColumnMapping::missingRequired() const
{
    // Paired fields have left fields_, so the required ones still in it are the missing ones.
    return int(std::count_if(fields_.begin(), fields_.end(), [](const TargetField& f) { return f.mustMap; }));
}

std::vector<Relation> ColumnMapping::relations() const
{
    std::vector<Relation> out;
    out.reserve(pairs_.size());
    for (const Pair& p : pairs_)
        out.push_back({p.source.column, p.field.name});
    return out;
}
