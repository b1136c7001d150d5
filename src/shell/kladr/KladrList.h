#pragma once
// The list of every address of the tree with its code, and its text file.
#include <QPair>
#include <QString>
#include <QVector>

class KladrAddressTree;

// One line per node in tree order: the node's text and its code. Two nodes
// with the same text both stay.
using KladrListLine = QPair<QString, QString>;
QVector<KladrListLine> KLADRListLines(const KladrAddressTree& tree);

// The suggested file name of the list: the root's text + " (КЛАДР объектов)".
QString KLADRListFileStem(const KladrAddressTree& tree);

// Writes "name=code" lines, each ending with CR LF, UTF-8 without a byte-order
// mark, to a temporary name that replaces the file only when all went well.
// Returns an empty text on success, else the error message.
QString WriteKLADRListFile(const QString& path, const QVector<KladrListLine>& lines);
