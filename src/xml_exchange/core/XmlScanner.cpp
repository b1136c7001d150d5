#include "xml_exchange/XmlScanner.h"

#include <libxml/entities.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

namespace {

constexpr int kHeadSize = 1024;

int readCallback(void* context, char* buffer, int len)
{
    return static_cast<XmlScanner*>(context)->ReadInput(buffer, len);
}

int closeCallback(void*) { return 0; }

QString russianMessage(const xmlError* e)
{
    QString detail = e && e->message ? QString::fromUtf8(e->message).trimmed() : QString();
    switch (e ? e->code : 0) {
    case XML_ERR_DOCUMENT_EMPTY:
        return QStringLiteral("файл пуст или не содержит XML");
    case XML_ERR_DOCUMENT_END:
        return QStringLiteral("лишние данные после конца документа");
    case XML_ERR_TAG_NAME_MISMATCH:
        return QStringLiteral("закрывающий тег не соответствует открытому (%1)").arg(detail);
    case XML_ERR_TAG_NOT_FINISHED:
    case XML_ERR_LTSLASH_REQUIRED:
        return QStringLiteral("документ оборван: элемент не закрыт (%1)").arg(detail);
    case XML_ERR_GT_REQUIRED:
        return QStringLiteral("тег не закрыт знаком «>»");
    case XML_ERR_LT_IN_ATTRIBUTE:
        return QStringLiteral("знак «<» в значении атрибута");
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_STRING_NOT_STARTED:
    case XML_ERR_STRING_NOT_CLOSED:
        return QStringLiteral("неверно записан атрибут тега");
    case XML_ERR_ATTRIBUTE_REDEFINED:
        return QStringLiteral("атрибут повторён в одном теге");
    case XML_ERR_NAME_REQUIRED:
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
        return QStringLiteral("знак «&» не начинает ссылку на символ или сущность (%1)").arg(detail);
    case XML_ERR_UNDECLARED_ENTITY:
        return QStringLiteral("ссылка на необъявленную сущность (%1)").arg(detail);
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF:
        return QStringLiteral("неверная ссылка на символ");
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING:
        return QStringLiteral("недопустимый символ: байты файла не соответствуют его кодировке или XML");
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
        return QStringLiteral("кодировка файла не поддерживается (%1)").arg(detail);
    case XML_ERR_ENTITY_LOOP:
        return QStringLiteral("сущность ссылается сама на себя");
    case XML_ERR_COMMENT_NOT_FINISHED:
        return QStringLiteral("комментарий не закрыт");
    case XML_ERR_CDATA_NOT_FINISHED:
        return QStringLiteral("раздел CDATA не закрыт");
    default:
        return detail.isEmpty() ? QStringLiteral("нарушен синтаксис XML")
                                : QStringLiteral("нарушен синтаксис XML (%1)").arg(detail);
    }
}

void structuredError(void* context, xmlErrorPtr e)
{
    if (!e || e->level < XML_ERR_ERROR)
        return;
    static_cast<XmlScanner*>(context)->ReportError(russianMessage(e), e->line, e->int2);
}

// The encoding a document declares, from its first bytes; empty with
// *refusal set when the scanner does not read it.
QString declaredEncoding(const QByteArray& head, QString* refusal)
{
    auto startsWith = [&](std::initializer_list<unsigned char> bytes) {
        if (head.size() < qsizetype(bytes.size()))
            return false;
        qsizetype i = 0;
        for (unsigned char b : bytes)
            if (static_cast<unsigned char>(head[i++]) != b)
                return false;
        return true;
    };
    if (startsWith({0xFF, 0xFE, 0x00, 0x00}) || startsWith({0x00, 0x00, 0xFE, 0xFF})) {
        *refusal = QStringLiteral("кодировка файла UTF-32 не поддерживается: списки читаются в кодировках "
                                  "UTF-8, windows-1251 и UTF-16");
        return {};
    }
    if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF}) || startsWith({0x3C, 0x00, 0x3F, 0x00})
        || startsWith({0x00, 0x3C, 0x00, 0x3F}))
        return QStringLiteral("UTF-16");
    QByteArray text = head;
    if (startsWith({0xEF, 0xBB, 0xBF}))
        text.remove(0, 3);
    if (!text.startsWith("<?xml"))
        return QStringLiteral("UTF-8");
    const qsizetype close = text.indexOf("?>");
    const QByteArray decl = text.left(close < 0 ? text.size() : close);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return QStringLiteral("UTF-8");
    qsizetype i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n' || decl[i] == '='))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return QStringLiteral("UTF-8"); // malformed declaration: the parser reports it
    const char quote = decl[i];
    const qsizetype end = decl.indexOf(quote, i + 1);
    const QString name = QString::fromLatin1(decl.mid(i + 1, end < 0 ? -1 : end - i - 1)).trimmed();
    const QString lower = name.toLower();
    if (lower == QLatin1String("utf-8") || lower == QLatin1String("utf8"))
        return QStringLiteral("UTF-8");
    if (lower == QLatin1String("windows-1251") || lower == QLatin1String("cp1251"))
        return QStringLiteral("windows-1251");
    if (lower == QLatin1String("utf-16"))
        return QStringLiteral("UTF-16");
    *refusal = QStringLiteral("кодировка файла «%1» не поддерживается: списки читаются в кодировках "
                              "UTF-8, windows-1251 и UTF-16")
                   .arg(name);
    return {};
}

} // namespace

