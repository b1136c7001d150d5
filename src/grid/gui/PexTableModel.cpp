// The grid's table model: texts, alignment, flags and writes of the cells,
// taken from the column definitions and the dataset alone. The dataset
// changes its rows before it says so; the model keeps the row count it has
// announced and, while it announces an insertion or removal, shows the rows
// at their old places, so that every view sees a consistent model.
#include "grid/PexTableModel.h"

#include "grid/PexDataColumn.h"
#include "grid/PexField.h"
#include "grid/PexGridText.h"
#include "grid/PexHeader.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"

TPexTableModel::TPexTableModel(TPexHeader& columns, QObject* parent) : QAbstractTableModel(parent), columns_(columns)
{ }

TPexTableModel::~TPexTableModel()
{
    Disconnect();
}

int TPexTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int TPexTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_.ColumnCount();
}

bool TPexTableModel::Active() const
{
    return dataSet_ != nullptr && dataSet_->isActive();
}

int TPexTableModel::RecordCount() const
{
    return Active() ? dataSet_->recordCount() : 0;
}

int TPexTableModel::CountRows() const
{
    if (dataSet_ != nullptr)
        return std::max(1, RecordCount());
    return plainRows_;
}

int TPexTableModel::SourceRow(int row) const
{
    if (shiftFrom_ < 0 || row < shiftFrom_)
        return row;
    if (shift_ > 0)
        return row + shift_;
    return row < shiftFrom_ - shift_ ? -1 : row + shift_;
}

QString TPexTableModel::DisplayText(int column, int row) const
{
    if (column < 0 || column >= columns_.ColumnCount())
        return {};
    const TPexField& field = columns_.Column(column).Field;
    const int kind = field.GetKind();
    if (kind <= TPexField::KindRowNumber && dataSet_ != nullptr && RecordCount() == 0)
        return {}; // the empty row of a dataset without records
    if (kind == TPexField::KindRowNumber)
        return QString::number(row + 1);
    if (kind < TPexField::KindRowNumber) {
        const int source = SourceRow(row);
        return source >= 0 ? field.GetDisplayText(source) : QString();
    }
    return {};
}

QVariant TPexTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.column() >= columns_.ColumnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // A row the database cannot give right now is shown empty; painting
        // must not fail.
        try {
            return DisplayText(index.column(), index.row());
        } catch (const std::exception&) {
            return QString();
        }
    case Qt::TextAlignmentRole: {
        // Numbers stand to the right, also in a column whose field has no
        // declared type (an expression of the statement).
        const TPexField& field = columns_.Column(index.column()).Field;
        quint8 alignment = field.Alignment;
        if (alignment == 0) {
            if (field.GetKind() == TPexField::KindRowNumber) {
                alignment = 1;
            } else if (field.DataField && dataSet_ && field.GetKind() < TPexField::KindRowNumber) {
                try {
                    const int source = SourceRow(index.row());
                    if (source >= 0 && IsNumberValue(dataSet_->valueAt(source, field.DataField)))
                        alignment = 1;
                } catch (const std::exception&) { }
            }
        }
        return QVariant::fromValue(PexHorizontalAlignment(alignment) | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant TPexTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns_.ColumnCount())
        return {};
    if (columns_.CaptionRow < 0 || columns_.CaptionRow >= columns_.RowCount())
        return columns_.Column(section).Field.Caption;
    return columns_.BlockText(section, columns_.CaptionRow);
}

Field* TPexTableModel::LookupKeyField(const TPexDataColumn& column) const
{
    if (column.Field.GetKind() != TPexField::KindLookup)
        return nullptr;
    if (!Active() || dataSet_->readOnly())
        return nullptr;
    Field* key = dataSet_->findField(column.Field.GetKeyFields());
    return key != nullptr && !key->readOnly() && key->fieldKind() == FieldKind::Data ? key : nullptr;
}

