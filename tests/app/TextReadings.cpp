#include "TextReadings.h"
#include "SourceCode.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

bool isWord(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The position of the bracket that opens the one closing at `at` (-1: none).
qsizetype openingOf(const QString& s, qsizetype at)
{
    // Only brackets of the kind found at `at` are counted, so the caller must pass the position of
    // a closing bracket. The scan starts on it, which brings the depth to 1 before anything else
    // is read.
    const QChar close = s[at];
    const QChar open = close == u')' ? u'(' : close == u']' ? u'[' : close == u'>' ? u'<' : u'{';
    for (int depth = 0; at >= 0; --at) {
        depth += s[at] == close ? 1 : s[at] == open ? -1 : 0;
        if (depth == 0)
            return at;
    }
    return -1;
}

// A type as the scan compares it: no qualifiers, references, pointers or
// "std::", no blanks.
QString bare(const QString& type)
{
    static const QRegularExpression noise(
        QStringLiteral(R"(\b(?:const|static|constexpr|mutable|inline|volatile|typename)\b|std::|[&*\s])"));
    return QString(type).remove(noise);
}

// The class name alone, without namespace or arguments: "const std::vector<int>&" gives "vector".
// Without a "<" indexOf() gives -1, and left(-1) keeps the whole text.
QString templateName(const QString& type)
{
    const QString b = bare(type);
    return b.left(b.indexOf(u'<')).section(QStringLiteral("::"), -1);
}

// The top-level arguments of a type's template.
QStringList templateArguments(const QString& type)
{
    const QString b = bare(type);
    const qsizetype open = b.indexOf(u'<');
    if (open < 0 || !b.endsWith(u'>'))
        return {};
    // Commas count only at depth 0, so nested templates stay whole: "QMap<QString, QList<int>>"
    // gives "QString" and "QList<int>". The loop stops before the final ">", and the last argument
    // is added after it.
    QStringList arguments;
    int depth = 0;
    qsizetype from = open + 1;
    for (qsizetype i = open + 1; i < b.size() - 1; ++i) {
        depth += b[i] == u'<' ? 1 : b[i] == u'>' ? -1 : 0;
        if (depth == 0 && b[i] == u',') {
            arguments << b.mid(from, i - from);
            from = i + 1;
        }
    }
    arguments << b.mid(from, b.size() - 1 - from);
    return arguments;
}

// Characters count as texts too: reading one from a stream converts no number.
bool isText(const QString& type)
{
    static const QSet<QString> texts
        = {"QString",         "QByteArray",     "QStringView",  "QLatin1String", "QLatin1StringView",
           "QUtf8StringView", "QAnyStringView", "QStringRef",   "QChar",         "string",
           "wstring",         "string_view",    "wstring_view", "char",          "wchar_t"};
    return texts.contains(templateName(type));
}

bool isStream(const QString& type)
{
    static const QSet<QString> streams = {"stringstream", "istringstream", "wstringstream", "wistringstream", "istream",
                                          "wistream",     "iostream",      "ifstream",      "wifstream",      "fstream",
                                          "istrstream",   "strstream",     "basic_istream", "QTextStream"};
    return streams.contains(templateName(type));
}

// What an element of a list or a map of the type is ("" when not known).
QString elementOf(const QString& type)
{
    const QString name = templateName(type);
    const QStringList arguments = templateArguments(type);
    // These names carry no template arguments, so their element has to be listed here and looked
    // up before the templates.
    static const QHash<QString, QString> fixed = {{"QStringList", "QString"},
                                                  {"QVariantList", "QVariant"},
                                                  {"QVariantMap", "QVariant"},
                                                  {"QVariantHash", "QVariant"},
                                                  {"QByteArrayList", "QByteArray"}};
    static const QSet<QString> lists
        = {"QList", "QVector", "vector", "deque", "array", "span", "QVarLengthArray", "QQueue", "QStack", "optional"};
    static const QSet<QString> maps = {"QHash", "QMap", "QMultiHash", "QMultiMap", "map", "unordered_map"};
    if (fixed.contains(name))
        return fixed.value(name);
    if (lists.contains(name) && !arguments.isEmpty())
        return arguments.first();
    // A map's element is its mapped value, the second argument. With any other number of arguments
    // the element counts as not known.
    if (maps.contains(name) && arguments.size() == 2)
        return arguments.last();
    return {};
}

// What a pointer or an owner of one points at.
QString pointee(const QString& type)
{
    static const QSet<QString> owners
        = {"optional", "unique_ptr", "shared_ptr", "QSharedPointer", "QScopedPointer", "QPointer"};
    const QStringList arguments = templateArguments(type);
    if (owners.contains(templateName(type)) && !arguments.isEmpty())
        return arguments.first();
    // A raw pointer comes back as it is, since bare() drops the "*" whenever types are compared.
    return type;
}

// Qt's classes whose members give a QVariant.
bool qtGivesVariant(const QString& type, const QString& member)
{
    static const QHash<QString, QSet<QString>> variants = {
        {"QSqlQuery", {"value", "boundValue", "lastInsertId"}},
        {"QSqlRecord", {"value"}},
        {"QSqlField", {"value", "defaultValue"}},
        {"QModelIndex", {"data"}},
        {"QPersistentModelIndex", {"data"}},
        {"QAbstractItemModel", {"data", "headerData"}},
        {"QAbstractTableModel", {"data", "headerData"}},
        {"QAbstractListModel", {"data", "headerData"}},
        {"QStandardItem", {"data"}},
        {"QTableWidgetItem", {"data"}},
        {"QListWidgetItem", {"data"}},
        {"QTreeWidgetItem", {"data"}},
        {"QSettings", {"value"}},
        {"QComboBox", {"currentData", "itemData"}},
        {"QAction", {"data"}},
        {"QObject", {"property"}},
    };
    // A type missing from the table gives an empty set, so the answer is false.
    return variants.value(templateName(type)).contains(member);
}

struct Declaration {
    QString type;
    QChar follow; // what follows the name: '=', ':', '(', ';', ...
    // The index of the `follow` character itself: an initializer starts at end + 1.
    qsizetype end = -1; // after the name
};

// The constructor does all the work and leaves the result in `found`. The depth passed between the
// lookups bounds their recursion, which could otherwise go round through auto variables or base
// classes.
class Scanner {
public:
    explicit Scanner(const QString& root);
    QStringList found;

private:
    struct File {
        QString path;
        QString code;
        QString header; // the code of the header of the same name beside a .cpp
    };
    // What memberType() needs of a class: its text from the opening to the closing brace, and the
    // plain names of its bases.
    struct Class {
        QString body;
        QStringList bases;
    };

    void scan(const File& f);
    void scanStreams(const File& f);
    QString typeBefore(const File& f, const QString& text, qsizetype end, int depth);
    QString typeOfName(const File& f, const QString& text, qsizetype at, const QString& name, int depth);
    QString returnType(const File& f, const QString& text, const QString& name, int depth);
    QString memberType(const QString& type, const QString& member, bool call, int depth);
    QString typeOfDeclaration(const File& f, const QString& text, const Declaration& d, int depth);
    void place(const File& f, qsizetype at, const QString& what);

    QString root_;
    // Several classes of one name may exist in the sources. All are kept, and memberType() tries
    // each.
    QMultiHash<QString, Class> classes_;
};

// Words that can stand right before a name without being its type: "return x;" would otherwise
// read as a declaration of x with the type "return".
const QSet<QString>& keywords()
{
    static const QSet<QString> words
        = {"return",   "else",     "case",      "new",   "delete",    "throw",  "goto",
           "public",   "private",  "protected", "using", "namespace", "sizeof", "co_return",
           "co_yield", "operator", "default",   "do",    "emit"};
    return words;
}

// The declarations of name in text, in order: "Type name" followed by one of
// ";=,)({[:" (a variable, a parameter, a member, a function, a range).
QList<Declaration> declarations(const QString& text, const QString& name)
{
    // The type may hold templates nested two deep, and must not start inside a word or after ":",
    // "." or ">". The name may be qualified, so the definition "double A::b(" counts as a
    // declaration of b. The qualifiers "*" and "&" are matched but left out of the captured type.
    const QRegularExpression declared(
        QStringLiteral(R"((?<![\w:.>])((?:\w+::)*\w+(?:\s*<(?:[^<>;{}()]|<[^<>;{}()]*>)*>)?)(?:\s+const)?\s*[&*]*\s*)"
                       R"(\b(?:\w+::)*%1\s*([;=,)({\[:]))")
            .arg(QRegularExpression::escape(name)));
    QList<Declaration> found;
    for (auto m = declared.globalMatch(text); m.hasNext();) {
        const auto hit = m.next();
        // In "Type name::other" the name is a scope, not what is declared: its colon is followed
        // by a second one.
        if (keywords().contains(hit.captured(1)) || (hit.captured(2) == u":" && text.mid(hit.capturedEnd(), 1) == u":"))
            continue;
        found.append({hit.captured(1), hit.captured(2).at(0), hit.capturedEnd(2) - 1});
    }
    return found;
}

Scanner::Scanner(const QString& root) : root_(root)
{
    QStringList paths;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    // QDirIterator promises no order; sorting keeps the findings in the same order from run to
    // run.
    paths.sort();
    QHash<QString, QString> code;
    // The brace is required, so a forward declaration does not match. One word in capitals before
    // the name, such as an export macro, is passed over.
    static const QRegularExpression classHead(
        QStringLiteral(R"(\b(?:class|struct)\s+(?:[A-Z_]+\s+)?(\w+)\s*(?:final\s*)?(:[^;{()]*)?\{)"));
    // Takes the last word before each comma or the end: ": public A, private ns::B<int>" gives A
    // and B.
    static const QRegularExpression base(QStringLiteral(R"((\w+)\s*(?:<[^<>]*>)?\s*(?:,|$))"));
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // CodeOf() keeps every character's place, so line numbers counted in the blanked code are
        // those of the source.
        code[path] = CodeOf(QString::fromUtf8(file.readAll()));
        // This reference into the hash holds only until the next insertion, so it must not outlive
        // this turn of the loop.
        const QString& c = code[path];
        for (auto m = classHead.globalMatch(c); m.hasNext();) {
            const auto hit = m.next();
            Class k;
            const qsizetype open = hit.capturedEnd() - 1;
            k.body = c.mid(open, ClosingOf(c, open) - open);
            for (auto b = base.globalMatch(hit.captured(2)); b.hasNext();)
                k.bases << b.next().captured(1);
            classes_.insert(hit.captured(1), k);
        }
    }
    // A second loop, because a type used in one file may be declared in a file that sorts after
    // it: classes_ has to be complete before the first scan.
    for (const QString& path : paths) {
        if (path.endsWith(QLatin1String("platform/NumberFormat.cpp")))
            continue; // the parser itself
        File f{path, code[path], {}};
        // A .cpp without such a header gets an empty text, in which no declaration is found.
        if (path.endsWith(QLatin1String(".cpp")))
            f.header = code.value(path.chopped(4) + QStringLiteral(".h"));
        scan(f);
    }
}

