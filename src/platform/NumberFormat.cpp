/*
 * Turns doubles and counts into text and text back into numbers, on top of std::to_chars and
 * std::from_chars, which ignore the process locale. Patterned output goes in two steps: a
 * DisplayPattern splits its pattern into sections and measures each one when it is built, then
 * format chooses a section by sign, rounds the value to that section's decimals and walks the
 * section again to place the digits. Fixed-decimal output shares the same decimal rounding. The
 * whole-text parsers refuse trailing characters, while ReadLeadingNumber stops at the first
 * character that doesn't belong to the number and reports where. The count texts at the end choose
 * the Russian noun form for a number.
 */
#include "platform/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// A non-negative number rounded to a number of decimals, as digit strings:
// intDigits without leading zeros ("" for a zero integer part), fracDigits of
// exactly the requested length.
struct Decimal {
    std::string intDigits;
    std::string fracDigits;
    // The integer part needs no scan: it holds no leading zeros, so a zero one is empty.
    bool isZero() const { return intDigits.empty() && fracDigits.find_first_not_of('0') == std::string::npos; }
};

// Rounds |value| half away from zero, working on the shortest decimal form of
// the double (the digits a person would have typed).
Decimal roundDecimal(double value, int decimals)
{
    // Rounding on decimal digits gives what a reader expects from the written number: 2.675 to two
    // decimals has the digits 2675, the first dropped digit is 5, and the result is 2.68, although
    // the binary value lies slightly below 2.675. The sign is dropped here, so callers put the
    // minus back themselves.
    Decimal out;
    value = std::fabs(value);
    if (value == 0) {
        out.fracDigits.assign(decimals, '0');
        return out;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto ePos = sci.find('e');
    std::string digits;
    for (size_t i = 0; i < ePos; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    // The exponent belongs to the form d.ddd, with one digit before the point; hence the point
    // stands after exp10 + 1 digits.
    const int exp10 = std::stoi(sci.substr(ePos + 1));

    // All digits with the decimal point after `point` of them.
    int point = exp10 + 1;
    std::string all;
    // Below 0.1 the zeros after the point must be written out, or the cut would look at the wrong
    // digit: 0.05 has the digit 5 and point -1, which becomes "05" with point 0. For large numbers
    // zeros fill up to the point instead: 1200 has the digits 12 and point 4.
    if (point <= 0) {
        all = std::string(static_cast<size_t>(-point), '0') + digits;
        point = 0;
    } else {
        all = digits;
        if (static_cast<int>(all.size()) < point)
            all.append(static_cast<size_t>(point) - all.size(), '0');
    }
    const size_t keep = static_cast<size_t>(point + decimals);
    if (all.size() > keep) {
        // The first dropped digit alone decides, as half goes away from zero.
        const bool up = all[keep] >= '5';
        all.resize(keep);
        if (up) {
            // The carry runs left over nines. When it leaves the front, a new leading 1 moves the
            // point too: 9.96 to one decimal keeps "99", turns to "00", then "100" with point 2,
            // giving 10.0. The same path serves 0.7 to no decimals, where nothing is kept and the
            // result is 1.
            int i = static_cast<int>(all.size()) - 1;
            while (i >= 0 && all[static_cast<size_t>(i)] == '9')
                all[static_cast<size_t>(i--)] = '0';
            if (i >= 0) {
                ++all[static_cast<size_t>(i)];
            } else {
                all.insert(all.begin(), '1');
                ++point;
            }
        }
    } else {
        all.append(keep - all.size(), '0');
    }
    out.intDigits = all.substr(0, static_cast<size_t>(point));
    out.fracDigits = all.substr(static_cast<size_t>(point));
    // Zeros padded on for a small number may stand before the point after a carry or not at all;
    // stripping them here keeps the rule that a zero integer part is empty.
    const auto firstNonZero = out.intDigits.find_first_not_of('0');
    out.intDigits = firstNonZero == std::string::npos ? std::string() : out.intDigits.substr(firstNonZero);
    return out;
}

using Section = DisplayPattern::Section;

// Measures a section before a number is laid into it. "#,##0.0#" gives grouping, four integer
// placeholders, at least one integer digit, two decimals at most and one at least. The first 0
// before the point fixes the minimum of integer digits, so "0##" asks for three; the last 0 after
// the point fixes the minimum of decimals. Quoted characters count for nothing.
void scanSection(QStringView section, Section& s)
{
    bool afterPoint = false;
    int firstZero = -1;
    QChar quote;
    for (const QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'.') {
            afterPoint = true;
        } else if (c == u',') {
            if (!afterPoint)
                s.grouping = true;
        } else if (c == u'0' || c == u'#') {
            if (afterPoint) {
                ++s.decimals;
                if (c == u'0')
                    s.minDecimals = s.decimals;
            } else {
                if (c == u'0' && firstZero < 0)
                    firstZero = s.intPlaceholders;
                ++s.intPlaceholders;
            }
        }
    }
    if (firstZero >= 0)
        s.minIntDigits = s.intPlaceholders - firstZero;
}

// Expects number to be rounded to s.decimals already, and must read quotes and points as
// scanSection does, since the placeholder counts come from there. Unquoted characters with no
// meaning of their own are copied as literals.
QString emitSection(QStringView section, const Section& s, const Decimal& number, const DisplaySymbols& sym)
{
    std::string digits = number.intDigits;
    if (static_cast<int>(digits.size()) < s.minIntDigits)
        digits.insert(0, static_cast<size_t>(s.minIntDigits) - digits.size(), '0');
    const int len = static_cast<int>(digits.size());
    std::string frac = number.fracDigits;
    // Zeros go only from the optional places: with "0.0#" the value 1.5 comes as "50" and leaves
    // "5", while 2 comes as "00" and keeps one zero.
    while (static_cast<int>(frac.size()) > s.minDecimals && frac.back() == '0')
        frac.pop_back();

    QString out;
    out.reserve(section.size() + len + len / 3 + 4);
    auto digit = [&](int i) {
        out += QChar::fromLatin1(digits[static_cast<size_t>(i)]);
        // The separator follows a digit that has a multiple of three digits after it, counted from
        // the right end, so padding zeros are grouped too; the last digit gets none.
        if (s.grouping && i < len - 1 && (len - 1 - i) % 3 == 0)
            out += sym.groupSeparator;
    };
    // Digits beyond the placeholders; negative when there are fewer digits than placeholders.
    const int extra = len - s.intPlaceholders;
    int intIndex = 0;
    int fracIndex = 0;
    bool afterPoint = false;
    bool intWritten = false;
    auto writeAllInt = [&] {
        if (!intWritten)
            for (int i = 0; i < len; ++i)
                digit(i);
        intWritten = true;
    };
    QChar quote;
    for (const QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'.') {
            if (!afterPoint) {
                // A pattern such as ".00" has no integer placeholder to write the digits, so they
                // go out before the point: 12.5 gives 12.50 with a point as separator.
                if (s.intPlaceholders == 0)
                    writeAllInt();
                // With "0.##" a whole number has no decimals left, and the separator is left out
                // with them.
                if (!frac.empty())
                    out += sym.decimalSeparator;
                afterPoint = true;
            }
        } else if (c == u',') {
            // grouping marker only
        } else if (c == u'0' || c == u'#') {
            if (afterPoint) {
                if (fracIndex < static_cast<int>(frac.size()))
                    out += QChar::fromLatin1(frac[static_cast<size_t>(fracIndex)]);
                ++fracIndex;
            } else {
                // The first placeholder takes the surplus so that no leading digit is lost:
                // 1234567 in "#,##0" has extra 3, the first place writes 1234 and the other three
                // 5, 6 and 7. With 12 extra is -2, so the first two places write nothing.
                if (intIndex == 0 && extra > 0) {
                    for (int i = 0; i <= extra; ++i)
                        digit(i);
                } else if (intIndex + extra >= 0) {
                    digit(intIndex + extra);
                }
                ++intIndex;
                intWritten = true;
            }
        } else {
            out += c;
        }
    }
    if (s.intPlaceholders == 0 && !afterPoint && s.decimals > 0)
        writeAllInt();
    return out;
}