struct XmlScanner::Reader {
    xmlTextReaderPtr reader = nullptr;
    ~Reader()
    {
        if (reader)
            xmlFreeTextReader(reader);
    }
};

XmlScanner::XmlScanner() = default;

XmlScanner::~XmlScanner() { Close(); }

void XmlScanner::Close()
{
    r_.reset();
    if (file_.isOpen())
        file_.close();
    data_.clear();
    dataPos_ = 0;
    fromFile_ = false;
    bytesRead_ = 0;
    size_ = 0;
    pending_ = false;
    atEnd_ = false;
    name_.clear();
    start_ = end_ = onElement_ = pi_ = false;
    attributes_.clear();
    attributesTaken_ = false;
    names_.clear();
    encoding_.clear();
    error_ = {};
}

bool XmlScanner::OpenFile(const QString& path)
{
    Close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly)) {
        error_.message = QStringLiteral("не удаётся открыть файл %1: %2").arg(path, file_.errorString());
        return false;
    }
    fromFile_ = true;
    return start(file_.size(), file_.peek(kHeadSize));
}

bool XmlScanner::OpenData(const QByteArray& data)
{
    Close();
    data_ = data;
    return start(data_.size(), data_.left(kHeadSize));
}

bool XmlScanner::start(qint64 size, const QByteArray& head)
{
    size_ = size;
    QString refusal;
    encoding_ = declaredEncoding(head, &refusal);
    if (encoding_.isEmpty()) {
        error_.message = refusal;
        return false;
    }
    // No network, no external entities (they are not substituted), no DTD
    // loading, and the parser's size limits stay on: a text node cannot grow
    // without bound.
    const int options = XML_PARSE_NONET | XML_PARSE_NOCDATA;
    xmlTextReaderPtr reader = xmlReaderForIO(readCallback, closeCallback, this, nullptr, nullptr, options);
    if (!reader) {
        error_.message = QStringLiteral("не удаётся начать чтение XML");
        return false;
    }
    r_ = std::make_unique<Reader>();
    r_->reader = reader;
    xmlTextReaderSetStructuredErrorHandler(reader, structuredError, this);
    return true;
}

int XmlScanner::ReadInput(char* buffer, int len)
{
    qint64 n = 0;
    if (fromFile_) {
        n = file_.read(buffer, len);
        if (n < 0) {
            ReportError(QStringLiteral("ошибка чтения файла: %1").arg(file_.errorString()), 0, 0);
            return -1;
        }
    } else {
        n = qMin<qint64>(len, data_.size() - dataPos_);
        memcpy(buffer, data_.constData() + dataPos_, size_t(n));
        dataPos_ += n;
    }
    bytesRead_ += n;
    return int(n);
}

