#include "LinkedSymbols.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

std::vector<ProgramObject> ProgramObjects()
{
    std::vector<ProgramObject> objects;
    QFile listing(QStringLiteral(NUVA_PROGRAM_OBJECTS));
    EXPECT_TRUE(listing.open(QIODevice::ReadOnly)) << NUVA_PROGRAM_OBJECTS;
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

QHash<QString, QStringList> ObjectSymbols(const std::vector<ProgramObject>& objects, bool defined)
{
    QHash<QString, QStringList> symbols;
    QStringList arguments = {QStringLiteral("-C"), defined ? QStringLiteral("--defined-only")
                                                           : QStringLiteral("--undefined-only")};
    for (const ProgramObject& o : objects) {
        arguments << o.object;
        symbols.insert(o.object, {});
    }
    QProcess nm;
    nm.start(QStringLiteral("nm"), arguments);
    EXPECT_TRUE(nm.waitForFinished(120000)) << "nm did not end";
    EXPECT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    // "<object>:" then "<address> <type> <symbol>" lines, the address blank
    // for an undefined one.
    static const QRegularExpression symbolLine(QStringLiteral(R"(^[0-9a-fA-F ]*\s([A-Za-z?])\s(.+)$)"));
    QString current;
    for (const QByteArray& raw : nm.readAllStandardOutput().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty())
            continue;
        if (line.endsWith(u':') && symbols.contains(line.chopped(1))) {
            current = line.chopped(1);
            continue;
        }
        if (const auto m = symbolLine.match(line); m.hasMatch() && !current.isEmpty())
            symbols[current] << m.captured(2);
    }
    return symbols;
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
        R"(time|gettimeofday|posix_spawn\w*|fork|vfork|pipe|pipe2|dup|dup2|dup3|close|read|write|pread|pwrite|poll|)"
        R"(fcntl|ioctl|fstat|fstatat|stat|lstat|statx|access|faccessat|pathconf|fpathconf|readdir|closedir|)"
        R"(fdopendir|fsync|fdatasync|fchmod|lseek|ftruncate)(?:64)?$)"));
    return PlainCFunction(symbol) && any.match(symbol).hasMatch();
}

bool FileCallSymbol(const QString& symbol, const QStringList& layerCalls)
{
    // The C library's calls on a name (with their large-file and checked
    // variants).
    static const QRegularExpression c(QStringLiteral(
        R"(^_*(?:(?:f|fre)?open|openat2?|creat|(?:sym)?link(?:at)?|rename(?:at2?)?|unlink(?:at)?|rmdir|remove|)"
        R"(truncate|mk(?:nod|fifo)(?:at)?|name_to_handle_at|open_by_handle_at)(?:64)?(?:_2)?$)"));
    // The libraries' openers of a name: SQLite, libxml2's readers and
    // writers of a file, pugixml, FreeXL, libmdb, libxlsxwriter.
    static const QRegularExpression library(QStringLiteral(
        R"(^(?:sqlite3_open\w*|(?:xml|html)\w*(?:File|Filename)\w*|xmlCreateURLParserCtxt|)"
        R"(freexl_open\w*|mdb_open\w*|workbook_new\w*)$)"
        R"(|^pugi::xml_document::(?:load|save)_file\()"));
    // Qt's files and folders, the C++ library's streams and file system.
    static const QRegularExpression cpp(QStringLiteral(
        R"(^(?:QFile|QFileDevice|QSaveFile|QTemporaryFile)::(?:open|copy|remove|rename|link|resize|moveToTrash|)"
        R"(commit|createNativeFile)\()"
        R"(|^QDir::(?:remove|rename|rmdir|rmpath|removeRecursively)\()"
        R"(|^std::(?:__cxx11::)?basic_(?:filebuf|[io]?fstream)<[^()]*>::(?:open|basic_[io]?fstream)\((?!\)))"
        R"(|^std::filesystem::(?:__cxx11::)?(?:remove|remove_all|rename|copy|copy_file|create_hard_link|)"
        R"(create_symlink|create_directory_symlink|resize_file)\()"));
    if (PlainCFunction(symbol) && layerCalls.contains(symbol) && !CallAnyCodeMayMake(symbol))
        return true;
    return c.match(symbol).hasMatch() || library.match(symbol).hasMatch() || cpp.match(symbol).hasMatch();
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
