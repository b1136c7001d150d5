#include "xml_bindings/XMLDoc.h"
#include "platform/ErrorText.h"
#include "platform/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include "platform/NumberFormat.h"

const XMLNodeClass TXMLNode::Info{"TXMLNode", XMLNodeForm::Node, nullptr, 0, nullptr, nullptr};

EListError::EListError(int i) : std::out_of_range("List index out of bounds (" + std::to_string(i) + ")"), index(i)
{ }

const XMLNodeClass* XMLNodeClass::ChildClass(const char* tag) const
{
    for (int i = 0; i < registrationCount; ++i)
        if (std::strcmp(registrations[i].tag, tag) == 0)
            return registrations[i].cls;
    return &TXMLNode::Info;
}

// ---------------------------------------------------------------------------
// Text conversion

void AppendXMLText(QStringView s, std::string& out)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
    const qsizetype n = s.size();
    out.reserve(out.size() + std::size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = p[i];
        if (c < 0x80) {
            if (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D)
                out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate pair is one character; a lone surrogate is dropped.
            if (c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                const char32_t u = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
                ++i;
                out.push_back(char(0xF0 | (u >> 18)));
                out.push_back(char(0x80 | ((u >> 12) & 0x3F)));
                out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
                out.push_back(char(0x80 | (u & 0x3F)));
            }
        } else if (c != 0xFFFE && c != 0xFFFF) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

namespace {

const char* ToXMLText(const QString& value)
{
    thread_local std::string buffer;
    buffer.clear();
    AppendXMLText(value, buffer);
    return buffer.c_str();
}

QString FromUtf8(const char* s)
{
    return QString::fromUtf8(s);
}

// ---------------------------------------------------------------------------
// Serialisation: a buffered writer over the pugixml tree, with its own
// escaping (pugixml writes control characters as character references that
// XML 1.0 does not allow, and leaves CR in text unescaped, which a parser
// would turn into LF).

struct EscapeTable {
    const char* special[256] = {};
    EscapeTable(bool attribute)
    {
        for (int c = 0; c < 0x20; ++c)
            special[c] = ""; // forbidden in XML 1.0: dropped
        special[int('&')] = "&amp;";
        special[int('<')] = "&lt;";
        special[int('\r')] = "&#13;";
        if (attribute) {
            special[int('"')] = "&quot;";
            special[int('\t')] = "&#9;";
            special[int('\n')] = "&#10;";
        } else {
            special[int('>')] = "&gt;";
            special[int('\t')] = nullptr;
            special[int('\n')] = nullptr;
        }
    }
};
const EscapeTable kAttributeEscapes(true);
const EscapeTable kTextEscapes(false);

class BufferedOut {
public:
    explicit BufferedOut(XMLSink& sink, std::size_t size = kDefaultSize)
        : sink_(sink), kSize(size), buf_(new char[size])
    { }
    void Put(const char* p, std::size_t n)
    {
        if (n > kSize - len_) {
            Flush();
            if (n >= kSize) {
                sink_.Write(p, n);
                return;
            }
        }
        std::memcpy(buf_.get() + len_, p, n);
        len_ += n;
    }
    void Put(char c)
    {
        if (len_ == kSize)
            Flush();
        buf_[len_++] = c;
    }
    void Put(const char* s) { Put(s, std::strlen(s)); }
    void PutEscaped(const char* s, const EscapeTable& table)
    {
        const std::size_t n = std::strlen(s);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
        std::size_t i = 0;
        while (i < n && !table.special[p[i]])
            ++i;
        if (i == n) { // the usual case: nothing to escape
            Put(s, n);
            return;
        }
        std::size_t run = 0;
        for (; i < n; ++i) {
            const char* e = table.special[p[i]];
            if (!e)
                continue;
            Put(s + run, i - run);
            Put(e);
            run = i + 1;
        }
        Put(s + run, n - run);
    }
    void Flush()
    {
        if (len_)
            sink_.Write(buf_.get(), len_);
        len_ = 0;
    }

private:
    static constexpr std::size_t kDefaultSize = 1 << 18;
    XMLSink& sink_;
    const std::size_t kSize;
    std::size_t len_ = 0;
    std::unique_ptr<char[]> buf_;
};

struct StringSink : XMLSink {
    std::string text;
    void Write(const char* data, std::size_t size) override { text.append(data, size); }
};

void WriteChildren(BufferedOut& out, pugi::xml_node first, bool parallel);

void WriteNode(BufferedOut& out, pugi::xml_node node, bool parallel)
{
    switch (node.type()) {
    case pugi::node_element: {
        out.Put('<');
        out.Put(node.name());
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            out.Put(' ');
            out.Put(a.name());
            out.Put("=\"", 2);
            out.PutEscaped(a.value(), kAttributeEscapes);
            out.Put('"');
        }
        pugi::xml_node child = node.first_child();
        if (!child) {
            out.Put("/>", 2);
            return;
        }
        out.Put('>');
        WriteChildren(out, child, parallel);
        out.Put("</", 2);
        out.Put(node.name());
        out.Put('>');
        return;
    }
    case pugi::node_pcdata:
    case pugi::node_cdata:
        out.PutEscaped(node.value(), kTextEscapes);
        return;
    default:
        return;
    }
}

// A large document is mostly one long run of siblings (the parcels, the
// districts). Such a run is serialised in consecutive pieces by a few worker
// threads and written in order by the calling thread. The pieces adapt their
// length to about a megabyte each and their buffers are reused, so memory
// stays bounded whatever the size of the document.
class ParallelRun {
public:
    // The workers run on a pool of this run, not on the program's pool: the
    // writing may itself run as a job there, and it waits for its workers.
    explicit ParallelRun(unsigned workers) : slots_(2 * workers)
    {
        pool_.setMaxThreadCount(int(workers));
        for (unsigned i = 0; i < workers; ++i)
            pool_.start([this] { Work(); });
    }
    ~ParallelRun()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        pool_.waitForDone();
    }

    void Write(BufferedOut& out, pugi::xml_node first)
    {
        constexpr std::size_t kPieceBytes = 1 << 20;
        std::size_t length = 1; // siblings per piece, adapted as pieces come back
        std::size_t filled = 0, written = 0;
        pugi::xml_node next = first;
        std::unique_lock lock(mutex_);
        while (next || written < filled) {
            while (next && filled - written < slots_.size()) {
                Slot& slot = slots_[filled % slots_.size()];
                slot.begin = next;
                slot.count = 0;
                for (; next && slot.count < length; ++slot.count)
                    next = next.next_sibling();
                slot.end = next;
                slot.error = nullptr;
                slot.done = false;
                ++filled;
                work_.notify_one();
            }
            filled_ = filled;
            Slot& slot = slots_[written % slots_.size()];
            done_.wait(lock, [&] { return slot.done; });
            if (slot.error)
                std::rethrow_exception(slot.error);
            lock.unlock();
            out.Put(slot.text.data(), slot.text.size());
            const std::size_t perSibling = std::max<std::size_t>(1, slot.text.size() / slot.count);
            length = std::clamp<std::size_t>(kPieceBytes / perSibling, 1, std::size_t(1) << 20);
            lock.lock();
            ++written;
        }
    }

private:
    struct Slot {
        pugi::xml_node begin, end;
        std::size_t count = 0;
        std::string text;
        std::exception_ptr error;
        bool done = false;
    };

    void Work()
    {
        StringSink sink;
        BufferedOut out(sink);
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stop_ || taken_ < filled_; });
            if (stop_)
                return;
            Slot& slot = slots_[taken_++ % slots_.size()];
            lock.unlock();
            sink.text.swap(slot.text);
            sink.text.clear();
            try {
                for (pugi::xml_node n = slot.begin; n != slot.end; n = n.next_sibling())
                    WriteNode(out, n, false);
                out.Flush();
            } catch (...) {
                slot.error = std::current_exception();
            }
            sink.text.swap(slot.text);
            lock.lock();
            slot.done = true;
            done_.notify_one();
        }
    }

    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::size_t filled_ = 0, taken_ = 0;
    bool stop_ = false;
    QThreadPool pool_; // last: its threads end before the members they use
};

