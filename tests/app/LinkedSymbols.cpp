#include "LinkedSymbols.h"
#include "SourceCode.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

std::vector<ProgramObject> ProgramObjects()
{
    return ObjectsListed(QStringLiteral(NUVA_PROGRAM_OBJECTS));
}

std::vector<ProgramObject> ObjectsListed(const QString& listingPath)
{
    std::vector<ProgramObject> objects;
    QFile listing(listingPath);
    EXPECT_TRUE(listing.open(QIODevice::ReadOnly)) << listingPath.toStdString();
    const QString binary = QDir::cleanPath(QStringLiteral(NUVA_BINARY_DIR)) + u'/';
    const QString sourceRoot = QDir::cleanPath(QStringLiteral(NUVA_SOURCE_DIR)) + u'/';
    QSet<QString> seen;
    for (const QByteArray& line : listing.readAll().split('\n')) {
        const QString object = QDir::cleanPath(QString::fromUtf8(line.trimmed()));
        if (object.isEmpty() || object == u"." || seen.contains(object))
            continue;
        seen.insert(object);
        // <binary dir of the target's folder>/CMakeFiles/<target>.dir/<source
        // under that folder, ".." written "__">.o
        ProgramObject o{object, {}};
        const qsizetype files = object.indexOf(QLatin1String("/CMakeFiles/"));
        const qsizetype dir = object.indexOf(QLatin1String(".dir/"), files);
        if (files > 0 && dir > 0 && object.startsWith(binary) && object.endsWith(QLatin1String(".o"))) {
            const QString folder = object.mid(binary.size(), files - binary.size());
            QString under = object.mid(dir + 5);
            under.chop(2);
            under.replace(QLatin1String("__/"), QLatin1String("../"));
            const QString source = QDir::cleanPath(sourceRoot + folder + u'/' + under);
            if (source.startsWith(sourceRoot) && QFileInfo::exists(source))
                o.source = source.mid(sourceRoot.size());
        }
        objects.push_back(o);
    }
    return objects;
}

namespace {

// What nm lists of the objects, both sides: {undefined, defined} by object.
using Listing = std::pair<QHash<QString, QStringList>, QHash<QString, QStringList>>;

Listing listWithNm(const std::vector<ProgramObject>& objects)
{
    Listing out;
    QStringList arguments = {QStringLiteral("-C")};
    for (const ProgramObject& o : objects) {
        arguments << o.object;
        out.first.insert(o.object, {});
        out.second.insert(o.object, {});
    }
    QProcess nm;
    nm.start(QStringLiteral("nm"), arguments);
    EXPECT_TRUE(nm.waitForFinished(-1)) << "nm did not end";
    EXPECT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    // "<object>:" then "<address> <type> <symbol>" lines, the address blank
    // for an undefined one.
    static const QRegularExpression symbolLine(QStringLiteral(R"(^([0-9a-fA-F]*)\s+([A-Za-z?])\s(.+)$)"));
    QString current;
    for (const QByteArray& raw : nm.readAllStandardOutput().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty())
            continue;
        if (line.endsWith(u':') && out.first.contains(line.chopped(1))) {
            current = line.chopped(1);
            continue;
        }
        if (const auto m = symbolLine.match(line); m.hasMatch() && !current.isEmpty())
            (m.captured(1).isEmpty() ? out.first : out.second)[current] << m.captured(3);
    }
    return out;
}

