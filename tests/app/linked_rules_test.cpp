// The rules of the file layer, of the one connection and of the one number
// parser, judged on what the build links: the symbols every object file of
// the program leaves to the libraries, whatever spelling its source gives a
// call.
#include "FileLayerScan.h"
#include "LinkedSymbols.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

bool inLayer(const ProgramObject& o)
{
    return std::any_of(FileLayerFolders().begin(), FileLayerFolders().end(),
                       [&](const QString& folder) { return o.source.startsWith(folder); });
}

struct Linked {
    std::vector<ProgramObject> objects;
    QHash<QString, QStringList> undefined;
    QStringList layerCalls; // the C library's functions the layer's objects call
};

const Linked& linked()
{
    static const Linked l = [] {
        Linked out;
        out.objects = ProgramObjects();
        out.undefined = ObjectSymbols(out.objects);
        QSet<QString> defined;
        for (const QStringList& symbols : ObjectSymbols(out.objects, true))
            for (const QString& s : symbols)
                defined.insert(s);
        const QSet<QString> libc = CLibraryFunctions();
        QSet<QString> calls;
        for (const ProgramObject& o : out.objects)
            if (inLayer(o))
                for (const QString& s : out.undefined.value(o.object))
                    if (PlainCFunction(s) && !defined.contains(s) && libc.contains(s))
                        calls.insert(s);
        out.layerCalls = calls.values();
        out.layerCalls.sort();
        return out;
    }();
    return l;
}

// The file calls each object outside the layer links that the text of its
// source does not show as calls about a name of the program's own (every
// call of that name the scan finds there is such), as "source (object):
// symbol".
QStringList refusedFileCalls(const Linked& l, const std::vector<RawCall>& textCalls)
{
    QStringList refused;
    for (const ProgramObject& o : l.objects) {
        if (inLayer(o))
            continue;
        const QStringList& symbols = l.undefined.value(o.object);
        for (const QString& symbol : symbols) {
            if (!FileCallSymbol(symbol, l.layerCalls) && !FileAddressCall(symbol, symbols))
                continue;
            const QString name = CalledName(symbol);
            int seen = 0, own = 0;
            for (const RawCall& call : textCalls)
                if (!o.source.isEmpty() && call.file == o.source && CalledName(call.name) == name) {
                    ++seen;
                    own += call.ownName ? 1 : 0;
                }
            if (seen == 0 || own < seen)
                refused << QStringLiteral("%1 (%2): %3")
                               .arg(o.source.isEmpty() ? QStringLiteral("generated code") : o.source, o.object, symbol);
        }
    }
    return refused;
}

// What the rule refuses of one object outside the layer, planted with
// `source` (the body of a function) that links `symbol` (and `more`); the
// same object in the layer is let be.
QStringList plantedRefusals(const char* symbol, const char* source, const QStringList& more = {})
{
    Linked l;
    l.layerCalls = linked().layerCalls;
    const QString planted = QStringLiteral("src/parcels/core/Planted.cpp");
    l.objects = {{QStringLiteral("/b/Planted.cpp.o"), planted}};
    l.undefined = {{QStringLiteral("/b/Planted.cpp.o"), QStringList{QStringLiteral("strlen"), QLatin1String(symbol)} + more}};
    const SourceFiles sources = {
        {planted, QStringLiteral("void planted()\n{\n%1\n}\n").arg(QLatin1String(source))}};
    const QStringList refused = refusedFileCalls(l, RawCalls(sources));
    l.objects = {{QStringLiteral("/b/Planted.cpp.o"), FileLayerFolders().first() + QStringLiteral("Planted.cpp")}};
    EXPECT_TRUE(refusedFileCalls(l, {}).isEmpty()) << "refused in the layer";
    return refused;
}

} // namespace

