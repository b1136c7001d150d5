/*
 * Carries the cells of an .xls workbook as a byte stream from a writer to a reader. XlsCellWriter
 * appends one record per cell to out_ and sends the buffer on in pieces; XlsCellReader collects
 * the bytes in in_, and feed has frame take out whole records and pass their cells to sink_. The
 * stream ends with 'K' after a complete read or 'X' with the cause of a refusal. Numbers travel in
 * the machine's own byte order, so both ends must share it.
 */
#include "excel_import/XlsCellStream.h"
#include "platform/NumberFormat.h"

#include <QDateTime>
#include <cstring>

namespace {

// The longest answer of each kind the reader takes: a cell text (an .xls
// cell holds 32,767 characters; the block counts every text against its
// bound), an error code (#DIV/0!), freexl's text of a date and time, the
// cause of a refusal (XlsCellWriter::refuse sends 4,096 characters).
constexpr quint32 kLongestText = 16 * 1024 * 1024;
constexpr quint32 kLongestErrorCode = 16;
constexpr quint32 kLongestDate = 32;
// A UTF-16 unit takes at most 3 bytes in UTF-8, so 4,096 of them need up to 12,288 bytes.
constexpr quint32 kLongestCause = 4096 * 3;

void putU32(QByteArray& b, quint32 v)
{
    b.append(reinterpret_cast<const char*>(&v), 4);
}

// Copied with memcpy because a record can start at any offset, aligned or not. The caller must
// have checked that 4 bytes are there.
quint32 getU32(const QByteArray& b, qsizetype at)
{
    quint32 v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

quint16 getU16(const QByteArray& b, qsizetype at)
{
    quint16 v;
    std::memcpy(&v, b.constData() + at, 2);
    return v;
}

// freexl's texts of a date, a date and time, a time of day.
QDateTime dateOf(XlsDateKind kind, const QString& text)
{
    switch (kind) {
    case XlsDate:
        return QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    case XlsDateTime:
        return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        // A time alone is put on 1899-12-30, day zero of spreadsheet serial dates, so 06:00:00
        // stands for 0.25 of a day.
        return QDateTime(QDate(1899, 12, 30), QTime::fromString(text, QStringLiteral("HH:mm:ss")));
    }
}

} // namespace

// The 7-byte head of a cell record: kind, 4 bytes of row, 2 of column. The reader's offsets at +
// 1, at + 5 and at + 7 depend on this layout, and a column must fit in 16 bits.
void XlsCellWriter::cell(char kind, int row, int column)
{
    out_.append(kind);
    putU32(out_, quint32(row));
    const quint16 c = quint16(column);
    out_.append(reinterpret_cast<const char*>(&c), 2);
}

// The size check comes after the whole record is appended, so a piece can run past kXlsCellPiece
// by the rest of its last record.
void XlsCellWriter::bytes(const char* data, qsizetype size)
{
    putU32(out_, quint32(size));
    out_.append(data, size);
    if (out_.size() >= kXlsCellPiece)
        flush();
}

void XlsCellWriter::number(int row, int column, double value)
{
    cell('N', row, column);
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    if (out_.size() >= kXlsCellPiece)
        flush();
}

void XlsCellWriter::textUtf8(int row, int column, const char* utf8, qsizetype size)
{
    cell('T', row, column);
    bytes(utf8, size);
}

void XlsCellWriter::boolean(int row, int column, bool value)
{
    cell('B', row, column);
    out_.append(char(value ? 1 : 0));
}

void XlsCellWriter::error(int row, int column, const QString& code)
{
    cell('R', row, column);
    const QByteArray utf8 = code.toUtf8();
    bytes(utf8.constData(), utf8.size());
}

// The extra kind byte moves the length to offset 8 and the text to offset 12. The text must end in
// a zero byte.
void XlsCellWriter::date(int row, int column, XlsDateKind kind, const char* text)
{
    cell('D', row, column);
    out_.append(char(kind));
    bytes(text, qsizetype(std::strlen(text)));
}

void XlsCellWriter::done()
{
    out_.append('K');
    flush();
}

void XlsCellWriter::refuse(const QString& cause)
{
    out_.append('X');
    const QByteArray utf8 = cause.left(4096).toUtf8();
    bytes(utf8.constData(), utf8.size());
    flush();
}

void XlsCellWriter::flush()
{
    WriteAnswer(fd_, out_);
    out_.resize(0); // the capacity stays
}

// Returns the length of the record at this offset, or 0 when it can't be taken. With 0, state_
// tells the reason: still Reading means more bytes are needed, Broken means the stream is wrong.
// At least one byte must be present at the offset.
qsizetype XlsCellReader::frame(qsizetype at)
{
    const qsizetype left = in_.size() - at;
    const char kind = in_[at];
    // The length is judged as soon as its 4 bytes are in, so an oversized text fails before its
    // bytes are collected. The text "abc" has head 7, so 7 + 4 + 3 = 14 bytes; with 12 there the
    // answer is 0.
    const auto sized = [&](qsizetype head, quint32 longest, const char* what) -> qsizetype { // length + bytes
        if (left < head + 4)
            return 0;
        const quint32 n = getU32(in_, at + head);
        if (n > longest) {
            state_ = State::Broken;
            cause_ = QStringLiteral("%1 длиной %2, а их длина не больше %3")
                         .arg(QString::fromUtf8(what), BytesText(n), BytesAfterBoundText(longest));
            return 0;
        }
        return left < head + 4 + qsizetype(n) ? 0 : head + 4 + qsizetype(n);
    };
    const auto row = [&] { return int(getU32(in_, at + 1)); };
    const auto column = [&] { return int(getU16(in_, at + 5)); };
    qsizetype length = 0;
    switch (kind) {
    case 'N':
        // 15 is the 7-byte head and an 8-byte double.
        if (left >= 15) {
            double v;
            std::memcpy(&v, in_.constData() + at + 7, sizeof v);
            sink_.number(row(), column(), v);
            length = 15;
        }
        break;
    case 'B':
        if (left >= 8) {
            sink_.boolean(row(), column(), in_[at + 7] != 0);
            length = 8;
        }
        break;
    case 'T':
    case 'R':
        if ((length = kind == 'T' ? sized(7, kLongestText, "текст ячейки") : sized(7, kLongestErrorCode, "код ошибки"))
            > 0) {
            const QString text = QString::fromUtf8(in_.constData() + at + 11, length - 11);
            if (kind == 'T')
                sink_.text(row(), column(), text);
            else
                sink_.error(row(), column(), text);
        }
        break;
    case 'D':
        if ((length = sized(8, kLongestDate, "текст даты")) > 0)
            sink_.dateTime(row(), column(),
                           dateOf(XlsDateKind(quint8(in_[at + 7])), QString::fromLatin1(in_.constData() + at + 12,
                                                                                         length - 12)));
        break;
    case 'K':
        state_ = State::Read;
        length = 1;
        break;
    case 'X':
        if ((length = sized(1, kLongestCause, "причина отказа")) > 0) {
            cause_ = QString::fromUtf8(in_.constData() + at + 5, length - 5);
            state_ = State::Refused;
        }
        break;
    default:
        state_ = State::Broken;
        cause_ = QStringLiteral("неизвестный вид ответа (байт %1)").arg(int(quint8(kind)));
        break;
    }
    return length;
}

XlsCellReader::State XlsCellReader::feed(const char* data, qsizetype size)
{
    const bool after = TakeAnswers(
        in_, data, size, [this](qsizetype at) { return frame(at); }, [this] { return state_ == State::Reading; });
    // Bytes after the end turn even a finished or refused answer into a broken one; a stream
    // already broken keeps its first cause.
    if (after && state_ != State::Broken) {
        state_ = State::Broken;
        cause_ = QStringLiteral("данные после конца ответа");
    }
    return state_;
}

const ReadingProgramTexts& XlsReadingProgramTexts()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The texts are matched to their fields by position.
    static const ReadingProgramTexts texts{
        QStringLiteral("программа чтения книг .xls"),
        QStringLiteral("программы чтения книг .xls"),
        QStringLiteral("чтение книги .xls"),
        QStringLiteral("для чтения книги"),
        QStringLiteral("книгу"),
        QStringLiteral("книга повреждена или слишком велика"),
        QStringLiteral("книга повреждена или для её чтения не хватило памяти"),
    };
    return texts;
}