void Scanner::place(const File& f, qsizetype at, const QString& what)
{
    // The line is one more than the line breaks before `at`. simplified() puts an expression that
    // spans lines on one line.
    found << f.path.mid(root_.size()) + u':' + QString::number(f.code.left(at).count(u'\n') + 1) + u' '
            + what.simplified();
}

void Scanner::scan(const File& f)
{
    // The name alone decides here, with no look at types, and the integer forms count as well as
    // the fractional ones. The word boundary keeps out longer names: "my_atof(" does not match,
    // "std::strtod(" does.
    static const QRegularExpression calls(QStringLiteral(
        R"(\b(?:from_chars|_?(?:strto|wcsto)(?:d|f|ld|l|ll|ul|ull|imax|umax|q|uq)(?:_l)?|)"
        R"(_?(?:ato|wto)(?:f|i|l|ll)(?:_l)?|sto(?:d|f|ld|i|l|ll|ul|ull)|_?v?[sf]?w?scanf(?:_s)?(?:_l)?)\s*\()"));
    for (auto m = calls.globalMatch(f.code); m.hasNext();) {
        const auto hit = m.next();
        place(f, hit.capturedStart(), hit.captured(0));
    }
    static const QRegularExpression toFloating(QStringLiteral(R"((\.|->)\s*to(?:Double|Float)\s*\()"));
    for (auto m = toFloating.globalMatch(f.code); m.hasNext();) {
        const auto hit = m.next();
        // The match starts at the "." or "->", so the expression read back is exactly what the
        // conversion is called on.
        QString type = typeBefore(f, f.code, hit.capturedStart(), 0);
        if (hit.captured(1) == u"->")
            type = pointee(type);
        // Only a receiver known to be a QVariant is let through. One whose type can't be worked
        // out is reported with "?", so a gap in the lookup adds a finding instead of hiding one.
        if (bare(type) != u"QVariant") {
            const qsizetype line = f.code.lastIndexOf(u'\n', hit.capturedStart()) + 1;
            place(f, hit.capturedStart(),
                  f.code.mid(line, hit.capturedEnd() - line) + QStringLiteral(" on ")
                      + (type.isEmpty() ? QStringLiteral("?") : type));
        }
    }
    scanStreams(f);
}

