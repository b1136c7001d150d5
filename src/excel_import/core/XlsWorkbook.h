#pragma once
// An .xls is read by nuva_xls_read, started beside the running program with
// the file (opened here, through the guard) as its standard input: freexl
// allocates what the workbook declares and follows the chains of sectors it
// names, so its read runs in a process whose address space and processor
// time are bounded, which ends with the program that started it, and only
// the cells come back, each answer within its bound.
#include <QString>
#include <functional>

#include "excel_import/CellBlock.h"
#include "excel_import/WorkbookReader.h"
#include "excel_import/XlsRecords.h"
#include "platform/ReadingProgram.h"

// What the read of one .xls may take. The largest workbook the declared
// cells let through (65,536 rows of 128 columns) is read in a few seconds.
using XlsReadBounds = ReadingProgramBounds;

// Called (when set) in the reading thread once the reading program has
// started, before its first answer is read, with the read's cancel check: a
// test holds the read there until it is cancelled, so that a cancel never
// races the read. Empty in the program.
using XlsReadHeldHook = std::function<void(const std::function<bool()>& canceled)>;
XlsReadHeldHook& XlsReadStartedHook();

// The first sheet of the .xls; throws WorkbookError (the cause in Russian,
// with the file's name) or WorkbookCanceled.
CellBlock ReadXlsFirstSheet(const QString& path, const WorkbookReadOptions& options, const XlsReadBounds& bounds = {});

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
