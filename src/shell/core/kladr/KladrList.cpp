/*
 * Turns the address tree into pairs of text and code and saves them as a text file, with a name
 * suggested from node 0, the first node added.
 */
#include "shell/kladr/KladrList.h"

#include <QStringList>

#include "platform/TextFile.h"

#include "shell/kladr/KladrTree.h"

QVector<KladrListLine> KLADRListLines(const KladrAddressTree& tree)
{
    QVector<KladrListLine> lines;
    lines.reserve(tree.Count());
    for (int i = 0; i < tree.Count(); ++i)
        lines.append({tree.NodeAt(i).text, tree.NodeAt(i).code});
    return lines;
}

QString KLADRListFileStem(const KladrAddressTree& tree)
{
    // An empty tree has no node 0 to read; the stem is then the suffix alone, leading space
    // included.
    const QString root = tree.IsEmpty() ? QString() : tree.NodeAt(0).text;
    return root + QStringLiteral(" (КЛАДР объектов)");
}

void WriteKLADRListFile(const QString& path, const QVector<KladrListLine>& lines)
{
    QStringList text;
    text.reserve(lines.size());
    for (const KladrListLine& line : lines)
        text.append(line.first + u'=' + line.second);
    WriteTextLines(path, text);
}
