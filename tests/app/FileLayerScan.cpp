#include "FileLayerScan.h"
#include "SourceCode.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A source as the scan reads it: the text, where the arguments are read, and
// the code, where the calls are found (the same positions); with the header
// of the same name beside a .cpp.
struct Source {
    QString path, text, code, headerCode, headerText;
};

// The top-level arguments of the call whose parenthesis opens at `open`, as
// written.
QStringList argumentsAt(const QString& text, const QString& code, qsizetype open)
{
    const qsizetype close = ClosingOf(code, open) - 1;
    QStringList arguments;
    int depth = 0;
    qsizetype from = open + 1;
    for (qsizetype i = open + 1; i < close; ++i) {
        const QChar c = code[i];
        depth += c == u'(' || c == u'[' || c == u'{' ? 1 : c == u')' || c == u']' || c == u'}' ? -1 : 0;
        if (depth == 0 && c == u',') {
            arguments << text.mid(from, i - from).trimmed();
            from = i + 1;
        }
    }
    if (const QString last = text.mid(from, close - from).trimmed(); !last.isEmpty() || !arguments.isEmpty())
        arguments << last;
    return arguments;
}

// Whether the source (or its header) declares the object a replacement's
// temporary (a ReplacementTemporary, a reference or pointer to one, an
// optional one).
bool declaredTemporary(const Source& s, const QString& object)
{
    const QRegularExpression declared(
        QStringLiteral(R"(\bReplacementTemporary\s*>?\s*[&*]?\s*%1\b)").arg(QRegularExpression::escape(object)));
    return declared.match(s.code).hasMatch() || declared.match(s.headerCode).hasMatch();
}

// A name that is no file of the user's, seen at the call: a resource of the
// program, one of the process's own /proc/self/… files or standard input
// (named whole, never a name under them), the temporary of a replacement (an
// accessor of an object the source declares a ReplacementTemporary), a
// database in memory.
bool ownName(const QString& argument, const Source& s)
{
    static const QRegularExpression own(QStringLiteral(
        R"(^(?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QByteArrayLiteral)\s*\(\s*)?u?8?")"
        R"((?::/|/proc/self/(?!cwd|root|fd/\d+/|map_files|task)[\w/]*"(?:\s*\))?$|/dev/stdin"|:memory:"))"
        R"(|^(?:STDIN_FILENO|stdin)$)"
        R"(|^(\w+)(?:\.|->)temporary(?:Path|NativeName)\(\)(?:\.constData\(\))?$)"));
    const auto m = own.match(argument);
    return m.hasMatch() && (m.captured(1).isEmpty() || declaredTemporary(s, m.captured(1)));
}

bool allOwn(const QStringList& arguments, const Source& s)
{
    return !arguments.isEmpty()
        && std::all_of(arguments.begin(), arguments.end(), [&](const QString& a) { return ownName(a, s); });
}

// An open mode, not a descriptor or FILE* to open.
bool openMode(const QString& argument)
{
    static const QRegularExpression mode(
        QStringLiteral(R"(QIODevice|QIODeviceBase|QFile::|QFileDevice::|OpenMode|ReadOnly|WriteOnly|ReadWrite)"));
    return mode.match(argument).hasMatch();
}

// Whether the source (or its header) defines a function or member of that
// name: then a free-looking call of it is its own, not the C library's.
bool definesName(const Source& s, const QString& name)
{
    const QRegularExpression definition(
        QStringLiteral(R"((?<![\w.>:])(?!(?:return|else|throw|case|new|delete|co_return|goto|sizeof|do)\b))"
                       R"([A-Za-z_]\w*(?:\s*[*&]+\s*|\s+)(?:\w+::)*%1\s*\()")
            .arg(name));
    return definition.match(s.code).hasMatch() || definition.match(s.headerCode).hasMatch();
}

enum ObjectType { File = 1, Dir = 2, Stream = 4 };

