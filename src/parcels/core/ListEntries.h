#pragma once
// The entries of a list kept in one text (the bordering parcels' values of
// kind 5, the objects of a parcel): separated by ";" or line breaks, each
// trimmed, empty ones dropped.
#include <QStringList>
#include <QStringView>

// Calls take(entry) for each entry in order.
template <class Take> void ForEachListEntry(QStringView text, Take&& take)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && text[i] != u';' && text[i] != u'\n' && text[i] != u'\r')
            continue;
        const QStringView entry = text.mid(start, i - start).trimmed();
        if (!entry.isEmpty())
            take(entry);
        start = i + 1;
    }
}

inline QStringList SplitListEntries(const QString& text)
{
    QStringList entries;
    ForEachListEntry(text, [&](QStringView entry) { entries << entry.toString(); });
    return entries;
}