// `stream >> a >> b`: every target of an extraction from a text stream is a
// text.
void Scanner::scanStreams(const File& f)
{
    // The lookahead leaves out ">>=". Shifts and closing template brackets match too, but are
    // dropped below because no stream stands before them.
    static const QRegularExpression extraction(QStringLiteral(R"(>>(?!=))"));
    qsizetype statementEnd = -1;
    for (auto m = extraction.globalMatch(f.code); m.hasNext();) {
        const auto hit = m.next();
        // The rest of a chain was handled with its first ">>", so matches up to the end of that
        // statement are passed over.
        if (hit.capturedStart() < statementEnd)
            continue;
        if (!isStream(typeBefore(f, f.code, hit.capturedStart(), 0)))
            continue;
        statementEnd = f.code.indexOf(u';', hit.capturedStart());
        if (statementEnd < 0)
            statementEnd = f.code.size();
        const QStringList targets
            = f.code.mid(hit.capturedEnd(), statementEnd - hit.capturedEnd()).split(QStringLiteral(">>"));
        // `at` follows each target's place in the file, the 2 added below being the length of
        // ">>". In "in >> a >> b;" the first target runs from 5 to 8 and the second from 10 to 12.
        qsizetype at = hit.capturedEnd();
        for (const QString& target : targets) {
            const qsizetype end = at + target.size();
            const QString type = typeBefore(f, f.code, end, 0);
            // A target of unknown type is reported too, at the line of the chain's first ">>".
            if (!isText(type))
                place(f, hit.capturedStart(),
                      QStringLiteral(">> ") + target + QStringLiteral(" into ")
                          + (type.isEmpty() ? QStringLiteral("?") : type));
            at = end + 2;
        }
    }
}

