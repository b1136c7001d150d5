/*
 * Encodes table rows into tagged binary frames on one end of a pipe and decodes them on the other.
 * The writer gathers frames in a buffer and sends it at the start of a row once it is large
 * enough, and at the end of the read. The reader collects the incoming bytes, measures the frame
 * at the front and hands a row on only when its last value has arrived. Throughout the parsing a
 * length of 0 means either that more bytes are needed or that the stream is broken, and the
 * reader's state tells the two apart.
 */
#include "parcels/JetRowStream.h"
#include "platform/NumberFormat.h"

#include <QDateTime>
#include <cstring>

namespace {

// The writer sends its frames in pieces of this size.
constexpr qsizetype kPiece = 64 * 1024;
constexpr quint32 kLongestDate = 32;
// A UTF-16 unit takes at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two units), so
// the longest cause fills 4096 * 3 = 12288 bytes.
constexpr quint32 kLongestCause = 4096 * 3; // JetRowWriter::refuse sends 4,096 characters

// Writes the value in the machine's own byte order. The type of the argument fixes the width on
// the wire, so callers cast to the width the reader expects.
template <class T> void put(QByteArray& b, T v)
{
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Copies instead of casting the pointer because a value may start at an unaligned offset. The
// caller has already checked that enough bytes are there.
template <class T> T get(const QByteArray& b, qsizetype at)
{
    T v;
    std::memcpy(&v, b.constData() + at, sizeof v);
    return v;
}

} // namespace

const ReadingProgramTexts& JetReadingProgramTexts()
{
    // Filled by position: the order must follow the members of ReadingProgramTexts.
    static const ReadingProgramTexts texts{
        QStringLiteral("программа чтения баз Access"),
        QStringLiteral("программы чтения баз Access"),
        QStringLiteral("чтение файла ОКС"),
        QStringLiteral("для чтения файла ОКС"),
        QStringLiteral("файл"),
        QStringLiteral("файл повреждён или слишком велик"),
        QStringLiteral("файл повреждён или для его чтения не хватило памяти"),
    };
    return texts;
}

void JetRowWriter::beginRow(int count)
{
    // Checked only between rows, so the buffer may outgrow kPiece by the row being written.
    if (out_.size() >= kPiece)
        flush();
    out_.append('R');
    put(out_, quint16(count));
}

void JetRowWriter::integer(qint64 value)
{
    out_.append('I');
    put(out_, value);
}

void JetRowWriter::number(double value)
{
    out_.append('F');
    put(out_, value);
}

void JetRowWriter::boolean(bool value)
{
    out_.append('B');
    out_.append(char(value ? 1 : 0));
}

void JetRowWriter::sized(char kind, const char* data, qsizetype size)
{
    out_.append(kind);
    put(out_, quint32(size));
    out_.append(data, size);
}

void JetRowWriter::done()
{
    out_.append('K');
    flush();
}

void JetRowWriter::refuse(const QString& cause)
{
    // Cut before the conversion, so that the reader's limit on the cause holds and no character is
    // split between its UTF-8 bytes.
    const QByteArray utf8 = cause.left(4096).toUtf8();
    sized('X', utf8.constData(), utf8.size());
    flush();
}

void JetRowWriter::flush()
{
    WriteAnswer(fd_, out_);
    out_.resize(0); // the capacity stays
}

qsizetype JetRowReader::sized(qsizetype at, quint32 longest, const char* what)
{
    const qsizetype left = in_.size() - at;
    if (left < 5)
        return 0;
    const quint32 n = get<quint32>(in_, at + 1);
    // The length is judged from the first five bytes, so an oversized value is rejected without
    // waiting for its body to pile up in memory.
    if (n > longest) {
        state_ = State::Broken;
        cause_ = QStringLiteral("%1 длиной %2, а их длина не больше %3")
                     .arg(QString::fromUtf8(what), BytesText(n), BytesAfterBoundText(longest));
        return 0;
    }
    // An empty text still counts 5 bytes, which keeps it distinct from an incomplete one; a text
    // of 3 bytes counts 8.
    return left < 5 + qsizetype(n) ? 0 : 5 + qsizetype(n);
}

qsizetype JetRowReader::value(qsizetype at, QVariant& into)
{
    const qsizetype left = in_.size() - at;
    if (left < 1)
        return 0;
    const auto sized = [&](quint32 longest, const char* what) { return this->sized(at, longest, what); };
    qsizetype length = 0;
    switch (in_[at]) {
    case '0':
        into = QVariant();
        return 1;
    case 'I':
        if (left >= 9)
            into = get<qint64>(in_, at + 1);
        return left >= 9 ? 9 : 0;
    case 'F':
        if (left >= 9)
            into = get<double>(in_, at + 1);
        return left >= 9 ? 9 : 0;
    case 'B':
        if (left >= 2)
            into = in_[at + 1] != 0;
        return left >= 2 ? 2 : 0;
    case 'D':
        if ((length = sized(kLongestDate, "текст даты")) > 0)
            into = QDateTime::fromString(QString::fromLatin1(in_.constData() + at + 5, length - 5),
                                         QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return length;
    case 'T':
        if ((length = sized(kLongestJetText, "текст значения")) > 0)
            into = QString::fromUtf8(in_.constData() + at + 5, length - 5);
        return length;
    default:
        state_ = State::Broken;
        cause_ = QStringLiteral("неизвестный вид значения (байт %1)").arg(int(quint8(in_[at])));
        return 0;
    }
}

qsizetype JetRowReader::frame(qsizetype at)
{
    const qsizetype left = in_.size() - at;
    switch (in_[at]) {
    case 'R': {
        if (left < 3)
            return 0;
        const int count = get<quint16>(in_, at + 1);
        if (count != columns_) {
            state_ = State::Broken;
            cause_ = QStringLiteral("строка из %1, а столбцов спрошено %2")
                         .arg(CountText(count, QStringLiteral("значения"), QStringLiteral("значений"),
                                        QStringLiteral("значений")),
                              QString::number(columns_));
            return 0;
        }
        qsizetype length = 3;
        row_.resize(count);
        for (int i = 0; i < count; ++i) {
            const qsizetype n = value(at + length, row_[i]);
            // The values parsed so far are dropped: the row is parsed again from its 'R' when more
            // bytes come, and onRow never sees part of it.
            if (n == 0)
                return 0;
            length += n;
        }
        // The row that made onRow return false still counts as consumed. row_ is reused, so the
        // next row overwrites what onRow was given by reference.
        if (!onRow_(row_))
            state_ = State::Stopped;
        return length;
    }
    case 'K':
        state_ = State::Read;
        return 1;
    case 'X': {
        const qsizetype length = sized(at, kLongestCause, "причина отказа");
        if (length > 0) {
            cause_ = QString::fromUtf8(in_.constData() + at + 5, length - 5);
            state_ = State::Refused;
        }
        return length;
    }
    default:
        state_ = State::Broken;
        cause_ = QStringLiteral("неизвестный вид ответа (байт %1)").arg(int(quint8(in_[at])));
        return 0;
    }
}

JetRowReader::State JetRowReader::feed(const char* data, qsizetype size)
{
    const bool after = TakeAnswers(
        in_, data, size, [this](qsizetype at) { return frame(at); }, [this] { return state_ == State::Reading; });
    // A stop leaves the rest of the answers unread.
    if (after && (state_ == State::Read || state_ == State::Refused)) {
        // Bytes behind the closing frame turn even a finished read into a broken one, though its
        // rows have already gone to onRow.
        state_ = State::Broken;
        cause_ = QStringLiteral("данные после конца ответа");
    }
    return state_;
}
