/*
 * Turns doubles into text by two routes, both behind PublishedCell, which refuses infinity and
 * NaN. PublishedDecimals rounds by hand on the digit string from ShortestDigits, so ties are seen
 * in decimal. PublishedSignificant and PublishedFixed leave the rounding to std::to_chars, which
 * works on the binary value.
 */
#include "platform/PublishedNumber.h"
#include "platform/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The decimal digits of the shortest form of |value|: all digits, and how
// many of them stand before the point (may be <= 0 or above the count).
struct Digits {
    std::string digits;
    int pointAt = 0;
};

Digits ShortestDigits(double value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string s(buf, res.ptr);
    const std::size_t e = s.find('e');
    Digits d;
    for (std::size_t i = 0; i < e; ++i)
        if (s[i] != '.')
            d.digits += s[i];
    int exponent = 0;
    // from_chars takes no leading "+", so it is stepped over; a "-" is left for it to read.
    FromCharsC(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exponent);
    // 1234.5 is "1.2345e+03": digits 12345, point at 4. 0.05 is "5e-02": digits 5, point at -1.
    d.pointAt = exponent + 1;
    return d;
}

} // namespace

std::optional<double> PublishedCell(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QString> PublishedDecimals(double value, int decimals, bool halfEven)
{
    if (!PublishedCell(value))
        return std::nullopt;
    decimals = std::clamp(decimals, 0, 17);
    if (value == 0)
        return QStringLiteral("0");
    Digits d = ShortestDigits(value);
    // Pad so that every digit down to the kept decimals exists.
    if (d.pointAt <= 0) {
        // 0.05 gets two zeros: "005" with the point at 1, so an integer digit always exists.
        d.digits.insert(0, std::size_t(1 - d.pointAt), '0');
        d.pointAt = 1;
    }
    const int keep = d.pointAt + decimals; // digits kept
    if (int(d.digits.size()) < keep)
        d.digits.append(std::size_t(keep - int(d.digits.size())), '0');
    std::string kept = d.digits.substr(0, std::size_t(keep));
    const std::string rest = d.digits.substr(std::size_t(keep));
    bool up = false;
    if (!rest.empty() && rest[0] >= '5') {
        // 0.125 at 2 decimals splits into "012" and "5": a tie, and the even 2 stays under
        // halfEven, otherwise it becomes 0.13.
        const bool tie = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
        if (!tie || !halfEven)
            up = true;
        else
            up = !kept.empty() && (kept.back() - '0') % 2 == 1;
    }
    if (up) {
        int i = int(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[std::size_t(i)] == '9') {
                kept[std::size_t(i)] = '0';
            } else {
                ++kept[std::size_t(i)];
                break;
            }
        }
        if (i < 0) {
            // The carry ran through every digit: 9.996 at 2 decimals goes from "999" to "000",
            // then "1000" with the point at 2, giving 10.00.
            kept.insert(0, 1, '1');
            ++d.pointAt;
        }
    }
    // Tested after rounding and before the sign is added, so -0.001 at 2 decimals gives "0".
    if (kept.find_first_not_of('0') == std::string::npos)
        return QStringLiteral("0");
    std::string intPart = kept.substr(0, std::size_t(d.pointAt));
    const std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? std::string("0") : intPart.substr(nz);
    std::string out = value < 0 ? "-" : "";
    out += intPart;
    if (decimals > 0)
        out += '.' + kept.substr(std::size_t(d.pointAt));
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

std::optional<std::string> PublishedSignificant(double value)
{
    if (!PublishedCell(value))
        return std::nullopt;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    for (char& ch : s)
        if (ch == 'e')
            ch = 'E';
    return s == "-0" ? "0" : s;
}

std::optional<std::string> PublishedFixed(double value, int decimals)
{
    if (!PublishedCell(value))
        return std::nullopt;
    // Room for the longest result: a sign, 309 integer digits, the point and 15 decimals.
    char buf[400];
    // 2.675 is stored slightly below its decimal form, so 2 decimals give 2.67 here, but 2.68 in
    // PublishedDecimals.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::clamp(decimals, 0, 15));
    return std::string(buf, r.ptr);
}
