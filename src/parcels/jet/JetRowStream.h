#pragma once
// The rows of a table of a Jet (Access) file as the reading program
// (nuva_mdb_read) sends them to the program that asked for them, through a
// pipe: one frame a row, then one frame that ends the read (read whole, or
// refused with its cause).
//   R count:u16, then each value: kind:u8 and what it holds
//       '0' nothing (NULL)   'I' i64   'F' f64   'B' u8
//       'D' length:u32 date and time text (yyyy-MM-dd HH:mm:ss)
//       'T' length:u32 UTF-8 text
//   K                                the table was read whole
//   X length:u32 UTF-8 cause         the read is refused (a Russian sentence)
#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <functional>

#include "platform/ReadingProgram.h"

// How the messages name nuva_mdb_read and what it reads.
const ReadingProgramTexts& JetReadingProgramTexts();

// The longest text value the reader takes (libmdb gives at most 16 KB of
// one value).
constexpr quint32 kLongestJetText = 64 * 1024;

// Writes frames to a file descriptor.
class JetRowWriter {
public:
    explicit JetRowWriter(int fd) : fd_(fd) { }
    ~JetRowWriter() { flush(); }
    void beginRow(int count);
    void null() { out_.append('0'); }
    void integer(qint64 value);
    void number(double value);
    void boolean(bool value);
    void dateTime(const char* text, qsizetype size) { sized('D', text, size); }
    void text(const char* utf8, qsizetype size) { sized('T', utf8, size); }
    void done();
    void refuse(const QString& cause);
    void flush();

private:
    void sized(char kind, const char* data, qsizetype size);
    int fd_;
    QByteArray out_;
};

// Reads frames as they come; each row goes to onRow. A row of another
// number of values than the columns asked, or a value longer than its kind
// allows, breaks the stream before it is taken in.
class JetRowReader {
public:
    enum class State { Reading, Read, Stopped, Refused, Broken };
    JetRowReader(int columns, std::function<bool(const QVariantList&)> onRow)
        : columns_(columns), onRow_(std::move(onRow))
    {
    }
    // Takes the next bytes of the pipe; the state after them (Stopped once
    // onRow returned false).
    State feed(const char* data, qsizetype size);
    State state() const { return state_; }
    QString cause() const { return cause_; } // of a refusal, or what was wrong (Broken)

private:
    qsizetype frame(qsizetype at); // the length of the frame at `at`, 0 while incomplete
    qsizetype value(qsizetype at, QVariant& into); // the same of one value
    qsizetype sized(qsizetype at, quint32 longest, const char* what); // of a kind byte, length:u32 and bytes
    int columns_;
    std::function<bool(const QVariantList&)> onRow_;
    QByteArray in_;
    QVariantList row_;
    State state_ = State::Reading;
    QString cause_;
};