void WriteChildren(BufferedOut& out, pugi::xml_node first, bool parallel)
{
    constexpr int kParallelFrom = 64;
    static const unsigned cores = unsigned(std::max(1, QThread::idealThreadCount())); // the CPUs this process may use
    int count = 0;
    if (parallel && cores > 1)
        for (pugi::xml_node c = first; c && count < kParallelFrom; c = c.next_sibling())
            ++count;
    if (count < kParallelFrom) {
        for (pugi::xml_node c = first; c; c = c.next_sibling())
            WriteNode(out, c, parallel);
        return;
    }
    ParallelRun run(std::min(cores - 1, 7u));
    run.Write(out, first);
}

// Counts UTF-16 code units of UTF-8 text.
struct Utf16CountSink : XMLSink {
    qint64 count = 0;
    void Write(const char* data, std::size_t size) override
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            count += ((p[i] & 0xC0) != 0x80) + (p[i] >= 0xF0);
    }
};

QString FileError(const char* what, const QString& fileName, const QString& reason)
{
    return QString::fromUtf8(what).arg(QDir::toNativeSeparators(fileName), reason);
}

struct FileSink : XMLSink {
    QFile& file;
    const QString& target;
    FileSink(QFile& f, const QString& t) : file(f), target(t) { }
    void Write(const char* data, std::size_t size) override
    {
        if (file.write(data, qint64(size)) != qint64(size))
            throw EXMLDocError(FileError("Не удалось записать файл \"%1\": %2", target, FileErrorText(file)));
    }
};

} // namespace

