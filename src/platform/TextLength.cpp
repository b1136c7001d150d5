/*
 * Counts and cuts text by stepping over UTF-16 units, two for a surrogate pair and one otherwise,
 * and separately escapes control characters for messages.
 */
#include "platform/TextLength.h"

namespace {

// Whether a surrogate pair starts at position i.
bool pairAt(QStringView text, qsizetype i)
{
    return i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
}

} // namespace

qsizetype CharacterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++count)
        i += pairAt(text, i) ? 2 : 1;
    return count;
}

QString LeftCharacters(const QString& text, qsizetype count)
{
    qsizetype i = 0;
    // For "𝔸b" and a count of 1, i moves to 2 and the whole pair is kept; a count of zero or less
    // gives an empty text.
    for (qsizetype n = 0; n < count && i < text.size(); ++n)
        i += pairAt(text, i) ? 2 : 1;
    return text.left(i);
}

QString ProtocolText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
