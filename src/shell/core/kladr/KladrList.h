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

// Writes one "name=code" line per address (a text file of the program: UTF-8,
// CR LF, written to a temporary name and renamed). Throws TextFileError.
void WriteKLADRListFile(const QString& path, const QVector<KladrListLine>& lines);
