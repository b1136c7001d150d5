#pragma once
// What a job needs of a dataset of the window thread, as plain data: its
// database file, statement and parameters, key, order and filter, the tables
// it writes, its fields' settings and text handlers, its record rules and,
// unless its owner binds them (DataSet::setOwnerBound), its handlers. The
// job opens a copy on its own connection; the window's dataset is never
// touched off its thread.
//
//   DataSetDescription d = DescribeDataSet(pageDataSet); // window thread
//   ...                                                   // in the job:
//   DataSet copy(d.name);
//   copy.setConnection(db.connectionName());
//   OpenDescribed(copy, d);
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "shell/data/DataSet.h"

struct DataSetDescription {
    QString name;
    QString databasePath;
    QString table, indexFields, sql, keyField;
    std::map<QString, QVariant> params;
    QString filter;
    bool filtered = false;
    struct WriteTable {
        QString table;
        QStringList keyColumns, keyFields;
    };
    std::vector<WriteTable> writeTables;
    QString insertTable;
    bool readOnly = false;
    // The keys of the rows shown, in their order (a paged dataset): the copy
    // shows the same rows without running the statement again.
    std::optional<std::vector<qint64>> keys;
    // The result columns of its statement, when it is open: the copy takes
    // them instead of preparing the statement.
    std::optional<std::vector<DataSet::Column>> columns;
    // A field as the window's dataset has it: data fields are set after the
    // copy's open; calculated ones (carried only with the handlers) are
    // declared before it. Lookup fields, which read another dataset, stay.
    struct FieldPart {
        QString name;
        FieldType type = FieldType::Unknown;
        FieldKind kind = FieldKind::Data;
        int size = 0;
        bool required = false, readOnly = false;
        QString displayFormat, editFormat;
        QString originTable, originColumn; // set by hand (mapField); else read at open
        std::function<void(Field&, QString&, bool)> onGetText;
        std::function<void(Field&, const QString&)> onSetText;
    };
    std::vector<FieldPart> fields;
    std::optional<DataSet::RecordRules> recordRules;
    // The dataset's own handlers (none for an owner-bound dataset).
    bool handlersCarried = false;
    std::vector<DataSet::Handler> handlers; // in the order of CarriedHandlers()
    DataSet::WriteHandler onWriteRow;
    std::vector<DataSet::WriteHandler> writeHooks;
};

// The handlers of a record's edit, post, cancel and moves that go with a
// copy whose owner does not bind them.
const std::vector<DataSet::Handler DataSet::*>& CarriedHandlers();

// The description of a dataset (window thread).
DataSetDescription DescribeDataSet(const DataSet& ds);
// Sets a closed dataset on the caller's connection up as described and opens
// it: the same rows in the same order, written to the same tables, with the
// same checks. Keys the caller preset (DataSet::presetKeys) stand for
// described ones that were taken out.
void OpenDescribed(DataSet& copy, const DataSetDescription& description);
