#pragma once
// The XML document layer under the binding classes: documents, element nodes,
// node collections and lists, over pugixml.
//
// A node object is a light handle (document, element, class); it is made
// afresh on every access, so a document of a million parcels holds nothing
// but its pugixml tree. Every handle shares the ownership of its document,
// so a node stays usable after the root handle is gone.
//
// Rules every binding relies on:
// - a child looked up by name and missing is appended after its siblings,
//   so sibling order is the order of first access;
// - an attribute keeps the place where it was first set or read; reading a
//   missing attribute adds it, empty;
// - the class of a child element comes from the registrations of its parent
//   element (tags repeat across branches with different classes);
// - no namespaces, no prefixes, no whitespace between elements;
// - text and attribute values are stored without the characters XML 1.0
//   forbids (TAB, LF and CR are kept), so every document written is well
//   formed.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

// "List index out of bounds (%d)": item index or insert position out of range.
class EListError : public std::out_of_range {
public:
    explicit EListError(int index);
    int index;
};

// Errors of the document layer ("ItemTag property is not initialized", file
// errors, use of an empty node reference).
class EXMLDocError : public std::runtime_error {
public:
    explicit EXMLDocError(const QString& message) : std::runtime_error(message.toStdString()), text(message) { }
    QString text;
};

// A node value that does not convert to the type asked for (a boolean element
// that is empty or holds another text).
class EVariantTypeCastError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class XMLNodeForm { Node, Collection, List };

struct XMLNodeClass;

// One child registration of a class: elements of this tag under an element of
// the class are made as objects of `cls`.
struct XMLChildRegistration {
    const char* tag;
    const XMLNodeClass* cls;
};

// What the layer knows of a node class: its form, its child registrations and,
// for collections and lists, the item tag and the item class.
struct XMLNodeClass {
    const char* name;
    XMLNodeForm form;
    const XMLChildRegistration* registrations;
    int registrationCount;
    const char* itemTag;
    const XMLNodeClass* itemClass;

    // The class registered for `tag`; the plain node class when none is.
    const XMLNodeClass* ChildClass(const char* tag) const;
};

// Receives serialised XML text in pieces.
class XMLSink {
public:
    virtual ~XMLSink() = default;
    virtual void Write(const char* data, std::size_t size) = 0;
};

template <class T> class XMLRef;
class TXMLNode;
class TXMLNodeCollection;
class TXMLDocument;
using IXMLNode = XMLRef<TXMLNode>;
using IXMLNodeCollection = XMLRef<TXMLNodeCollection>;
using IXMLDocument = std::shared_ptr<TXMLDocument>;

// The inner state of a handle.
struct XMLNodeHandle {
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xml_node element; // for a list: the element that holds it
    const XMLNodeClass* cls = nullptr; // the class of the object
    const XMLNodeClass* elementCls = nullptr; // the class of `element` (registrations)
};

// Typed reference to a node: null when empty, `->` to reach the accessors.
// Converting a reference to another class is `Supports<T>(ref)`, which gives
// an empty reference when the node is not of that class.
template <class T> class XMLRef {
public:
    using element_type = T;
    XMLRef() = default;
    explicit XMLRef(T node) : node_(std::move(node)) { }
    template <class U>
    requires(std::is_base_of_v<T, U> && !std::is_same_v<T, U>) XMLRef(const XMLRef<U>& other)
        : node_(other.Handle()) { }

    T* operator->() const
    {
        node_.CheckNotNull();
        return &node_;
    }
    T& operator*() const
    {
        node_.CheckNotNull();
        return node_;
    }
    explicit operator bool() const { return !node_.IsNull(); }
    const XMLNodeHandle& Handle() const { return node_.Handle(); }
    friend bool operator==(const XMLRef& a, const XMLRef& b) { return a.node_.SameAs(b.node_); }

private:
    mutable T node_;
};

// An element node (the generic operations every binding class inherits).
class TXMLNode {
public:
    static const XMLNodeClass Info;
    static bool Accepts(const XMLNodeClass*) { return true; }

    TXMLNode() = default;
    explicit TXMLNode(XMLNodeHandle handle) : h_(std::move(handle)) { }

    bool IsNull() const { return !h_.element; }
    void CheckNotNull() const;
    const XMLNodeHandle& Handle() const { return h_; }
    bool SameAs(const TXMLNode& other) const { return h_.element == other.h_.element && h_.cls == other.h_.cls; }
    const XMLNodeClass& NodeClass() const { return *h_.cls; }

    QString NodeName() const;
    // The attribute's text; a missing attribute is added with an empty value.
    QString Attribute(const char* name) const;
    // Sets the attribute, keeping its place when it exists, else after the others.
    void SetAttribute(const char* name, const QString& value) const;

    // The first child element of that tag; when there is none, a new empty
    // child appended after the existing children.
    IXMLNode ChildNodes(const char* tag) const;

