#pragma once
// "Save the protocol": how every window saves the protocol or list it shows as
// a text file (platform/TextFile.h: UTF-8, CR LF, written whole or not at all).
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The save dialog of text files under the given title, starting in the folder
// last used for text files (else the project's) with `proposed` as the name;
// the folder chosen is remembered. Empty when cancelled.
QString AskProtocolFile(QWidget* parent, const QString& title, const QString& proposed = QString());

// The path with ".txt" added when the file name has no extension (a dot in a
// folder's name does not count).
QString ProtocolFilePath(const QString& path);

// Writes the file by `write` (which throws TextFileError) at ProtocolFilePath(path);
// a file that cannot be written is shown with its reason. True when written.
bool SaveProtocolFile(const QString& path, const std::function<void(const QString& file)>& write);
// The lines, one per line of the file.
bool SaveProtocolFile(const QString& path, const QStringList& lines);
