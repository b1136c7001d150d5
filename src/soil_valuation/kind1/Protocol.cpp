/*
 * Collects protocol lines in large string chunks and joins them only when the whole text is asked
 * for. The append methods each take the current chunk from tail(), add one line with CR LF and
 * count it. ProtocolNumbers writes its digits straight into that chunk, without a temporary
 * string.
 */
#include "soil_valuation/kind1/Protocol.h"

#include <algorithm>
#include <charconv>

namespace kind1 {

namespace {
constexpr int kChunk = 1 << 20;
}

QString& Protocol::tail()
{
    // The size is checked only before a line is added, so a line is never split and a chunk may
    // pass kChunk by its last line. The extra 1024 characters usually absorb that without
    // reallocation.
    if (chunks_.empty() || chunks_.back().size() >= kChunk) {
        chunks_.emplace_back();
        chunks_.back().reserve(kChunk + 1024);
    }
    return chunks_.back();
}

QString Protocol::text() const
{
    if (chunks_.size() == 1)
        return chunks_.front();
    qsizetype size = 0;
    for (const QString& c : chunks_)
        size += c.size();
    QString all;
    all.reserve(size);
    for (const QString& c : chunks_)
        all += c;
    return all;
}

void Protocol::append(const QString& line)
{
    QString& text = tail();
    text += line;
    text += QLatin1String("\r\n");
    ++lines_;
}

void Protocol::appendNumber(QStringView label, double value, const ProtocolNumbers& numbers)
{
    QString& text = tail();
    text += label;
    numbers.appendTo(text, value);
    text += QLatin1String("\r\n");
    ++lines_;
}

void Protocol::appendInt(QStringView label, int value)
{
    // The longest int, -2147483648, takes 11 characters; to_chars adds no terminator, so the
    // length comes from result.ptr.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString& text = tail();
    text += label;
    text += QLatin1String(buffer, static_cast<int>(result.ptr - buffer));
    text += QLatin1String("\r\n");
    ++lines_;
}

QStringList Protocol::lines() const
{
    QStringList list = text().split(QStringLiteral("\r\n"));
    // The final CR LF leaves an empty last piece, and an empty protocol splits into one empty
    // piece; both are dropped here.
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return list;
}

void Protocol::clear()
{
    chunks_.clear();
    lines_ = 0;
}

void WriteProtocolLine(const QString& soilCode, const QString& text, Protocol* protocol)
{
    if (!protocol)
        return;
    if (soilCode == QLatin1String("0"))
        protocol->append(text);
    else
        protocol->append(QStringLiteral("Почва с кодом ") + soilCode + QStringLiteral(": ") + text);
}

ProtocolNumbers::ProtocolNumbers(const QLocale& locale)
    : decimalPoint_(locale.decimalPoint().isEmpty() ? QChar('.') : locale.decimalPoint().at(0))
{
}

void ProtocolNumbers::appendTo(QString& out, double value) const
{
    // With 15 significant digits 0.1 + 0.2 comes out as 0.3.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    int length = static_cast<int>(result.ptr - buffer);
    // The exponent form as "1,5E-7": capital E, no plus sign, no leading zeros.
    if (char* e = std::find(buffer, buffer + length, 'e'); e != buffer + length) {
        *e = 'E';
        // Compacts the exponent in place, which works because to never overtakes from: 1.5e-07
        // becomes 1.5E-7 and 1e+20 becomes 1E20.
        char* from = e + 1;
        char* to = e + 1;
        if (*from == '-')
            *to++ = *from++;
        else if (*from == '+')
            ++from;
        // Stops at the last digit, so an exponent never loses all its digits.
        while (*from == '0' && from + 1 < buffer + length)
            ++from;
        while (from < buffer + length)
            *to++ = *from++;
        length = static_cast<int>(to - buffer);
    }
    // Only the characters added from here on get the locale's separator; points already in out,
    // such as those of a label, stay.
    const int start = out.size();
    out += QLatin1String(buffer, length);
    if (decimalPoint_ != QChar('.'))
        for (int i = start; i < out.size(); ++i)
            if (out[i] == QChar('.'))
                out[i] = decimalPoint_;
}

QString ProtocolNumbers::operator()(double value) const
{
    QString text;
    appendTo(text, value);
    return text;
}

} // namespace kind1
