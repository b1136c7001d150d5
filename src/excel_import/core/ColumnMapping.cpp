#include "excel_import/ColumnMapping.h"

#include <algorithm>

#include "excel_import/CellText.h"

QString ColumnMapping::Pair::text() const
{
    return source.title + QStringLiteral(" -> ") + FieldListCaption(field);
}

void ColumnMapping::rebuild(const CellBlock& preview, int headerRow, const ImportTarget& target)
{
    pairs_.clear();
    columns_.clear();
    fields_ = target.fields;
    targetKind_ = target.kind;
    for (int c = 1; c <= preview.columnCount(); ++c) {
        const QString title = CellToText(preview, headerRow, c);
        if (!TrimCellText(title).isEmpty())
            columns_.push_back({c, title});
    }
    sortLists();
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
    pairs_.push_back({columns_[std::size_t(column)], fields_[std::size_t(field)]});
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
    const bool listed = std::any_of(columns_.begin(), columns_.end(),
                                    [&](const Source& s) { return s.column == pair.source.column; });
    if (!listed)
        columns_.push_back(pair.source);
    sortLists();
    return true;
}

int ColumnMapping::missingRequired() const
{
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
