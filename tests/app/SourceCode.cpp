#include "SourceCode.h"

#include <QRegularExpression>

namespace {

// The comments and the string and character literals of a source. A
// character literal is one that no digit of a number comes before (1'000 is
// a number).
const QRegularExpression& commentsAndLiterals()
{
    static const QRegularExpression parts(
        QStringLiteral(R"re(/\*.*?\*/|//[^\n]*|"(?:\\.|[^"\\\n])*"|(?<![0-9A-Fa-f])'(?:\\.|[^'\\\n])+')re"),
        QRegularExpression::DotMatchesEverythingOption);
    return parts;
}

} // namespace

QString CodeOf(const QString& text)
{
    QString code = text;
    for (auto m = commentsAndLiterals().globalMatch(text); m.hasNext();) {
        const auto hit = m.next();
        for (qsizetype i = hit.capturedStart(); i < hit.capturedEnd(); ++i)
            if (code[i] != u'\n' && code[i] != u'"')
                code[i] = u' ';
    }
    return code;
}

QStringList StringLiteralsOf(const QString& text)
{
    QStringList literals;
    for (auto m = commentsAndLiterals().globalMatch(text); m.hasNext();)
        if (const QString part = m.next().captured(); part.startsWith(u'"'))
            literals << part.mid(1, part.size() - 2);
    return literals;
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