// The listing of the objects as they are now, made by nm once per build of
// them: kept in the build folder under the objects' names, sizes and times,
// and made again when any of them differs. The test programs that run at
// once take turns at it.
const Listing& listing(const std::vector<ProgramObject>& objects)
{
    static std::map<QByteArray, Listing> made;
    QCryptographicHash key(QCryptographicHash::Sha256);
    for (const ProgramObject& o : objects) {
        const QFileInfo info(o.object);
        key.addData(QFile::encodeName(o.object) + ' ' + QByteArray::number(info.size()) + ' '
                    + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + '\n');
    }
    const QByteArray stamp = key.result().toHex();
    if (const auto it = made.find(stamp); it != made.end())
        return it->second;
    const QString kept = QStringLiteral(NUVA_BINARY_DIR "/program_symbols.cache");
    QLockFile turn(kept + QStringLiteral(".lock"));
    turn.setStaleLockTime(0);
    EXPECT_TRUE(turn.lock());
    Listing out;
    QFile in(kept);
    if (in.open(QIODevice::ReadOnly)) {
        QDataStream read(&in);
        QByteArray keptStamp;
        read >> keptStamp;
        if (keptStamp == stamp)
            read >> out.first >> out.second;
        if (keptStamp != stamp || read.status() != QDataStream::Ok)
            out = {};
    }
    if (out.first.isEmpty()) {
        out = listWithNm(objects);
        QSaveFile save(kept);
        EXPECT_TRUE(save.open(QIODevice::WriteOnly));
        QDataStream write(&save);
        write << stamp << out.first << out.second;
        EXPECT_TRUE(save.commit()) << kept.toStdString();
    }
    return made.emplace(stamp, std::move(out)).first->second;
}

} // namespace

QHash<QString, QStringList> ObjectSymbols(const std::vector<ProgramObject>& objects, bool defined)
{
    const Listing& all = listing(objects);
    return defined ? all.second : all.first;
}

QSet<QString> CLibraryFunctions()
{
    QString libc;
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    static const QRegularExpression library(QStringLiteral(R"((/\S*/libc(?:\.so\.\d+|-[\d.]+\.so))$)"));
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (const auto m = library.match(QString::fromUtf8(line)); m.hasMatch())
            libc = m.captured(1);
    EXPECT_FALSE(libc.isEmpty()) << "no C library among the process's mappings";
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), libc});
    EXPECT_TRUE(nm.waitForFinished(60000));
    QSet<QString> functions;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 3) {
            const qsizetype version = parts[2].indexOf('@');
            functions.insert(QString::fromUtf8(version < 0 ? parts[2] : parts[2].left(version)));
        }
    }
    return functions;
}

bool PlainCFunction(const QString& symbol)
{
    static const QRegularExpression plain(QStringLiteral(R"(^[A-Za-z_]\w*$)"));
    return plain.match(symbol).hasMatch();
}

bool CallAnyCodeMayMake(const QString& symbol)
{
    // By kind, the file layer's calls among them: memory and text, the
    // process, its signals and limits, descriptors already open, time, and
    // questions about a name (its kind, its rights, the folder's limits).
    static const QRegularExpression any(QStringLiteral(
        R"(^_*(?:mem\w*|str\w*|wcs\w*|errno_location|stack_chk_fail|cxa_\w+|gxx_personality_v0|dso_handle|)"
        R"(libc_single_threaded|assert_fail|tls_get_addr|environ|abort|exit|_exit|)"
        R"(getpid|getppid|geteuid|getuid|getegid|getgid|getpwuid|getpwuid_r|sysconf|kill|raise|)"
        R"(sig\w+|alarm|prctl|setrlimit|getrlimit|prlimit\w*|wait|waitpid|wait4|usleep|nanosleep|sleep|clock_\w+|)"
        R"(time|gettimeofday|posix_spawn(?:attr|_file_actions_(?:init|destroy|adddup2|addclose))\w*|fork|vfork|pipe|pipe2|dup|dup2|dup3|close|read|write|pread|pwrite|poll|)"
        R"(fcntl|ioctl|fstat|fstatat|stat|lstat|statx|access|faccessat|pathconf|fpathconf|readdir|closedir|)"
        R"(fdopendir|fsync|fdatasync|fchmod|lseek|ftruncate)(?:64)?$)"));
    return PlainCFunction(symbol) && any.match(symbol).hasMatch();
}

