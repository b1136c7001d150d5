#pragma once
// Small text helpers shared by the grid's model, delegate, header and footer:
// the horizontal alignment of a column code, and the lines of a cell text.
#include <QString>
#include <QStringList>

// The alignment of a column's code (0 left, 1 right, 2 centre).
inline Qt::Alignment PexHorizontalAlignment(quint8 alignment)
{
    switch (alignment) {
    case 1:
        return Qt::AlignRight;
    case 2:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

// The lines of a header or footer text (CR LF, CR or LF between them).
inline QStringList PexSplitLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normal.split(QLatin1Char('\n'));
}
