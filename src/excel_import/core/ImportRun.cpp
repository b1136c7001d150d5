/*
 * Carries the state of one run over a sheet: it reads cell texts, words the protocol lines, limits
 * how often progress is drawn and brackets the writes of each row. A row goes through beginRow,
 * then insertedRow if it was added without a savepoint, then commitRow or rollbackRow. The three
 * savepoint statements are built once and reused for the rows. A row still open when the run is
 * destroyed is rolled back.
 */
#include "excel_import/ImportRun.h"

#include "excel_import/CellText.h"
#include "platform/Feedback.h"
#include "platform/NumberFormat.h"
#include "platform/TextLength.h"
#include "shell/data/SqlStatement.h"

ImportRun::ImportRun(sqlite3* database, const CellBlock& block, const ImportRequest& req, Feedback& fb)
    : db(database), cells(block), request(req), feedback(fb),
      savepoint_(new SqlStatement(database, QStringLiteral("SAVEPOINT import_row"))),
      release_(new SqlStatement(database, QStringLiteral("RELEASE import_row"))),
      rollback_(new SqlStatement(database, QStringLiteral("ROLLBACK TO import_row")))
{
    // An exclusive bound: 10 used rows give 11, so row 10 is the last one handled.
    lastRow_ = std::max(cells.rowCount(), 1) + 1;
}

ImportRun::~ImportRun()
{
    // Reached while an error leaves the run: the row is undone if the
    // database still lets it, and nothing may be thrown from here.
    if (inRow_)
        try {
            rollbackRow();
        } catch (...) { }
    delete savepoint_;
    delete release_;
    delete rollback_;
}

bool ImportRun::canceled() const
{
    return feedback.IsCanceled();
}

QString ImportRun::text(int row, int column) const
{
    return TrimCellText(CellToText(cells, row, column, request.decimalSeparator));
}

QString ImportRun::title(int column) const
{
    return CellToText(cells, request.headerRow, column, request.decimalSeparator);
}

int ImportRun::errorColumn(int row) const
{
    // The search follows the order of the relations, so with several bad cells the one reported
    // need not be the leftmost in the sheet.
    for (const Relation& r : request.relations)
        if (cells.kind(row, r.column) == CellKind::Error)
            return r.column;
    return 0;
}

bool ImportRun::skipsErrorCell(int row)
{
    const int bad = errorColumn(row);
    if (bad)
        protocol(errorCellLine(row, bad));
    return bad != 0;
}

QString ImportRun::errorCellLine(int row, int column) const
{
    return skippedAtColumn(row, column, QStringLiteral(": содержит ошибку (%1)").arg(cells.text(row, column)));
}

void ImportRun::protocol(const QString& line)
{
    feedback.AddProtocolLine(line);
}

QString ImportRun::skippedAtColumn(int row, int column, const QString& reason) const
{
    // The "c" of "cтолбец" has always been a Latin letter in these lines.
    return QStringLiteral("Строка %1 пропущена, cтолбец \"%2\"").arg(QString::number(row), title(column)) + reason;
}

QString ImportRun::atColumn(int row, int column, const QString& reason) const
{
    return QStringLiteral("Строка %1, cтолбец \"%2\"").arg(QString::number(row), title(column)) + reason;
}

namespace {

QString valueWords(const QString& text, const QString& reason)
{
    // The text is cut before ProtocolText rewrites it, so the limit counts characters of the cell
    // and no escape is split. A text of 60 characters is shown whole; one of 61 shows 60 and the
    // ellipsis.
    constexpr qsizetype kShown = 60;
    QString shown = ProtocolText(LeftCharacters(text, kShown));
    if (CharacterCount(text) > kShown)
        shown += QStringLiteral("…");
    return QStringLiteral(": значение \"%1\" — ").arg(shown) + reason;
}

} // namespace

QString ImportRun::skippedValue(int row, int column, const QString& reason) const
{
    return skippedAtColumn(row, column, valueWords(text(row, column), reason));
}

QString ImportRun::valueAt(int row, int column, const QString& reason) const
{
    return atColumn(row, column, valueWords(text(row, column), reason));
}

QString ImportRun::skipped(int row, const QString& reason) const
{
    return QStringLiteral("Строка %1 пропущена: ").arg(row) + reason;
}

void ImportRun::showRow(int row, bool force)
{
    // Kept on each call, even when the 50 ms limit below holds back the drawing.
    loadedRow_ = row;
    if (force || !shown_.isValid() || shown_.elapsed() >= 50) {
        feedback.SetProgress(row, lastRow_);
        feedback.SetStatus(QStringLiteral("Всего загружено: ")
                           + (unitWords_.size() == 3 ? CountText(row, unitWords_[0], unitWords_[1], unitWords_[2])
                                                     : QString::number(row)));
        shown_.start();
    }
}

void ImportRun::beginRow(bool addsOnly)
{
    // Cleared first, so that a rollback of this row cannot delete the row added before it.
    insertedTable_ = nullptr;
    insertedId_ = 0;
    savepointOpen_ = !addsOnly;
    if (savepointOpen_)
        savepoint_->exec();
    // Set only once the savepoint is open: if opening it throws, the destructor must not roll back
    // to a savepoint that does not exist.
    inRow_ = true;
}

void ImportRun::insertedRow(const char* table, qint64 id)
{
    // Only the pointer is kept, so the name must outlive the row; a string literal does.
    insertedTable_ = table;
    insertedId_ = id;
}

void ImportRun::commitRow()
{
    // The flags change only after the release succeeds, so when it throws, rollbackRow still knows
    // that a savepoint is open.
    if (savepointOpen_)
        release_->exec();
    savepointOpen_ = false;
    insertedTable_ = nullptr;
    inRow_ = false;
}

void ImportRun::rollbackRow()
{
    if (savepointOpen_) {
        // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack; the release
        // takes it off, or the next row's savepoint would nest inside it.
        rollback_->exec();
        release_->exec();
    } else if (insertedTable_) {
        // Foreign keys remove the rows that hang on it.
        SqlStatement undo(db, QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(QLatin1String(insertedTable_)));
        undo.bind(1, insertedId_);
        undo.exec();
    }
    savepointOpen_ = false;
    insertedTable_ = nullptr;
    inRow_ = false;
}
