#pragma once
// The schema keeps the rule of a stored number: a column of a numeric kind
// holds an integer, a finite real or nothing (NULL), and SQLite itself
// refuses any other value, whoever writes it (the program, a tool, a plain
// statement). Each such column carries a check named "Table.Column", so that
// a refusal names the table and the column (SqliteErrorText says it in
// Russian, SqlStatement adds the value it was given).
//
// The kind of a column is the first word of its declared type:
//   INTEGER, SMALLINT, TINYINT, BOOLEAN, INT   whole numbers: an integer or NULL
//                                              (INTEGER affinity already stores
//                                              2.0 and '2' as 2; 2.5 is refused)
//   REAL, CURRENCY, DOUBLE                     numbers: an integer, a finite real
//                                              or NULL (a text, a blob and both
//                                              infinities are refused)
//   TEXT, MEMO, DATETIME, OLEOBJECT            not numeric by design: names,
//                                              codes kept as text (KLADR codes,
//                                              cadastral numbers, CodeVRI), dates
//                                              as ISO text, the models' bytes
// Any other word is refused: a new kind of column says which it is here. The
// key of a table declared INTEGER PRIMARY KEY is the row's number, always an
// integer, and carries no check.
//
// One generator serves every place a numeric column is made: the template
// project (CheckedSchemaScript, tools/make_template and the tests' fixture
// projects), the factor columns added at run time (NumberColumnDefinition)
// and the conversion of a project written before the checks
// (AddNumberChecks). The checks are column constraints, so that a factor
// column can still be dropped with its check.
#include "shell/Database.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

struct sqlite3;
class Feedback;

enum class ColumnKind { Text, Integer, Real };

// The kind of a declared type (above); throws DatabaseError for a type of
// no known kind.
ColumnKind DeclaredColumnKind(const QString& declaredType);

// "CONSTRAINT "Table.Column" CHECK (...)" for a numeric kind, empty for text.
QString NumberConstraint(const QString& table, const QString& column, ColumnKind kind);

// The definition of a column added at run time: name, type and its check
// ("FF12 DOUBLE CONSTRAINT "Type3.FF12" CHECK (...)").
QString NumberColumnDefinition(const QString& table, const QString& column, const QString& declaredType);

// The table and column a check refusal names ("CHECK constraint failed:
// Parcels.Area"); false for any other text.
bool NumberCheckOf(const QString& sqliteMessage, QString* table, QString* column);

// The refusal of a value that is no number, in Russian: the table, the
// column and, when the writer knows it, the value.
QString NumberRuleText(const QString& table, const QString& column, const QVariant* value = nullptr);

// The CREATE TABLE text of a table with the check of every numeric column
// that lacks it (comments and layout kept).
QString WithNumberChecks(sqlite3* db, const QString& table, const QString& createSql);

// The schema script run on an empty database, given back as the statements
// that make the same tables with their checks, and the same indexes, in
// order, ending with the project's format. Throws DatabaseError.
QString CheckedSchemaScript(const QString& schemaScript);

// The format of a project: PRAGMA user_version, set by the conversion. It
// says nothing certain: a tool (or an earlier copy of the program sharing
// the folder) may add a column without its check to a project of the
// current format, so the format is read from the schema itself
// (MissingNumberChecks).
constexpr int kCurrentProjectFormat = 1;
int ProjectFormat(sqlite3* db);

// The program's own tables: those of the schema script built into the
// program, by name as SQLite compares names (lower case).
const QStringList& ProgramTables();
// The CREATE TABLE text of one of them (empty for a name it is not).
QString ProgramTableDefinition(const QString& table);

// What the schema of a project lacks of the current format: each of the
// program's tables whose CREATE TABLE text differs from the one
// WithNumberChecks gives (a numeric column without its check, whatever
// added it), and, for the protocol, the tables the program does not know
// and the columns of its tables of no known kind (both left as they are).
// Cheap: the schema's texts and table_info only, no row is read.
struct NumberCheckGaps {
    QStringList tables;
    QStringList notes;
};
NumberCheckGaps MissingNumberChecks(sqlite3* db);

