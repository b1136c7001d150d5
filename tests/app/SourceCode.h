#pragma once
// What the scans of the program's sources share: a source read as code.
#include <QString>
#include <QStringList>

// The text of a source with its comments and string literals blanked (the
// lines kept where they are, the quotes of a literal too): every character
// stays at its place, so a position found in the code is that of the text.
QString CodeOf(const QString& text);

// The string literals of a source outside its comments, each without its
// quotes and as written (escapes left as they are).
QStringList StringLiteralsOf(const QString& text);

// The position after the bracket that closes the one opening at `at` (the
// end of s when none does).
qsizetype ClosingOf(const QString& s, qsizetype at);