// ---------------------------------------------------------------------------
// TXMLNode

void TXMLNode::CheckNotNull() const
{
    if (!h_.element)
        throw EXMLDocError(QStringLiteral("Empty node reference"));
}

QString TXMLNode::NodeName() const
{
    CheckNotNull();
    return FromUtf8(h_.element.name());
}

QString TXMLNode::Attribute(const char* name) const
{
    CheckNotNull();
    pugi::xml_attribute a = h_.element.attribute(name);
    if (!a)
        a = h_.element.append_attribute(name);
    return FromUtf8(a.value());
}

void TXMLNode::SetAttribute(const char* name, const QString& value) const
{
    CheckNotNull();
    pugi::xml_attribute a = h_.element.attribute(name);
    if (!a)
        a = h_.element.append_attribute(name);
    a.set_value(ToXMLText(value));
}

XMLNodeHandle TXMLNode::ChildHandle(const char* tag) const
{
    CheckNotNull();
    pugi::xml_node c = h_.element.child(tag);
    if (!c)
        c = h_.element.append_child(tag);
    const XMLNodeClass* cls = h_.elementCls->ChildClass(tag);
    return XMLNodeHandle{h_.doc, c, cls, cls};
}

IXMLNode TXMLNode::ChildNodes(const char* tag) const
{
    return IXMLNode(TXMLNode(ChildHandle(tag)));
}

QString TXMLNode::Text() const
{
    CheckNotNull();
    return FromUtf8(h_.element.text().get());
}

void TXMLNode::SetText(const QString& value) const
{
    CheckNotNull();
    // The text replaces the element's text content; an empty text leaves the
    // element empty.
    for (pugi::xml_node c = h_.element.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            h_.element.remove_child(c);
        c = next;
    }
    const char* text = ToXMLText(value);
    if (*text)
        h_.element.append_child(pugi::node_pcdata).set_value(text);
}

bool TXMLNode::BoolValue() const
{
    const QString text = Text();
    if (text.isEmpty())
        throw EVariantTypeCastError("Could not convert variant of type (Null) into type (Boolean)");
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    const std::optional<double> number = ParseNumberC(text);
    if (!number)
        throw EVariantTypeCastError("Could not convert variant of type (String) into type (Boolean)");
    return *number != 0;
}

