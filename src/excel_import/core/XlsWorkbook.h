#pragma once
// An .xls is read by nuva_xls_read, started beside the running program with
// the file (opened here, through the guard) as its standard input: freexl
// allocates what the workbook declares, so its read runs in a process whose
// address space is bounded, and only the cells come back.
#include <QString>

#include "excel_import/CellBlock.h"
#include "excel_import/WorkbookReader.h"
#include "excel_import/XlsRecords.h"

// The memory the read of one .xls may take above what its process starts with.
constexpr qint64 kXlsReadMemoryMb = 512;

// The first sheet of the .xls; throws WorkbookError (the cause in Russian,
// with the file's name) or WorkbookCanceled.
CellBlock ReadXlsFirstSheet(const QString& path, const WorkbookReadOptions& options,
                            qint64 memoryMb = kXlsReadMemoryMb);

// The cells of an .xls put into a block.
class CellBlockSink : public XlsCellSink {
public:
    explicit CellBlockSink(CellBlock& block) : block_(block) { }
    void number(int row, int column, double value) override { block_.setNumber(row, column, value); }
    void text(int row, int column, const QString& value) override { block_.setText(row, column, value); }
    void boolean(int row, int column, bool value) override { block_.setBool(row, column, value); }
    void error(int row, int column, const QString& code) override { block_.setError(row, column, code); }
    void dateTime(int row, int column, const QDateTime& value) override { block_.setDateTime(row, column, value); }

private:
    CellBlock& block_;
};