// Every object file of src/ and app/ is read: the listing names them all, and
// each source of the program is in one.
TEST(LinkedRules, EverySourceOfTheProgramIsReadFromItsObjectFile)
{
    const Linked& l = linked();
    QSet<QString> compiled;
    qsizetype symbols = 0;
    for (const ProgramObject& o : l.objects) {
        compiled.insert(o.source);
        symbols += l.undefined.value(o.object).size();
    }
    EXPECT_GT(symbols, qsizetype(l.objects.size())) << "nm read no symbols";
    QStringList missing;
    for (const auto& [path, text] : ProgramSources())
        if ((path.endsWith(QLatin1String(".cpp")) || path.endsWith(QLatin1String(".c"))) && !compiled.contains(path))
            missing << path;
    EXPECT_TRUE(missing.isEmpty()) << "sources in no object file: " << missing.join(u' ').toStdString();
    for (const QString& folder : FileLayerFolders())
        EXPECT_TRUE(std::any_of(l.objects.begin(), l.objects.end(),
                                [&](const ProgramObject& o) { return o.source.startsWith(folder); }))
            << folder.toStdString();
}

// No object file outside the file layer links a call that opens a file by
// its name, or removes, renames, links or resizes one, however its source
// writes it (a macro, std::fopen, a library's own opener, a template of the
// C++ library). The layer's own C calls count as such calls unless any code
// may make them: a new kind of call in the layer is forbidden elsewhere at
// once. A call the text shows is about a name of the program's own (a
// resource, the standard input, a replacement's temporary, a database in
// memory) is let be: there every call of that name the scan of the text
// finds is one.
TEST(LinkedRules, NoObjectOutsideTheFileLayerLinksAFileCall)
{
    const Linked& l = linked();
    const std::vector<RawCall> textCalls = RawCalls(ProgramSources());
    const QStringList refused = refusedFileCalls(l, textCalls);
    EXPECT_TRUE(refused.isEmpty()) << "move the call into the file layer (src/platform/, src/shell/core/hold/) or "
                                      "call the layer's function for it:\n"
                                   << refused.join(u'\n').toStdString();

    // The layer's calls are file calls to the rule: every name the text
    // shows it calling on a file is a symbol the rule forbids elsewhere.
    QSet<QString> layerFileCalls;
    for (const ProgramObject& o : l.objects)
        if (inLayer(o))
            for (const QString& symbol : l.undefined.value(o.object))
                if (FileCallSymbol(symbol, l.layerCalls))
                    layerFileCalls.insert(CalledName(symbol));
    QStringList unseen;
    for (const RawCall& call : textCalls)
        if (std::any_of(FileLayerFolders().begin(), FileLayerFolders().end(),
                        [&](const QString& f) { return call.file.startsWith(f); })
            && !layerFileCalls.contains(CalledName(call.name)))
            unseen << call.where;
    EXPECT_TRUE(unseen.isEmpty()) << "file calls of the layer its symbols do not show:\n"
                                  << unseen.join(u'\n').toStdString();
    EXPECT_TRUE(layerFileCalls.contains(QStringLiteral("open")));
    EXPECT_TRUE(layerFileCalls.contains(QStringLiteral("rename")));
}