    // The element's text content.
    QString Text() const;
    void SetText(const QString& value) const;
    // The element's text as a boolean: "true"/"false" in any letter case, or a
    // number; an empty text or another word raises EVariantTypeCastError.
    bool BoolValue() const;
    void SetBoolValue(bool value) const;

    // The element's XML text: no declaration, no whitespace between elements.
    QString XML() const;
    std::string XMLUtf8() const;
    // Length of XML() in UTF-16 characters, counted without building it.
    qint64 XMLLength() const;
    // Streams the XML text to a sink; nothing is built in memory.
    void WriteXML(XMLSink& sink) const;
    // Writes `prolog` and the XML text to a file, through a temporary file
    // that replaces `fileName` only when everything was written (ReplaceFile).
    // The temporary files gone processes left in the folder are the caller's
    // to remove, once before a series of files (RemoveReplaceTemporaries).
    void SaveXML(const QString& fileName, std::string_view prolog = {}) const;

protected:
    XMLNodeHandle ChildHandle(const char* tag) const;
    template <class T> XMLRef<T> Child(const char* tag) const;
    template <class T> XMLRef<T> List() const;
    QString ChildText(const char* tag) const;
    void SetChildText(const char* tag, const QString& value) const;
    bool ChildBool(const char* tag) const;
    void SetChildBool(const char* tag, bool value) const;

    mutable XMLNodeHandle h_; // a handle: its const methods change the document, not the handle
};

// A collection: the element's children of the item tag are its items. A list
// object is a collection without an element of its own: it stands for the
// children of its item tag of the element that holds it.
class TXMLNodeCollection : public TXMLNode {
public:
    static bool Accepts(const XMLNodeClass* c) { return c->form != XMLNodeForm::Node; }
    using TXMLNode::TXMLNode;

    int Count() const;
    // The item at `index` as a plain node; never creates one.
    IXMLNode Nodes(int index) const;
    // Takes every item out of the holding element. An item taken out (here,
    // by Delete or by Remove) is detached, not freed: a handle to it stays
    // usable and reaches the detached item only, which the document keeps
    // until it goes.
    void Clear() const;
    void Delete(int index) const;
    // Takes the node out of the holding element; its index among the items,
    // or -1 when it was no item.
    int Remove(const IXMLNode& node) const;

protected:
    // The item at `index`; EListError when out of range.
    XMLNodeHandle ItemHandle(int index) const;
    // A new item at `position` among ALL children of the holding element
    // (-1 or the number of children: at the end). The position is checked
    // before anything is created.
    XMLNodeHandle AddItemHandle(int position) const;
    template <class T> XMLRef<T> Item(int index) const;
    template <class T> XMLRef<T> AddItem(int position) const;
};

// A document: the pugixml document with the class of its root element.
class TXMLDocument : public std::enable_shared_from_this<TXMLDocument> {
public:
    static IXMLDocument Create();
    // Binds the document element: creates it with `tag` when absent and
    // returns it as an object of `cls` (a root of another tag stays the root,
    // returned as a plain node).
    IXMLNode GetDocBinding(const char* tag, const XMLNodeClass& cls);
    QString XML() const;

private:
    explicit TXMLDocument(std::shared_ptr<pugi::xml_document> doc) : doc_(std::move(doc)) { }
    std::shared_ptr<pugi::xml_document> doc_;
};

// The typed reference to a node of class T, or an empty reference.
template <class T> XMLRef<T> Supports(const XMLNodeHandle& h)
{
    if (!h.element || !h.cls || !T::Accepts(h.cls))
        return XMLRef<T>();
    return XMLRef<T>(T(h));
}
template <class T, class U> XMLRef<T> Supports(const XMLRef<U>& ref)
{
    return Supports<T>(ref.Handle());
}

// A new document whose root element `tag` is bound to class T.
template <class T> XMLRef<T> NewDocumentRoot(const char* tag)
{
    IXMLDocument doc = TXMLDocument::Create();
    return Supports<T>(doc->GetDocBinding(tag, T::Info));
}

template <class T> XMLRef<T> TXMLNode::Child(const char* tag) const
{
    return Supports<T>(ChildHandle(tag));
}

template <class T> XMLRef<T> TXMLNode::List() const
{
    CheckNotNull();
    return XMLRef<T>(T(XMLNodeHandle{h_.doc, h_.element, &T::Info, h_.elementCls}));
}

template <class T> XMLRef<T> TXMLNodeCollection::Item(int index) const
{
    return Supports<T>(ItemHandle(index));
}
template <class T> XMLRef<T> TXMLNodeCollection::AddItem(int position) const
{
    return Supports<T>(AddItemHandle(position));
}

// Appends `s` to `out` as UTF-8 without the characters XML 1.0 forbids.
void AppendXMLText(QStringView s, std::string& out);