// The steps of a postfix expression, read back from its end: the first is
// what it starts from (a name or a call), each other a member, a call of a
// member or an index.
struct Step {
    enum Kind { Name, Call, Index } kind = Name;
    QString name;
    bool arrow = false; // reached through "->"
    qsizetype argumentsFrom = 0, argumentsTo = 0;
};

// Each step is put in front, so the list ends up in reading order: "list.at(i)->name" gives the
// name list, the call at and the name name, the last marked as reached by an arrow. On false the
// list may be partly filled and must not be used.
bool readSteps(const QString& s, qsizetype end, QList<Step>* steps)
{
    qsizetype i = end - 1;
    const auto skip = [&] {
        while (i >= 0 && s[i].isSpace())
            --i;
    };
    const auto word = [&] {
        const qsizetype last = i;
        while (i >= 0 && isWord(s[i]))
            --i;
        return s.mid(i + 1, last - i);
    };
    for (;;) {
        skip();
        if (i < 0)
            return false;
        Step step;
        if (s[i] == u']') {
            const qsizetype open = openingOf(s, i);
            if (open < 0)
                return false;
            // An index has no name of its own; the loop goes on with what stands before the
            // bracket.
            step.kind = Step::Index;
            steps->prepend(step);
            i = open - 1;
            continue;
        }
        if (s[i] == u')') {
            const qsizetype open = openingOf(s, i);
            if (open < 0)
                return false;
            step.kind = Step::Call;
            // The arguments run from after "(" up to ")", so argumentsTo can serve directly as the
            // end of the last argument's expression.
            step.argumentsFrom = open + 1;
            step.argumentsTo = i;
            i = open - 1;
            skip();
            if (i >= 0 && s[i] == u'>') { // a call with template arguments
                // Without an opening bracket this gives -2, which the i < 0 test below turns into
                // "not known".
                i = openingOf(s, i) - 1;
                skip();
            }
        }
        if (i < 0 || !isWord(s[i]))
            return false; // a bracketed expression or a cast: not known
        step.name = word();
        skip();
        // A qualified name: A::B::name.
        while (i >= 1 && s[i] == u':' && s[i - 1] == u':') {
            i -= 2;
            skip();
            step.name.prepend(word() + QStringLiteral("::"));
            skip();
        }
        steps->prepend(step);
        if (i >= 0 && s[i] == u'.') {
            --i;
            continue;
        }
        if (i >= 1 && s[i] == u'>' && s[i - 1] == u'-') {
            // The arrow stands before the step just added, so it belongs to that step and not to
            // the one read next.
            steps->first().arrow = true;
            i -= 2;
            continue;
        }
        // Anything else before the name, such as an operator, "=" or an opening bracket, is where
        // the expression starts.
        return true;
    }
}