// Planted in an object outside the layer, each spelling the text scan
// misses links a symbol the rule refuses; the same symbol in an object
// whose source shows only calls about the program's own names is let be,
// and a call any code may make is nobody's concern.
TEST(LinkedRules, EverySpellingOfAFileCallIsRefusedWhereItIsLinked)
{
    const QStringList& layerCalls = linked().layerCalls;
    // A C call of the layer's that is a file call only because the layer
    // makes it (no family of names holds it).
    const auto own = std::find_if(layerCalls.begin(), layerCalls.end(), [&](const QString& s) {
        return !FileCallSymbol(s, {}) && FileCallSymbol(s, layerCalls);
    });
    ASSERT_NE(own, layerCalls.end()) << layerCalls.join(u' ').toStdString();
    const QByteArray layerOwn = own->toUtf8();
    const struct {
        const char* what;
        const char* symbol;
        const char* source; // the planted source's text
        bool refused;
    } cases[] = {
        {"std::fopen", "fopen", "FILE* f = std::fopen(name, \"rb\");", true},
        {"a macro alias of fopen", "fopen64", "#define OPEN fopen\nFILE* f = OPEN(name, \"rb\");", true},
        {"freopen", "freopen", "freopen(name, \"r\", stdin);", true},
        {"openat through a function pointer", "openat", "auto* o = &::openat; o(dir, name, 0);", true},
        {"a call of the layer's own kind", layerOwn.constData(), "auto f = &layerCall;", true},
        {"truncate", "truncate", "truncate(name, 0);", true},
        {"libxml2's reader of a file", "xmlReadFile", "xmlReadFile(name, nullptr, 0);", true},
        {"libxml2's context reader", "xmlCtxtReadFile", "xmlCtxtReadFile(ctx, name, nullptr, 0);", true},
        {"pugixml's load_file", "pugi::xml_document::load_file(char const*, unsigned int, pugi::xml_encoding)",
         "doc.load_file(name);", true},
        {"pugixml's save_file",
         "pugi::xml_document::save_file(char const*, char const*, unsigned int, pugi::xml_encoding) const",
         "doc.save_file(name);", true},
        {"a QFile resized", "QFile::resize(QString const&, long long)", "QFile::resize(name, 0);", true},
        {"a QDir removing a name", "QDir::remove(QString const&)", "auto d = QDir(f);\nd.remove(n);", true},
        {"QDir::root() removing", "QDir::remove(QString const&)", "QDir::root().remove(p);", true},
        {"a file of another header opened", "QFile::open(QFlags<QIODeviceBase::OpenModeFlag>)",
         "files[i]->open(QIODevice::ReadOnly);", true},
        {"QFile::copy", "QFile::copy(QString const&, QString const&)", "QFile::copy(a, b);", true},
        {"QDir::rename", "QDir::rename(QString const&, QString const&)", "dir.rename(a, b);", true},
        {"QDir::removeRecursively", "QDir::removeRecursively()", "QDir(f).removeRecursively();", true},
        {"SQLite's open", "sqlite3_open", "sqlite3_open(name, &db);", true},
        {"an input stream made with a name",
         "std::basic_ifstream<char, std::char_traits<char> >::basic_ifstream(char const*, std::_Ios_Openmode)",
         "auto in = std::ifstream{name};", true},
        {"the file system library",
         "std::filesystem::remove(std::filesystem::__cxx11::path const&)", "namespace fs = std::filesystem;\nfs::remove(p);",
         true},
        {"unlink, the source showing a call of another name", "unlink", "QFile(\":/r\").open(QIODevice::ReadOnly);", true},
        // The program's own names, as the text shows them.
        {"a resource", "QFile::open(QFlags<QIODeviceBase::OpenModeFlag>)",
         "QFile f(QStringLiteral(\":/schema/schema.sql\"));\nf.open(QIODevice::ReadOnly);", false},
        {"a database in memory", "sqlite3_open_v2",
         "sqlite3_open_v2(\":memory:\", &db, SQLITE_OPEN_READWRITE, nullptr);", false},
        {"a resource beside a user's file", "QFile::open(QFlags<QIODeviceBase::OpenModeFlag>)",
         "QFile f(QStringLiteral(\":/a\"));\nf.open(QIODevice::ReadOnly);\nQFile g(path);\ng.open(QIODevice::ReadOnly);",
         true},
        // No file calls.
        {"a question about a name", "stat", "stat(name, &st);", false},
        {"a descriptor already open", "close", "close(fd);", false},
        {"a QFile made, handed to the opener", "QFile::QFile(QString const&)", "QFile f(path);", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plantedRefusals(c.symbol, c.source).size(), c.refused ? 1 : 0);
    }
}

