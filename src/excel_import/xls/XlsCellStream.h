#pragma once
// The cells of an .xls sheet as the reading program (nuva_xls_read) sends
// them to the program that asked for them, through a pipe: one frame a cell,
// then one frame that ends the read (read whole, or refused with its cause).
//   N row:u32 column:u16 value:f64
//   T row:u32 column:u16 length:u32 UTF-8 text
//   B row:u32 column:u16 value:u8
//   R row:u32 column:u16 length:u32 error code (#DIV/0! …)
//   D row:u32 column:u16 kind:u8 length:u32 freexl's date text (kind: XlsDate…)
//   K                                 the sheet was read whole
//   X length:u32 UTF-8 cause          the workbook is refused (in Russian)
#include <QByteArray>
#include <QString>

#include "excel_import/XlsRecords.h"
#include "platform/ReadingProgram.h"

// How the messages name nuva_xls_read and what it reads.
const ReadingProgramTexts& XlsReadingProgramTexts();

// The writer sends its frames in pieces of this size.
constexpr qsizetype kXlsCellPiece = 64 * 1024;

enum XlsDateKind : quint8 { XlsDate = 0, XlsDateTime = 1, XlsTime = 2 };

// Writes frames to a file descriptor.
class XlsCellWriter : public XlsCellSink {
public:
    explicit XlsCellWriter(int fd) : fd_(fd) { out_.reserve(2 * kXlsCellPiece); }
    ~XlsCellWriter() override { flush(); }
    void number(int row, int column, double value) override;
    void text(int row, int column, const QString& value) override
    {
        const QByteArray utf8 = value.toUtf8();
        textUtf8(row, column, utf8.constData(), utf8.size());
    }
    void textUtf8(int row, int column, const char* utf8, qsizetype size);
    void boolean(int row, int column, bool value) override;
    void error(int row, int column, const QString& code) override;
    void date(int row, int column, XlsDateKind kind, const char* text);
    void done();
    void refuse(const QString& cause);
    void flush();

private:
    void cell(char kind, int row, int column);
    void bytes(const char* data, qsizetype size);
    int fd_;
    QByteArray out_;
};

// Reads frames as they come; each cell goes to the sink (a date as the
// date and time freexl's text gives). A frame longer than its kind allows
// breaks the stream before it is taken in: an answer never holds more than
// the longest cell text (16 MB).
class XlsCellReader {
public:
    enum class State { Reading, Read, Refused, Broken };
    explicit XlsCellReader(XlsCellSink& sink) : sink_(sink) { }
    // Takes the next bytes of the pipe; the state after them.
    State feed(const char* data, qsizetype size);
    State state() const { return state_; }
    QString cause() const { return cause_; } // of a refusal, or what was wrong (Broken)

private:
    qsizetype frame(qsizetype at); // the length of the frame at `at`, 0 while incomplete
    XlsCellSink& sink_;
    QByteArray in_;
    State state_ = State::Reading;
    QString cause_;
};
