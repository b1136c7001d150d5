/*
 * Turns numbers into display text by pattern and typed text back into numbers, with a comma
 * between integer and fraction. FormatFloat splits the pattern into sections, parses the one that
 * fits the sign or zero, and lets Digits round the magnitude and lay out the digits between the
 * section's literal prefix and suffix. Signs are settled in FormatFloat, so Digits expects a
 * magnitude.
 */
#include "grid/PexFormat.h"

#include "shell/Database.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <cstdio>

namespace pexformat {

QChar DecimalSeparator() {
    return QChar(u',');
}

namespace {

// Quotes stay in the pieces because ParseSection has to see them again to tell literal text from
// placeholders. The last piece is added even when empty, so the result has at least one element
// and sections[0] is valid for the caller.
QStringList SplitSections(const QString& pattern) {
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar ch : pattern) {
        if (!quote.isNull()) {
            if (ch == quote) quote = QChar();
            current += ch;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
            current += ch;
        } else if (ch == ';') {
            sections << current;
            current.clear();
        } else {
            current += ch;
        }
    }
    sections << current;
    return sections;
}

struct Section {
    QString prefix;
    QString suffix;
    int minInteger = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
    bool grouping = false;
    bool hasDigits = false;
};

Section ParseSection(const QString& text) {
    Section s;
    bool seenPoint = false;
    bool inDigits = false;
    bool afterDigits = false;
    QChar quote;
    for (QChar ch : text) {
        if (!quote.isNull()) {
            if (ch == quote) quote = QChar();
            else (afterDigits ? s.suffix : (inDigits ? s.suffix : s.prefix)) += ch;
            continue;
        }
        if (ch == '"' || ch == '\'') {
            quote = ch;
            if (inDigits) afterDigits = true;
            continue;
        }
        const bool placeholder = ch == '0' || ch == '#';
        // Once literal text has followed the digits, later '0' and '#' are literals too and land
        // in the suffix.
        if (placeholder && !afterDigits) {
            inDigits = true;
            s.hasDigits = true;
            if (seenPoint) {
                ++s.maxDecimals;
                // A '0' raises the minimum to the current place, so "0.0#" gives 1 to 2 decimals
                // and "0.#0" exactly 2.
                if (ch == '0') s.minDecimals = s.maxDecimals;
            } else if (ch == '0') {
                ++s.minInteger;
            }
        } else if (ch == '.' && !seenPoint && !afterDigits) {
            seenPoint = true;
            inDigits = true;
            s.hasDigits = true;
        } else if (ch == ',' && inDigits && !seenPoint && !afterDigits) {
            s.grouping = true;
        } else {
            if (inDigits) afterDigits = true;
            (afterDigits ? s.suffix : s.prefix) += ch;
        }
    }
    return s;
}

QString Digits(const Section& s, double magnitude) {
    if (!s.hasDigits) return {};
    const double rounded = RoundHalfAway(magnitude, s.maxDecimals);
    QString text = QString::number(rounded, 'f', s.maxDecimals);
    QString integer = text;
    QString fraction;
    if (const qsizetype point = text.indexOf('.'); point >= 0) {
        integer = text.left(point);
        fraction = text.mid(point + 1);
    }
    while (fraction.size() > s.minDecimals && fraction.endsWith('0')) fraction.chop(1);
    // With "#.##" a value of 0.5 loses its lone integer zero and reads ",5".
    if (integer == "0" && s.minInteger == 0) integer.clear();
    while (integer.size() < s.minInteger) integer.prepend('0');
    if (s.grouping && integer.size() > 3) {
        const QString group(QChar(0x00A0));  // no-break space
        // Working from the right keeps the remaining positions valid: 1234567 is cut at 4, then at
        // 1, into 1 234 567.
        for (qsizetype pos = integer.size() - 3; pos > 0; pos -= 3) integer.insert(pos, group);
    }
    return fraction.isEmpty() ? integer : integer + DecimalSeparator() + fraction;
}

}  // namespace

QString FormatFloat(const QString& pattern, double value) {
    if (!std::isfinite(value)) return {};
    if (pattern.isEmpty()) return FloatToText(value);
    const QStringList sections = SplitSections(pattern);
    const Section positive = ParseSection(sections[0]);
    const bool hasNegative = sections.size() > 1 && !sections[1].isEmpty();
    const bool hasZero = sections.size() > 2 && !sections[2].isEmpty();

    Section chosen = positive;
    bool minus = false;
    const double magnitude = std::fabs(value);
    // The positive section's decimals decide what counts as zero, so -0.004 under "0.00" takes
    // this branch and gets no minus: "0,00".
    if (RoundHalfAway(magnitude, positive.maxDecimals) == 0.0) {
        if (hasZero) chosen = ParseSection(sections[2]);
    } else if (value < 0) {
        // A negative section is given the bare magnitude and must bring its own sign text.
        if (hasNegative) chosen = ParseSection(sections[1]);
        else minus = true;
    }
    const QString digits = Digits(chosen, magnitude);
    return (minus ? QStringLiteral("-") : QString()) + chosen.prefix + digits + chosen.suffix;
}

QString FloatToText(double value) {
    if (!std::isfinite(value)) return {};
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), DecimalSeparator());
    return text;
}

QString FormatInteger(const QString& pattern, long long value) {
    static const QRegularExpression oneConversion(
        QStringLiteral("^[^%]*%[-+ 0#]*[0-9]{0,3}(l|ll)?[di][^%]*$"));
    if (!oneConversion.match(pattern).hasMatch()) return QString::number(value);
    QString format = pattern;
    const QRegularExpression conversion(QStringLiteral("%([-+ 0#]*[0-9]{0,3})(l|ll)?([di])"));
    // The argument is a long long, so "%5d" must become "%5lld" before it reaches snprintf.
    format.replace(conversion, QStringLiteral("%\\1ll\\3"));
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format.toUtf8().constData(), value);
    return QString::fromUtf8(buffer);
}

double TextToFloat(const QString& text, bool* ok) {
    QString normal = text.trimmed();
    // Commas become points first, so "1,5" reads as 1.5, while "1,234,567" ends up with two points
    // and is refused rather than read as grouped.
    normal.replace(DecimalSeparator(), QChar('.'));
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    return c.toDouble(normal, ok);
}

}  // namespace pexformat
