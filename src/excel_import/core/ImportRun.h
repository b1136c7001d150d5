#pragma once
// The frame every import kind runs in: one workbook's cells, the column map,
// the project connection, and the rules for rows (cell texts, column titles,
// protocol lines, progress, one savepoint per row).
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <vector>

#include "excel_import/CellBlock.h"
#include "excel_import/ColumnMapping.h"
#include "shell/data/Session.h"

class Feedback;
class SqlStatement;
struct sqlite3;

// What the user chose before the run: nothing is asked while it runs.
struct ImportRequest {
    int kind = 0; // 1 the parcels; kinds without an import read the workbook and write nothing
    QString workbookPath;
    std::vector<Relation> relations;
    int headerRow = 1; // "Названия столбцов в строке №"
    int firstRow = 2; // "Загружать со строки №"
    bool deleteFirst = false; // replace the stored rows instead of adding to them
    QString kladrCode; // the area chosen in the list (13 characters); empty for the whole region
    QChar decimalSeparator = u',';
    // Stored values the user agreed to delete before the load: deleted in the
    // run's transaction when the run writes anything.
    DependentReset dependentReset;
};

class ImportRun {
public:
    ImportRun(sqlite3* db, const CellBlock& cells, const ImportRequest& request, Feedback& feedback);
    ~ImportRun();

    sqlite3* const db;
    const CellBlock& cells;
    const ImportRequest& request;
    Feedback& feedback;

    // The last used row + 1 (2 for an empty sheet): rows run while below it.
    int lastRow() const { return lastRow_; }
    bool canceled() const;

    // The text of a cell, trimmed; the title of a column in the header row, as it is.
    QString text(int row, int column) const;
    QString title(int column) const;
    // The first mapped column of the row whose cell holds an error value (#N/A); 0 when none.
    int errorColumn(int row) const;
    // True (after the protocol line) when a mapped cell of the row holds an
    // error value: the row is skipped.
    bool skipsErrorCell(int row);
    // "Строка N пропущена, cтолбец "H": содержит ошибку (#N/A)".
    QString errorCellLine(int row, int column) const;

    void protocol(const QString& line);
    // "Строка N пропущена, cтолбец "H"" + reason (the reason starts with ": ").
    QString skippedAtColumn(int row, int column, const QString& reason) const;
    // "Строка N пропущена: " + reason.
    QString skipped(int row, const QString& reason) const;
    // "Строка N, cтолбец "H"" + reason: a warning; the row goes on.
    QString atColumn(int row, int column, const QString& reason) const;
    // The same naming the cell's text and why it cannot be used: "Строка N
    // пропущена, cтолбец "H": значение "v" — " + reason (the text cut to 60
    // characters, control characters as \xNN).
    QString skippedValue(int row, int column, const QString& reason) const;
    QString valueAt(int row, int column, const QString& reason) const;

    // The noun of the count in its three forms (CountText); none: the bare number.
    void setUnitWords(const QStringList& words) { unitWords_ = words; }
    // The row was handled: shows "Всего загружено: N <unit>" (at most about 20 times a second).
    void showRow(int row, bool force = false);
    void countStored() { ++storedRows_; }
    int storedRows() const { return storedRows_; }
    int loadedRow() const { return loadedRow_; }
    // The row being handled (for the line of a run that breaks off).
    int currentRow = 0;

    // A row is stored whole or not at all. A row that changes stored rows
    // runs in a savepoint of its own. A row that only adds one row of a
    // table (with rows of other tables that hang on it) needs none: its
    // first statement is atomic by itself, and a run that breaks off after
    // it removes the added row again (insertedRow), its dependants with it.
    void beginRow(bool addsOnly = false);
    void insertedRow(const char* table, qint64 id);
    void commitRow();
    void rollbackRow();

private:
    int lastRow_ = 2;
    int loadedRow_ = 0;
    int storedRows_ = 0;
    QStringList unitWords_;
    QElapsedTimer shown_;
    SqlStatement* savepoint_;
    SqlStatement* release_;
    SqlStatement* rollback_;
    bool inRow_ = false;
    bool savepointOpen_ = false;
    const char* insertedTable_ = nullptr;
    qint64 insertedId_ = 0;
};
