#include "LinkedKinds.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct LinkedClass {
    QString name; // as the type information names it
    QString where; // the source of a class of an anonymous namespace (one of its own in each)
    QStringList bases; // the direct bases, by their keys in the classes read
    bool tabled = false; // an object defines its table of virtual functions (one is made of it)
    bool abstract = false; // its table of virtual functions holds a pure one
};

// One relocatable object file (64-bit ELF), mapped while it is read.
class ObjectFile {
public:
    explicit ObjectFile(const QString& path) : file_(path)
    {
        if (!file_.open(QIODevice::ReadOnly) || file_.size() < qint64(sizeof(Elf64_Ehdr)))
            return;
        base_ = file_.map(0, file_.size());
        if (!base_ || std::memcmp(base_, ELFMAG, SELFMAG) != 0 || base_[EI_CLASS] != ELFCLASS64) {
            base_ = nullptr;
            return;
        }
        const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base_);
        sections_ = reinterpret_cast<const Elf64_Shdr*>(base_ + header->e_shoff);
        // Past 65,280 sections the counts are kept in the first section's header.
        count_ = header->e_shnum ? header->e_shnum : sections_[0].sh_size;
        names_ = header->e_shstrndx == SHN_XINDEX ? sections_[0].sh_link : header->e_shstrndx;
        for (size_t i = 0; i < count_; ++i) {
            if (sections_[i].sh_type == SHT_SYMTAB) {
                symbols_ = reinterpret_cast<const Elf64_Sym*>(base_ + sections_[i].sh_offset);
                symbolCount_ = sections_[i].sh_size / sizeof(Elf64_Sym);
                symbolNames_ = reinterpret_cast<const char*>(base_ + sections_[sections_[i].sh_link].sh_offset);
            } else if (sections_[i].sh_type == SHT_SYMTAB_SHNDX) {
                extendedIndices_ = reinterpret_cast<const Elf64_Word*>(base_ + sections_[i].sh_offset);
            }
        }
    }

    bool ok() const { return base_ && symbols_; }
    size_t sectionCount() const { return count_; }
    const Elf64_Shdr& section(size_t i) const { return sections_[i]; }
    const char* sectionName(size_t i) const
    {
        return reinterpret_cast<const char*>(base_ + sections_[names_].sh_offset) + sections_[i].sh_name;
    }
    const uchar* sectionData(size_t i) const { return base_ + sections_[i].sh_offset; }
    size_t symbolCount() const { return symbolCount_; }
    bool symbolDefined(size_t i) const { return symbols_[i].st_shndx != SHN_UNDEF; }
    const Elf64_Sym& symbol(size_t i) const { return symbols_[i]; }
    const char* symbolName(const Elf64_Sym& s) const { return symbolNames_ + s.st_name; }
    // The section a symbol is defined in (0: undefined).
    size_t symbolSection(size_t i) const
    {
        const Elf64_Half index = symbols_[i].st_shndx;
        if (index == SHN_XINDEX)
            return extendedIndices_ ? extendedIndices_[i] : 0;
        return index >= SHN_LORESERVE ? 0 : index;
    }

private:
    QFile file_;
    const uchar* base_ = nullptr;
    const Elf64_Shdr* sections_ = nullptr;
    size_t count_ = 0;
    size_t names_ = 0;
    const Elf64_Sym* symbols_ = nullptr;
    size_t symbolCount_ = 0;
    const char* symbolNames_ = nullptr;
    const Elf64_Word* extendedIndices_ = nullptr;
};

QString demangled(const char* mangled)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      &std::free);
    return status == 0 && text ? QString::fromUtf8(text.get()) : QString::fromUtf8(mangled);
}

// The class a type information ("_ZTI…") or a table of virtual functions
// ("_ZTV…") is of; empty for other symbols.
QString classOf(const char* mangled, const char* prefix)
{
    if (std::strncmp(mangled, prefix, 4) != 0)
        return {};
    const QString text = demangled(mangled);
    const qsizetype space = text.indexOf(QLatin1String(" for "));
    return space < 0 ? QString() : text.mid(space + 5);
}