void TXMLNode::SetBoolValue(bool value) const
{
    SetText(value ? QStringLiteral("true") : QStringLiteral("false"));
}

QString TXMLNode::ChildText(const char* tag) const
{
    return TXMLNode(ChildHandle(tag)).Text();
}
void TXMLNode::SetChildText(const char* tag, const QString& value) const
{
    TXMLNode(ChildHandle(tag)).SetText(value);
}
bool TXMLNode::ChildBool(const char* tag) const
{
    return TXMLNode(ChildHandle(tag)).BoolValue();
}
void TXMLNode::SetChildBool(const char* tag, bool value) const
{
    TXMLNode(ChildHandle(tag)).SetBoolValue(value);
}

void TXMLNode::WriteXML(XMLSink& sink) const
{
    CheckNotNull();
    BufferedOut out(sink);
    WriteNode(out, h_.element, true);
    out.Flush();
}

std::string TXMLNode::XMLUtf8() const
{
    StringSink sink;
    WriteXML(sink);
    return std::move(sink.text);
}

QString TXMLNode::XML() const
{
    return QString::fromStdString(XMLUtf8());
}

qint64 TXMLNode::XMLLength() const
{
    // Counting needs no large buffer: a small one keeps the length of a small
    // element cheap, which writers that keep a running size ask for per row.
    CheckNotNull();
    Utf16CountSink sink;
    BufferedOut out(sink, 4096);
    WriteNode(out, h_.element, true);
    out.Flush();
    return sink.count;
}

void TXMLNode::SaveXML(const QString& fileName, std::string_view prolog) const
{
    CheckNotNull();
    // Replaces the target whole (ReplaceFile): a failure leaves the old file.
    // The temporary files of gone processes are removed by the caller, once
    // for the folder (RemoveReplaceTemporaries).
    ReplaceError failure;
    const bool saved = ReplaceFile(
        fileName,
        [&](const ReplacementTemporary& temporary, QString*) {
            QFile file(temporary.temporaryPath());
            if (!file.open(QIODevice::WriteOnly))
                throw EXMLDocError(FileError("Не удалось создать файл \"%1\": %2", fileName, FileErrorText(file)));
            FileSink sink(file, fileName);
            sink.Write(prolog.data(), prolog.size());
            WriteXML(sink);
            file.close();
            if (file.error() != QFileDevice::NoError)
                throw EXMLDocError(FileError("Не удалось записать файл \"%1\": %2", fileName, FileErrorText(file)));
            return true;
        },
        &failure, {true, {}});
    if (!saved && failure.step == ReplaceStep::Refused)
        throw EXMLDocError(failure.cause);
    if (!saved)
        throw EXMLDocError(FileError("Не удалось записать файл \"%1\": %2", fileName, failure.cause));
}

// ---------------------------------------------------------------------------
// TXMLNodeCollection

namespace {

// Walks the items of a collection or list: the children of the holding element
// with the item tag, provided the holding element makes them of the item class.
template <class F> void ForEachItem(const XMLNodeHandle& h, F&& f)
{
    const char* tag = h.cls->itemTag;
    if (!tag || !*tag)
        return;
    if (h.cls->itemClass && h.elementCls->ChildClass(tag) != h.cls->itemClass)
        return;
    int index = 0;
    for (pugi::xml_node c = h.element.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_element && std::strcmp(c.name(), tag) == 0)
            if (f(c, index++))
                return;
        c = next;
    }
}

// Elements taken out of a document are not freed: handles may still point to
// them. They are moved under a holder element after the root, which is never
// written nor bound, and stay there, detached, until the document goes.
constexpr const char* kDetachedHolder = " detached"; // no element read or made can have this name

bool IsDetachedHolder(pugi::xml_node node)
{
    return node.type() == pugi::node_element && std::strcmp(node.name(), kDetachedHolder) == 0;
}

void Detach(pugi::xml_node node)
{
    pugi::xml_node document = node.root();
    pugi::xml_node holder = document.last_child();
    if (!IsDetachedHolder(holder))
        holder = document.append_child(kDetachedHolder);
    holder.append_move(node);
}

} // namespace

