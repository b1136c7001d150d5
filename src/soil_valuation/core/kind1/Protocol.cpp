/*
 * Collects protocol lines as UTF-16 text in a list of large chunks and formats the numbers that go
 * into them. The append methods write their pieces through put, which picks the chunk, and finish
 * with endLine, which adds CR LF and counts the line. A line may straddle two chunks; text joins
 * them without a seam, and lines splits that joined text again.
 */
#include "soil_valuation/kind1/Protocol.h"

#include <algorithm>
#include <charconv>

namespace kind1 {

namespace {
// Counted in UTF-16 units, not bytes.
constexpr std::size_t kChunk = 1 << 20;
}

std::u16string& Protocol::tail()
{
    // A chunk is replaced only once it has reached kChunk, so the piece that crosses the limit
    // still goes into it, normally within the 1024 spare units: at 1048570 units a piece of 20
    // ends at 1048590, and the next call opens a new chunk.
    if (chunks_.empty() || chunks_.back().size() >= kChunk) {
        chunks_.emplace_back();
        chunks_.back().reserve(kChunk + 1024);
    }
    return chunks_.back();
}

void Protocol::put(QStringView text)
{
    tail().append(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

void Protocol::endLine()
{
    tail().append(u"\r\n", 2);
    ++lines_;
}

QString Protocol::text() const
{
    qsizetype size = 0;
    for (const auto& c : chunks_)
        size += static_cast<qsizetype>(c.size());
    QString all;
    all.reserve(size);
    for (const auto& c : chunks_)
        all.append(QStringView(c.data(), static_cast<qsizetype>(c.size())));
    return all;
}

void Protocol::append(QStringView line)
{
    put(line);
    endLine();
}

void Protocol::append(std::initializer_list<QStringView> pieces)
{
    for (QStringView piece : pieces)
        put(piece);
    endLine();
}

void Protocol::appendNumber(QStringView label, double value, const ProtocolNumbers& numbers)
{
    char16_t digits[40];
    const int length = numbers.format(digits, value);
    put(label);
    // The label's put has just made sure that a chunk exists, so back() is valid even for an empty
    // label.
    chunks_.back().append(digits, static_cast<std::size_t>(length));
    endLine();
}

void Protocol::appendInt(QStringView label, int value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    char16_t digits[16];
    const int length = static_cast<int>(result.ptr - buffer);
    std::copy(buffer, result.ptr, digits);
    put(label);
    chunks_.back().append(digits, static_cast<std::size_t>(length));
    endLine();
}

QStringList Protocol::lines() const
{
    // The final CR LF leaves an empty last element, as does an empty protocol; it is dropped
    // below.
    QStringList list = text().split(QStringLiteral("\r\n"));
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
        protocol->append({u"Почва с кодом ", soilCode, u": ", text});
}

ProtocolNumbers::ProtocolNumbers(const QLocale& locale)
    : decimalPoint_(locale.decimalPoint().isEmpty() ? QChar('.') : locale.decimalPoint().at(0))
{ }

int ProtocolNumbers::format(char16_t* out, double value) const
{
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    int length = static_cast<int>(result.ptr - buffer);
    // The exponent form as "1,5E-7": capital E, no plus sign, no leading zeros.
    if (char* e = std::find(buffer, buffer + length, 'e'); e != buffer + length) {
        *e = 'E';
        // Rewrites the exponent in place: "1.5e-07" keeps its minus, loses the 0 and becomes
        // "1.5E-7", one character shorter.
        char* from = e + 1;
        char* to = e + 1;
        if (*from == '-')
            *to++ = *from++;
        else if (*from == '+')
            ++from;
        // Stops before the last character, so at least one exponent digit remains.
        while (*from == '0' && from + 1 < buffer + length)
            ++from;
        while (from < buffer + length)
            *to++ = *from++;
        length = static_cast<int>(to - buffer);
    }
    for (int i = 0; i < length; ++i)
        out[i] = buffer[i] == '.' ? decimalPoint_.unicode() : static_cast<char16_t>(buffer[i]);
    return length;
}

QString ProtocolNumbers::operator()(double value) const
{
    char16_t digits[40];
    // The format call runs while the arguments are evaluated, so digits is filled before the
    // QString copies it.
    return QString(reinterpret_cast<const QChar*>(digits), format(digits, value));
}

} // namespace kind1