const QList<FileCallFamily>& FileCallFamilies()
{
    // Each a regular expression over the demangled symbol; a C function's
    // large-file and checked variants ("64", "_2", "_chk") are its own.
    static const QList<FileCallFamily> families = {
        {"the C library's opens and changes of a name",
         R"(^_*(?:(?:f|fre)?open|openat2?|creat|(?:sym)?link(?:at)?|rename(?:at2?)?|unlink(?:at)?|rmdir|remove|)"
         R"(truncate|mk(?:nod|fifo|dir)(?:at)?|name_to_handle_at|open_by_handle_at|chmod|fchmodat|l?chown|fchownat|)"
         R"(l?utimes|utime|utimensat|futimesat|shm_open|shm_unlink|mq_open|mq_unlink|sem_open|sem_unlink)"
         R"()(?:64)?(?:_2)?(?:_chk)?$)"},
        {"the C library's temporary files",
         R"(^_*(?:mkstemps?|mkostemps?|mkdtemp|mktemp|tmpfile|tmpnam(?:_r)?|tempnam)(?:64)?(?:_chk)?$)"},
        {"programs run by name",
         R"(^_*(?:system|popen|exec[lv]p?e?|execvpe|fexecve|posix_spawnp?|)"
         R"(posix_spawn_file_actions_add(?:open|chdir_np))$)"},
        {"the raw system call and dynamic loading", R"(^_*(?:syscall|dlopen|dlmopen|dlsym|dlvsym)$)"},
        {"the libraries' openers of a name",
         R"(^(?:sqlite3_open\w*|(?:xml|html)\w*(?:File|Filename)\w*|xmlCreateURLParserCtxt|)"
         R"(freexl_open\w*|mdb_open\w*|workbook_new\w*)$)"
         R"(|^pugi::xml_document::(?:load|save)_file\()"},
        {"Qt's files and folders",
         R"(^(?:QFile|QFileDevice|QSaveFile|QTemporaryFile)::(?:open|copy|remove|rename|link|resize|moveToTrash|)"
         R"(commit|createNativeFile|setPermissions)\()"
         R"(|^QDir::(?:remove|rename|rmdir|rmpath|removeRecursively|mkdir|mkpath)\()"
         R"(|^QTemporaryDir::QTemporaryDir\(|^QLockFile::(?:QLockFile|lock|tryLock)\()"},
        {"Qt's documents, pictures and settings kept in a file",
         R"(^QSettings::QSettings\(QString const&)"
         R"(|^(?:QImage|QPixmap|QPicture)::(?:save|load)\((?:QString|char const\*))"
         R"(|^(?:QImage|QPixmap)::(?:QImage|QPixmap)\((?:QString const&|char const\*))"
         R"(|^(?:QImageWriter|QImageReader|QTextDocumentWriter|QPdfWriter|QMovie)::)"
         R"((?:QImageWriter|QImageReader|QTextDocumentWriter|QPdfWriter|QMovie)\(QString const&)"
         R"(|^(?:QImageWriter|QImageReader|QTextDocumentWriter|QMovie)::setFileName\()"
         R"(|^QPrinter::setOutputFileName\()"},
        {"Qt's database connections opened on a name",
         R"(^QSqlDatabase::(?:setDatabaseName\(|open\())"},
        {"Qt's programs and libraries run or loaded by name",
         R"(^QProcess::(?:start|startDetached|startCommand|execute|open|setStandard(?:Input|Output|Error)File)\()"
         R"(|^(?:QLibrary|QPluginLoader)::(?:QLibrary|QPluginLoader|load|setFileName|setFileNameAndVersion|resolve)\()"},
        {"the C++ library's streams and file system",
         R"(^std::(?:__cxx11::)?basic_(?:filebuf|[io]?fstream)<[^()]*>::(?:open|basic_[io]?fstream)\((?!\)))"
         R"(|^std::filesystem::(?:__cxx11::)?(?:(?:remove|remove_all|rename|copy|copy_file|copy_symlink|)"
         R"(create_hard_link|create_symlink|create_directory_symlink|create_directory|create_directories|)"
         R"(resize_file|permissions)\(|last_write_time\([^()]*,))"},
    };
    return families;
}