int TXMLNodeCollection::Count() const
{
    CheckNotNull();
    int n = 0;
    ForEachItem(h_, [&](pugi::xml_node, int) {
        ++n;
        return false;
    });
    return n;
}

XMLNodeHandle TXMLNodeCollection::ItemHandle(int index) const
{
    CheckNotNull();
    pugi::xml_node found;
    if (index >= 0)
        ForEachItem(h_, [&](pugi::xml_node c, int i) {
            if (i != index)
                return false;
            found = c;
            return true;
        });
    if (!found)
        throw EListError(index);
    const XMLNodeClass* cls = h_.elementCls->ChildClass(h_.cls->itemTag);
    return XMLNodeHandle{h_.doc, found, cls, cls};
}

IXMLNode TXMLNodeCollection::Nodes(int index) const
{
    return IXMLNode(TXMLNode(ItemHandle(index)));
}

XMLNodeHandle TXMLNodeCollection::AddItemHandle(int position) const
{
    CheckNotNull();
    const char* tag = h_.cls->itemTag;
    if (!tag || !*tag)
        throw EXMLDocError(QStringLiteral("ItemTag property is not initialized"));
    // The position counts every child of the holding element; it is checked
    // before the new element is made, so a refused insert leaves nothing.
    pugi::xml_node before;
    if (position < -1)
        throw EListError(position);
    if (position >= 0) {
        int i = 0;
        pugi::xml_node c = h_.element.first_child();
        for (; c && i < position; c = c.next_sibling())
            ++i;
        if (i < position)
            throw EListError(position);
        before = c;
    }
    pugi::xml_node item = before ? h_.element.insert_child_before(tag, before) : h_.element.append_child(tag);
    const XMLNodeClass* cls = h_.elementCls->ChildClass(tag);
    return XMLNodeHandle{h_.doc, item, cls, cls};
}

void TXMLNodeCollection::Clear() const
{
    CheckNotNull();
    ForEachItem(h_, [&](pugi::xml_node c, int) {
        Detach(c);
        return false;
    });
}

void TXMLNodeCollection::Delete(int index) const
{
    Detach(ItemHandle(index).element);
}

int TXMLNodeCollection::Remove(const IXMLNode& node) const
{
    CheckNotNull();
    int result = -1;
    const pugi::xml_node target = node ? node.Handle().element : pugi::xml_node();
    ForEachItem(h_, [&](pugi::xml_node c, int i) {
        if (c != target)
            return false;
        result = i;
        return true;
    });
    if (result >= 0)
        Detach(target);
    return result;
}

// ---------------------------------------------------------------------------
// TXMLDocument

namespace {

// The document element, never the holder of detached elements.
pugi::xml_node RootElement(const pugi::xml_document& doc)
{
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && !IsDetachedHolder(c))
            return c;
    return {};
}

} // namespace

IXMLDocument TXMLDocument::Create()
{
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_node decl = doc->append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    return IXMLDocument(new TXMLDocument(std::move(doc)));
}

IXMLNode TXMLDocument::GetDocBinding(const char* tag, const XMLNodeClass& cls)
{
    // A document has one root element: an existing root of another tag is
    // returned as it is, a plain node that the typed conversion refuses.
    pugi::xml_node root = RootElement(*doc_);
    if (!root)
        root = doc_->first_child().type() == pugi::node_declaration ? doc_->insert_child_after(tag, doc_->first_child())
                                                                    : doc_->prepend_child(tag);
    const XMLNodeClass* rootCls = std::strcmp(root.name(), tag) == 0 ? &cls : &TXMLNode::Info;
    return IXMLNode(TXMLNode(XMLNodeHandle{doc_, root, rootCls, rootCls}));
}

QString TXMLDocument::XML() const
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?>");
    pugi::xml_node root = RootElement(*doc_);
    if (root)
        text += TXMLNode(XMLNodeHandle{doc_, root, &TXMLNode::Info, &TXMLNode::Info}).XML();
    return text;
}
