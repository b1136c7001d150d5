#pragma once
// XmlScanner: a forward-only walk over the tags of an XML document, read as a
// stream (memory does not grow with the file) by a conforming parser.
//
// The caller moves from tag to tag, reads the attributes of the current tag
// and the character data after it, and can skip an element with everything
// in it. Names are matched exactly (prefix included). All text comes back as
// Unicode: entities and character references decoded, CDATA sections as
// text. An empty-element tag is a start and an end tag at once. A processing
// instruction is a tag named by its target, start and end at once; comments
// and the document type are passed over.
//
// The document's encoding is the one it declares: UTF-8 (also with a byte
// order mark, or no declaration), windows-1251, or UTF-16 with a byte order
// mark. Any other encoding is refused before the first tag. Malformed XML
// ends the walk with an error that names its line and column. Nothing is
// fetched from the network and no external entity is read.
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringView>
#include <memory>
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
    const QString& TagName() const { return name_; }
    bool IsStartTag() const { return start_; } // not a closing tag
    bool IsEndTag() const { return end_; } // a closing or an empty-element tag
    bool IsOnlyStartTag() const { return start_ && !end_; }
    bool IsProcessingInstruction() const { return pi_; }

    // The value of an attribute of the current tag (decoded); false, with an
    // empty value, when the tag has no such attribute.
    bool GetAttribute(QStringView name, QString& value) const;
    QString Attribute(QStringView name) const;

    // The character data from the scan position up to the next tag, untrimmed
    // (CDATA included). A second call at once gives empty text.
    QString GetText();

    // Moves past the end of the element that the current start tag opens;
    // returns at once on an empty-element tag.
    void SkipElement();

    bool HasError() const { return !error_.message.isEmpty(); }
    const XmlScanError& Error() const { return error_; }
    // "<message> (строка L, позиция C)".
    QString ErrorText() const;

    // The declared encoding as the scanner reads it ("UTF-8", "windows-1251",
    // "UTF-16").
    const QString& Encoding() const { return encoding_; }
    // Bytes of the input consumed so far and the whole size (for progress).
    qint64 BytesRead() const { return bytesRead_; }
    qint64 Size() const { return size_; }

    // Internal: called by the parser's callbacks.
    int ReadInput(char* buffer, int len);
    void ReportError(const QString& message, int line, int column);

private:
    bool start(qint64 size, const QByteArray& head);
    bool read(); // one node; false at the end or on an error
    void takeTag(int type);
    void snapshotAttributes();
    const QString& internedName(const unsigned char* name);
    bool appendEntity(QString& text);

    struct Reader;
    std::unique_ptr<Reader> r_;
    QFile file_;
    QByteArray data_;
    qint64 dataPos_ = 0;
    bool fromFile_ = false;
    qint64 bytesRead_ = 0;
    qint64 size_ = 0;

    bool pending_ = false; // the parser stands on a node not yet handed out
    bool atEnd_ = false;
    QString name_;
    bool start_ = false;
    bool end_ = false;
    bool pi_ = false;
    bool onElement_ = false; // the parser still stands on the current tag
    std::vector<std::pair<QString, QString>> attributes_; // taken when the parser moves on
    bool attributesTaken_ = false;
    QHash<const void*, QString> names_;
    QString encoding_;
    XmlScanError error_;
};

// The kind of a register parcel list: 0 "Ground_Rating"; "ListForRating" of
// Version "01" 1, "01.1" or "02" 2, "03" 3, "04" 4, "05" or "05.1" 5; -1 when
// the file is no such list (its root element decides; comments, a byte order
// mark and a declaration before it do not matter). error receives why a
// file is not recognised.
int DetectParcelListKind(const QString& path, QString* error = nullptr);
int DetectParcelListKind(XmlScanner& scanner, QString* error = nullptr);