// Any function of a library the program links that takes a file's name is
// a file call, without a family of its own: planted outside the layer, each
// is refused; a call given an address is one where the object can make a
// local file's address. Their neighbours that only compute or ask about a
// name, or take no name, are let be.
TEST(LinkedRules, EveryLibraryFunctionThatTakesAFileNameIsRefusedOutsideTheLayer)
{
    const QString fromLocalFile = QStringLiteral("QUrl::fromLocalFile(QString const&)");
    const struct {
        const char* symbol;
        const char* source;
        QStringList more; // what else the object links
    } cases[] = {
        {"QIcon::QIcon(QString const&)", "QIcon icon(path);", {}},
        {"QIcon::addFile(QString const&, QSize const&, QIcon::Mode, QIcon::State)", "icon.addFile(path);", {}},
        {"QTranslator::load(QString const&, QString const&, QString const&, QString const&)",
         "translator.load(name, folder);", {}},
        {"QFontDatabase::addApplicationFont(QString const&)", "QFontDatabase::addApplicationFont(path);", {}},
        {"QDesktopServices::openUrl(QUrl const&)", "QDesktopServices::openUrl(QUrl::fromLocalFile(path));",
         {fromLocalFile}},
        {"QResource::registerResource(QString const&, QString const&)", "QResource::registerResource(path);", {}},
        {"xmlSchemaNewParserCtxt", "xmlSchemaNewParserCtxt(name);", {}},
        {"xmlLoadCatalog", "xmlLoadCatalog(name);", {}},
        {"xmlParseDTD", "xmlParseDTD(nullptr, name);", {}},
        {"gzopen64", "gzopen(name, \"rb\");", {}},
        {"execveat", "execveat(folder, name, argv, envp, 0);", {}},
        {"setxattr", "setxattr(name, \"user.a\", value, size, 0);", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_FALSE(FileNameParameter(QLatin1String(c.symbol)).isEmpty()) << "not read from the library's headers";
        EXPECT_EQ(plantedRefusals(c.symbol, c.source, c.more).size(), 1);
    }
    // An address opened where no local file's address is made.
    EXPECT_TRUE(plantedRefusals("QDesktopServices::openUrl(QUrl const&)", "QDesktopServices::openUrl(QUrl(web));",
                                {QStringLiteral("QUrl::QUrl(QString const&, QUrl::ParsingMode)")})
                    .isEmpty());
    for (const char* symbol :
         {"QUrl::fromLocalFile(QString const&)", "QDir::cleanPath(QString const&)", "QFileInfo::QFileInfo(QString const&)",
          "QFileInfo::exists(QString const&)", "QIcon::QIcon(QPixmap const&)", "QTranslator::QTranslator(QObject*)",
          "QIcon::fromTheme(QString const&)", "xmlFreeDoc", "gzclose", "QString::arg(QString const&, int, QChar) const"})
        EXPECT_FALSE(FileCallSymbol(QLatin1String(symbol), {})) << symbol;
}

// Each family of file calls, planted as the compiler links it (the symbols
// nm gives of such calls written in a source outside the layer), is refused;
// every family has its cases, and each case is of the family it names. The
// calls beside them that take no name of a file are let be.
TEST(LinkedRules, EveryFamilyOfFileCallsIsRefusedOutsideTheLayer)
{
    const struct {
        const char* family; // FileCallFamily::what
        const char* symbol;
        const char* source;
    } cases[] = {
        {"the C library's opens and changes of a name", "mkdir", "mkdir(name, 0700);"},
        {"the C library's opens and changes of a name", "chmod", "chmod(name, 0600);"},
        {"the C library's opens and changes of a name", "__open_2", "open(name, O_RDONLY);"},
        {"the C library's temporary files", "mkstemp", "mkstemp(name);"},
        {"the C library's temporary files", "tmpfile", "FILE* f = tmpfile();"},
        {"the C library's temporary files", "mkdtemp", "mkdtemp(name);"},
        {"programs run by name", "popen", "popen(command, \"r\");"},
        {"programs run by name", "system", "system(command);"},
        {"programs run by name", "execv", "execv(name, argv);"},
        {"programs run by name", "posix_spawn", "posix_spawn(&pid, name, &a, nullptr, argv, environ);"},
        {"programs run by name", "posix_spawnp", "posix_spawnp(&pid, name, &a, nullptr, argv, environ);"},
        {"programs run by name", "posix_spawn_file_actions_addopen",
         "posix_spawn_file_actions_addopen(&a, 1, name, O_WRONLY, 0600);"},
        {"the raw system call and dynamic loading", "syscall", "syscall(SYS_openat, AT_FDCWD, name, 0);"},
        {"the raw system call and dynamic loading", "dlopen", "dlopen(name, RTLD_NOW);"},
        {"the raw system call and dynamic loading", "dlsym", "auto* o = dlsym(RTLD_NEXT, \"open\");"},
        {"the libraries' openers of a name", "sqlite3_open_v2", "sqlite3_open_v2(name, &db, flags, nullptr);"},
        {"the libraries' openers of a name", "xmlReadFile", "xmlReadFile(name, nullptr, 0);"},
        {"Qt's files and folders", "QFile::setPermissions(QString const&, QFlags<QFileDevice::Permission>)",
         "QFile::setPermissions(path, QFileDevice::ReadOwner);"},
        {"Qt's files and folders", "QFile::setPermissions(QFlags<QFileDevice::Permission>)",
         "file.setPermissions(QFileDevice::ReadOwner);"},
        {"Qt's files and folders", "QDir::mkpath(QString const&) const", "QDir().mkpath(path);"},
        {"Qt's files and folders", "QDir::mkdir(QString const&) const", "dir.mkdir(name);"},
        {"Qt's files and folders", "QTemporaryDir::QTemporaryDir(QString const&)", "QTemporaryDir t(path);"},
        {"Qt's files and folders", "QLockFile::QLockFile(QString const&)", "QLockFile lock(path);"},
        {"Qt's files and folders", "QLockFile::tryLock(int)", "lock.tryLock(0);"},
        {"Qt's documents, pictures and settings kept in a file",
         "QSettings::QSettings(QString const&, QSettings::Format, QObject*)",
         "QSettings s(path + \".ini\", QSettings::IniFormat);"},
        {"Qt's documents, pictures and settings kept in a file", "QImage::save(QString const&, char const*, int) const",
         "image.save(path);"},
        {"Qt's documents, pictures and settings kept in a file", "QImage::load(QString const&, char const*)",
         "image.load(path);"},
        {"Qt's documents, pictures and settings kept in a file", "QImage::QImage(QString const&, char const*)",
         "QImage image(path);"},
        {"Qt's documents, pictures and settings kept in a file",
         "QPixmap::save(QString const&, char const*, int) const", "pixmap.save(path);"},
        {"Qt's documents, pictures and settings kept in a file",
         "QPixmap::load(QString const&, char const*, QFlags<Qt::ImageConversionFlag>)", "pixmap.load(path);"},
        {"Qt's documents, pictures and settings kept in a file",
         "QPixmap::QPixmap(QString const&, char const*, QFlags<Qt::ImageConversionFlag>)", "QPixmap pixmap(path);"},
        {"Qt's documents, pictures and settings kept in a file",
         "QImageWriter::QImageWriter(QString const&, QByteArray const&)", "QImageWriter w(path);"},
        {"Qt's documents, pictures and settings kept in a file", "QImageReader::setFileName(QString const&)",
         "reader.setFileName(path);"},
        {"Qt's documents, pictures and settings kept in a file",
         "QTextDocumentWriter::QTextDocumentWriter(QString const&, QByteArray const&)",
         "QTextDocumentWriter w(path);"},
        {"Qt's documents, pictures and settings kept in a file", "QPdfWriter::QPdfWriter(QString const&)",
         "QPdfWriter pdf(path);"},
        {"Qt's documents, pictures and settings kept in a file",
         "QMovie::QMovie(QString const&, QByteArray const&, QObject*)", "QMovie movie(path);"},
        {"Qt's programs and libraries run or loaded by name",
         "QProcess::setStandardOutputFile(QString const&, QFlags<QIODeviceBase::OpenModeFlag>)",
         "process.setStandardOutputFile(path);"},
        {"Qt's programs and libraries run or loaded by name", "QProcess::setStandardInputFile(QString const&)",
         "process.setStandardInputFile(path);"},
        {"Qt's programs and libraries run or loaded by name", "QProcess::start(QFlags<QIODeviceBase::OpenModeFlag>)",
         "process.start();"},
        {"Qt's programs and libraries run or loaded by name",
         "QProcess::startDetached(QString const&, QList<QString> const&, QString const&, long long*)",
         "QProcess::startDetached(program, {});"},
        {"Qt's database connections opened on a name", "QSqlDatabase::setDatabaseName(QString const&)",
         "db.setDatabaseName(path);"},
        {"Qt's database connections opened on a name", "QSqlDatabase::open()", "db.open();"},
        {"Qt's database connections opened on a name", "QSqlDatabase::open(QString const&, QString const&)",
         "db.open(user, password);"},
        {"Qt's programs and libraries run or loaded by name", "QProcess::execute(QString const&, QList<QString> const&)",
         "QProcess::execute(program, {});"},
        {"Qt's programs and libraries run or loaded by name", "QLibrary::QLibrary(QString const&, QObject*)",
         "QLibrary library(path);"},
        {"Qt's programs and libraries run or loaded by name", "QLibrary::resolve(QString const&, char const*)",
         "QLibrary::resolve(path, \"f\");"},
        {"Qt's programs and libraries run or loaded by name", "QPluginLoader::QPluginLoader(QString const&, QObject*)",
         "QPluginLoader loader(path);"},
        {"the C++ library's streams and file system",
         "std::filesystem::create_directories(std::filesystem::__cxx11::path const&)",
         "std::filesystem::create_directories(p);"},
        {"the C++ library's streams and file system",
         "std::filesystem::permissions(std::filesystem::__cxx11::path const&, std::filesystem::perms, "
         "std::filesystem::perm_options)",
         "std::filesystem::permissions(p, std::filesystem::perms::all);"},
        {"the C++ library's streams and file system",
         "std::filesystem::last_write_time(std::filesystem::__cxx11::path const&, std::chrono::time_point<"
         "std::filesystem::__file_clock, std::chrono::duration<long, std::ratio<1l, 1000000000l> > >)",
         "std::filesystem::last_write_time(p, when);"},
        {"the C++ library's streams and file system",
         "std::basic_ofstream<char, std::char_traits<char> >::open(char const*, std::_Ios_Openmode)",
         "out.open(name);"},
    };
    QSet<QString> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        const auto family = std::find_if(FileCallFamilies().begin(), FileCallFamilies().end(),
                                         [&](const FileCallFamily& f) { return qstrcmp(f.what, c.family) == 0; });
        ASSERT_NE(family, FileCallFamilies().end()) << c.family;
        covered.insert(QLatin1String(c.family));
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(family->pattern)).match(QLatin1String(c.symbol)).hasMatch())
            << "not of the family " << c.family;
        EXPECT_EQ(plantedRefusals(c.symbol, c.source).size(), 1);
    }
    for (const FileCallFamily& f : FileCallFamilies())
        EXPECT_TRUE(covered.contains(QLatin1String(f.what))) << "no planted case of " << f.what;
    // Their neighbours that take no name of a file.
    for (const char* symbol :
         {"QImage::QImage()", "QPixmap::QPixmap()", "QProcess::QProcess(QObject*)", "QDir::QDir(QString const&)",
          "QSqlDatabase::database(QString const&, bool)", "QSqlDatabase::databaseName() const",
          "QSqlDatabase::isOpen() const",
          "QFile::QFile()", "QLockFile::unlock()", "QSettings::QSettings(QObject*)", "posix_spawnattr_init",
          "posix_spawn_file_actions_adddup2", "QImage::save(QIODevice*, char const*, int) const",
          "std::filesystem::last_write_time(std::filesystem::__cxx11::path const&)", "strlen", "fstat"})
        EXPECT_FALSE(FileCallSymbol(QLatin1String(symbol), {})) << symbol;
}