// What the source says of one object: where it is declared with no name, or
// given one (the position of the parenthesis of the name's arguments).
struct Naming {
    qsizetype at;
    qsizetype arguments; // -1: declared with no name (a parameter, a member, `QFile f;`)
};

struct Object {
    int types = 0; // ObjectType bits
    QList<Naming> file, header;
};

ObjectType typeOf(const QString& name)
{
    return name == QLatin1String("QDir") ? Dir : name.contains(QLatin1String("fstream")) ? Stream : File;
}

const QString kTypes = QStringLiteral(R"(QFile|QSaveFile|QTemporaryFile|QDir|w?[io]?fstream)");

// The file, directory and stream objects the code declares, with their
// namings; into `objects`.
void declaredObjects(const QString& code, bool header, QHash<QString, Object>& objects)
{
    static const QRegularExpression declared(
        QStringLiteral(R"((?<![\w:])(?:std::)?(%1)\s*>?\s*[*&]*\s*(\w+)\s*([({;=,)\[]))").arg(kTypes));
    static const QRegularExpression made(
        QStringLiteral(R"((\w+)\s*=\s*(?:new\s+|std::make_(?:unique|shared)\s*<\s*)(?:std::)?(%1)\s*>?\s*([({]))")
            .arg(kTypes));
    for (const QRegularExpression* re : {&declared, &made}) {
        for (auto it = re->globalMatch(code); it.hasNext();) {
            const auto m = it.next();
            Object& object = objects[re == &declared ? m.captured(2) : m.captured(1)];
            object.types |= typeOf(re == &declared ? m.captured(1) : m.captured(2));
            const bool named = m.captured(3) == u"(" || m.captured(3) == u"{";
            (header ? object.header : object.file).append({m.capturedStart(), named ? m.capturedStart(3) : -1});
        }
    }
}

// Names given later: setFileName, a member's initializer.
void laterNamings(const QString& code, bool header, QHash<QString, Object>& objects)
{
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QRegularExpression later(QStringLiteral(R"(\b%1\s*(?:\.|->)\s*setFileName\s*(\()|[:,]\s*%1\s*([({]))")
                                           .arg(QRegularExpression::escape(it.key())));
        for (auto m = later.globalMatch(code); m.hasNext();) {
            const auto hit = m.next();
            const int group = hit.capturedStart(1) >= 0 ? 1 : 2;
            (header ? it->header : it->file).append({hit.capturedStart(), hit.capturedStart(group)});
        }
    }
}

const QString kRules[] = {
    QStringLiteral("a call on a declared file, folder or stream"),
    QStringLiteral("an open of a file declared where the source does not show"),
    QStringLiteral("a stream or QSaveFile made with a name"),
    QStringLiteral("a file or folder made and called at once"),
    QStringLiteral("a folder's removal on anything"),
    QStringLiteral("the C library's call on a name"),
    QStringLiteral("a library's opener, Qt's or the C++ library's static call"),
};

class Scanner {
public:
    Scanner(const Source& s, std::vector<RawCall>& out) : s_(s), out_(out)
    {
        declaredObjects(s.code, false, objects_);
        declaredObjects(s.headerCode, true, objects_);
        laterNamings(s.code, false, objects_);
        laterNamings(s.headerCode, true, objects_);
        for (Object& object : objects_)
            std::sort(object.file.begin(), object.file.end(),
                      [](const Naming& a, const Naming& b) { return a.at < b.at; });
    }

    void scan()
    {
        objectCalls();
        madeAndCalled();
        freeCalls();
        libraryCalls();
    }

private:
    QStringList argumentsOf(qsizetype open) const { return argumentsAt(s_.text, s_.code, open); }