// Prepares text for std::from_chars, which takes neither surrounding spaces nor a leading plus.
// One plus is removed, a second one refuses the text, and so does a character outside ASCII or an
// empty text.
std::optional<std::string> asciiTrimmed(QStringView text)
{
    text = text.trimmed();
    std::string s;
    s.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
        s += static_cast<char>(c.unicode());
    }
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    if (s.empty() || s[0] == '+')
        return std::nullopt;
    return s;
}

} // namespace

DisplayPattern::DisplayPattern(const QString& pattern) : pattern_(pattern)
{
    // Sections split at ";" outside quotes; at most three.
    qsizetype start = 0;
    QChar quote;
    // The step past the end acts as a closing ";", so the last section is stored like the others
    // and an empty pattern gets one section of zero length. What follows a third section is
    // ignored.
    for (qsizetype i = 0; i <= pattern_.size() && sectionCount_ < 3; ++i) {
        const QChar c = i < pattern_.size() ? pattern_[i] : QChar(u';');
        if (!quote.isNull()) {
            // A quote left open ends with the pattern; otherwise the final ";" would be taken as
            // quoted and the last section lost.
            if (c == quote || i == pattern_.size())
                quote = QChar();
            if (i < pattern_.size())
                continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            Section& s = sections_[sectionCount_++];
            s.start = start;
            s.length = i - start;
            scanSection(QStringView(pattern_).mid(s.start, s.length), s);
            start = i + 1;
        }
    }
}

