// Every count the program writes takes the plural rule: no text of the
// program puts a number before a noun in the form fixed for many ("%1
// участков" reads "1 участков"); the count is said through CountText. The
// nouns are those the program counts: the form for many of every CountText
// call in its sources.
#include "SourceCode.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Source {
    QString path;
    QString text;
    QString code; // comments and literals blanked
};

std::vector<Source> programSources()
{
    std::vector<Source> sources;
    const QString root = QStringLiteral(NUVA_SOURCE_DIR "/");
    for (const char* folder : {"src", "app"}) {
        QDirIterator it(root + QLatin1String(folder), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            sources.push_back({f.fileName().mid(root.size()), text, CodeOf(text)});
        }
    }
    return sources;
}

// The texts of the string literals that start in [from, to).
QStringList literalsIn(const Source& s, qsizetype from, qsizetype to)
{
    QStringList texts;
    for (qsizetype i = from; i < to; ++i) {
        if (s.code[i] != u'"')
            continue;
        const qsizetype end = s.code.indexOf(u'"', i + 1);
        if (end < 0)
            break;
        texts << s.text.mid(i + 1, end - i - 1);
        i = end;
    }
    return texts;
}

} // namespace

TEST(PluralCounts, NoTextPutsACountBeforeANounInTheFormForMany)
{
    const std::vector<Source> sources = programSources();
    ASSERT_FALSE(sources.empty());
    QSet<QString> many;
    static const QRegularExpression call(QStringLiteral("\\bCountText\\s*\\("));
    for (const Source& s : sources)
        for (auto m = call.globalMatch(s.code); m.hasNext();) {
            const qsizetype open = m.next().capturedEnd() - 1;
            const QStringList forms = literalsIn(s, open, ClosingOf(s.code, open));
            if (forms.size() == 3)
                many << forms.last();
        }
    // The vocabulary is read from the program (a scan that finds no noun checks nothing).
    for (const char* noun : {"участков", "записей", "знаков", "байт"})
        ASSERT_TRUE(many.contains(QString::fromUtf8(noun))) << noun;

    QStringList alternatives;
    for (const QString& noun : many)
        alternatives << QRegularExpression::escape(noun);
    const QRegularExpression bareCount(QStringLiteral("%\\d+\\s+(%1)(?![а-яёА-ЯЁ])").arg(alternatives.join(u'|')));
    QStringList found;
    for (const Source& s : sources)
        for (qsizetype i = 0; i < s.code.size(); ++i) {
            if (s.code[i] != u'"')
                continue;
            const qsizetype end = s.code.indexOf(u'"', i + 1);
            if (end < 0)
                break;
            const QString literal = s.text.mid(i + 1, end - i - 1);
            if (const auto m = bareCount.match(literal); m.hasMatch())
                found << QStringLiteral("%1:%2: «%3»").arg(s.path).arg(s.text.left(i).count(u'\n') + 1).arg(literal);
            i = end;
        }
    EXPECT_TRUE(found.isEmpty()) << "say these counts through CountText:\n" << found.join(u'\n').toStdString();
}