    void add(RawKind kind, qsizetype at, bool own, const QString& name)
    {
        if (seen_.contains(at))
            return;
        seen_.insert(at);
        const qsizetype start = s_.text.lastIndexOf(u'\n', at) + 1;
        const qsizetype end = s_.text.indexOf(u'\n', at);
        const QString line = s_.text.mid(start, end < 0 ? -1 : end - start).trimmed();
        const int number = int(s_.text.left(at).count(u'\n')) + 1;
        out_.push_back(
            {kind, s_.path, QStringLiteral("%1:%2: %3").arg(s_.path).arg(number).arg(line), name, rule_, own});
    }

    // Whether the name the object was last given before `at` is no file of
    // the user's. A name given only in the header counts when every one
    // given there is such; an object declared with no name was named
    // elsewhere.
    bool objectOwn(const Object& object, qsizetype at) const
    {
        const Naming* last = nullptr;
        for (const Naming& n : object.file)
            if (n.at < at)
                last = &n;
        const auto own = [this](const QString& text, const QString& code, const Naming& n) {
            return n.arguments >= 0 && ownName(argumentsAt(text, code, n.arguments).value(0), s_);
        };
        if (last)
            return own(s_.text, s_.code, *last);
        return !object.header.isEmpty()
            && std::all_of(object.header.begin(), object.header.end(),
                           [&](const Naming& n) { return own(s_.headerText, s_.headerCode, n); });
    }

    bool otherDevice(const QString& name) const
    {
        const QRegularExpression declared(
            QStringLiteral(R"(\b(?:QBuffer|QProcess|Q\w*Socket|QSerialPort|QNetworkReply)\b\s*>?\s*[*&]*\s*%1\b)")
                .arg(QRegularExpression::escape(name)));
        return declared.match(s_.code).hasMatch() || declared.match(s_.headerCode).hasMatch();
    }

    // open, copy and the changes of names on a declared object; a stream or
    // a QSaveFile made with a name opens it.
    void objectCalls()
    {
        static const QRegularExpression call(
            QStringLiteral(R"(\b(\w+)\s*(?:\.|->)\s*(open|copy|remove|rename|link|rmdir|rmpath|removeRecursively|)"
                           R"(moveToTrash)\s*(\())"));
        for (auto it = call.globalMatch(s_.code); it.hasNext();) {
            const auto m = it.next();
            const auto object = objects_.constFind(m.captured(1));
            const QString method = m.captured(2);
            const QStringList arguments = argumentsOf(m.capturedStart(3));
            const qsizetype at = m.capturedStart(2);
            if (object == objects_.cend()) {
                // Opened with a mode, declared where the file does not show
                // (a member of a class whose parts are in several files): a
                // file named elsewhere, unless the file declares it a device
                // of another kind.
                rule_ = kRules[1];
                if (method == u"open" && openMode(arguments.value(0)) && !otherDevice(m.captured(1)))
                    add(RawKind::Open, at, false, method);
                continue;
            }
            const bool opens = method == u"open" || method == u"copy";
            rule_ = kRules[0];
            if ((object->types & Stream) && method == u"open")
                add(RawKind::Open, at, ownName(arguments.value(0), s_), method);
            else if ((object->types & File) && method == u"open")
                add(RawKind::Open, at,
                    !arguments.isEmpty() && !openMode(arguments[0]) ? ownName(arguments[0], s_) : objectOwn(*object, at),
                    method);
            else if (!(object->types & Stream) && (!opens || (object->types & File)))
                add(opens ? RawKind::Open : RawKind::NameChange, at,
                    objectOwn(*object, at) && (arguments.isEmpty() || allOwn(arguments, s_)), method);
        }
        static const QRegularExpression madeWithName(
            QStringLiteral(R"((?<![\w:])(?:std::)?(QSaveFile|w?[io]?fstream)\s*>?\s*(?:\w+\s*)?([({]))"));
        for (auto it = madeWithName.globalMatch(s_.code); it.hasNext();) {
            const auto m = it.next();
            rule_ = kRules[2];
            if (const QStringList arguments = argumentsOf(m.capturedStart(2)); !arguments.isEmpty())
                add(RawKind::Open, m.capturedStart(), ownName(arguments[0], s_), m.captured(1));
        }
    }

