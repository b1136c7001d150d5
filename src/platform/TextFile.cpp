/*
 * Reads and writes whole text files, turning every failure it detects into a TextFileError.
 * Writers bring line ends to CR LF and hand the bytes to the file replacement, either in one piece
 * or, for lines given one at a time, in chunks written to the temporary file. Readers go the other
 * way: bytes are collected in pieces, decoded by DecodeText, and split by ReadTextLines when lines
 * are wanted. The decoder relies on IsValidUtf8 to choose between UTF-8 and Windows-1251.
 */
#include "platform/TextFile.h"
#include "platform/ProjectFileGuard.h"
#include "platform/ReplaceFile.h"
#include "platform/Feedback.h"
#include "platform/RunningJob.h"

#include <QFile>

#include <algorithm>

namespace {

// Windows-1251, bytes 0x80..0xFF.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Wraps the caller's function in the form ReplaceOptions takes. The wrapper returns true, so only
// an exception from the caller's function can stop the replacement here; an empty function leaves
// the options at their defaults.
ReplaceOptions placingOptions(const std::function<void()>& beforePlacing)
{
    ReplaceOptions options;
    if (beforePlacing)
        options.beforePlacing = [beforePlacing](QString*) {
            beforePlacing();
            return true;
        };
    return options;
}

void throwReplaceError(const QString& path, const ReplaceError& error)
{
    // A refusal's cause is shown as it stands; the causes of other steps get the file's path put
    // before them.
    if (error.step == ReplaceStep::Refused)
        throw TextFileError(error.cause);
    throw TextFileError(QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ") + error.cause);
}

void writeBytes(const QString& path, const QByteArray& bytes, const std::function<void()>& beforePlacing = {})
{
    ReplaceError error;
    if (ReplaceFileContents(path, bytes, &error, placingOptions(beforePlacing)))
        return;
    throwReplaceError(path, error);
}

// The text's line ends (LF, CR LF or CR) as CR LF, in UTF-8.
QByteArray crlfText(const QString& text)
{
    QString normal = text;
    // CR LF must be reduced first: were lone CR replaced before it, one CR LF would become two
    // line ends. "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(u'\r', u'\n');
    normal.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return normal.toUtf8();
}

} // namespace

// Decodes each sequence just far enough to judge it. For the bytes D0 9F the lead gives 0x10, and
// (0x10 << 6) | 0x1F is 0x41F, a valid two-byte character. Empty input is valid.
bool IsValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        // C0 and C1 could only begin overlong forms of ASCII, so the range starts at C2; a
        // continuation byte in the lead position falls through to the refusal too.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        // A sequence cut off by the end of the input is invalid, and the check keeps the loop
        // below inside the buffer.
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

QString DecodeWindows1251(QByteArrayView bytes)
{
    QString out;
    out.resize(bytes.size());
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // One byte gives one UTF-16 unit, so the size set above is final. Byte 0xCF takes entry
        // 0x4F of the table, 0x041F.
        d[i] = b < 0x80 ? QChar(b) : QChar(kCp1251High[b - 0x80]);
    }
    return out;
}

QString DecodeText(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Text that is valid as a whole needs no splitting; one bad byte anywhere sends it to the line
    // loop, where only the lines that fail are read as Windows-1251.
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    qsizetype start = 0;
    while (start < bytes.size()) {
        // Cutting after LF cannot split a UTF-8 character, because the byte 0x0A never occurs
        // inside a longer sequence. A file with CR alone is one line here, so a single bad byte
        // decides for all of it.
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        const QByteArrayView line = bytes.sliced(start, end - start);
        out += IsValidUtf8(line) ? QString::fromUtf8(line) : DecodeWindows1251(line);
        start = end;
    }
    return out;
}

QString ReadTextFile(const QString& path)
{
    QFile file;
    if (QString refusal, cause; !OpenForReading(file, path, &refusal, &cause)) {
        if (!refusal.isEmpty())
            throw TextFileError(refusal);
        throw TextFileError(QStringLiteral("Не удалось прочитать файл ") + path + QStringLiteral(": ") + cause);
    }
    // What the file held when it was opened: one that grows meanwhile is not
    // followed. It is read in pieces, so that the cancel of the job reading it
    // ends the read of a large file.
    const qint64 size = file.size();
    QByteArray bytes;
    bytes.reserve(size);
    // The cancel is polled once per piece of 1 MiB: a file of 2.5 MiB is read in three full-size
    // requests at most, the last for 0.5 MiB. Without a running job the feedback is null and the
    // read goes on to the end.
    constexpr qint64 kPiece = qint64(1) << 20;
    while (bytes.size() < size) {
        if (const Feedback* f = RunningJobFeedback(); f && f->IsCanceled())
            throw TextFileError(QStringLiteral("Чтение файла ") + path + QStringLiteral(" отменено"));
        const QByteArray piece = file.read(std::min(kPiece, size - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    return DecodeText(bytes);
}

QStringList ReadTextLines(const QString& path)
{
    QString text = ReadTextFile(path);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // Only one line end is taken off, so "a\n\n" gives "a" and an empty line. A file holding a
    // single line end gives no lines, like an empty one.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    return text.split(u'\n');
}

void WriteTextLines(const QString& path, const QStringList& lines, const std::function<void()>& beforePlacing)
{
    // Without this case the added line end would turn an empty list into a file with one empty
    // line.
    if (lines.isEmpty())
        writeBytes(path, QByteArray(), beforePlacing);
    else
        writeBytes(path, crlfText(lines.join(u'\n') + u'\n'), beforePlacing);
}

void WriteTextLinesFrom(const QString& path, const std::function<bool(QString* line)>& next,
                        const std::function<void()>& beforePlacing)
{
    constexpr qsizetype kChunk = 1 << 20;
    ReplaceError error;
    // The lambda writes only to the temporary path; returning false with a reason set makes the
    // replacement fail, and the error is thrown after ReplaceFile has returned.
    const bool ok = ReplaceFile(
        path,
        [&](const ReplacementTemporary& temporary, QString* reason) {
            QFile file(temporary.temporaryPath());
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                *reason = file.errorString();
                return false;
            }
            QByteArray chunk;
            QString line;
            const auto flush = [&] {
                if (file.write(chunk) != chunk.size()) {
                    *reason = file.errorString();
                    return false;
                }
                chunk.clear();
                return true;
            };
            // The same QString is passed to each call, so next finds the previous line in it and
            // has to set it anew.
            while (next(&line)) {
                chunk += crlfText(line + u'\n');
                // A chunk is written once it reaches 1 MiB, so it exceeds that by less than the
                // last line added.
                if (chunk.size() >= kChunk && !flush())
                    return false;
            }
            // Writes what is left below the chunk size; with no lines at all it writes zero bytes
            // and succeeds.
            if (!flush())
                return false;
            // QFile buffers its writes, so an error such as a full disk may show only when closing
            // empties the buffer; the error is therefore asked after the close.
            file.close();
            if (file.error() != QFileDevice::NoError) {
                *reason = file.errorString();
                return false;
            }
            return true;
        },
        &error, placingOptions(beforePlacing));
    if (!ok)
        throwReplaceError(path, error);
}

// Unlike the line writers it adds no final line end: "a" is written as the one byte "a".
void WriteTextFile(const QString& path, const QString& text)
{
    writeBytes(path, crlfText(text));
}