void XmlScanner::ReportError(const QString& message, int line, int column)
{
    if (!HasError())
        error_ = {message, line, column};
}

QString XmlScanner::ErrorText() const
{
    if (error_.line <= 0)
        return error_.message;
    return QStringLiteral("%1 (строка %2, позиция %3)").arg(error_.message).arg(error_.line).arg(error_.column);
}

bool XmlScanner::read()
{
    if (!r_ || atEnd_ || HasError())
        return false;
    snapshotAttributes();
    onElement_ = false;
    const int rc = xmlTextReaderRead(r_->reader);
    if (rc == 1 && !HasError())
        return true;
    atEnd_ = true;
    if (rc < 0 && !HasError())
        ReportError(QStringLiteral("нарушен синтаксис XML"), 0, 0);
    return false;
}

const QString& XmlScanner::internedName(const unsigned char* name)
{
    // The parser keeps one copy of every name for the whole document, so its
    // address stands for the name. A document with a great many names does
    // not make the cache grow without bound.
    auto it = names_.constFind(name);
    if (it != names_.constEnd())
        return *it;
    if (names_.size() > 4096)
        names_.clear();
    return *names_.insert(name, QString::fromUtf8(reinterpret_cast<const char*>(name)));
}

void XmlScanner::takeTag(int type)
{
    xmlTextReaderPtr reader = r_->reader;
    name_ = internedName(xmlTextReaderConstName(reader));
    attributes_.clear();
    attributesTaken_ = false;
    pi_ = false;
    switch (type) {
    case XML_READER_TYPE_ELEMENT:
        start_ = true;
        end_ = xmlTextReaderIsEmptyElement(reader) == 1;
        onElement_ = true;
        break;
    case XML_READER_TYPE_END_ELEMENT:
        start_ = false;
        end_ = true;
        break;
    default: // a processing instruction
        start_ = end_ = pi_ = true;
        break;
    }
}

void XmlScanner::snapshotAttributes()
{
    if (!onElement_ || attributesTaken_ || !r_)
        return;
    attributesTaken_ = true;
    xmlTextReaderPtr reader = r_->reader;
    if (xmlTextReaderHasAttributes(reader) != 1)
        return;
    while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
        const xmlChar* value = xmlTextReaderConstValue(reader);
        attributes_.emplace_back(internedName(xmlTextReaderConstName(reader)),
                                 QString::fromUtf8(reinterpret_cast<const char*>(value)));
    }
    xmlTextReaderMoveToElement(reader);
}

bool XmlScanner::NextTag()
{
    for (;;) {
        if (pending_)
            pending_ = false;
        else if (!read())
            return false;
        const int type = xmlTextReaderNodeType(r_->reader);
        if (type == XML_READER_TYPE_ELEMENT || type == XML_READER_TYPE_END_ELEMENT
            || type == XML_READER_TYPE_PROCESSING_INSTRUCTION) {
            takeTag(type);
            return true;
        }
        if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
            QString ignored;
            if (!appendEntity(ignored))
                return false;
        }
    }
}

bool XmlScanner::GetAttribute(QStringView name, QString& value) const
{
    value.clear();
    if (!r_ || (!onElement_ && !attributesTaken_))
        return false;
    if (attributesTaken_) {
        for (const auto& [n, v] : attributes_)
            if (n == name) {
                value = v;
                return true;
            }
        return false;
    }
    xmlChar* v = xmlTextReaderGetAttribute(r_->reader, reinterpret_cast<const xmlChar*>(name.toUtf8().constData()));
    if (!v)
        return false;
    value = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return true;
}

QString XmlScanner::Attribute(QStringView name) const
{
    QString v;
    GetAttribute(name, v);
    return v;
}