    // A file object or a QDir made and used in one expression:
    // QFile(name).open(…), QDir(folder).removeRecursively().
    void madeAndCalled()
    {
        static const QRegularExpression made(
            QStringLiteral(R"((?<![\w:])(QFile|QSaveFile|QTemporaryFile|QDir)\s*([({]))"));
        static const QRegularExpression then(QStringLiteral(
            R"(^\s*(?:\.|->)\s*(open|copy|remove|rename|link|rmdir|rmpath|removeRecursively|moveToTrash)\s*(\())"));
        for (auto it = made.globalMatch(s_.code); it.hasNext();) {
            const auto m = it.next();
            const qsizetype after = ClosingOf(s_.code, m.capturedStart(2));
            const auto call = then.match(QStringView(s_.code).mid(after));
            if (!call.hasMatch())
                continue;
            const QString method = call.captured(1);
            const bool dir = m.captured(1) == u"QDir";
            if (dir && (method == u"open" || method == u"copy" || method == u"link" || method == u"moveToTrash"))
                continue;
            const QStringList arguments = argumentsOf(after + call.capturedStart(2));
            rule_ = kRules[3];
            const bool own = ownName(argumentsOf(m.capturedStart(2)).value(0), s_)
                && (method == u"open" || arguments.isEmpty() || allOwn(arguments, s_));
            add(method == u"open" || method == u"copy" ? RawKind::Open : RawKind::NameChange,
                after + call.capturedStart(1), own, method);
        }
        // A folder's removal, whatever it is called on.
        static const QRegularExpression removal(QStringLiteral(R"((?:\.|->)\s*(removeRecursively)\s*\()"));
        rule_ = kRules[4];
        for (auto it = removal.globalMatch(s_.code); it.hasNext();)
            add(RawKind::NameChange, it.next().capturedStart(1), false, QStringLiteral("removeRecursively"));
    }

    // The C library's calls on names, unless the file defines its own of the
    // name (a call written ::name is the library's always).
    void freeCalls()
    {
        struct Free {
            const char* name;
            RawKind kind;
            int nameArgument; // -1: every argument is a name
        };
        static const Free calls[] = {
            {"open", RawKind::Open, 0},
            {"openat", RawKind::Open, 1},
            {"creat", RawKind::Open, 0},
            {"fopen", RawKind::Open, 0},
            {"freopen", RawKind::Open, 0},
            {"unlink", RawKind::NameChange, -1},
            {"unlinkat", RawKind::NameChange, -1},
            {"rename", RawKind::NameChange, -1},
            {"renameat", RawKind::NameChange, -1},
            {"renameat2", RawKind::NameChange, -1},
            {"link", RawKind::NameChange, -1},
            {"linkat", RawKind::NameChange, -1},
            {"symlink", RawKind::NameChange, -1},
            {"symlinkat", RawKind::NameChange, -1},
            {"rmdir", RawKind::NameChange, -1},
            {"remove", RawKind::NameChange, -1},
        };
        static const QRegularExpression call(QStringLiteral(R"((?<![\w.>:])(::)?(\w+)\s*(\())"));
        for (auto it = call.globalMatch(s_.code); it.hasNext();) {
            const auto m = it.next();
            const auto known = std::find_if(std::begin(calls), std::end(calls),
                                            [&](const Free& f) { return m.captured(2) == QLatin1String(f.name); });
            if (known == std::end(calls) || (m.captured(1).isEmpty() && definesName(s_, m.captured(2))))
                continue;
            const QStringList arguments = argumentsOf(m.capturedStart(3));
            rule_ = kRules[5];
            add(known->kind, m.capturedStart(2),
                known->nameArgument < 0 ? allOwn(arguments, s_) : ownName(arguments.value(known->nameArgument), s_),
                m.captured(2));
        }
    }

