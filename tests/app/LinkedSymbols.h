#pragma once
// What the build links: the object files of the program's libraries and
// programs (every target src/ and app/ build, as CMake lists their objects
// in the test's own build tree) and the symbols each leaves to others, read
// with nm. A rule judged on these holds for every spelling of a call (a
// macro, a qualified name, a call through an alias or a template), where a
// scan of the text sees only the spellings it knows.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

struct ProgramObject {
    QString object; // the object file's path
    QString source; // its source under the source folder ("src/…", "app/…"); empty for generated code
};

// The object files of the program, each once.
std::vector<ProgramObject> ProgramObjects();
// The object files a listing of the build names (a path a line), each once.
std::vector<ProgramObject> ObjectsListed(const QString& listingPath);

// The symbols each object file leaves undefined (demangled), by its path;
// defined: those it defines instead. nm lists the objects once per build of
// them: the listing is kept in the build folder under their names, sizes and
// times, for every test program after.
QHash<QString, QStringList> ObjectSymbols(const std::vector<ProgramObject>& objects, bool defined = false);

// The functions the C library this process runs on defines (its dynamic
// symbols, without their versions).
QSet<QString> CLibraryFunctions();

// The families of calls that open, create, lock, run or load a file by its
// name, or remove, rename, link, resize or change one: the C library's and
// the system's, the libraries' openers, Qt's files, folders, database
// connections, settings, pictures, documents, processes and libraries, the
// C++ library's streams and file system. Each is a regular expression over
// a demangled symbol.
struct FileCallFamily {
    const char* what;
    const char* pattern;
};
const QList<FileCallFamily>& FileCallFamilies();

// Whether a function of the libraries the program links (Qt's, the C
// library's, libxml2's, zlib's, libxlsxwriter's, SQLite's) takes the name of
// a file, read from their headers: each function or member whose declaration
// has a text parameter called a file, a path, a folder or an address, the
// symbol's parameter at that place of that type. The type ("QString",
// "QUrl", "char" for a C function), empty for another function.
QString FileNameParameter(const QString& symbol);

// A call that does with a name what opens nothing: computes, converts or
// asks about it, lists a folder, lets the user choose one.
bool NamesOnly(const QString& symbol);

// A call given an address (QDesktopServices::openUrl…) in an object that can
// make the address of a local file (QUrl::fromLocalFile, fromUserInput,
// setScheme): there the address may name a file. `objectSymbols`: what the
// object links.
bool FileAddressCall(const QString& symbol, const QStringList& objectSymbols);

// A call of those families, or of a library's function that takes a file's
// name and does more than name it: the calls the file layer alone makes (see
// FileLayerScan.h). `layerCalls`: the C library's functions the layer's
// objects call, each a file call unless any code may make it.
bool FileCallSymbol(const QString& symbol, const QStringList& layerCalls);

// The C functions any code may call, though the file layer calls them too:
// none opens a file by its name or changes a name (memory, text, time,
// the process and its signals, descriptors already open, and questions about
// a name that change nothing).
bool CallAnyCodeMayMake(const QString& symbol);

// A plain C function's name: no class, no parameters.
bool PlainCFunction(const QString& symbol);

// The name a symbol is called by in the text, as the scan of the sources
// names its calls: the function or member without its class, its
// parameters, a "64" or "_2" of the large-file and checked variants, a
// stream's "basic_": open64 -> open, QFile::copy(…) -> copy,
// std::basic_ifstream<…>::basic_ifstream(…) -> ifstream.
QString CalledName(const QString& symbolOrCall);

// The functions that read a text as a fractional number: Qt's, the C and C++
// library's, a stream's extraction of one. (A QVariant's toDouble() reads a
// stored number as often as a text: judged by the scan of the text.)
bool TextToNumberSymbol(const QString& symbol);