// The key a class is read under: its name, and for a class of an anonymous
// namespace the source it is of (another source's class of that name is
// another class).
QString classKey(const QString& name, const QString& where)
{
    return name.contains(QLatin1String("(anonymous namespace)")) ? name + QStringLiteral(" in ") + where : name;
}

// What the relocations of one object say of its classes: the type
// information it defines refers to its bases' type information, and a table
// of virtual functions refers to __cxa_pure_virtual for a pure one.
void readClasses(const ObjectFile& o, const QString& where, QHash<QString, LinkedClass>& classes)
{
    struct Span {
        Elf64_Addr from, to;
        QString name; // the class
        bool typeInfo; // or a table of virtual functions
    };
    QHash<size_t, std::vector<Span>> spans; // by section
    QHash<QPair<size_t, Elf64_Addr>, const char*> at; // the symbols by section and address
    for (size_t i = 1; i < o.symbolCount(); ++i) {
        const Elf64_Sym& s = o.symbol(i);
        const size_t section = o.symbolSection(i);
        if (section == 0 || ELF64_ST_TYPE(s.st_info) == STT_SECTION)
            continue;
        const char* name = o.symbolName(s);
        at.insert({section, s.st_value}, name);
        if (const QString c = classOf(name, "_ZTI"); !c.isEmpty()) {
            spans[section].push_back({s.st_value, s.st_value + s.st_size, classKey(c, where), true});
            LinkedClass& linked = classes[classKey(c, where)];
            linked.name = c;
            if (c.contains(QLatin1String("(anonymous namespace)")))
                linked.where = where;
        } else if (const QString v = classOf(name, "_ZTV"); !v.isEmpty()) {
            spans[section].push_back({s.st_value, s.st_value + s.st_size, classKey(v, where), false});
            classes[classKey(v, where)].tabled = true;
        }
    }
    for (size_t r = 0; r < o.sectionCount(); ++r) {
        const Elf64_Shdr& rela = o.section(r);
        if (rela.sh_type != SHT_RELA || !spans.contains(rela.sh_info))
            continue;
        const std::vector<Span>& inSection = spans[rela.sh_info];
        const auto* entries = reinterpret_cast<const Elf64_Rela*>(o.sectionData(r));
        for (size_t k = 0; k < rela.sh_size / sizeof(Elf64_Rela); ++k) {
            const Elf64_Rela& e = entries[k];
            const auto span = std::find_if(inSection.begin(), inSection.end(),
                                           [&](const Span& s) { return e.r_offset >= s.from && e.r_offset < s.to; });
            if (span == inSection.end())
                continue;
            const size_t index = ELF64_R_SYM(e.r_info);
            const Elf64_Sym& target = o.symbol(index);
            // A reference to a symbol of the object's own may be written as
            // its section and an offset.
            const char* name = ELF64_ST_TYPE(target.st_info) == STT_SECTION
                ? at.value({o.symbolSection(index), Elf64_Addr(e.r_addend)}, "")
                : o.symbolName(target);
            if (span->typeInfo) {
                if (const QString base = classKey(classOf(name, "_ZTI"), where);
                    !base.isEmpty() && base != span->name && !classes[span->name].bases.contains(base))
                    classes[span->name].bases << base;
            } else if (std::strcmp(name, "__cxa_pure_virtual") == 0) {
                classes[span->name].abstract = true;
            }
        }
    }
}

