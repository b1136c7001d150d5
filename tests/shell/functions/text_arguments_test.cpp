// Texts a user reads are built with one QString::arg call of all their
// values: in a chain, a "%1" inside an earlier value (a cadastral number, a
// name typed by a user) would be taken for a place of a later one.
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The end of the parenthesis that opens at `open` (the index after its
// closing one), passing over string and character literals and line
// comments; -1 when the text ends first.
qsizetype pastParenthesis(const QString& s, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"' || (c == u'\'' && !(i > 0 && s[i - 1].isDigit()))) { // not a digit separator
            for (++i; i < s.size() && s[i] != c; ++i)
                if (s[i] == u'\\')
                    ++i;
        } else if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'/') {
            i = s.indexOf(u'\n', i);
            if (i < 0)
                return -1;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth == 0) {
            return i + 1;
        }
    }
    return -1;
}

// "file:line" of every ".arg(...)" followed by another ".arg(".
QStringList chainedArgs(const QString& path, const QString& text)
{
    QStringList found;
    for (qsizetype at = text.indexOf(QLatin1String(".arg(")); at >= 0;
         at = text.indexOf(QLatin1String(".arg("), at + 1)) {
        qsizetype next = pastParenthesis(text, at + 4);
        if (next < 0)
            break;
        while (next < text.size() && text[next].isSpace())
            ++next;
        if (text.mid(next, 5) == QLatin1String(".arg("))
            found << path + u':' + QString::number(text.left(at).count(u'\n') + 1);
    }
    return found;
}

} // namespace

TEST(TextArguments, ScanFindsAChainAndPassesLiterals)
{
    const QString chained = QStringLiteral("a = QStringLiteral(\"%1 (%2)\")\n    .arg(f(x, \")\"))\n    .arg(n);");
    EXPECT_EQ(chainedArgs("f", chained), QStringList{"f:2"});
    const QString one = QStringLiteral("a = QStringLiteral(\"%1 %2\").arg(s, // it's one call\n"
                                       "    QString::number(1'000 + ')'));\nb.arg(c);");
    EXPECT_TRUE(chainedArgs("f", one).isEmpty());
}

TEST(TextArguments, NoTextOfTheProgramChainsArgCalls)
{
    QStringList found;
    QDirIterator it(QStringLiteral(NUVA_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        found << chainedArgs(path.mid(qsizetype(sizeof NUVA_SOURCE_DIR)), QString::fromUtf8(f.readAll()));
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
