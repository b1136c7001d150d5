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
    for (qsizetype n = 0; n < count && i < text.size(); ++n)
        i += pairAt(text, i) ? 2 : 1;
    return text.left(i);
}