// The runs of text in a block of read-only data: the narrow ones (UTF-8)
// and the wide ones (UTF-16, at either alignment), each of four characters
// or more.
void readTexts(const uchar* data, size_t size, QStringList& texts)
{
    const auto printable = [](uint c) { return c >= 0x20 || c == '\n' || c == '\t'; };
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
        if (i == size || !printable(data[i]) || data[i] == 0x7f) {
            if (i - start >= 4)
                texts << QString::fromUtf8(reinterpret_cast<const char*>(data + start), qsizetype(i - start));
            start = i + 1;
        }
    for (size_t alignment = 0; alignment < 2; ++alignment) {
        QString run;
        for (size_t i = alignment; i + 1 < size + 1; i += 2) {
            const char16_t c = i + 1 < size ? char16_t(data[i] | (data[i + 1] << 8)) : 0;
            if (c && printable(c) && c != 0x7f && !(c >= 0xd800 && c < 0xe000) && c < 0xfff0) {
                run += QChar(c);
                continue;
            }
            if (run.size() >= 4)
                texts << run;
            run.clear();
        }
    }
}

void readObjectTexts(const ObjectFile& o, QStringList& texts)
{
    for (size_t i = 0; i < o.sectionCount(); ++i) {
        const Elf64_Shdr& s = o.section(i);
        if (s.sh_type == SHT_PROGBITS && std::strncmp(o.sectionName(i), ".rodata", 7) == 0)
            readTexts(o.sectionData(i), s.sh_size, texts);
    }
}

// The name a kind is told by: the last of a qualified name.
QString unqualified(const QString& name)
{
    int depth = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        depth += name[i] == u'<' || name[i] == u'(' ? 1 : name[i] == u'>' || name[i] == u')' ? -1 : 0;
        if (depth == 0 && name[i] == u':')
            from = i + 1;
    }
    return name.mid(from);
}

// The function a callable of a function job is made in, from its type
// ("MakeCopyJob(QString const&)::{lambda(Feedback&)#1}" -> "MakeCopyJob"),
// with "#n" for the n-th of the function past the first.
QString functionJobKind(const QString& callable)
{
    static const QRegularExpression lambda(QStringLiteral(R"(::\{lambda\([^()]*\)#(\d+)\}$)"));
    const auto m = lambda.match(callable);
    QString maker = m.hasMatch() ? callable.left(m.capturedStart()) : callable;
    maker.remove(QStringLiteral("(anonymous namespace)::"));
    // Without the parameters and qualifiers of the function.
    QString plain;
    int depth = 0;
    for (const QChar c : maker) {
        depth += c == u'(' ? 1 : 0;
        if (depth == 0)
            plain += c;
        depth -= c == u')' ? 1 : 0;
    }
    plain.remove(QRegularExpression(QStringLiteral(R"(\s+const\b)")));
    QString kind = QStringLiteral("FunctionJob of ") + plain.trimmed();
    if (m.hasMatch() && m.captured(1) != u"1")
        kind += QStringLiteral(" #") + m.captured(1);
    return kind;
}