namespace {

// The parameter of a library's function that takes the name of a file:
// where it is in the list and the type the symbol shows there.
struct NamingParameter {
    int position;
    QString type; // "QString", "QUrl", "char"…
};

// The parameters of a declaration, as written, split at the top level.
QStringList parametersOf(const QString& code, qsizetype open)
{
    QStringList parameters;
    const qsizetype close = ClosingOf(code, open) - 1;
    int depth = 0;
    qsizetype from = open + 1;
    for (qsizetype i = open + 1; i <= close; ++i) {
        const QChar c = code[i];
        if (i == close || (depth == 0 && c == u',')) {
            parameters << code.mid(from, i - from).simplified();
            from = i + 1;
            continue;
        }
        depth += c == u'(' || c == u'<' || c == u'[' ? 1 : c == u')' || c == u'>' || c == u']' ? -1 : 0;
    }
    return parameters;
}

// The type a declared parameter names a file with: a text (Qt's, or the C
// libraries' characters) under a name that says a file, a path, a folder or
// an address; empty for another parameter.
QString namingType(QString parameter)
{
    static const QRegularExpression defaultValue(QStringLiteral(R"(\s*=.*$)"));
    static const QRegularExpression named(QStringLiteral(R"(^(.*[\s*&])(\w+)\s*(?:\[\s*\])?$)"));
    static const QRegularExpression fileWord(
        QStringLiteral(R"(^_*(?:\w*file(?:name|path)?s?|\w*path(?:name)?s?|url|uri|systemid|dir|\w*directory|)"
                       R"(dirname|catalogs?|fname)$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression text(QStringLiteral(
        R"(\b(QString|QStringView|QAnyStringView|QUrl|QByteArray|QByteArrayView|QLatin1String|QLatin1StringView)\b)"
        R"(|\b(char|xmlChar|wchar_t)\b.*\*)"));
    parameter.remove(defaultValue);
    const auto m = named.match(parameter);
    if (!m.hasMatch() || !fileWord.match(m.captured(2)).hasMatch())
        return {};
    const auto t = text.match(m.captured(1));
    return !t.hasMatch() ? QString() : !t.captured(1).isEmpty() ? t.captured(1) : QStringLiteral("char");
}

// Adds the functions of one header that take a file's name, each under its
// scope's name and its own ("QIcon::addFile", a C function by its name).
void readHeader(const QString& path, QHash<QString, QList<NamingParameter>>& functions)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The declarations are read in the comments too: a library may name its
    // parameters only in the prototype its comment shows (zlib's gzopen).
    QString text = QString::fromUtf8(file.readAll());
    // zlib's declarations of old compilers: name OF((parameters)).
    static const QRegularExpression oldStyle(QStringLiteral(R"(\bOF\s*\(\s*(\((?:[^()]|\([^()]*\))*\))\s*\))"));
    text.replace(oldStyle, QStringLiteral("\\1"));
    const QString code = CodeOf(text);
    struct Scope {
        qsizetype from, to;
        QString name;
    };
    std::vector<Scope> scopes;
    static const QRegularExpression scope(QStringLiteral(
        R"(\b(?:class|struct|namespace)\s+(?:Q_\w+(?:\([^()]*\))?\s+)*(\w+)\s*(?:final\s*)?(?::[^{;()]*)?\{)"));
    for (auto it = scope.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        scopes.push_back({m.capturedEnd() - 1, ClosingOf(code, m.capturedEnd() - 1), m.captured(1)});
    }
    static const QRegularExpression function(QStringLiteral(R"((?<![\w.>])(~?[A-Za-z_]\w*)\s*\()"));
    for (auto it = function.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QStringList parameters = parametersOf(text, m.capturedEnd() - 1);
        QList<NamingParameter> naming;
        for (int k = 0; k < parameters.size(); ++k)
            if (const QString type = namingType(parameters[k]); !type.isEmpty())
                naming.push_back({k, type});
        if (naming.isEmpty())
            continue;
        // The innermost class or namespace around the declaration.
        const Scope* inner = nullptr;
        for (const Scope& s : scopes)
            if (s.from < m.capturedStart() && m.capturedStart() < s.to && (!inner || s.from > inner->from))
                inner = &s;
        const QString name = inner ? inner->name + QStringLiteral("::") + m.captured(1) : m.captured(1);
        functions[name] += naming;
    }
}

