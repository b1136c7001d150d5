/*
 * Finds keywords at the outer level of an SQL text in one pass from left to right. OuterKeywordAt
 * skips quoted parts and comments and counts brackets; the other two functions only interpret the
 * place it returns.
 */
#include "shell/data/SqlClauses.h"

#include <QStringView>

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Whether the word stands at i in the statement (not inside a longer word).
bool wordAt(const QString& sql, qsizetype i, QLatin1String word)
{
    // The length is tested first, so the characters read after it are in range. ORDER is not found
    // in REORDER or order_id.
    const qsizetype end = i + word.size();
    return end <= sql.size() && (i == 0 || !isWordChar(sql[i - 1])) && (end == sql.size() || !isWordChar(sql[end]))
        && QStringView(sql).mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

} // namespace

qsizetype OuterKeywordAt(const QString& sql, QLatin1String word, QLatin1String second, bool last)
{
    int depth = 0;
    qsizetype found = -1;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        // A doubled quote needs no case of its own: 'it''s' is passed as two texts standing side
        // by side.
        if (c == u'\'' || c == u'"' || c == u'[' || c == u'`') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            for (++i; i < n && sql[i] != close; ++i) { }
            continue;
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        else if (depth == 0 && wordAt(sql, i, word)) {
            bool match = true;
            if (second.size() > 0) {
                qsizetype j = i + word.size();
                while (j < n && sql[j].isSpace())
                    ++j;
                match = j > i + word.size() && wordAt(sql, j, second);
            }
            if (match) {
                found = i;
                if (!last)
                    return found;
            }
        }
    }
    return found;
}

bool HasTopLevelWhere(const QString& sql)
{
    return OuterKeywordAt(sql, QLatin1String("WHERE")) >= 0;
}

QString StatementWithoutOuterOrder(const QString& sql)
{
    const qsizetype orderAt = OuterKeywordAt(sql, QLatin1String("ORDER"), QLatin1String("BY"), true);
    // "SELECT a FROM t ORDER BY a LIMIT 5" has the keyword at 16 and keeps "SELECT a FROM t " with
    // its trailing blank.
    return orderAt < 0 ? sql : sql.left(orderAt);
}