// The works of the function jobs an object makes: each callable a
// std::function of a job holds, as "FunctionJob of <the function that makes
// it>"; a plain function's pointer is told by the function itself, each
// function (Feedback&) whose address the object's code takes.
void readFunctionJobs(const ObjectFile& o, const QString& where, QSet<QString>& kinds)
{
    static const QRegularExpression work(
        QStringLiteral(R"(^std::_Function_handler<JobResult \(Feedback&\), (.+)>::_M_invoke\()"));
    bool ofPointers = false;
    for (size_t i = 1; i < o.symbolCount(); ++i) {
        const char* mangled = o.symbolName(o.symbol(i));
        if (!o.symbolDefined(i) || !std::strstr(mangled, "_Function_handler") || !std::strstr(mangled, "_M_invoke"))
            continue;
        if (const auto m = work.match(demangled(mangled)); m.hasMatch()) {
            if (m.captured(1) == u"JobResult (*)(Feedback&)")
                ofPointers = true;
            else
                kinds.insert(functionJobKind(m.captured(1)));
        }
    }
    if (!ofPointers)
        return;
    // The functions (Feedback&) the code refers to other than by a call.
    QHash<QPair<size_t, Elf64_Addr>, const char*> at;
    for (size_t i = 1; i < o.symbolCount(); ++i)
        if (o.symbolDefined(i) && ELF64_ST_TYPE(o.symbol(i).st_info) == STT_FUNC)
            at.insert({o.symbolSection(i), o.symbol(i).st_value}, o.symbolName(o.symbol(i)));
    QSet<QString> functions;
    for (size_t r = 0; r < o.sectionCount(); ++r) {
        const Elf64_Shdr& rela = o.section(r);
        if (rela.sh_type != SHT_RELA || rela.sh_info >= o.sectionCount()
            || !(o.section(rela.sh_info).sh_flags & SHF_EXECINSTR))
            continue;
        const auto* entries = reinterpret_cast<const Elf64_Rela*>(o.sectionData(r));
        for (size_t k = 0; k < rela.sh_size / sizeof(Elf64_Rela); ++k) {
            const Elf64_Rela& e = entries[k];
            if (ELF64_R_TYPE(e.r_info) == R_X86_64_PLT32)
                continue; // a call
            const size_t index = ELF64_R_SYM(e.r_info);
            const Elf64_Sym& target = o.symbol(index);
            const char* name = o.symbolName(target);
            if (ELF64_ST_TYPE(target.st_info) == STT_SECTION) // the section and an offset (less the 4 of an operand)
                name = at.value({o.symbolSection(index), Elf64_Addr(e.r_addend + 4)},
                                at.value({o.symbolSection(index), Elf64_Addr(e.r_addend)}, ""));
            const qsizetype length = qsizetype(std::strlen(name));
            if (length > 10 && std::strcmp(name + length - 10, "R8Feedback") == 0)
                if (const QString f = demangled(name); !f.contains(QLatin1String("::Run(")))
                    functions.insert(functionJobKind(f));
        }
    }
    if (functions.isEmpty())
        kinds.insert(QStringLiteral("FunctionJob of a function of ") + where);
    kinds.unite(functions);
}

// The functions of others an object calls, of those the scans look for.
QStringList readCalls(const ObjectFile& o)
{
    QStringList calls;
    for (size_t i = 1; i < o.symbolCount(); ++i) {
        const char* mangled = o.symbolName(o.symbol(i));
        if (!o.symbolDefined(i) && (std::strstr(mangled, "WriteFiniteResults") || std::strstr(mangled, "setUpdateTable")))
            calls << demangled(mangled);
    }
    return calls;
}

struct Linked {
    std::vector<ProgramObject> objects;
    QHash<QString, LinkedClass> classes;
    QHash<QString, QStringList> texts; // by object
    QHash<QString, QStringList> calls; // by object
    QSet<QString> functionJobs;
};

Linked readLinked(const std::vector<ProgramObject>& objects)
{
    Linked out;
    out.objects = objects;
    for (const ProgramObject& p : out.objects) {
        const ObjectFile o(p.object);
        EXPECT_TRUE(o.ok()) << "not an object file: " << p.object.toStdString();
        if (!o.ok())
            continue;
        const QString where = p.source.isEmpty() ? p.object : p.source;
        readClasses(o, where, out.classes);
        readObjectTexts(o, out.texts[p.object]);
        out.calls.insert(p.object, readCalls(o));
        readFunctionJobs(o, where, out.functionJobs);
    }
    return out;
}

const Linked& linked()
{
    static const Linked l = readLinked(ProgramObjects());
    return l;
}

QStringList jobKinds(const Linked& l)
{
    // The classes derived from Job, however far down.
    QSet<QString> jobs = {QStringLiteral("Job")};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = l.classes.begin(); it != l.classes.end(); ++it)
            if (!jobs.contains(it.key())
                && std::any_of(it->bases.begin(), it->bases.end(), [&](const QString& b) { return jobs.contains(b); })) {
                jobs.insert(it.key());
                grew = true;
            }
    }
    // A kind is told by its class's name without its namespace; classes of
    // one name each by where they are (the source of one of an anonymous
    // namespace, else the namespace).
    QHash<QString, QStringList> byName;
    for (const QString& job : jobs)
        // A FunctionJob is a kind by the work it is made of.
        if (job != u"Job" && job != u"FunctionJob" && l.classes.value(job).tabled && !l.classes.value(job).abstract)
            byName[unqualified(l.classes.value(job).name)] << job;
    QSet<QString> kinds = l.functionJobs;
    for (auto it = byName.begin(); it != byName.end(); ++it)
        for (const QString& job : it.value()) {
            const LinkedClass& c = l.classes.value(job);
            if (it->size() == 1)
                kinds.insert(it.key());
            else if (!c.where.isEmpty())
                kinds.insert(it.key() + QStringLiteral(" in ") + c.where);
            else
                kinds.insert(c.name);
        }
    QStringList sorted = kinds.values();
    sorted.sort();
    return sorted;
}