QString DisplayPattern::format(double value, const DisplaySymbols& symbols) const
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (pattern_.isEmpty()) {
        QString s = FormatNumberC(value);
        s.replace(u'.', symbols.decimalSeparator);
        return s;
    }
    // A section that is missing or empty falls back to the first: "0.00;;-" shows negative numbers
    // by "0.00" and zero as a dash.
    auto usable = [&](int i) { return i < sectionCount_ && sections_[i].length > 0 ? i : 0; };
    int index = 0;
    if (value < 0)
        index = usable(1);
    else if (value == 0)
        index = usable(2);
    // The minus is added only where the first section stands in for the negative one; a negative
    // section of its own shows the sign through its literals, such as brackets.
    bool minus = value < 0 && index == 0;

    Decimal number = roundDecimal(value, sections_[index].decimals);
    // A value that rounds to nothing is shown as zero, without a minus: -0.004 by "0.00" gives
    // 0.00. Zero is rounded again because the zero section may have another number of decimals.
    if (number.isZero() && value != 0) {
        index = usable(2);
        minus = false;
        number = roundDecimal(0, sections_[index].decimals);
    }
    const Section& s = sections_[index];
    QString out = emitSection(QStringView(pattern_).mid(s.start, s.length), s, number, symbols);
    if (minus)
        out.prepend(u'-');
    return out;
}

// Splits the pattern anew at each call; for many values with one pattern, a DisplayPattern kept by
// the caller does that once.
QString FormatFloat(QStringView pattern, double value, const DisplaySymbols& symbols)
{
    return DisplayPattern(pattern.toString()).format(value, symbols);
}

QString FormatNumberC(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Also catches negative zero, which to_chars would write as "-0".
    if (value == 0)
        return QStringLiteral("0");
    // Fixed notation can be long: the largest double has 309 digits, and 5e-324 takes 326
    // characters.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return QString::fromLatin1(buf, res.ptr - buf);
}

