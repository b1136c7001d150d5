#pragma once
// XmlScanner: a forward-only walk over the tags of an XML document, read as a
// stream by a conforming parser (libxml2's push parser, a piece of 64 KB at a
// time: memory does not grow with the file).
//
// The caller moves from tag to tag, reads the attributes of the current tag
// and the character data after it, and can skip an element with everything
// in it. Names are matched exactly (prefix included). All text comes back as
// Unicode: entities and character references decoded, CDATA sections as
// text. An element with nothing inside ("<a/>", also "<a></a>") is one tag,
// a start and an end tag at once. A processing instruction is a tag named by
// its target, start and end at once; comments and the document type are
// passed over.
//
// The document's encoding is read as the parser reads it: from its first four
// bytes (UTF-16 by a byte order mark or by "<?" in UTF-16; any other encoding
// the parser tells there, EBCDIC or UCS-4, is refused), then from the
// encoding its declaration names, read whole however long (up to 64 KB): UTF-8
// (also with a byte order mark, or no declaration) or windows-1251 in bytes
// of eight bits, UTF-16 in UTF-16. Any other is refused before the first tag. Malformed XML,
// and a byte that is no character of the declared encoding (0x98 in
// windows-1251, half a UTF-16 surrogate pair), end the walk with an error
// that names its line and column. Nothing is fetched from the network, no
// external entity is read, the document's own entities may bring at most
// kMaxEntityText of text in all, and the text of one element (the character
// data between two tags) is at most kMaxElementText: beyond either the walk
// ends with an error at that place, so memory stays bounded whatever the file.
// The parser's time is bounded too: the bytes are looked at before it sees
// them, and a start tag (also one in an entity's text) with more than
// kMaxAttributes attributes ends the walk there; so does a document type
// that gives elements more than kMaxAttributeDefaults attributes by default,
// or more than kMaxDefaultText bytes of their values. The parser takes the
// document type's internal subset whole, in one step that cannot be
// interrupted and whose cost grows faster than the subset: the subset, with
// the text its parameter entities bring, is bounded before the parser takes
// it (kMaxDeclarations declarations, kMaxDeclaredNames names, kMaxDoctypeText
// characters, kMaxEnumeratedValues values of the enumerations and lists of
// notations of one declaration of attributes, which the parser compares each
// with every other), and beyond a bound the walk ends at that place. An
// element given more than one attribute of type ID ends the walk where the
// second is declared, before the parser takes it (it would tell each of them
// against all the others).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct XmlScanError {
    QString message; // in Russian
    int line = 0; // 1-based; 0 when not known
    int column = 0;
};

class XmlScanner {
public:
    XmlScanner();
    ~XmlScanner();
    XmlScanner(const XmlScanner&) = delete;
    XmlScanner& operator=(const XmlScanner&) = delete;

    // Starts a walk over a file or over bytes held by the caller (copied).
    // False, with Error() set, when the file cannot be read or its encoding is
    // refused.
    bool OpenFile(const QString& path);
    bool OpenData(const QByteArray& data);
    void Close();

    // Moves to the next tag; false at the end of the document or on an error
    // (HasError() tells which).
    bool NextTag();
    const QString& TagName() const { return *name_; }
    bool IsStartTag() const { return start_; } // not a closing tag
    bool IsEndTag() const { return end_; } // a closing or an empty-element tag
    bool IsOnlyStartTag() const { return start_ && !end_; }
    bool IsProcessingInstruction() const { return pi_; }

    // The value of an attribute of the current tag (decoded); false, with an
    // empty value, when the tag has no such attribute.
    bool GetAttribute(QStringView name, QString& value) const;
    QString Attribute(QStringView name) const;

    // Counts the start tags named name (no prefix), empty-element tags
    // included, from the scan position to the end of the document, without
    // handing out anything else: the quick pass over a whole file. keepGoing
    // is asked between pieces of input; -1 when it said no, or on an error.
    qint64 CountStartTags(QStringView name, const std::function<bool()>& keepGoing = {});

    // The character data after the current start tag up to the next tag,
    // untrimmed (CDATA included); none after an end tag or an empty element.
    // A second call at once gives empty text.
    QString GetText();

    // Moves past the end of the element that the current start tag opens;
    // returns at once on an empty-element tag.
    void SkipElement();

    bool HasError() const { return !error_.message.isEmpty(); }
    const XmlScanError& Error() const { return error_; }
    // "<message> (строка L, позиция C)".
    QString ErrorText() const;

    // Bytes of the input consumed so far and the whole size (for progress).
    qint64 BytesRead() const { return bytesRead_; }
    qint64 Size() const { return size_; }

    // Internal: for the parser's callbacks.
    void ReportError(const QString& message, int line, int column);
    struct Attr {
        const void* prefix = nullptr;
        const void* local = nullptr;
        std::string value; // UTF-8
    };
    struct Event {
        enum Kind { Start, End, Text, Instruction } kind = Start;
        const void* prefix = nullptr; // names as the parser keeps them
        const void* local = nullptr;
        std::string text; // UTF-8: character data, or the target of an instruction
        std::vector<Attr> attrs;
        size_t attrCount = 0;
    };
    Event& pushEvent(Event::Kind kind);
    Event* lastText();

private:
    bool start(qint64 size, const QByteArray& head);
    int ReadInput(char* buffer, int len);
    // The bytes of the input are characters of the declared encoding (the
    // parser's own conversion fails silently): false, with the error set at
    // the line and column of the first bad byte, when they are not.
    bool checkInput(const char* data, qint64 n, bool last);
    struct InputCheck {
        enum Kind { None, Cp1251, Utf16Le, Utf16Be } kind = None;
        qint64 line = 1;
        qint64 column = 1;
        bool haveOdd = false;
        unsigned char odd = 0;
        bool highPending = false;
    };
    InputCheck check_;
    void feedPiece(); // parses the next piece of input
    bool refill(); // parses until an event is queued; false when none is left
    bool ensureEvent(); // an event is queued, or the input is done
    const QString& internedName(const void* prefix, const void* local);

