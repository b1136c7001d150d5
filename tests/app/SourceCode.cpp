#include "SourceCode.h"

#include <QRegularExpression>

QString CodeOf(const QString& text)
{
    // A character literal is one that no digit of a number comes before (1'000 is a number).
    static const QRegularExpression parts(
        QStringLiteral(R"re(/\*.*?\*/|//[^\n]*|"(?:\\.|[^"\\\n])*"|(?<![0-9A-Fa-f])'(?:\\.|[^'\\\n])+')re"),
        QRegularExpression::DotMatchesEverythingOption);
    QString code = text;
    for (auto m = parts.globalMatch(text); m.hasNext();) {
        const auto hit = m.next();
        for (qsizetype i = hit.capturedStart(); i < hit.capturedEnd(); ++i)
            if (code[i] != u'\n' && code[i] != u'"')
                code[i] = u' ';
    }
    return code;
}

qsizetype ClosingOf(const QString& s, qsizetype at)
{
    const QChar open = s[at];
    const QChar close = open == u'(' ? u')' : open == u'[' ? u']' : open == u'<' ? u'>' : u'}';
    for (int depth = 0; at < s.size(); ++at) {
        depth += s[at] == open ? 1 : s[at] == close ? -1 : 0;
        if (depth == 0)
            return at + 1;
    }
    return s.size();
}
