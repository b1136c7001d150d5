#include "excel_import/WorkbookPreviewModel.h"

#include "excel_import/CellText.h"
#include "excel_import/WorkbookReader.h"

WorkbookPreviewModel::WorkbookPreviewModel(QObject* parent) : QAbstractTableModel(parent)
{ }

CellBlock WorkbookPreviewModel::read(int rows) const
{
    WorkbookReadOptions options;
    options.maxRows = rows;
    return ReadFirstSheet(path_, options);
}

void WorkbookPreviewModel::open(const QString& path, bool wholeTable)
{
    WorkbookReadOptions options;
    options.maxRows = kFirstRows;
    CellBlock cells = ReadFirstSheet(path, options); // throws before anything changes
    beginResetModel();
    cells_ = std::move(cells);
    path_ = path;
    limit_ = kFirstRows;
    wholeTable_ = wholeTable;
    endResetModel();
}

void WorkbookPreviewModel::clear()
{
    beginResetModel();
    cells_ = CellBlock();
    path_.clear();
    endResetModel();
}

int WorkbookPreviewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : cells_.rowCount();
}

int WorkbookPreviewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : cells_.columnCount();
}

QVariant WorkbookPreviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return CellToText(cells_, index.row() + 1, index.column() + 1);
}

QVariant WorkbookPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole)
        return QString::number(section + 1);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool WorkbookPreviewModel::canFetchMore(const QModelIndex& parent) const
{
    // A sheet that filled the rows asked for may have more.
    return !parent.isValid() && wholeTable_ && isOpen() && cells_.rowCount() >= limit_;
}

void WorkbookPreviewModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    CellBlock more;
    try {
        more = read(limit_ * 4);
    } catch (const WorkbookError&) {
        wholeTable_ = false; // the file changed under the preview: keep what is shown
        return;
    }
    limit_ *= 4;
    const int before = cells_.rowCount();
    if (more.columnCount() != cells_.columnCount() || more.rowCount() < before) {
        beginResetModel();
        cells_ = std::move(more);
        endResetModel();
        return;
    }
    if (more.rowCount() == before) {
        cells_ = std::move(more);
        return;
    }
    beginInsertRows({}, before, more.rowCount() - 1);
    cells_ = std::move(more);
    endInsertRows();
}