    struct Parser;
    std::unique_ptr<Parser> p_;
    QFile file_;
    QByteArray data_;
    qint64 dataPos_ = 0;
    bool fromFile_ = false;
    qint64 bytesRead_ = 0;
    qint64 size_ = 0;
    bool inputDone_ = false;

    // The events of the input parsed so far and not yet handed out (a piece
    // of input at a time: memory stays bounded).
    std::vector<Event> events_;
    size_t head_ = 0;
    size_t used_ = 0;

    const QString* name_;
    QString instruction_; // the name of the current instruction
    Event current_; // the current start tag (its attributes)
    bool start_ = false;
    bool end_ = false;
    bool pi_ = false;
    struct NameHash {
        size_t operator()(const std::pair<const void*, const void*>& k) const
        {
            return std::hash<const void*>()(k.first) * 31 + std::hash<const void*>()(k.second);
        }
    };
    std::unordered_map<std::pair<const void*, const void*>, QString, NameHash> names_;
    QString spareName_; // a name once the cache is full

public:
    static constexpr int kMaxAttributes = 256;
    static constexpr int kMaxAttributeDefaults = 32;
    static constexpr qint64 kMaxDefaultText = 1024;
    static constexpr int kMaxDeclarations = 1024;
    static constexpr int kMaxDeclaredNames = 16384;
    static constexpr qint64 kMaxDoctypeText = 1024 * 1024;
    static constexpr int kMaxEnumeratedValues = 256;

    // The start tags of a text as its bytes come, in one linear pass: their
    // attributes are counted (every '=' outside a quoted value), comments,
    // CDATA sections, instructions and the document type passed over; in the
    // document type its declarations (each "<!" but a comment's, each
    // reference to a parameter entity), its names and keywords outside
    // quoted values, and its characters are counted. Every byte of eight-bit
    // text is a character, as the parser reads it.
    struct MarkupCheck {
        enum class Bound : quint8 { None, Attributes, Declarations, Names, DoctypeText, EnumeratedValues };
        enum State : quint8 { // the document type's last
            Text,
            Lt,
            Bang,
            BangDash,
            Comment,
            Cdata,
            Instruction,
            EndTag,
            StartTag,
            Doctype,
            DoctypeLt,
            DoctypeBang,
            DoctypeBangDash,
            DoctypeComment,
            DoctypeInstruction,
        } state = Text;
        bool wide = false; // UTF-16: two bytes a unit
        bool singleByte = false; // windows-1251: every byte a character
        bool bigEndian = false;
        bool haveOdd = false;
        unsigned char odd = 0;
        char16_t quote = 0;
        char16_t previous = 0;
        int run = 0; // of '-' or ']' before a '>'
        int depth = 0; // of '[' in the document type
        int attributes = 0;
        bool inName = false; // of the document type
        qint64 declarations = 0; // of the document type, with what its parameter entities bring
        qint64 names = 0;
        qint64 doctypeText = 0;
        int keyword = 0; // characters of "ATTLIST" read at the start of the declaration (7: all)
        int parens = 0; // open in the declaration
        int enumerated = 0; // values in the parentheses of the declaration of attributes
        Bound passed = Bound::None;
        qint64 line = 1;
        qint64 column = 0;
        // False once a start tag has more than kMaxAttributes attributes or
        // the document type passes one of its bounds (`passed` says which;
        // line and column are then its place).
        bool feed(const char* data, qint64 n);
        // The refusal of the bound passed, in Russian.
        QString refusal() const;
        bool step(char16_t c); // the state after one character
        void count(const unsigned char* from, const unsigned char* to); // lines and columns of bytes passed
    };

    // Internal: the text of a parameter entity, as the parser takes it into
    // the document type, counts as the document type's own; false past a
    // bound, the error set at the parser's place.
    bool TakeParameterEntityText(const char* text, qint64 n, int line, int column);

    // Internal: the counting mode of the callbacks (CountStartTags).
    bool counting_ = false;
    Event::Kind lastKind_ = Event::Start; // of the last event queued
    const void* countLocal_ = nullptr;
    qint64 counted_ = 0;
    // The text the document's own entities have brought so far.
    qint64 entityText_ = 0;
    bool sawElement_ = false; // a start tag was parsed
    static constexpr qint64 kMaxEntityText = 4 * 1024 * 1024;
    // The character data since the last tag (bytes of UTF-8).
    qint64 textRun_ = 0;
    static constexpr qint64 kMaxElementText = 4 * 1024 * 1024;
    // The attributes the document type gives by default so far, and their text.
    int attributeDefaults_ = 0;
    qint64 defaultText_ = 0;
    // The attribute of type ID declared for each element (its name, UTF-8).
    std::unordered_map<std::string, std::string> idAttributes_;

private:
    MarkupCheck markup_;
    QString encoding_;
    XmlScanError error_;

    std::vector<char> buffer_;
};

// The kind of a register parcel list: 0 "Ground_Rating"; "ListForRating" of
// Version "01" 1, "01.1" or "02" 2, "03" 3, "04" 4, "05" or "05.1" 5; -1 when
// the file is no such list (its root element decides; comments, a byte order
// mark and a declaration before it do not matter). error receives why a
// file is not recognised.
int DetectParcelListKind(const QString& path, QString* error = nullptr);
int DetectParcelListKind(XmlScanner& scanner, QString* error = nullptr);