QStringList tableWriters(const Linked& l, const QString& table)
{
    // A statement that changes the table (its schema named or not), or a
    // table named at run time (by arg(), a parameter, a printf format).
    static const QString verb = QStringLiteral(
        R"(\b(?:UPDATE(?:\s+OR\s+\w+)?|INSERT(?:\s+OR\s+\w+)?\s+INTO|DELETE\s+FROM|REPLACE\s+INTO)\s+)");
    static const QString schema = QStringLiteral(R"((?:[\\"'`\[]?\w+[\\"'`\]]?\.)?)");
    const QRegularExpression writes(verb + schema + QStringLiteral(R"([\\"'`\[]?)")
                                        + QRegularExpression::escape(table) + QStringLiteral(R"(\b)"),
                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression writesNamedLater(
        verb + schema + QStringLiteral(R"([\\"'`\[]?(?:%\d|%[sqQw]|\?|$))"), QRegularExpression::CaseInsensitiveOption);
    QSet<QString> writers;
    for (const ProgramObject& o : l.objects) {
        const QStringList& texts = l.texts.value(o.object);
        const auto any = [&](const QRegularExpression& e) {
            return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return e.match(t).hasMatch(); });
        };
        const bool namesTable = std::any_of(texts.begin(), texts.end(), [&](const QString& t) {
            return t.compare(table, Qt::CaseInsensitive) == 0;
        });
        const QStringList& calls = l.calls.value(o.object);
        const auto calling = [&](const char* function) {
            return std::any_of(calls.begin(), calls.end(),
                               [&](const QString& s) { return s.startsWith(QLatin1String(function)); });
        };
        // The writer of computed results, a dataset's write-back of its
        // update table: each writes the table its name is given.
        const bool writesNamed = calling("WriteFiniteResults(") || calling("DataSet::setUpdateTable(");
        if (any(writes) || (namesTable && (writesNamed || any(writesNamedLater))))
            writers.insert(o.source.isEmpty() ? o.object : o.source);
    }
    QStringList sorted = writers.values();
    sorted.sort();
    return sorted;
}

} // namespace

QStringList JobKindsOfTheProgram()
{
    return jobKinds(linked());
}

QStringList JobKindsOf(const std::vector<ProgramObject>& objects)
{
    return jobKinds(readLinked(objects));
}

QStringList TableWritersOfTheProgram(const QString& table)
{
    return tableWriters(linked(), table);
}

QStringList TableWritersOf(const std::vector<ProgramObject>& objects, const QString& table)
{
    return tableWriters(readLinked(objects), table);
}

std::string TableAgainstTheProgram(const QStringList& table, const QStringList& program, const char* where)
{
    const QSet<QString> rows(table.begin(), table.end()), kinds(program.begin(), program.end());
    QStringList add = (kinds - rows).values(), remove = (rows - kinds).values();
    add.sort();
    remove.sort();
    std::string told;
    if (!add.isEmpty())
        told += "add a row to " + std::string(where) + " for each of:\n  " + add.join(QStringLiteral("\n  ")).toStdString()
            + '\n';
    if (!remove.isEmpty())
        told += "remove from " + std::string(where) + " (the program has none such):\n  "
            + remove.join(QStringLiteral("\n  ")).toStdString() + '\n';
    if (rows.size() != table.size())
        told += std::string(where) + " names a kind twice\n";
    return told;
}
