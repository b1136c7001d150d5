#pragma once
// The scan of the program's sources for raw file-system calls. Every open of
// a file and every remove, rename or link of a name is made in the file
// layer, and nowhere else: the one opener, the replacements and the
// temporaries under src/platform/, and the hold under src/shell/core/hold/
// (the code that touches the project's own files on disk). Outside the layer
// a call is let be only where a reader sees at the call that it is about no
// file of the user's: a resource built into the program (":/…"), the
// process's own /proc/self/… or standard input, the temporary a replacement
// handed its writer (ReplacementTemporary), an SQLite database in memory.
//
// The rule is judged first on what the build links (LinkedSymbols.h, the
// tests of linked_rules_test.cpp): every spelling of a call links its
// symbol. This scan of the text stays for what symbols cannot show: whose
// name a call is about (the exceptions above: only the text tells a
// resource from a user's file), an open through a pointer or reference to a
// device (a virtual call, which links no symbol), the place of a call in a
// source (the symbols name the object file only), and the sources no build
// of this machine compiles. (SQL text that opens a file, ATTACH or VACUUM
// INTO, is refused by every connection's authorizer.)
//
// Each call is judged where it is made. A raw open: open() or copy() of an
// object the file (or its header) declares, or makes with new or make_unique,
// as a QFile, QSaveFile or QTemporaryFile, judged by the name it was last
// given before the call (a file object that is only handed to OpenForReading
// is opened by the opener); open() with an open mode of an object whose
// declaration is not in sight (named elsewhere), unless the file declares it
// a device of another kind (a QBuffer, a QProcess); such an object made and
// opened in one expression; a QSaveFile or a C++ file stream made with a
// name; fopen, open(2), freexl, libmdb, libxlsxwriter and SQLite opening a
// name, a database connection of Qt's given one; QFile::copy. A raw change of a name: remove, rename, link, rmdir,
// removeRecursively or moveToTrash of Qt (static, or on a QDir or file
// object), of the C and C++ libraries; a free call is the C library's unless
// the file defines a function or member of that name itself (a call written
// ::name is the library's always).
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Each source's path under the source folder ("src/…", "app/…") and its text.
using SourceFiles = std::vector<std::pair<QString, QString>>;

// The folders of the file layer, under the source folder.
const QStringList& FileLayerFolders();

// The sources of the program: what its libraries and programs are built of,
// under src/ and app/ (the build's own tools are under tools/).
SourceFiles ProgramSources();

enum class RawKind { Open, NameChange };

struct RawCall {
    RawKind kind;
    QString file;
    QString where; // "file:line: the line's code"
    QString name; // what is called, as written: "open", "QFile::copy", "sqlite3_open_v2", a stream's type
    QString rule; // which of the scan's rules found it (RawCallRules)
    bool ownName; // about a name that is no file of the user's (see above)
};

// Every raw call of the files, in the layer too.
std::vector<RawCall> RawCalls(const SourceFiles& files);

// The scan's rules, each a shape of call it finds.
QStringList RawCallRules();

// The calls of that kind the rules refuse: outside the layer, about a name
// that may be the user's.
QStringList RefusedRawCalls(const SourceFiles& files, RawKind kind);
