#pragma once
// Text files of the program (protocols, lists, logs).
// Written: UTF-8 without byte-order mark, every line ending with CR LF, to a
// temporary name that replaces the target only when everything was written
// (ReplaceFile).
// Read: UTF-8, or Windows-1251 for every line that is not valid UTF-8.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class TextFileError : public std::runtime_error {
public:
    explicit TextFileError(const QString& message) : std::runtime_error(message.toStdString()), text(message) { }
    QString text; // Russian, names the file
};

// Each entry becomes one line ending with CR LF (line ends inside an entry
// become CR LF too). Throws TextFileError. beforePlacing (when given) runs
// once the file is written and flushed under its temporary name, before it
// takes its own: what it throws goes through and leaves the file as it was.
void WriteTextLines(const QString& path, const QStringList& lines, const std::function<void()>& beforePlacing = {});
// The same for lines given one at a time by next (false: no more), so that
// a long list is never held whole.
void WriteTextLinesFrom(const QString& path, const std::function<bool(QString* line)>& next,
                        const std::function<void()>& beforePlacing = {});
// Line ends of the text (LF, CR LF or CR) become CR LF. Throws TextFileError.
void WriteTextFile(const QString& path, const QString& text);

// The whole file, decoded; a UTF-8 byte-order mark is dropped; line ends stay
// as stored. Throws TextFileError when the file cannot be read.
QString ReadTextFile(const QString& path);
// The lines of the file without their line ends (LF, CR LF or CR); a final
// line end does not add an empty line.
QStringList ReadTextLines(const QString& path);

// Decodes bytes line by line: UTF-8 where the line is valid UTF-8, otherwise
// Windows-1251.
QString DecodeText(QByteArrayView bytes);
QString DecodeWindows1251(QByteArrayView bytes);
bool IsValidUtf8(QByteArrayView bytes);