// The functions of the libraries the program links (Qt's, the C library's,
// libxml2's, zlib's, libxlsxwriter's, SQLite's) that take the name of a
// file, read from their headers: a new function that names a file is one
// without being listed.
const QHash<QString, QList<NamingParameter>>& fileNamingFunctions()
{
    static const QHash<QString, QList<NamingParameter>> functions = [] {
        QHash<QString, QList<NamingParameter>> out;
        QStringList headers;
        QDirIterator qt(QLibraryInfo::path(QLibraryInfo::HeadersPath), {QStringLiteral("q*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (qt.hasNext())
            if (const QString h = qt.next(); !h.contains(QLatin1String("/private/")))
                headers << h;
        QStringList folders = {QStringLiteral("/usr/include"), QStringLiteral("/usr/include/libxml2/libxml"),
                               QStringLiteral("/usr/include/xlsxwriter")};
        for (const QFileInfo& arch : QDir(QStringLiteral("/usr/include")).entryInfoList({QStringLiteral("*-linux-*")}, QDir::Dirs))
            folders << arch.filePath() + QStringLiteral("/sys");
        for (const QString& folder : folders)
            for (const QFileInfo& h : QDir(folder).entryInfoList({QStringLiteral("*.h")}, QDir::Files))
                headers << h.filePath();
        for (const QString& h : headers)
            readHeader(h, out);
        EXPECT_GT(out.size(), 100) << "the libraries' headers were not read";
        return out;
    }();
    return functions;
}

// The parameters a demangled symbol lists.
QStringList symbolParameters(const QString& symbol)
{
    const qsizetype open = symbol.indexOf(u'(');
    return open < 0 ? QStringList() : parametersOf(symbol, open);
}

} // namespace

QString FileNameParameter(const QString& symbol)
{
    const QHash<QString, QList<NamingParameter>>& functions = fileNamingFunctions();
    if (PlainCFunction(symbol))
        return functions.contains(symbol) || functions.contains(CalledName(symbol)) ? QStringLiteral("char")
                                                                                     : QString();
    // Its scope's name and its own, past any namespace.
    const QStringList parts = symbol.left(symbol.indexOf(u'(')).split(QStringLiteral("::"));
    if (parts.size() < 2)
        return {};
    const auto it = functions.find(parts[parts.size() - 2] + QStringLiteral("::") + parts.last());
    if (it == functions.end())
        return {};
    const QStringList parameters = symbolParameters(symbol);
    for (const NamingParameter& p : *it)
        if (p.position < parameters.size()
            && QRegularExpression(QStringLiteral(R"(\b%1\b)").arg(p.type)).match(parameters[p.position]).hasMatch())
            return p.type;
    return {};
}

bool NamesOnly(const QString& symbol)
{
    // What is done with a name and opens nothing: a name computed, converted
    // or asked about (its kind, its rights, where it lies), a folder listed,
    // a document's or a window's address, a message's source file, the
    // user's choice of a name in the file dialog, a file's type by its name.
    static const QRegularExpression only(QStringLiteral(
        R"(^(?:QFileInfo|QUrl|QUrlQuery|QDirIterator|QStorageInfo|QFileSelector|QFileDialog|QStandardPaths|)"
        R"(QMessageLogger|QMessageLogContext|QCompleter|QTemporaryDir::filePath|QVariant|QCborValue|QDom\w*|)"
        R"(QTextDocument|QWidget|QWindow|QFileSystemModel|QFileSystemWatcher)::)"
        R"(|^QDir::(?:QDir|cleanPath|toNativeSeparators|fromNativeSeparators|isAbsolutePath|isRelativePath|filePath|)"
        R"(absoluteFilePath|relativeFilePath|match|setPath|cd|exists)\()"
        R"(|^QFile::(?:encodeName|decodeName|exists|permissions|symLinkTarget|QFile)\()"
        R"(|^QMimeDatabase::(?:mimeTypesForFileName|suffixForFileName)\()"
        R"(|^(?:qt_assert|qt_assert_x|qHash)\()"
        // libxml2's parser fed from memory (the name only what its messages
        // call the document) and its record of an entity's declaration
        // (loaded, if ever, through the entity resolver).
        R"(|^(?:xmlCreatePushParserCtxt|xmlSAX2EntityDecl)$)"));
    return only.match(symbol).hasMatch();
}

bool FileAddressCall(const QString& symbol, const QStringList& objectSymbols)
{
    static const QRegularExpression fileAddress(QStringLiteral(R"(^QUrl::(?:fromLocalFile|fromUserInput|setScheme)\()"));
    return FileNameParameter(symbol) == u"QUrl" && !NamesOnly(symbol)
        && std::any_of(objectSymbols.begin(), objectSymbols.end(),
                       [](const QString& s) { return fileAddress.match(s).hasMatch(); });
}

bool FileCallSymbol(const QString& symbol, const QStringList& layerCalls)
{
    static const std::vector<QRegularExpression> compiled = [] {
        std::vector<QRegularExpression> out;
        for (const FileCallFamily& f : FileCallFamilies()) {
            out.emplace_back(QString::fromUtf8(f.pattern));
            EXPECT_TRUE(out.back().isValid()) << f.what << ": " << out.back().errorString().toStdString();
        }
        return out;
    }();
    if (PlainCFunction(symbol) && layerCalls.contains(symbol) && !CallAnyCodeMayMake(symbol))
        return true;
    if (const QString type = FileNameParameter(symbol);
        !type.isEmpty() && type != u"QUrl" && !NamesOnly(symbol) && !CallAnyCodeMayMake(symbol))
        return true;
    return std::any_of(compiled.begin(), compiled.end(),
                       [&](const QRegularExpression& f) { return f.match(symbol).hasMatch(); });
}

QString CalledName(const QString& symbolOrCall)
{
    QString name = symbolOrCall.left(symbolOrCall.indexOf(u'('));
    // The last name of a qualified one, past any template's arguments.
    int depth = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        depth += name[i] == u'<' ? 1 : name[i] == u'>' ? -1 : 0;
        if (depth == 0 && name[i] == u':')
            from = i + 1;
    }
    name = name.mid(from);
    static const QRegularExpression decoration(QStringLiteral(R"(^_+|(?:64)?(?:_2)?$|^basic_|<.*$)"));
    return name.remove(decoration);
}

bool TextToNumberSymbol(const QString& symbol)
{
    static const QRegularExpression reading(QStringLiteral(
        R"(^(?:QString|QStringView|QByteArray|QByteArrayView|QLocale|QLatin1String|QLatin1StringView|QStringRef|)"
        R"(QUtf8StringView)::to(?:Double|Float)\()"
        R"(|^_*(?:strto(?:d|f|ld)|wcsto(?:d|f|ld)|atof|strto(?:d|f|ld)_l|[sv]?v?f?w?scanf\w*|isoc99_\w*scanf\w*)$)"
        R"(|^std::(?:__cxx11::)?(?:stod|stof|stold)\()"
        R"(|^std::from_chars\(char const\*, char const\*, (?:double|float|long double)&)"
        R"(|^std::(?:basic_)?istream(?:<[^()]*>)?::(?:operator>>|_M_extract<)(?:\((?:double|float|long double)&\)|(?:double|float|long double)>))"
        R"(|^QTextStream::operator>>\((?:double|float)&\))"));
    return reading.match(symbol).hasMatch();
}