// The type of the postfix expression ending at `end` of text ("" when it is
// not known).
QString Scanner::typeBefore(const File& f, const QString& text, qsizetype end, int depth)
{
    QList<Step> steps;
    if (depth > 8 || !readSteps(text, end, &steps) || steps.first().kind == Step::Index)
        return {};
    const Step& first = steps.first();
    QString type;
    if (first.kind == Step::Call) {
        const QString name = first.name.section(QStringLiteral("::"), -1);
        if (name == u"QVariant" || first.name == u"QVariant::fromValue") {
            // A QVariant made of a text is that text.
            const QString held = typeBefore(f, text, first.argumentsTo, depth + 1);
            type = held.isEmpty() || isText(held) ? held : QStringLiteral("QVariant");
        } else if (first.name.contains(QStringLiteral("::"))
                   && classes_.contains(first.name.section(QStringLiteral("::"), -2, -2))) {
            // A::f() with A a class of the sources is looked up as a member of A. With any other
            // qualifier only the last part of the name is used below.
            type = memberType(first.name.section(QStringLiteral("::"), -2, -2), name, true, depth);
        } else {
            type = returnType(f, text, name, depth);
            // A declared function wins over a type of the same name. Failing that, a known class,
            // a stream, a text or a name like "QLocale" is taken as a constructor call, whose type
            // is the name.
            if (type.isEmpty()
                && (classes_.contains(name) || isStream(name) || isText(name)
                    || QRegularExpression(QStringLiteral("^Q[A-Z]")).match(name).hasMatch()))
                type = name; // a type made
        }
    } else {
        type = typeOfName(f, text, end, first.name, depth);
    }
    // One step without a known type ends the walk and leaves the whole expression unknown.
    for (qsizetype i = 1; i < steps.size() && !type.isEmpty(); ++i) {
        const Step& step = steps[i];
        if (step.kind == Step::Index)
            type = elementOf(type);
        else
            type = memberType(step.arrow ? pointee(type) : type, step.name, step.kind == Step::Call, depth);
    }
    return type;
}

