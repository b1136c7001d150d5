#pragma once
// What an import writes into, described as data: the kind, the table, and
// the fields offered for the column map, each with its caption, its column's
// type and size (read from the project's schema), and whether it must be
// mapped. The mapping dialog offers the fields; the worker converts the cell
// texts by the column types.
#include <QString>
#include <vector>

struct sqlite3;

enum class ColumnType {
    SmallInt,
    Integer,
    AutoIncrement,
    Float,
    Currency,
    Bcd,
    Date,
    Time,
    DateTime,
    Text,
    Memo,
    Bool,
    Other
};

// A column of a project table as its declared type gives it: "TEXT(40)" a
// text of 40 characters, "SMALLINT" a 16-bit integer, "MEMO TEXT" a long
// text, "DATETIME TEXT" a date and time, "CURRENCY REAL" money, "BOOLEAN
// INTEGER" yes/no, "REAL" a floating-point number.
struct ColumnInfo {
    QString name;
    ColumnType type = ColumnType::Other;
    int size = 0; // characters of a text column
    bool required = false; // NOT NULL
};

ColumnType ColumnTypeFromDeclared(const QString& declared, int* size = nullptr);

// The columns of a table (PRAGMA table_info); empty when there is no such
// table.
std::vector<ColumnInfo> ReadColumnCatalogue(sqlite3* db, const QString& table);
const ColumnInfo* FindColumn(const std::vector<ColumnInfo>& columns, const QString& name);

struct TargetField {
    QString name; // the name the worker knows the field by
    QString caption; // "||" breaks the line in a grid header
    ColumnType type = ColumnType::Other;
    int size = 0;
    bool mustMap = false; // the map is accepted only with this field
};

struct ImportTarget {
    int kind = 0;
    QString table;
    QString unitWord; // after the row number in the progress text (" участков")
    std::vector<TargetField> fields;

    const TargetField* field(const QString& name) const;
};

// The caption of a field as the mapping dialog lists it: on one line
// (OneLineCaption) and the kind of value in brackets ("Наименование (текст)").
QString FieldListCaption(const TargetField& field);

// Kind 1, the parcels. The KLADR code can be mapped only when the parcels of
// the whole region are loaded (no area chosen).
ImportTarget ParcelsTarget(sqlite3* db, bool wholeRegion);

// Whether the workbook import can load the kind (by the table of kinds, ImportKinds.h).
bool KindHasImport(int kind);

// The target of an import kind; kinds without an import have no fields.
ImportTarget TargetForKind(int kind, sqlite3* db, bool wholeRegion = true);
