/*
 * Shows the top rows of a sheet and enlarges that block as the view scrolls. open() loads the
 * first block; once it is full and the whole table is wanted, fetchMore() queues readMore(), which
 * asks the reader for four times as many rows and replaces the block.
 */
#include "excel_import/WorkbookPreviewModel.h"

#include <QTimer>

#include "excel_import/CellText.h"
#include "excel_import/WorkbookReader.h"

WorkbookPreviewModel::WorkbookPreviewModel(RowReader reader, QObject* parent)
    : QAbstractTableModel(parent), reader_(std::move(reader))
{ }

bool WorkbookPreviewModel::open(const QString& path, bool wholeTable)
{
    QString error;
    std::optional<CellBlock> cells = reader_(path, kFirstRows, &error);
    if (!error.isEmpty())
        throw WorkbookError(error); // before anything changes
    if (!cells)
        return false;
    beginResetModel();
    cells_ = std::move(*cells);
    path_ = path;
    // An earlier file may have raised the limit, so it starts again at 100.
    limit_ = kFirstRows;
    wholeTable_ = wholeTable;
    endResetModel();
    return true;
}

void WorkbookPreviewModel::clear()
{
    beginResetModel();
    cells_ = CellBlock();
    // The empty path makes isOpen() false, which also stops further fetching.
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
    // Model indexes count from 0, CellToText() from 1.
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
    return !parent.isValid() && wholeTable_ && !fetching_ && isOpen() && cells_.rowCount() >= limit_;
}

void WorkbookPreviewModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // Set before the read is queued, so that canFetchMore() refuses a second request meanwhile.
    fetching_ = true;
    QTimer::singleShot(0, this, &WorkbookPreviewModel::readMore);
}

void WorkbookPreviewModel::readMore()
{
    QString error;
    std::optional<CellBlock> more = reader_(path_, limit_ * 4, &error);
    fetching_ = false;
    if (!more) {
        wholeTable_ = false; // cancelled, or the file changed under the preview: keep what is shown
        return;
    }
    // Raised only after a successful read: 100, 400, 1600.
    limit_ *= 4;
    const int before = cells_.rowCount();
    // Changed columns or fewer rows cannot be announced as appended rows, so the view is reset.
    if (more->columnCount() != cells_.columnCount() || more->rowCount() < before) {
        beginResetModel();
        cells_ = std::move(*more);
        endResetModel();
        return;
    }
    // Nothing to insert: the range would run from 100 to 99. The raised limit now exceeds the row
    // count, which ends the fetching.
    if (more->rowCount() == before) {
        cells_ = std::move(*more);
        return;
    }
    // Growing from 100 to 400 rows announces 100 to 399. The block is swapped between the two
    // calls so that rowCount() changes when the view expects it.
    beginInsertRows({}, before, more->rowCount() - 1);
    cells_ = std::move(*more);
    endInsertRows();
}