Qt::ItemFlags TPexTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const bool emptyRow = dataSet_ != nullptr && RecordCount() == 0;
    if (index.column() < columns_.ColumnCount() && !emptyRow) {
        const TPexDataColumn& column = columns_.Column(index.column());
        const TPexField& field = column.Field;
        const int kind = field.GetKind();
        // Calculated and looked-up fields are changed through their key
        // field: only with a pick list or the page's picker (the ellipsis
        // button of the editor; typing stays refused).
        const bool derived = field.DataField != nullptr && kind != TPexField::KindData && !column.PickList
            && column.ButtonStyle != 1 && LookupKeyField(column) == nullptr;
        if (!field.ReadOnly && kind != TPexField::KindRowNumber && !derived)
            flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool TPexTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    lastError_.clear();
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    TPexDataColumn& column = columns_.Column(index.column());
    if (dataSet_ == nullptr && column.Field.Data.IsEmpty())
        return false; // a plain cell: the model holds no text of its own
    try {
        WriteText(column, index.row(), value.toString());
    } catch (const AbortOperation&) {
        return false;
    } catch (const DatabaseError& e) {
        lastError_ = e.text;
        return false;
    } catch (const std::exception& e) {
        lastError_ = QString::fromStdString(e.what());
        return false;
    }
    RowChanged(index.row());
    return true;
}

// Moves the dataset to the record of a row and puts it into editing.
static void EditRecord(DataSet* dataSet, int row)
{
    if (dataSet == nullptr || !dataSet->isActive() || dataSet->isEmpty())
        return;
    if (row >= 0 && row != dataSet->currentRow())
        dataSet->setRecNo(row + 1);
    if (dataSet->state() == DataSetState::Browse)
        dataSet->edit();
}

void TPexTableModel::WriteText(TPexDataColumn& column, int row, const QString& text)
{
    EditRecord(dataSet_, row);
    if (column.PickList) {
        const int item = column.PickList->IndexOfText(text);
        qint64 id = 0;
        if (item < 0) {
            WriteColumn(column, row, QString(), true);
        } else {
            id = column.PickList->Id(item);
            WriteColumn(column, row, text);
        }
        if (!column.KeyFieldName.isEmpty()) {
            SetKeyFieldFromChoice(column, id);
            // Siblings without an item of that identifier are cleared here.
            for (auto& other : columns_.Columns)
                if (other.get() != &column && other->KeyFieldName == column.KeyFieldName && id != 0 && other->PickList
                    && other->PickList->IndexOfId(id) < 0)
                    WriteColumn(*other, row, QString(), true);
        }
    } else {
        WriteColumn(column, row, text);
    }
    // An emptied lookup column clears its key field, unless that is required.
    if (column.Field.GetKind() == TPexField::KindLookup && text.isEmpty() && dataSet_ != nullptr) {
        Field* key = dataSet_->findField(column.Field.GetKeyFields());
        if (key != nullptr && !key->required())
            key->clear();
    }
}

void TPexTableModel::WriteColumn(TPexDataColumn& column, int row, const QString& text, bool clear)
{
    // A calculated or looked-up column follows its key field: only the key
    // is written.
    TPexField& field = column.Field;
    if (field.DataField != nullptr && field.GetKind() != TPexField::KindData)
        return;
    if (field.DataField != nullptr)
        clear ? field.DataField->clear() : field.DataField->setText(text);
    else if (field.GetKind() == TPexField::KindArray)
        field.SetText(row, clear ? QStringLiteral("0") : text);
}

void TPexTableModel::SetKeyFieldFromChoice(const TPexDataColumn& column, qint64 id)
{
    const int row = dataSet_ != nullptr ? dataSet_->currentRow() : -1;
    if (dataSet_ != nullptr) {
        if (Field* key = dataSet_->findField(column.KeyFieldName)) {
            if (id != 0)
                key->setValue(id);
            else
                key->clear();
        }
    }
    for (auto& other : columns_.Columns) {
        if (other.get() == &column || other->KeyFieldName != column.KeyFieldName)
            continue;
        if (id == 0) {
            WriteColumn(*other, row, QString(), true);
        } else if (other->PickList) {
            const int item = other->PickList->IndexOfId(id);
            if (item >= 0)
                WriteColumn(*other, row, other->PickList->Text(item));
        }
    }
}

void TPexTableModel::ChoosePickItem(int columnIndex, int row, int item)
{
    TPexDataColumn& column = columns_.Column(columnIndex);
    if (!column.PickList || item < 0 || item >= column.PickList->Count() || column.Field.ReadOnly)
        return;
    EditRecord(dataSet_, row);
    WriteColumn(column, row, column.PickList->Text(item));
    if (!column.KeyFieldName.isEmpty())
        SetKeyFieldFromChoice(column, column.PickList->Id(item));
    RowChanged(row);
}

// --- rows ------------------------------------------------------------------------

