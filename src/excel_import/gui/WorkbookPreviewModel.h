#pragma once
// The preview of a workbook's first sheet in the import dialog: the first
// rows only (100, or more on demand while the user scrolls when the whole
// table is asked for), never the whole sheet at once. Columns are titled by
// their number, rows by the sheet's row number; cells show the text the
// import reads. The rows are read by the reader the dialog gives, off the
// window thread: the model itself never opens the file.
#include <QAbstractTableModel>
#include <functional>
#include <optional>

#include "excel_import/CellBlock.h"

class WorkbookPreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kFirstRows = 100;

    // Reads the first rows of the file's first sheet; nullopt when the read
    // was cancelled, or failed with *error (in Russian) set.
    using RowReader = std::function<std::optional<CellBlock>(const QString& path, int rows, QString* error)>;

    explicit WorkbookPreviewModel(RowReader reader, QObject* parent = nullptr);

    // Reads the first rows of the file. Throws WorkbookError; false when the
    // read was cancelled. The preview shown before stays then.
    bool open(const QString& path, bool wholeTable);
    void clear();
    // More rows are read while the view scrolls to the end (whole table only).
    void setWholeTable(bool wholeTable) { wholeTable_ = wholeTable; }

    const CellBlock& cells() const { return cells_; }
    QString path() const { return path_; }
    bool isOpen() const { return !path_.isEmpty(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    // Asks for the next rows; they are read once the view's call has
    // returned (the read shows its progress window).
    void fetchMore(const QModelIndex& parent) override;

private:
    void readMore();

    RowReader reader_;
    CellBlock cells_;
    QString path_;
    int limit_ = kFirstRows; // rows asked of the reader
    bool wholeTable_ = false;
    bool fetching_ = false;
};