bool XmlScanner::appendEntity(QString& text)
{
    // A reference to an entity the document declares itself. Its text is
    // taken when it is plain text; an external entity is never read.
    xmlNodePtr node = xmlTextReaderCurrentNode(r_->reader);
    auto* entity = node ? reinterpret_cast<xmlEntityPtr>(node->children) : nullptr;
    const QString name = node && node->name ? QString::fromUtf8(reinterpret_cast<const char*>(node->name)) : QString();
    const int line = xmlTextReaderGetParserLineNumber(r_->reader);
    const int column = xmlTextReaderGetParserColumnNumber(r_->reader);
    if (!entity || entity->type != XML_ENTITY_DECL) {
        ReportError(QStringLiteral("ссылка на необъявленную сущность (%1)").arg(name), line, column);
        return false;
    }
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) {
        ReportError(QStringLiteral("ссылка на внешнюю сущность «%1»: внешние сущности не читаются").arg(name), line,
                    column);
        return false;
    }
    const QString content
        = entity->content ? QString::fromUtf8(reinterpret_cast<const char*>(entity->content)) : QString();
    if (content.contains(QLatin1Char('<')) || content.contains(QLatin1Char('&'))) {
        ReportError(QStringLiteral("сущность «%1» содержит разметку или ссылки: такие сущности не читаются").arg(name),
                    line, column);
        return false;
    }
    text += content;
    return true;
}

QString XmlScanner::GetText()
{
    QString text;
    for (;;) {
        if (!pending_) {
            if (!read())
                return text;
            pending_ = true;
        }
        const int type = xmlTextReaderNodeType(r_->reader);
        if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA || type == XML_READER_TYPE_WHITESPACE
            || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
            text += QString::fromUtf8(reinterpret_cast<const char*>(xmlTextReaderConstValue(r_->reader)));
            pending_ = false;
        } else if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
            if (!appendEntity(text))
                return text;
            pending_ = false;
        } else {
            return text; // the next tag (or comment) stays for NextTag
        }
    }
}

void XmlScanner::SkipElement()
{
    if (!r_ || !start_ || end_)
        return;
    if (onElement_ && !pending_) {
        // The parser still stands on the start tag: let it pass the subtree.
        snapshotAttributes();
        onElement_ = false;
        const int rc = xmlTextReaderNext(r_->reader);
        if (rc == 1 && !HasError()) {
            pending_ = true;
            return;
        }
        atEnd_ = true;
        if (rc < 0)
            ReportError(QStringLiteral("нарушен синтаксис XML"), 0, 0);
        return;
    }
    // Otherwise count the tags of the same name down to the matching end.
    const QString name = name_;
    int depth = 0;
    while (NextTag()) {
        if (name_ != name)
            continue;
        if (start_ && !end_)
            ++depth;
        else if (!start_ && depth-- == 0)
            return;
    }
}

int DetectParcelListKind(XmlScanner& scanner, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return -1;
    };
    while (scanner.NextTag()) {
        if (scanner.IsProcessingInstruction())
            continue;
        const QString& root = scanner.TagName();
        if (root == QLatin1String("Ground_Rating"))
            return 0;
        if (root == QLatin1String("ListForRating")) {
            const QString v = scanner.Attribute(u"Version");
            if (v == QLatin1String("01"))
                return 1;
            if (v == QLatin1String("01.1") || v == QLatin1String("02"))
                return 2;
            if (v == QLatin1String("03"))
                return 3;
            if (v == QLatin1String("04"))
                return 4;
            if (v == QLatin1String("05") || v == QLatin1String("05.1"))
                return 5;
            return fail(QStringLiteral("версия списка «%1» не поддерживается").arg(v));
        }
        return fail(QStringLiteral("корневой элемент «%1» не является списком участков").arg(root));
    }
    if (scanner.HasError())
        return fail(scanner.ErrorText());
    return fail(QStringLiteral("в файле нет элементов XML"));
}

int DetectParcelListKind(const QString& path, QString* error)
{
    XmlScanner scanner;
    if (!scanner.OpenFile(path)) {
        if (error)
            *error = scanner.ErrorText();
        return -1;
    }
    return DetectParcelListKind(scanner, error);
}
