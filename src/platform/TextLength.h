#pragma once
// Lengths and cuts of text in characters as a person counts them (Unicode
// code points): a letter outside the Basic Multilingual Plane, such as "𝔸" or
// an emoji, is one character although QString holds it as two UTF-16 units.
// Declared sizes of text columns, SQLite's length() and substr() count the
// same way.
#include <QString>
#include <QStringView>

// The number of characters; an unpaired surrogate counts as one.
qsizetype CharacterCount(QStringView text);

// The first `count` characters (all of them when there are fewer); a
// surrogate pair is never split.
QString LeftCharacters(const QString& text, qsizetype count);

// A text read from a file as a message shows it: every control character (a
// NUL among them) written as \xNN, so nothing in it cuts or bends the line.
QString ProtocolText(const QString& text);