    // The libraries that open a file by its name, Qt's static copy and
    // changes, the C++ library's.
    void libraryCalls()
    {
        static const QRegularExpression call(QStringLiteral(
            R"(\b(freexl_open|freexl_open_info|mdb_open|workbook_new|workbook_new_opt|sqlite3_open|sqlite3_open_v2|)"
            R"(sqlite3_open16|setDatabaseName|QFile::copy|QFile::remove|QFile::rename|QFile::link|QFile::moveToTrash|)"
            R"((?:std::)?(?:filesystem|fs)::(?:remove|remove_all|rename|copy|copy_file|create_hard_link|create_symlink|)"
            R"(create_directory_symlink)|std::remove|std::rename)\s*(\())"));
        for (auto it = call.globalMatch(s_.code); it.hasNext();) {
            const auto m = it.next();
            const QString name = m.captured(1);
            const QStringList arguments = argumentsOf(m.capturedStart(2));
            if (name == u"std::remove" && arguments.size() != 1)
                continue; // the algorithm
            const bool copies = name.endsWith(u"copy") || name.endsWith(u"copy_file");
            rule_ = kRules[6];
            const bool changes = !copies && (name.contains(u"::") || name.startsWith(u"std"));
            add(changes ? RawKind::NameChange : RawKind::Open, m.capturedStart(1),
                copies || changes ? allOwn(arguments, s_) : ownName(arguments.value(0), s_), name);
        }
    }

    const Source& s_;
    std::vector<RawCall>& out_;
    QHash<QString, Object> objects_;
    QSet<qsizetype> seen_;
    QString rule_;
};

// The code of a source with its includes blanked too (<fstream> is no
// stream).
QString codeOf(const QString& text)
{
    static const QRegularExpression include(QStringLiteral(R"(^[ \t]*#[ \t]*include[^\n]*)"),
                                            QRegularExpression::MultilineOption);
    QString code = CodeOf(text);
    for (auto it = include.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        code.replace(m.capturedStart(), m.capturedLength(), QString(m.capturedLength(), u' '));
    }
    return code;
}

bool inFileLayer(const QString& path)
{
    return std::any_of(FileLayerFolders().begin(), FileLayerFolders().end(),
                       [&](const QString& folder) { return path.startsWith(folder); });
}

} // namespace

const QStringList& FileLayerFolders()
{
    static const QStringList folders = {QStringLiteral("src/platform/"), QStringLiteral("src/shell/core/hold/")};
    return folders;
}

SourceFiles ProgramSources()
{
    SourceFiles files;
    const QString root = QStringLiteral(NUVA_SOURCE_DIR "/");
    for (const char* folder : {"src", "app"}) {
        QDirIterator it(root + QLatin1String(folder), {"*.cpp", "*.h", "*.cc", "*.c"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            files.emplace_back(path.mid(root.size()), QString::fromUtf8(f.readAll()));
        }
    }
    return files;
}

std::vector<RawCall> RawCalls(const SourceFiles& files)
{
    QHash<QString, const QString*> texts;
    for (const auto& [path, text] : files)
        texts.insert(path, &text);
    std::vector<RawCall> calls;
    for (const auto& [path, text] : files) {
        Source s{path, text, codeOf(text), {}, {}};
        if (path.endsWith(u".cpp"))
            if (const QString* header = texts.value(path.chopped(4) + QStringLiteral(".h")))
                s.headerText = *header, s.headerCode = codeOf(*header);
        Scanner(s, calls).scan();
    }
    return calls;
}

QStringList RawCallRules()
{
    return QStringList(std::begin(kRules), std::end(kRules));
}

QStringList RefusedRawCalls(const SourceFiles& files, RawKind kind)
{
    QStringList refused;
    for (const RawCall& call : RawCalls(files))
        if (call.kind == kind && !call.ownName && !inFileLayer(call.file))
            refused << call.where;
    return refused;
}