QString ShortestNumberText(double value)
{
    if (!std::isfinite(value))
        return FormatNumberC(value);
    // Digits in place from a millionth to 1e21, as a person writes them; an
    // exponent beyond.
    const double magnitude = std::fabs(value);
    const bool fixed = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    char buf[64];
    // Negative zero is replaced by plain zero to lose its sign. Within the fixed range the text is
    // short enough for the buffer; 1e21 itself comes out as 1e+21.
    const auto res = std::to_chars(buf, buf + sizeof buf, value == 0 ? 0.0 : value,
                                   fixed ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buf, res.ptr - buf);
    text.replace(u'.', DisplaySymbols().decimalSeparator);
    return text;
}

QString FormatNumberC(double value, int decimals)
{
    if (!std::isfinite(value))
        return FormatNumberC(value);
    // Bounds the length of the text and keeps a negative count out of roundDecimal.
    decimals = std::clamp(decimals, 0, 30);
    const Decimal d = roundDecimal(value, decimals);
    QString out;
    // No minus before a number rounded to zero: -0.004 with two decimals is 0.00.
    if (value < 0 && !d.isZero())
        out += u'-';
    out += d.intDigits.empty() ? QStringLiteral("0") : QString::fromLatin1(d.intDigits);
    if (decimals > 0)
        out += u'.' + QString::fromLatin1(d.fracDigits);
    return out;
}

// std::from_chars accepts "inf" and "nan"; here they fail as if nothing had matched, with the
// pointer back at first. The number is read into a local, so value keeps its old content on a
// failure.
std::from_chars_result FromCharsC(const char* first, const char* last, double& value)
{
    double read = 0;
    const std::from_chars_result r = std::from_chars(first, last, read);
    if (r.ec == std::errc() && !std::isfinite(read))
        return {first, std::errc::invalid_argument};
    if (r.ec == std::errc())
        value = read;
    return r;
}

// As with std::from_chars, leading spaces, a plus and a "0x" prefix are not skipped, even for base
// 16, and value stays unchanged on a failure.
std::from_chars_result FromCharsC(const char* first, const char* last, int& value, int base)
{
    return std::from_chars(first, last, value, base);
}

std::from_chars_result FromCharsC(const char* first, const char* last, long& value, int base)
{
    return std::from_chars(first, last, value, base);
}

std::from_chars_result FromCharsC(const char* first, const char* last, long long& value, int base)
{
    return std::from_chars(first, last, value, base);
}

// For an unsigned type a minus sign is no match, so "-1" fails instead of wrapping round.
std::from_chars_result FromCharsC(const char* first, const char* last, unsigned long& value, int base)
{
    return std::from_chars(first, last, value, base);
}

std::optional<double> ParseNumberC(QStringView text)
{
    const auto s = asciiTrimmed(text);
    if (!s)
        return std::nullopt;
    double v = 0;
    const auto res = std::from_chars(s->data(), s->data() + s->size(), v);
    // The end pointer must reach the end of the text: "1.5 m" is refused, not read as 1.5. A
    // number beyond the range, such as 1e400, gives nothing either.
    if (res.ec != std::errc() || res.ptr != s->data() + s->size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

LeadingNumber ReadLeadingNumber(QStringView text, QChar decimalSeparator)
{
    LeadingNumber r;
    // Checks the bounds itself, so the look-ahead below may pass the end of the text. ASCII digits
    // alone count, since they are copied into a char string.
    const auto digit = [&](qsizetype i) { return i < text.size() && text[i] >= u'0' && text[i] <= u'9'; };
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() <= 32)
        ++i;
    std::string ascii;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            ascii += '-';
        ++i;
    }
    qsizetype digits = 0;
    for (; digit(i); ++i, ++digits)
        ascii += char(text[i].unicode());
    // A separator needs a digit on one side: "5," and ",5" are numbers when the comma is the
    // separator, a lone comma isn't. It becomes a point, which from_chars expects.
    if (i < text.size() && text[i] == decimalSeparator && (digits > 0 || digit(i + 1))) {
        ascii += '.';
        for (++i; digit(i); ++i, ++digits)
            ascii += char(text[i].unicode());
    }
    if (digits == 0)
        return r;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-'))
            negativeExponent = text[j++] == u'-';
        // The exponent is taken only with a digit after it, so "5em" reads as 5 and end stays on
        // the e.
        if (digit(j)) {
            ascii += negativeExponent ? "e-" : "e";
            for (; digit(j); ++j)
                ascii += char(text[j].unicode());
            i = j;
        }
    }
    r.found = true;
    r.end = i;
    double v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // from_chars reports one code for both too large and too small, so the sign of the exponent
    // tells them apart: 1e-400 counts as finite, 1e400 doesn't. The number is found in both cases,
    // and end lies behind it.
    if (res.ec == std::errc::result_out_of_range) {
        // Too small a number reads as 0, too large a one is no finite value.
        r.finite = negativeExponent;
        return r;
    }
    r.finite = std::isfinite(v);
    r.value = r.finite ? v : 0;
    return r;
}