// A value that was no number in a numeric column, replaced by the
// conversion. `key` names the row as the user finds it (the table's key
// columns, "ID = 105"); `value` is the value as it was written (a quoted
// text, "Inf", x'..' for bytes); `stored` what the converted project holds
// instead: NULL, the number the text reads as ('12,5', ' 12 ', '1 000': the
// reading of a number a user types), or 0 in a required column (NOT NULL),
// which cannot hold NULL.
//
// A value of a key or of a unique index that would make its row equal to
// another ('abc' and 'def' both 0, '1,0' beside 1) keeps its row under a
// value that makes it equal to none: NULL where the column may be empty (a
// unique index never finds two empty values equal), else the next number
// past the column's largest. The rule (the program's or the user's) is kept
// whole and no row is lost; `clash` names the rule and `kept` holds the
// value written, which the user is asked to correct.
//
// A value of a column that holds a key of another table (a link: the
// program's own between its tables, or a foreign key the project declares)
// follows that key: where the parent row's key was replaced, the value
// becomes the parent's new key (Parent); where no parent row holds it, the
// link was broken before and is named so (BrokenLink), and the value
// written is NULL where the column may be empty, else a number no parent
// row holds. A link never leads to another parent row than before: a
// replaced key takes no value a linked row already holds (heldBy), and a
// link to a table made later, or to its own table, is followed once every
// table is made.
enum class ReplacedBy { Null, ReadNumber, Zero, Parent, BrokenLink };
struct ClearedValue {
    QString table;
    QString key;
    QString column;
    QString value;
    ReplacedBy by = ReplacedBy::Null;
    double read = 0; // the number read, for ReplacedBy::ReadNumber
    qint64 rowid = 0;
    QString clash{}; // the key or index the value would have broken, empty when none
    QVariant kept{}; // what was written instead then (also for Parent, BrokenLink): NULL or a number
    QString link{}; // Parent, BrokenLink: the table and column linked to, "Vegetables (ID)"
    // A key other rows refer to, given a free number (kept) because rows of
    // these links ("VegetableCosts (VegetableID)") already held the value it
    // would have become, referring to no row, or referred to the value as it
    // was while it would have become empty.
    QString heldBy{};
};

// A link between two tables: each value of the child's column is a value
// of the parent's column (one pair of columns of a foreign key).
struct TableLink {
    QString childTable, childColumn, parentTable, parentColumn;
    bool operator==(const TableLink&) const = default;
};
// The links of a project a conversion keeps: the program's own between its
// tables (ProgramTableLinks), and every foreign key the project declares
// (pragma_foreign_key_list: the user's tables too), each pair of columns
// once, named as the project names them; a link whose table or column the
// project lacks is left out.
std::vector<TableLink> ConversionLinks(sqlite3* db);
// The program's own links between its tables, every column that holds
// another table's key: the schema's foreign keys, and the columns whose line
// in the schema ends with the note "-- -> Table (Column)" (codes of the
// classifiers, which may be empty in a project, and a grouping's parent,
// 0 at the top). The program's joins relate no other pairs of columns.
const std::vector<TableLink>& ProgramTableLinks();

// What a conversion did. The list of its values is written, as they are
// found, into the project's protocol table (ConversionProtocol) inside the
// conversion's transaction, so that its memory does not grow with the list
// and its commit keeps the list: the protocol file is made from that table
// (PlaceConversionProtocol), which is emptied once the file has its name.
struct NumberCheckConversion {
    qint64 read = 0; // values read as numbers
    qint64 nulled = 0; // set to NULL
    qint64 zeroed = 0; // set to 0 in a required column
    qint64 moved = 0; // kept under another value of a key or unique index
    qint64 followed = 0; // links that follow their parent's new key
    qint64 broken = 0; // links to no parent row, named
    QStringList first; // the first lines of the list, for the message
    QStringList notes; // tables and columns left as they are
    QString protocolError; // the protocol not placed under its name after the commit
    QStringList shown; // the lines for the protocol window (its first ones, when the list is long)
    qint64 placedLines = 0; // lines of an earlier conversion's list placed at this open
    int tables = 0; // tables rebuilt
    qint64 rows = 0; // rows copied
    qint64 replaced() const { return read + nulled + zeroed + moved + followed + broken; }
};

// A value that is no number as the user reads it: «abc» for a text, the
// size of a blob, "бесконечность", a fraction given to a whole-number column.
QString NonNumberText(const QVariant& value);

// The protocol line of a replaced value, in Russian.
QString ClearedValueLine(const ClearedValue& value);

// The table of the project that holds the lines of a conversion's protocol
// until its file has been placed beside the project.
inline constexpr const char* kConversionProtocolTable = "ConversionProtocol";

// Whether the project holds lines of a conversion's protocol not yet placed
// in its file (a conversion cut between its commit and the file's rename).
bool HasPendingConversionProtocol(sqlite3* db);

// Brings a project to the current format in one transaction: each of the
// program's tables MissingNumberChecks names is made anew with the checks
// (indexes, triggers and foreign keys kept, AUTOINCREMENT counters kept;
// the user's views and triggers on other tables are left as they are and
// hold), every value that is no number is replaced (ClearedValue) and
// listed, and the format is set. Tables the program does not know are left
// as they are and named in `notes`. The list goes to the protocol table as
// it is found (with `notes` after it). `commit` runs last: it is given the
// result and the commit itself, and calls the commit once (the protocol file
// is written before it, under a temporary name, and placed after it); a
// throw before the commit changes nothing. Cancelled through the feedback,
// also inside a long statement: nothing is changed. Must be called outside a
// transaction. Throws DatabaseError with a Russian text naming the table,
// the rows and what to do; ConversionCanceled when the cancel left the
// project unchanged.
struct ConversionCanceled : DatabaseError {
    ConversionCanceled()
        : DatabaseError(QStringLiteral("Преобразование проекта отменено: проект не изменён"))
    { }
};
using ConversionCommit = std::function<void(const NumberCheckConversion&, const std::function<void()>& commit)>;
NumberCheckConversion AddNumberChecks(sqlite3* db, Feedback* feedback, const ConversionCommit& commit = {});
