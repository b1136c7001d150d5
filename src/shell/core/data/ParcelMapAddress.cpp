#include "shell/data/ParcelRules.h"

#include <QStringList>

QString ParcelMapAddress(const QString& typedNumber)
{
    // The four numbers are read as "%d:%d:%d:%d" reads them: each may follow
    // blanks and carry a sign; the reading stops at the first character that
    // does not fit, and a number not read stays 0.
    qint64 n[4] = {0, 0, 0, 0};
    const QString& s = typedNumber;
    qsizetype pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= s.size() || s[pos] != u':')
                break;
            ++pos;
        }
        while (pos < s.size() && s[pos].isSpace())
            ++pos;
        const qsizetype start = pos;
        if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-'))
            ++pos;
        const qsizetype digits = pos;
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9')
            ++pos;
        if (pos == digits)
            break;
        n[i] = s.mid(start, pos - start).toLongLong();
    }
    QStringList numbers;
    for (qint64 v : n)
        numbers << QString::number(v);
    const QString joined = numbers.join(QStringLiteral("%3A"));
    return QStringLiteral("https://pkk.rosreestr.ru/#/search/@470200?text=") + joined
        + QStringLiteral("&type=1&opened=") + joined;
}