void TPexTableModel::SetDataSet(DataSet* dataSet)
{
    beginResetModel();
    Disconnect();
    dataSet_ = dataSet;
    if (dataSet != nullptr) {
        auto reset = [this] {
            beginResetModel();
            RebindFields();
            rows_ = CountRows();
            endResetModel();
        };
        connections_.push_back(connect(dataSet, &DataSet::rowsReset, this, reset));
        connections_.push_back(connect(dataSet, &DataSet::rowChanged, this, &TPexTableModel::RowChanged));
        connections_.push_back(connect(dataSet, &DataSet::rowsChanged, this, &TPexTableModel::RowsChanged));
        connections_.push_back(connect(dataSet, &DataSet::rowsInserted, this, &TPexTableModel::OnRowsInserted));
        connections_.push_back(connect(dataSet, &DataSet::rowsRemoved, this, &TPexTableModel::OnRowsRemoved));
        connections_.push_back(connect(dataSet, &DataSet::stateChanged, this, [this](DataSetState state) {
            // A closed dataset has dropped the fields it made at open, even
            // while its controls are disabled.
            if (state == DataSetState::Inactive)
                RebindFields();
        }));
        connections_.push_back(connect(dataSet, &QObject::destroyed, this, [this, reset] {
            connections_.clear();
            dataSet_ = nullptr;
            reset();
        }));
    }
    RebindFields();
    rows_ = CountRows();
    endResetModel();
}

void TPexTableModel::Disconnect()
{
    for (auto& c : connections_)
        QObject::disconnect(c);
    connections_.clear();
    dataSet_ = nullptr;
}

void TPexTableModel::SetPlainRowCount(int rows)
{
    rows = std::max(0, rows);
    if (rows == plainRows_)
        return;
    plainRows_ = rows;
    if (dataSet_ != nullptr)
        return;
    if (rows > rows_) {
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else {
        beginRemoveRows({}, rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
}

void TPexTableModel::OnRowsInserted(int first, int last)
{
    const int n = last - first + 1;
    const int count = RecordCount();
    // The first record takes the place of the empty row.
    if (count == n || count - n != rows_ || first < 0 || first > rows_) {
        beginResetModel();
        rows_ = CountRows();
        endResetModel();
        return;
    }
    shiftFrom_ = first;
    shift_ = n;
    beginInsertRows({}, first, last);
    shiftFrom_ = -1;
    shift_ = 0;
    rows_ = count;
    endInsertRows();
    RowNumbersChanged(last + 1);
}

void TPexTableModel::OnRowsRemoved(int first, int last)
{
    const int n = last - first + 1;
    const int count = RecordCount();
    if (count == 0 || count + n != rows_ || first < 0 || last >= rows_) {
        beginResetModel(); // the empty row stays
        rows_ = CountRows();
        endResetModel();
        return;
    }
    shiftFrom_ = first;
    shift_ = -n;
    beginRemoveRows({}, first, last);
    shiftFrom_ = -1;
    shift_ = 0;
    rows_ = count;
    endRemoveRows();
    RowNumbersChanged(first);
}

void TPexTableModel::RowNumbersChanged(int first)
{
    if (first >= rows_)
        return;
    for (int c = 0; c < columns_.ColumnCount(); ++c)
        if (columns_.Column(c).Field.GetKind() == TPexField::KindRowNumber)
            emit dataChanged(index(first, c), index(rows_ - 1, c), {Qt::DisplayRole});
}

void TPexTableModel::RowChanged(int row)
{
    if (row < 0 || row >= rows_ || columns_.ColumnCount() == 0)
        return;
    emit dataChanged(index(row, 0), index(row, columns_.ColumnCount() - 1));
}

void TPexTableModel::RowsChanged(int first, int last)
{
    first = std::max(0, first);
    last = std::min(last, rows_ - 1);
    if (first > last || columns_.ColumnCount() == 0)
        return;
    emit dataChanged(index(first, 0), index(last, columns_.ColumnCount() - 1));
}

void TPexTableModel::RebindFields()
{
    // Fields the dataset made at open are dropped at close: bound columns
    // find theirs again by name.
    for (auto& column : columns_.Columns) {
        TPexField& field = column->Field;
        if (!field.FieldBound)
            continue;
        field.DataField = dataSet_ != nullptr ? dataSet_->findField(field.FieldName) : nullptr;
    }
}

void TPexTableModel::BeginColumnsChange()
{
    beginResetModel();
}

void TPexTableModel::EndColumnsChange()
{
    RebindFields();
    rows_ = CountRows();
    endResetModel();
}