std::optional<long long> ParseIntegerC(QStringView text)
{
    const auto s = asciiTrimmed(text);
    if (!s)
        return std::nullopt;
    long long v = 0;
    const auto res = std::from_chars(s->data(), s->data() + s->size(), v);
    // "1.5" and "1e3" are refused because reading stops before the end; a value too large for long
    // long is refused by the error code.
    if (res.ec != std::errc() || res.ptr != s->data() + s->size())
        return std::nullopt;
    return v;
}

// Accepts digits grouped by ordinary, no-break or narrow no-break spaces, and a comma or a point
// as decimal separator: "1 234,5" gives 1234.5. A comma is never a group separator, so "1,234" is
// 1.234 and "1,234.5" is refused for its two points.
std::optional<double> ParseDisplayNumber(QStringView text)
{
    QString s;
    s.reserve(text.size());
    for (const QChar c : text.trimmed()) {
        if (c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F))
            continue;
        s += c == u',' ? QChar(u'.') : c;
    }
    return ParseNumberC(s);
}

QString CountText(qint64 count, const QString& one, const QString& few, const QString& many)
{
    // The last two digits decide. The remainder is taken before the sign is changed, so even the
    // smallest qint64 doesn't overflow.
    const qint64 n = count < 0 ? -(count % 100) : count % 100;
    // 11 to 14 go first because they take the many form despite their last digit: 21 takes one, 22
    // few, but 11 and 112 many.
    const QString& noun = n >= 11 && n <= 14 ? many : n % 10 == 1 ? one : n % 10 >= 2 && n % 10 <= 4 ? few : many;
    return QString::number(count) + u' ' + noun;
}

QString RecordsText(qint64 count)
{
    return CountText(count, QStringLiteral("запись"), QStringLiteral("записи"), QStringLiteral("записей"));
}

QString ParcelsText(qint64 count)
{
    return CountText(count, QStringLiteral("участок"), QStringLiteral("участка"), QStringLiteral("участков"));
}

QString BytesText(qint64 count)
{
    return CountText(count, QStringLiteral("байт"), QStringLiteral("байта"), QStringLiteral("байт"));
}

// The noun stands in the genitive, as after "не более": 1 and 21 take "байта", the others "байт",
// so few and many are the same.
QString BytesAfterBoundText(qint64 count)
{
    return CountText(count, QStringLiteral("байта"), QStringLiteral("байт"), QStringLiteral("байт"));
}

QString CharactersText(qint64 count)
{
    return CountText(count, QStringLiteral("знак"), QStringLiteral("знака"), QStringLiteral("знаков"));
}

// Genitive forms again, so that 2 takes "знаков" here but "знака" in CharactersText.
QString CharactersAfterBoundText(qint64 count)
{
    return CountText(count, QStringLiteral("знака"), QStringLiteral("знаков"), QStringLiteral("знаков"));
}

// The adjective changes with the noun, so each form is the whole phrase.
QString SoilVarietiesText(qint64 count)
{
    return CountText(count, QStringLiteral("почвенная разность"), QStringLiteral("почвенные разности"),
                     QStringLiteral("почвенных разностей"));
}