// A QSqlDatabase connection is made (added or cloned) only in the object that
// defines OpenConnection, which checks the file first.
TEST(LinkedRules, ConnectionsAreMadeOnlyWhereTheFileIsChecked)
{
    const Linked& l = linked();
    const QHash<QString, QStringList> defined = ObjectSymbols(l.objects, true);
    static const QRegularExpression opener(QStringLiteral(R"(^OpenConnection\(QString const&, QString const&)"));
    static const QRegularExpression makes(QStringLiteral(R"(^QSqlDatabase::(?:addDatabase|cloneDatabase)\()"));
    QStringList openers, makers;
    for (const ProgramObject& o : l.objects) {
        if (!defined.value(o.object).filter(opener).isEmpty())
            openers << o.source;
        if (!l.undefined.value(o.object).filter(makes).isEmpty())
            makers << o.source;
    }
    ASSERT_EQ(openers.size(), 1) << openers.join(u' ').toStdString();
    makers.removeAll(openers.first());
    EXPECT_TRUE(makers.isEmpty()) << "open connections through OpenConnection: " << makers.join(u' ').toStdString();
    EXPECT_TRUE(makes.match(QStringLiteral("QSqlDatabase::cloneDatabase(QString const&, QString const&)")).hasMatch());
}

// Only the bounds' object sets a connection's progress handler: a job's own
// check is added to the bounds' handler (SqliteProgressCheck), never set in
// its place.
TEST(LinkedRules, OnlyTheBoundsSetAProgressHandler)
{
    const Linked& l = linked();
    QStringList setters;
    for (const ProgramObject& o : l.objects)
        if (l.undefined.value(o.object).contains(QStringLiteral("sqlite3_progress_handler")))
            setters << QStringLiteral("%1 (%2)").arg(o.source, o.object);
    ASSERT_FALSE(setters.isEmpty()) << "no object sets the bounds' progress handler";
    const QString bounds = QStringLiteral("src/shell/core/SqliteBounds.cpp");
    EXPECT_EQ(setters.filter(bounds).size(), 1) << setters.join(u'\n').toStdString();
    setters.removeIf([&](const QString& s) { return s.startsWith(bounds + u' '); });
    EXPECT_TRUE(setters.isEmpty()) << "add the check to the bounds' handler with SqliteProgressCheck "
                                      "(shell/SqliteBounds.h) instead of setting a handler:\n"
                                   << setters.join(u'\n').toStdString();
}

