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
    QStringList bases; // the direct bases, as their names are written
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

// What the relocations of one object say of its classes: the type
// information it defines refers to its bases' type information, and a table
// of virtual functions refers to __cxa_pure_virtual for a pure one.
void readClasses(const ObjectFile& o, QHash<QString, LinkedClass>& classes)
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
            spans[section].push_back({s.st_value, s.st_value + s.st_size, c, true});
            classes[c];
        } else if (const QString v = classOf(name, "_ZTV"); !v.isEmpty()) {
            spans[section].push_back({s.st_value, s.st_value + s.st_size, v, false});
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
                if (const QString base = classOf(name, "_ZTI"); !base.isEmpty() && base != span->name
                    && !classes[span->name].bases.contains(base))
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

struct Linked {
    std::vector<ProgramObject> objects;
    QHash<QString, LinkedClass> classes;
    QHash<QString, QStringList> texts;
};

const Linked& linked()
{
    static const Linked l = [] {
        Linked out;
        out.objects = ProgramObjects();
        for (const ProgramObject& p : out.objects) {
            const ObjectFile o(p.object);
            EXPECT_TRUE(o.ok()) << "not an object file: " << p.object.toStdString();
            if (!o.ok())
                continue;
            readClasses(o, out.classes);
            readObjectTexts(o, out.texts[p.object]);
        }
        return out;
    }();
    return l;
}

} // namespace

QStringList JobKindsOfTheProgram()
{
    const Linked& l = linked();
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
    QSet<QString> kinds;
    for (const QString& job : jobs)
        // A FunctionJob is a kind by the work it is made of.
        if (job != u"Job" && job != u"FunctionJob" && !l.classes.value(job).abstract)
            kinds.insert(unqualified(job));
    // The works function jobs are made of: what the job's function holds.
    static const QRegularExpression work(
        QStringLiteral(R"(^std::_Function_handler<JobResult \(Feedback&\), (.+)>::_M_invoke\()"));
    for (const QStringList& symbols : ObjectSymbols(l.objects, true))
        for (const QString& s : symbols)
            if (const auto m = work.match(s); m.hasMatch())
                kinds.insert(functionJobKind(m.captured(1)));
    QStringList sorted = kinds.values();
    sorted.sort();
    return sorted;
}

QStringList TableWritersOfTheProgram(const QString& table)
{
    const Linked& l = linked();
    const QString name = QRegularExpression::escape(table);
    // A statement that changes the table, or a table named at run time.
    static const QString verb = QStringLiteral(
        R"(\b(?:UPDATE(?:\s+OR\s+\w+)?|INSERT(?:\s+OR\s+\w+)?\s+INTO|DELETE\s+FROM|REPLACE\s+INTO)\s+)");
    const QRegularExpression writes(verb + QStringLiteral(R"([\\"'`\[]?)") + name + QStringLiteral(R"(\b)"),
                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression writesNamedLater(verb + QStringLiteral(R"([\\"'`\[]?(?:%\d|\?|$))"),
                                                     QRegularExpression::CaseInsensitiveOption);
    const QHash<QString, QStringList> undefined = ObjectSymbols(l.objects);
    QSet<QString> writers;
    for (const ProgramObject& o : l.objects) {
        const QStringList& texts = l.texts.value(o.object);
        const auto any = [&](const QRegularExpression& e) {
            return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return e.match(t).hasMatch(); });
        };
        const bool namesTable = std::any_of(texts.begin(), texts.end(), [&](const QString& t) {
            return t.compare(table, Qt::CaseInsensitive) == 0;
        });
        const QStringList& calls = undefined.value(o.object);
        const bool writesResults = std::any_of(calls.begin(), calls.end(), [](const QString& s) {
            return s.startsWith(QLatin1String("WriteFiniteResults("));
        });
        if (any(writes) || (namesTable && (writesResults || any(writesNamedLater))))
            writers.insert(o.source.isEmpty() ? o.object : o.source);
    }
    QStringList sorted = writers.values();
    sorted.sort();
    return sorted;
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
