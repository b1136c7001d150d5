/*
 * Moves a dataset's setup between threads as a plain value: DescribeDataSet reads a live dataset
 * into a DataSetDescription, and OpenDescribed replays that on a closed one and opens it. The
 * handlersCarried flag picks how behaviour travels: when set, handlers, write hooks and calculated
 * fields go along; when clear, the record rules supply the post check and write. Calculated
 * fields, keys and columns are put in place before open(), data field settings after it.
 */
#include "shell/data/DataSetDescription.h"

const std::vector<DataSet::Handler DataSet::*>& CarriedHandlers()
{
    // The position in this list is the only link between a stored handler and its member: index 2
    // is beforePost both when described and when replayed.
    static const std::vector<DataSet::Handler DataSet::*> handlers{
        &DataSet::beforeEdit,   &DataSet::afterEdit,   &DataSet::beforePost,   &DataSet::afterPost,
        &DataSet::beforeCancel, &DataSet::afterCancel, &DataSet::beforeScroll, &DataSet::afterScroll,
        &DataSet::onCalcFields};
    return handlers;
}

DataSetDescription DescribeDataSet(const DataSet& ds)
{
    DataSetDescription d;
    d.name = ds.name();
    d.databasePath = ds.database().databaseName();
    d.table = ds.table_;
    d.indexFields = ds.indexFields_;
    d.sql = ds.sql_;
    d.keyField = ds.keyField_;
    d.params = ds.params_;
    d.filter = ds.filter_;
    d.filtered = ds.filtered_;
    for (const auto& u : ds.updateTables_)
        d.writeTables.push_back({u.table, u.keyColumns, u.keyFields});
    d.insertTable = ds.insertTable_;
    d.readOnly = ds.readOnly_;
    d.recordRules = ds.recordRules_;
    // Keys are taken only while browsing; in any other state the optional stays empty and the copy
    // gets no row list from here.
    if (ds.isActive() && ds.paged_ && ds.state_ == DataSetState::Browse)
        d.keys = ds.keys_;
    // The columns count only if they were read for the current table and SQL; after a change of
    // either they are left out.
    if (ds.isActive() && ds.columnsOf_ == std::pair(ds.table_, ds.sql_))
        d.columns = ds.columns_;
    d.handlersCarried = !ds.ownerBound_;
    for (const auto& f : ds.fields_) {
        if (f->fieldKind() == FieldKind::Lookup || (f->fieldKind() == FieldKind::Calculated && !d.handlersCarried))
            continue;
        DataSetDescription::FieldPart part{f->fieldName(),     f->dataType(),   f->fieldKind(), f->size(),
                                           f->required(),      f->readOnly(),   f->displayFormat(),
                                           f->editFormat(),    {},              {},
                                           f->onGetText,       f->onSetText};
        // For other fields originTable stays empty, which makes OpenDescribed skip mapField.
        if (f->mappedByHand()) {
            part.originTable = f->originTable();
            part.originColumn = f->originColumn();
        }
        d.fields.push_back(std::move(part));
    }
    if (d.handlersCarried) {
        for (DataSet::Handler DataSet::*h : CarriedHandlers())
            d.handlers.push_back(ds.*h);
        d.onWriteRow = ds.onWriteRow;
        d.writeHooks = ds.writeHooks_;
    }
    return d;
}

void OpenDescribed(DataSet& copy, const DataSetDescription& d)
{
    // SQL wins over the table name when both are described.
    if (!d.sql.isEmpty())
        copy.setSql(d.sql);
    else
        copy.setTableName(d.table);
    copy.setIndexFieldNames(d.indexFields);
    copy.setKeyField(d.keyField);
    for (const auto& [name, value] : d.params)
        copy.setParam(name, value);
    copy.filter_ = d.filter;
    copy.filtered_ = d.filtered;
    for (const auto& t : d.writeTables)
        copy.setUpdateTable(t.table, t.keyColumns, t.keyFields);
    copy.setInsertTable(d.insertTable);
    copy.setReadOnly(d.readOnly);
    copy.recordRules_ = d.recordRules;
    copy.ownerBound_ = !d.handlersCarried;
    for (const auto& part : d.fields)
        if (part.kind == FieldKind::Calculated) {
            Field* f = copy.addField(part.name, part.type, FieldKind::Calculated, part.size);
            f->onGetText = part.onGetText;
            f->onSetText = part.onSetText;
        }
    if (d.handlersCarried) {
        // An empty handler is assigned too, so it clears whatever the copy had in that slot.
        for (size_t i = 0; i < d.handlers.size(); ++i)
            copy.*CarriedHandlers()[i] = d.handlers[i];
        copy.onWriteRow = d.onWriteRow;
        copy.writeHooks_ = d.writeHooks;
    } else if (d.recordRules) {
        // The whole post of a copy: the record's checks, its row and the
        // writes elsewhere the rules name.
        copy.beforePost = d.recordRules->check;
        if (d.recordRules->write)
            copy.writeHooks_.push_back(d.recordRules->write);
    }
    // Without described keys, those the caller preset stay in force, whereas the columns below are
    // overwritten even when empty.
    if (d.keys)
        copy.presetKeys_ = d.keys;
    copy.presetColumns_ = d.columns;
    copy.open();
    for (const auto& part : d.fields) {
        if (part.kind != FieldKind::Data)
            continue;
        Field* f = copy.findField(part.name);
        // A described field that the opened copy does not have is passed over.
        if (!f)
            continue;
        f->setDataType(part.type);
        f->setSize(part.size);
        f->setRequired(part.required);
        f->setReadOnly(part.readOnly);
        f->setDisplayFormat(part.displayFormat);
        f->setEditFormat(part.editFormat);
        f->onGetText = part.onGetText;
        f->onSetText = part.onSetText;
        if (!part.originTable.isEmpty())
            copy.mapField(part.name, part.originTable, part.originColumn);
    }
}