// Only the one wait for a lock sets what a connection does when it meets
// another's lock (shell/WriteLock.h): a wait set anywhere else would keep the
// window thread waiting, or a job waiting with no word of who holds the
// project.
TEST(LinkedRules, OnlyTheOneWaitForALockIsSetOnAConnection)
{
    const Linked& l = linked();
    static const QRegularExpression waits(QStringLiteral(R"(^sqlite3_busy_(?:timeout|handler)$)"));
    QStringList setters;
    for (const ProgramObject& o : l.objects)
        if (!l.undefined.value(o.object).filter(waits).isEmpty())
            setters << QStringLiteral("%1 (%2)").arg(o.source, o.object);
    const QString wait = QStringLiteral("src/shell/core/WriteLock.cpp");
    ASSERT_EQ(setters.filter(wait).size(), 1) << setters.join(u'\n').toStdString();
    setters.removeIf([&](const QString& s) { return s.startsWith(wait + u' '); });
    EXPECT_TRUE(setters.isEmpty()) << "wait for a lock through WaitForLocksTheProgramsWay or NeverWaitForLocks "
                                      "(shell/WriteLock.h):\n"
                                   << setters.join(u'\n').toStdString();
}

// No object file but the one parser's reads a text as a fractional number,
// whatever it calls: QString's, QLocale's, the C and C++ library's, a
// stream's.
TEST(LinkedRules, NoTextIsReadAsANumberButByTheOneParser)
{
    const Linked& l = linked();
    const QString parser = QStringLiteral("src/platform/NumberFormat.cpp");
    QStringList found;
    bool parserSeen = false;
    for (const ProgramObject& o : l.objects) {
        for (const QString& symbol : l.undefined.value(o.object))
            if (TextToNumberSymbol(symbol)) {
                if (o.source == parser)
                    parserSeen = true;
                else
                    found << QStringLiteral("%1 (%2): %3").arg(o.source, o.object, symbol);
            }
    }
    EXPECT_TRUE(parserSeen) << "the one parser reads no number";
    EXPECT_TRUE(found.isEmpty()) << "read the text with ParseDisplayNumber (platform/NumberFormat.h):\n"
                                 << found.join(u'\n').toStdString();
    for (const char* symbol :
         {"QString::toDouble(bool*) const", "QLocale::toDouble(QStringView, bool*) const", "strtod", "__isoc99_sscanf",
          "std::__cxx11::stod(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, "
          "unsigned long*)",
          "std::from_chars(char const*, char const*, double&, std::chars_format)",
          "std::istream::_M_extract<double>(double&)", "QTextStream::operator>>(double&)"})
        EXPECT_TRUE(TextToNumberSymbol(QLatin1String(symbol))) << symbol;
    for (const char* symbol : {"QVariant::toDouble(bool*) const", "QString::toInt(bool*, int) const", "strlen"})
        EXPECT_FALSE(TextToNumberSymbol(QLatin1String(symbol))) << symbol;
}

// The permit to run SQL that opens another file (the compaction's VACUUM
// INTO) is taken in the file layer alone: every connection elsewhere refuses
// such SQL.
TEST(LinkedRules, OnlyTheFileLayerPermitsSqlThatOpensAnotherFile)
{
    const Linked& l = linked();
    QStringList takers;
    for (const ProgramObject& o : l.objects)
        if (!l.undefined.value(o.object).filter(QStringLiteral("OtherFilePermit::OtherFilePermit(")).isEmpty())
            takers << o.source;
    EXPECT_FALSE(takers.isEmpty());
    for (const QString& source : takers)
        EXPECT_TRUE(std::any_of(FileLayerFolders().begin(), FileLayerFolders().end(),
                                [&](const QString& folder) { return source.startsWith(folder); }))
            << source.toStdString() << " permits SQL that opens another file";
}