QString Scanner::typeOfDeclaration(const File& f, const QString& text, const Declaration& d, int depth)
{
    if (bare(d.type) != u"auto")
        return d.type;
    if (d.follow == u'=') {
        qsizetype end = d.end + 1;
        // Round and square brackets are jumped over whole, so a ";" inside them does not end the
        // initializer. For "auto x = list.at(0);" the end is the ";", and the type is that of
        // list's element.
        while (end < text.size() && text[end] != u';' && text[end] != u'{') {
            if (text[end] == u'(' || text[end] == u'[')
                end = ClosingOf(text, end);
            else
                ++end;
        }
        return typeBefore(f, text, end, depth + 1);
    }
    if (d.follow == u':') { // for (auto x : range)
        // d.end is the colon, so the nearest "(" before it opens the for, and the range expression
        // ends at the matching ")". With names a QStringList, "for (const auto& s : names)" gives
        // QString.
        const qsizetype open = text.lastIndexOf(u'(', d.end);
        if (open < 0)
            return {};
        return elementOf(typeBefore(f, text, ClosingOf(text, open) - 1, depth + 1));
    }
    return {};
}

// A name's type: its nearest declaration before `at` in the file, else in
// the file's header.
QString Scanner::typeOfName(const File& f, const QString& text, qsizetype at, const QString& name, int depth)
{
    const QList<Declaration> here = declarations(text, name);
    // Nearest by position in the text, not by scope: the last declaration that ends before `at`.
    for (qsizetype i = here.size() - 1; i >= 0; --i)
        if (here[i].end < at)
            return typeOfDeclaration(f, text, here[i], depth);
    // Compares addresses, not contents: when the search already runs in the header there is
    // nothing more to look in. It relies on f.header being passed on by reference, never as a
    // copy.
    if (&text != &f.header) {
        const QList<Declaration> header = declarations(f.header, name);
        if (!header.isEmpty())
            return typeOfDeclaration(f, f.header, header.last(), depth);
    }
    return {};
}

// What a function of the file or its header returns.
QString Scanner::returnType(const File& f, const QString& text, const QString& name, int depth)
{
    // The file's own text comes before the header, and the first declaration followed by "("
    // decides, even when its type comes out unknown.
    for (const QString* source : {&text, &f.header})
        for (const Declaration& d : declarations(*source, name))
            if (d.follow == u'(')
                return typeOfDeclaration(f, *source, d, depth);
    return {};
}

// The type of a member of a class of the sources (or of its bases), of a
// member function's result, of a list's or a map's element, or of what Qt's
// classes give as a QVariant.
QString Scanner::memberType(const QString& type, const QString& member, bool call, int depth)
{
    static const QSet<QString> elements
        = {"value",     "at",        "first",    "last",   "front", "back",      "constFirst",
           "constLast", "takeFirst", "takeLast", "takeAt", "take",  "operator[]"};
    if (depth > 8)
        return {};
    // Containers come first. Where the type has no known element, as with QSqlQuery::value(), the
    // search goes on to Qt's table and the classes of the sources.
    if (call && elements.contains(member)) {
        const QString element = elementOf(type);
        if (!element.isEmpty())
            return element;
    }
    if (call && qtGivesVariant(type, member))
        return QStringLiteral("QVariant");
    const QString name = templateName(type);
    for (const Class& k : classes_.values(name)) {
        // A call matches only a declaration followed by "(", and a plain member only one that is
        // not. Members declared auto are passed over, as no initializer is followed here.
        for (const Declaration& d : declarations(k.body, member))
            if ((d.follow == u'(') == call && bare(d.type) != u"auto")
                return d.type;
        // A base with the class's own name is left out, since it would look up the same entries
        // again.
        for (const QString& b : k.bases)
            if (b != name)
                if (const QString t = memberType(b, member, call, depth + 1); !t.isEmpty())
                    return t;
    }
    return {};
}

} // namespace

QStringList TextReadings(const QString& root)
{
    // The scan has finished when the constructor returns, so the list can be taken straight from
    // the temporary.
    return Scanner(root).found;
}
