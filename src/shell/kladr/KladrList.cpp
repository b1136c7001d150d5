/*
 * Flattens the address tree into pairs of text and code, suggests a file stem from its root node
 * and writes the pairs to a text file.
 */
#include "shell/kladr/KladrList.h"

#include <QSaveFile>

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
    const QString root = tree.IsEmpty() ? QString() : tree.NodeAt(0).text;
    return root + QStringLiteral(" (КЛАДР объектов)");
}

QString WriteKLADRListFile(const QString& path, const QVector<KladrListLine>& lines)
{
    QByteArray bytes;
    for (const KladrListLine& line : lines)
        bytes += (line.first + u'=' + line.second).toUtf8() + "\r\n";
    QSaveFile file(path);
    // The tests stop at the first failure, so commit() is reached only once the whole byte count
    // was accepted; a short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Не удалось сохранить файл %1: %2").arg(path, file.errorString());
    return {};
}
