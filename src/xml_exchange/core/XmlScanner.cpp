#include "xml_exchange/XmlScanner.h"
#include "platform/ErrorText.h"
#include "platform/ProjectFileGuard.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The most bytes the XML declaration may take at the start of a file: the
// parser reads one of any length, so the encoding it names is read whole,
// and a longer one is refused.
constexpr int kMaxDeclaration = 64 * 1024;

// The references to general entities in an entity's text ("&name;").
using EntityReferences = std::unordered_map<std::string, std::vector<std::string>>;

void collectReferences(void* payload, void* data, const xmlChar*)
{
    const auto* entity = static_cast<const xmlEntity*>(payload);
    if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY || !entity->name)
        return;
    std::vector<std::string>& to = (*static_cast<EntityReferences*>(data))[reinterpret_cast<const char*>(entity->name)];
    const char* text = entity->content ? reinterpret_cast<const char*>(entity->content) : "";
    for (const char* at = std::strchr(text, '&'); at; at = std::strchr(at + 1, '&')) {
        const char* end = std::strchr(at, ';');
        if (end && at[1] != '#' && end > at + 1)
            to.emplace_back(at + 1, size_t(end - at - 1));
    }
}

// Why the parser refused the document's entities (it tells a loop, entities
// nested too deep and entities that bring too much text alike): a loop of
// references among them, named; else nesting deeper than the parser
// follows; else the text they bring.
QString entityRefusal(xmlParserCtxtPtr ctxt)
{
    constexpr int kParserDepth = 40; // the nesting of entities the parser follows
    EntityReferences references;
    if (ctxt && ctxt->myDoc && ctxt->myDoc->intSubset && ctxt->myDoc->intSubset->entities)
        xmlHashScan(static_cast<xmlHashTablePtr>(ctxt->myDoc->intSubset->entities), collectReferences, &references);
    // A walk of the references: the loop met first, else the deepest nesting.
    std::unordered_map<std::string, int> depth; // -1 while the walk is inside it
    std::vector<std::string> path;
    std::vector<std::string> loop;
    const std::function<int(const std::string&)> walk = [&](const std::string& name) -> int {
        const auto known = depth.find(name);
        if (known != depth.end()) {
            if (known->second < 0 && loop.empty())
                loop.assign(std::find(path.begin(), path.end(), name), path.end());
            return std::max(known->second, 0);
        }
        depth[name] = -1;
        path.push_back(name);
        int deepest = 0;
        const auto to = references.find(name);
        if (to != references.end())
            for (const std::string& next : to->second)
                if (references.count(next) && loop.empty())
                    deepest = std::max(deepest, walk(next));
        path.pop_back();
        return depth[name] = deepest + 1;
    };
    int deepest = 0;
    for (const auto& [name, to] : references)
        if (loop.empty())
            deepest = std::max(deepest, walk(name));
    if (!loop.empty()) {
        // Told from its first name in order, whichever the walk met first.
        std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
        QStringList names;
        for (const std::string& name : loop)
            names << QStringLiteral("«%1»").arg(QString::fromStdString(name));
        names << names.front();
        return QStringLiteral("сущности документа ссылаются сами на себя: %1").arg(names.join(QStringLiteral(" → ")));
    }
    if (deepest > kParserDepth)
        return QStringLiteral("сущности документа вложены одна в другую глубже %1 уровней").arg(kParserDepth);
    return QStringLiteral("сущности документа раскрываются в текст, во много раз больший самого документа");
}

// The parser's error in Russian, with the names it carries (never its own
// English words).
QString russianMessage(const xmlError* e, xmlParserCtxtPtr ctxt)
{
    const auto str = [](const char* text) { return QString::fromUtf8(text ? text : ""); };
    switch (e ? e->code : 0) {
    case XML_ERR_NO_MEMORY:
        return QStringLiteral("недостаточно памяти для чтения файла");
    case XML_ERR_INTERNAL_ERROR:
        if (e->message && std::strstr(e->message, "depth") && e->int1 > 0)
            return QStringLiteral("элементы вложены один в другой глубже %1 уровней").arg(e->int1);
        return QStringLiteral("документ выходит за пределы, которые читает разбор XML");
    case XML_ERR_DOCUMENT_END:
        return QStringLiteral("лишние данные после конца документа");
    case XML_ERR_TAG_NAME_MISMATCH:
        return QStringLiteral("закрывающий тег не соответствует открытому: «%1» (строка %2) закрыт тегом «%3»")
            .arg(str(e->str1), QString::number(e->int1), str(e->str2));
    case XML_ERR_TAG_NOT_FINISHED:
    case XML_ERR_LTSLASH_REQUIRED:
        return e->str1 ? QStringLiteral("документ оборван: элемент не закрыт («%1», строка %2)")
                             .arg(str(e->str1), QString::number(e->int1))
                       : QStringLiteral("документ оборван: элемент не закрыт");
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
        return QStringLiteral("знак «&» не начинает ссылку на символ или сущность");
    case XML_ERR_UNDECLARED_ENTITY:
        return e->str1 ? QStringLiteral("ссылка на необъявленную сущность «%1»").arg(str(e->str1))
                       : QStringLiteral("ссылка на необъявленную сущность");
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF:
        return QStringLiteral("неверная ссылка на символ");
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING:
        return QStringLiteral("недопустимый символ: байты файла не соответствуют его кодировке или XML");
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
        return e->str1 ? QStringLiteral("кодировка файла «%1» не поддерживается").arg(str(e->str1))
                       : QStringLiteral("кодировка файла не поддерживается");
    case XML_ERR_ENTITY_LOOP:
        return entityRefusal(ctxt);
    case XML_ERR_COMMENT_NOT_FINISHED:
        return QStringLiteral("комментарий не закрыт");
    case XML_ERR_CDATA_NOT_FINISHED:
        return QStringLiteral("раздел CDATA не закрыт");
    default:
        return QStringLiteral("нарушен синтаксис XML (ошибка разбора № %1)").arg(e ? e->code : 0);
    }
}

const QString kReadEncodings = QStringLiteral("списки читаются в кодировках UTF-8, windows-1251 и UTF-16");

// How a document's encoding is read: the bytes as the parser takes them from
// the first four (its own detection), then the encoding the declaration
// names, read whole.
struct Encoding {
    QString name; // "UTF-8", "windows-1251", "UTF-16"; empty when refused
    bool bigEndian = false; // UTF-16
};

QString bytesText(const QByteArray& head)
{
    return QString::fromLatin1(head.left(4).toHex(' ').toUpper());
}

// The encoding named by the XML declaration at the start of text (the
// document's characters); empty when there is none, and *tooLong when the
// declaration does not end within text while the file goes on.
QString encodingDeclared(QStringView text, bool complete, bool* tooLong)
{
    *tooLong = false;
    if (!text.startsWith(u"<?xml") || (text.size() > 5 && !QStringView(u" \t\r\n?").contains(text[5])))
        return {};
    const qsizetype close = text.indexOf(u"?>");
    if (close < 0 && !complete) {
        *tooLong = true;
        return {};
    }
    const QStringView decl = text.left(close < 0 ? text.size() : close);
    const qsizetype at = decl.indexOf(u"encoding");
    if (at < 0)
        return {};
    qsizetype i = at + 8;
    while (i < decl.size() && QStringView(u" \t\r\n=").contains(decl[i]))
        ++i;
    if (i >= decl.size() || (decl[i] != u'"' && decl[i] != u'\''))
        return {}; // malformed declaration: the parser reports it
    const qsizetype end = decl.indexOf(decl[i], i + 1);
    return decl.mid(i + 1, end < 0 ? -1 : end - i - 1).trimmed().toString();
}

// The encoding of a document from its first bytes (up to kMaxDeclaration of
// them; complete: the whole document); empty name with *refusal set when the
// scanner does not read it as the parser would.
Encoding documentEncoding(const QByteArray& head, bool complete, QString* refusal)
{
    const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
    if (head.startsWith(QByteArray("\xFF\xFE\0\0", 4)) || head.startsWith(QByteArray("\0\0\xFE\xFF", 4))) {
        *refusal = QStringLiteral("кодировка файла UTF-32 не поддерживается: ") + kReadEncodings;
        return {};
    }
    // The parser decides from the first four bytes how it reads the rest.
    const xmlCharEncoding detected = head.size() >= 4 ? xmlDetectCharEncoding(b, 4) : XML_CHAR_ENCODING_NONE;
    bool tooLong = false;
    QString declared;
    Encoding found;
    if (detected == XML_CHAR_ENCODING_UTF16LE || detected == XML_CHAR_ENCODING_UTF16BE) {
        found = {QStringLiteral("UTF-16"), detected == XML_CHAR_ENCODING_UTF16BE};
        QString text;
        text.reserve(head.size() / 2);
        for (qsizetype i = 0; i + 1 < head.size(); i += 2)
            text += QChar(found.bigEndian ? char16_t(b[i] << 8 | b[i + 1]) : char16_t(b[i] | b[i + 1] << 8));
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        declared = encodingDeclared(text, complete, &tooLong).toLower();
        if (!tooLong && !declared.isEmpty() && declared != QLatin1String("utf-16") && declared != QLatin1String("utf16")
            && declared != (found.bigEndian ? QLatin1String("utf-16be") : QLatin1String("utf-16le"))) {
            *refusal = QStringLiteral("файл записан в кодировке UTF-16, а его объявление XML называет кодировку «%1»: "
                                      "сохраните файл в одной кодировке")
                           .arg(declared);
            return {};
        }
    } else if (detected == XML_CHAR_ENCODING_NONE || detected == XML_CHAR_ENCODING_UTF8) {
        found.name = QStringLiteral("UTF-8");
        const QByteArray text = head.startsWith("\xEF\xBB\xBF") ? head.mid(3) : head;
        const QString name = encodingDeclared(QString::fromLatin1(text), complete, &tooLong);
        const QString lower = name.toLower();
        if (lower == QLatin1String("windows-1251") || lower == QLatin1String("cp1251"))
            found.name = QStringLiteral("windows-1251");
        else if (lower == QLatin1String("utf-16") || lower == QLatin1String("utf16")) {
            *refusal = QStringLiteral("объявление XML называет кодировку «%1», а файл записан не в UTF-16 (в его "
                                      "начале нет метки порядка байтов): сохраните файл в одной кодировке")
                           .arg(name);
            return {};
        } else if (!name.isEmpty() && lower != QLatin1String("utf-8") && lower != QLatin1String("utf8")) {
            *refusal = QStringLiteral("кодировка файла «%1» не поддерживается: ").arg(name) + kReadEncodings;
            return {};
        }
    } else {
        // EBCDIC, UCS-4 in any order of its bytes, or whatever else the
        // parser reads from its first bytes: not read here, so not read.
        const char* known = detected == XML_CHAR_ENCODING_EBCDIC ? "EBCDIC"
            : detected == XML_CHAR_ENCODING_UCS4LE || detected == XML_CHAR_ENCODING_UCS4BE
                || detected == XML_CHAR_ENCODING_UCS4_2143 || detected == XML_CHAR_ENCODING_UCS4_3412
            ? "UCS-4 (UTF-32)"
            : xmlGetCharEncodingName(detected);
        *refusal = QStringLiteral("файл начинается байтами %1, как документ XML в кодировке %2: ")
                       .arg(bytesText(head), known ? QString::fromLatin1(known) : QStringLiteral("не UTF-8"))
            + kReadEncodings;
        return {};
    }
    if (tooLong) {
        *refusal = QStringLiteral("объявление XML в начале файла (<?xml … ?>) длиннее %1 КБ")
                       .arg(kMaxDeclaration / 1024);
        return {};
    }
    return found;
}

} // namespace

namespace {

constexpr int kPieceSize = 64 * 1024;

QString tooManyAttributes()
{
    return QStringLiteral("в теге больше %1 атрибутов").arg(XmlScanner::kMaxAttributes);
}

XmlScanner* scannerOf(void* ctx)
{
    return static_cast<XmlScanner*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

void onStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                    int attributeCount, int, const xmlChar** attributes)
{
    XmlScanner* s = scannerOf(ctx);
    s->sawElement_ = true;
    s->textRun_ = 0;
    if (s->counting_) {
        if (!prefix && local == s->countLocal_)
            ++s->counted_;
        return;
    }
    XmlScanner::Event& e = s->pushEvent(XmlScanner::Event::Start);
    e.prefix = prefix;
    e.local = local;
    e.attrCount = size_t(attributeCount);
    if (e.attrs.size() < e.attrCount)
        e.attrs.resize(e.attrCount);
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar* const* a = attributes + 5 * i; // local, prefix, URI, value, end of value
        XmlScanner::Attr& attr = e.attrs[size_t(i)];
        attr.local = a[0];
        attr.prefix = a[1];
        attr.value.assign(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3]));
    }
}

void onEndElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*)
{
    XmlScanner* s = scannerOf(ctx);
    s->textRun_ = 0;
    if (s->counting_)
        return;
    XmlScanner::Event& e = s->pushEvent(XmlScanner::Event::End);
    e.prefix = prefix;
    e.local = local;
}

void onCharacters(void* ctx, const xmlChar* text, int len)
{
    XmlScanner* s = scannerOf(ctx);
    // The longest field of a list is a few thousand characters: a text of
    // megabytes is refused where it passes the bound, before it fills memory.
    s->textRun_ += len;
    if (s->textRun_ > XmlScanner::kMaxElementText) {
        s->ReportError(
            QStringLiteral("текст одного элемента длиннее %1 МБ").arg(XmlScanner::kMaxElementText / (1024 * 1024)),
            xmlSAX2GetLineNumber(ctx), xmlSAX2GetColumnNumber(ctx));
        xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
        return;
    }
    // Text after an end tag (the line breaks and indents between elements)
    // belongs to no element's own text and is never asked for.
    if (s->counting_ || s->lastKind_ == XmlScanner::Event::End)
        return;
    XmlScanner::Event* e = s->lastText();
    if (!e) {
        e = &s->pushEvent(XmlScanner::Event::Text);
        e->text.clear();
    }
    e->text.append(reinterpret_cast<const char*>(text), size_t(len));
}

void onInstruction(void* ctx, const xmlChar* target, const xmlChar*)
{
    XmlScanner* s = scannerOf(ctx);
    s->textRun_ = 0;
    if (s->counting_)
        return;
    XmlScanner::Event& e = s->pushEvent(XmlScanner::Event::Instruction);
    e.text.assign(reinterpret_cast<const char*>(target));
}

// Entities the document declares itself are kept when their text is in the
// document; a declaration of an external entity ends the walk, so nothing
// outside the document is ever read.
void onEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                  xmlChar* content)
{
    if (type == XML_INTERNAL_GENERAL_ENTITY || type == XML_INTERNAL_PARAMETER_ENTITY) {
        // The tags of its text are bounded as those of the document.
        XmlScanner::MarkupCheck check;
        const char* text = reinterpret_cast<const char*>(content);
        if (text && !check.feed(text, qint64(std::strlen(text)))) {
            scannerOf(ctx)->ReportError(QStringLiteral("сущность «%1»: %2")
                                            .arg(QString::fromUtf8(reinterpret_cast<const char*>(name)),
                                                 check.refusal()),
                                        xmlSAX2GetLineNumber(ctx), xmlSAX2GetColumnNumber(ctx));
            xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
            return;
        }
        xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
        return;
    }
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    scannerOf(ctx)->ReportError(QStringLiteral("объявлена внешняя сущность «%1»: внешние сущности не читаются")
                                    .arg(QString::fromUtf8(reinterpret_cast<const char*>(name))),
                                xmlSAX2GetLineNumber(ctx), xmlSAX2GetColumnNumber(ctx));
    xmlStopParser(ctxt);
}

// Messages the parser writes outside the structured errors (failed
// conversions of an encoding) are dropped: the structured error or the
// document's ill-formedness reaches the caller instead.
void silentGenericError(void*, const char*, ...)
{ }

// Every reference to an entity the document declares counts the text it
// brings; beyond kMaxEntityText the walk ends as for a malformed file, so a
// small file cannot expand into gigabytes.
xmlEntityPtr onGetEntity(void* ctx, const xmlChar* name)
{
    xmlEntityPtr entity = xmlSAX2GetEntity(ctx, name);
    if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY)
        return entity;
    XmlScanner* s = scannerOf(ctx);
    s->entityText_ += entity->length > 0 ? entity->length : 0;
    if (s->entityText_ <= XmlScanner::kMaxEntityText)
        return entity;
    s->ReportError(
        QStringLiteral("сущности документа дают больше %1 МБ текста").arg(XmlScanner::kMaxEntityText / (1024 * 1024)),
        xmlSAX2GetLineNumber(ctx), xmlSAX2GetColumnNumber(ctx));
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    return nullptr;
}

// The attributes the document type gives by default are copied into every
// element of their kind: their number and text are bounded before the
// parser keeps them.
void onAttributeDecl(void* ctx, const xmlChar* elem, const xmlChar* fullname, int type, int def,
                     const xmlChar* defaultValue, xmlEnumerationPtr tree)
{
    XmlScanner* s = scannerOf(ctx);
    const auto refuse = [&](const QString& message) {
        s->ReportError(message, xmlSAX2GetLineNumber(ctx), xmlSAX2GetColumnNumber(ctx));
        xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
        if (tree)
            xmlFreeEnumeration(tree);
    };
    // The parser tells a second attribute of type ID of an element against
    // every other one the element has, each time: refused at the second.
    if (type == XML_ATTRIBUTE_ID && elem && fullname) {
        const std::string element(reinterpret_cast<const char*>(elem));
        const std::string name(reinterpret_cast<const char*>(fullname));
        const auto [first, added] = s->idAttributes_.emplace(element, name);
        if (!added && first->second != name) {
            refuse(QStringLiteral("тип документа объявляет у элемента «%1» второй атрибут типа ID («%2» после «%3»)")
                       .arg(QString::fromStdString(element), QString::fromStdString(name),
                            QString::fromStdString(first->second)));
            return;
        }
    }
    if (defaultValue && def != XML_ATTRIBUTE_IMPLIED && def != XML_ATTRIBUTE_REQUIRED) {
        ++s->attributeDefaults_;
        s->defaultText_ += qint64(std::strlen(reinterpret_cast<const char*>(defaultValue)));
        if (s->attributeDefaults_ > XmlScanner::kMaxAttributeDefaults
            || s->defaultText_ > XmlScanner::kMaxDefaultText) {
            refuse(QStringLiteral("тип документа даёт элементам больше %1 атрибутов по умолчанию или больше "
                                  "%2 байт их значений")
                       .arg(QString::number(XmlScanner::kMaxAttributeDefaults),
                            QString::number(XmlScanner::kMaxDefaultText)));
            return;
        }
    }
    xmlSAX2AttributeDecl(ctx, elem, fullname, type, def, defaultValue, tree);
}

// A parameter entity's text is parsed as more of the document type each
// time it is referred to: it counts against the document type's bounds.
xmlEntityPtr onGetParameterEntity(void* ctx, const xmlChar* name)
{
    xmlEntityPtr entity = xmlSAX2GetParameterEntity(ctx, name);
    if (!entity || entity->etype != XML_INTERNAL_PARAMETER_ENTITY || !entity->content)
        return entity;
    if (scannerOf(ctx)->TakeParameterEntityText(reinterpret_cast<const char*>(entity->content),
                                                qint64(std::strlen(reinterpret_cast<const char*>(entity->content))),
                                                xmlSAX2GetLineNumber(ctx), xmlSAX2GetColumnNumber(ctx)))
        return entity;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    return nullptr;
}

xmlParserInputPtr onResolveEntity(void*, const xmlChar*, const xmlChar*)
{
    return nullptr;
}

void onError(void* ctx, xmlErrorPtr e)
{
    XmlScanner* s = ctx ? scannerOf(ctx) : nullptr;
    if (!s || !e || e->level < XML_ERR_ERROR)
        return;
    // Without any element the parser speaks of content after the end of a
    // document that never began: the file is empty.
    if (!s->sawElement_ && (e->code == XML_ERR_DOCUMENT_END || e->code == XML_ERR_DOCUMENT_EMPTY))
        s->ReportError(QStringLiteral("файл пуст: в нём нет ни одного элемента XML"), e->line, e->int2);
    else
        s->ReportError(russianMessage(e, static_cast<xmlParserCtxtPtr>(ctx)), e->line, e->int2);
}

} // namespace

struct XmlScanner::Parser {
    xmlSAXHandler sax;
    xmlParserCtxtPtr ctxt = nullptr;
    ~Parser()
    {
        if (ctxt) {
            if (ctxt->myDoc)
                xmlFreeDoc(ctxt->myDoc);
            ctxt->myDoc = nullptr;
            xmlFreeParserCtxt(ctxt);
        }
    }
};

namespace {
const QString kNoName;
}

XmlScanner::XmlScanner() : name_(&kNoName)
{ }

XmlScanner::~XmlScanner()
{
    Close();
}

void XmlScanner::Close()
{
    p_.reset();
    if (file_.isOpen())
        file_.close();
    data_.clear();
    dataPos_ = 0;
    fromFile_ = false;
    bytesRead_ = 0;
    size_ = 0;
    inputDone_ = false;
    head_ = used_ = 0;
    name_ = &kNoName;
    start_ = end_ = pi_ = false;
    current_.attrCount = 0;
    names_.clear();
    counting_ = false;
    countLocal_ = nullptr;
    counted_ = 0;
    entityText_ = 0;
    attributeDefaults_ = 0;
    defaultText_ = 0;
    idAttributes_.clear();
    markup_ = {};
    textRun_ = 0;
    sawElement_ = false;
    lastKind_ = Event::Start;
    encoding_.clear();
    check_ = {};
    error_ = {};
}

bool XmlScanner::OpenFile(const QString& path)
{
    Close();
    if (QString refusal, cause; !OpenForReading(file_, path, &refusal, &cause)) {
        error_.message = !refusal.isEmpty() ? refusal : QStringLiteral("не удаётся открыть файл %1: %2").arg(path, cause);
        return false;
    }
    fromFile_ = true;
    return start(file_.size(), file_.peek(kMaxDeclaration));
}

bool XmlScanner::OpenData(const QByteArray& data)
{
    Close();
    data_ = data;
    return start(data_.size(), data_.left(kMaxDeclaration));
}

bool XmlScanner::start(qint64 size, const QByteArray& head)
{
    size_ = size;
    QString refusal;
    const Encoding encoding = documentEncoding(head, head.size() >= size, &refusal);
    encoding_ = encoding.name;
    if (encoding_.isEmpty()) {
        error_.message = refusal;
        return false;
    }
    buffer_.resize(kPieceSize);
    check_ = {};
    markup_ = {};
    if (encoding_ == QLatin1String("windows-1251"))
        check_.kind = InputCheck::Cp1251;
    else if (encoding_ == QLatin1String("UTF-16"))
        check_.kind = encoding.bigEndian ? InputCheck::Utf16Be : InputCheck::Utf16Le;
    markup_.wide = check_.kind == InputCheck::Utf16Le || check_.kind == InputCheck::Utf16Be;
    markup_.bigEndian = check_.kind == InputCheck::Utf16Be;
    markup_.singleByte = check_.kind == InputCheck::Cp1251;
    xmlSetGenericErrorFunc(nullptr, silentGenericError); // this thread's parsers only
    p_ = std::make_unique<Parser>();
    xmlSAXVersion(&p_->sax, 2); // the document and its declarations as usual
    p_->sax.startElementNs = onStartElement;
    p_->sax.endElementNs = onEndElement;
    p_->sax.characters = onCharacters;
    p_->sax.ignorableWhitespace = onCharacters;
    p_->sax.cdataBlock = onCharacters;
    p_->sax.processingInstruction = onInstruction;
    p_->sax.comment = nullptr;
    p_->sax.reference = nullptr;
    p_->sax.entityDecl = onEntityDecl;
    p_->sax.attributeDecl = onAttributeDecl;
    p_->sax.resolveEntity = onResolveEntity;
    p_->sax.getEntity = onGetEntity;
    p_->sax.getParameterEntity = onGetParameterEntity;
    p_->sax.externalSubset = nullptr;
    p_->sax.serror = onError;
    // The parser is made before it sees a byte, so that every error it
    // reports, from the first bytes on, reaches this scanner.
    p_->ctxt = xmlCreatePushParserCtxt(&p_->sax, nullptr, nullptr, 0, nullptr);
    if (!p_->ctxt) {
        error_.message = QStringLiteral("не удаётся начать чтение XML");
        p_.reset();
        return false;
    }
    p_->ctxt->_private = this;
    // No network, internal entities replaced by their text (external ones are
    // refused above), and the parser's size limits stay on: a text node
    // cannot grow without bound.
    xmlCtxtUseOptions(p_->ctxt, XML_PARSE_NONET | XML_PARSE_NOENT);
    return true;
}

int XmlScanner::ReadInput(char* buffer, int len)
{
    qint64 n = 0;
    if (fromFile_) {
        // What the file held when it was opened: one that grows meanwhile is not followed.
        n = file_.read(buffer, qMin<qint64>(len, size_ - bytesRead_));
        if (n < 0) {
            ReportError(QStringLiteral("ошибка чтения файла: %1").arg(FileErrorText(file_)), 0, 0);
            return -1;
        }
    } else {
        n = qMin<qint64>(len, data_.size() - dataPos_);
        memcpy(buffer, data_.constData() + dataPos_, size_t(n));
        dataPos_ += n;
    }
    bytesRead_ += n;
    if (!checkInput(buffer, n, n == 0))
        return -1;
    if (!markup_.feed(buffer, n)) {
        ReportError(markup_.refusal(), int(markup_.line), int(markup_.column));
        return -1;
    }
    return int(n);
}

bool XmlScanner::MarkupCheck::feed(const char* data, qint64 n)
{
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    if (wide) {
        for (qint64 i = 0; i < n; ++i) {
            if (!haveOdd) {
                odd = b[i];
                haveOdd = true;
                continue;
            }
            haveOdd = false;
            const char16_t c = bigEndian ? char16_t(odd << 8 | b[i]) : char16_t(odd | b[i] << 8);
            if (c == u'\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
            if (!step(c))
                return false;
        }
        return true;
    }
    // The bytes that can change the state of a start tag outside a value.
    static constexpr auto kTagStops = [] {
        std::array<bool, 256> stops{};
        for (const unsigned char c : {'"', '\'', '=', '>'})
            stops[c] = true;
        return stops;
    }();
    const unsigned char* const end = b + n;
    for (const unsigned char* p = b; p < end; ++p) {
        // Text up to the next '<', an end tag up to its '>', a quoted value
        // up to its quote and a start tag up to its next stop cannot change
        // the state: they are passed over whole.
        if (state == Text || state == EndTag || (state == StartTag && quote)) {
            const int stop = state == Text ? '<' : state == EndTag ? '>' : int(quote);
            p = static_cast<const unsigned char*>(std::memchr(p, stop, size_t(end - p)));
            if (!p)
                break;
        } else if (state == StartTag) {
            while (p < end && !kTagStops[*p])
                ++p;
            if (p == end)
                break;
        }
        // Every other byte is a character to the check: of a single-byte
        // encoding it is one, and within a character of UTF-8 it is no
        // markup either way (a byte that is no part of a character of UTF-8
        // ends the parser there).
        if (!step(*p)) {
            count(b, p + 1);
            return false;
        }
    }
    count(b, end);
    return true;
}

namespace {

// The '\n' bytes of a run, eight at a time.
qint64 newlines(const unsigned char* from, const unsigned char* to)
{
    constexpr quint64 kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr quint64 kNewlines = 0x0A0A0A0A0A0A0A0AULL;
    qint64 n = 0;
    for (; to - from >= 8; from += 8) {
        quint64 x;
        std::memcpy(&x, from, 8);
        x ^= kNewlines; // a zero byte for each '\n'
        // The high bit of each byte that is zero, and of no other; then
        // their sum, by a multiplication that adds the bytes.
        const quint64 zeros = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;
        n += qint64((zeros * 0x0101010101010101ULL) >> 56);
    }
    for (; from < to; ++from)
        n += *from == '\n';
    return n;
}

} // namespace

void XmlScanner::MarkupCheck::count(const unsigned char* from, const unsigned char* to)
{
    // A line at each '\n', a column at each character (every byte of a
    // single-byte encoding, no byte within a character of UTF-8).
    if (const void* last = memrchr(from, '\n', size_t(to - from))) {
        const auto* afterLast = static_cast<const unsigned char*>(last) + 1;
        line += newlines(from, afterLast);
        column = 0;
        from = afterLast;
    }
    if (singleByte) {
        column += to - from;
        return;
    }
    for (; from < to; ++from)
        column += (*from & 0xC0) != 0x80;
}

QString XmlScanner::MarkupCheck::refusal() const
{
    switch (passed) {
    case Bound::Declarations:
        return QStringLiteral("в типе документа больше %1 объявлений").arg(kMaxDeclarations);
    case Bound::Names:
        return QStringLiteral("в объявлениях типа документа больше %1 имён").arg(kMaxDeclaredNames);
    case Bound::DoctypeText:
        return QStringLiteral("тип документа длиннее %1 КБ").arg(kMaxDoctypeText / 1024);
    case Bound::EnumeratedValues:
        return QStringLiteral("в объявлении атрибутов типа документа значений в перечислениях больше, чем %1")
            .arg(kMaxEnumeratedValues);
    case Bound::Attributes:
    case Bound::None:
        break;
    }
    return tooManyAttributes();
}

bool XmlScanner::MarkupCheck::step(char16_t c)
{
    // A '>' that ends a construct after at least two of `closing`.
    const auto endsAfter = [&](char16_t closing) {
        if (c == u'>' && run >= 2)
            return true;
        run = c == closing ? run + 1 : 0;
        return false;
    };
    const auto over = [&](Bound bound) {
        passed = bound;
        return false;
    };
    // Every character of the document type counts, whatever it is in.
    if (state >= Doctype && ++doctypeText > kMaxDoctypeText)
        return over(Bound::DoctypeText);
    switch (state) {
    case Text:
        if (c == u'<')
            state = Lt;
        break;
    case Lt:
        state = c == u'!' ? Bang : c == u'?' ? Instruction : c == u'/' ? EndTag : StartTag;
        attributes = 0;
        quote = 0;
        run = 0;
        previous = 0;
        break;
    case Bang:
        state = c == u'-' ? BangDash : c == u'[' ? Cdata : Doctype;
        depth = 0;
        break;
    case BangDash:
        state = Comment;
        run = 0;
        break;
    case Comment:
        if (endsAfter(u'-'))
            state = Text;
        break;
    case Cdata:
        if (endsAfter(u']'))
            state = Text;
        break;
    case Instruction:
    case DoctypeInstruction:
        if (c == u'>' && previous == u'?')
            state = state == Instruction ? Text : Doctype;
        previous = c;
        break;
    case EndTag:
        if (c == u'>')
            state = Text;
        break;
    case StartTag:
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'=') {
            if (++attributes > kMaxAttributes)
                return over(Bound::Attributes);
        } else if (c == u'>') {
            state = Text;
        }
        break;
    case Doctype: {
        // A name or keyword starts at a character that can be in one after
        // one that cannot (bytes of UTF-8 beyond ASCII are in one).
        const bool nameCharacter = c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
            || (c >= u'0' && c <= u'9') || c == u'_' || c == u':' || c == u'.' || c == u'-' || c == u'#';
        const bool startsName = !quote && nameCharacter && !inName;
        inName = !quote && nameCharacter;
        if (startsName && ++names > kMaxDeclaredNames)
            return over(Bound::Names);
        if (keyword > 0 && keyword < 7)
            keyword = c == u"ATTLIST"[keyword] ? keyword + 1 : 0;
        // The parser compares each value of an enumeration (or a list of
        // notations) with every one before it.
        if (startsName && keyword == 7 && parens > 0 && ++enumerated > kMaxEnumeratedValues)
            return over(Bound::EnumeratedValues);
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'%') {
            // A parameter entity's text is more declarations.
            if (++declarations > kMaxDeclarations)
                return over(Bound::Declarations);
        } else if (c == u'(') {
            ++parens;
        } else if (c == u')') {
            parens -= parens > 0;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']') {
            --depth;
        } else if (c == u'<') {
            state = DoctypeLt;
        } else if (c == u'>' && depth <= 0) {
            state = Text;
        }
        break;
    }
    case DoctypeLt:
        state = c == u'!' ? DoctypeBang : c == u'?' ? DoctypeInstruction : Doctype;
        previous = 0;
        break;
    case DoctypeBang:
        state = c == u'-' ? DoctypeBangDash : Doctype;
        inName = false;
        keyword = c == u'A' ? 1 : 0; // of "ATTLIST"
        parens = 0;
        enumerated = 0;
        if (state == Doctype && ++declarations > kMaxDeclarations)
            return over(Bound::Declarations);
        break;
    case DoctypeBangDash:
        state = c == u'-' ? DoctypeComment : Doctype;
        run = 0;
        break;
    case DoctypeComment:
        if (endsAfter(u'-'))
            state = Doctype;
        break;
    }
    return true;
}

bool XmlScanner::checkInput(const char* data, qint64 n, bool last)
{
    InputCheck& c = check_;
    const auto fail = [&](const QString& message) {
        ReportError(message, int(c.line), int(c.column));
        return false;
    };
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    if (c.kind == InputCheck::Cp1251) {
        // 0x98 is the one byte that stands for no character in windows-1251.
        const auto* bad = static_cast<const unsigned char*>(std::memchr(b, 0x98, size_t(n)));
        const qint64 upTo = bad ? bad - b : n;
        for (qint64 i = 0; i < upTo; ++i) {
            if (b[i] == '\n') {
                ++c.line;
                c.column = 1;
            } else {
                ++c.column;
            }
        }
        if (bad)
            return fail(QStringLiteral("недопустимый символ: байт 0x98 не означает никакого символа в кодировке "
                                       "windows-1251"));
        return true;
    }
    if (c.kind != InputCheck::Utf16Le && c.kind != InputCheck::Utf16Be)
        return true;
    const QString lone = QStringLiteral("недопустимый символ: половина суррогатной пары UTF-16 без второй половины");
    for (qint64 i = 0; i < n; ++i) {
        if (!c.haveOdd) {
            c.odd = b[i];
            c.haveOdd = true;
            continue;
        }
        c.haveOdd = false;
        const quint16 u = c.kind == InputCheck::Utf16Le ? quint16(c.odd | (b[i] << 8)) : quint16((c.odd << 8) | b[i]);
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (c.highPending && !low)
            return fail(lone);
        if (!c.highPending && low)
            return fail(lone);
        c.highPending = high;
        if (high)
            continue;
        if (u == '\n') {
            ++c.line;
            c.column = 1;
        } else {
            ++c.column;
        }
    }
    if (last && (c.highPending || c.haveOdd))
        return fail(c.highPending ? lone : QStringLiteral("файл в кодировке UTF-16 оборван на половине символа"));
    return true;
}

bool XmlScanner::TakeParameterEntityText(const char* text, qint64 n, int line, int column)
{
    MarkupCheck brought;
    brought.state = MarkupCheck::Doctype;
    brought.depth = 1;
    brought.declarations = markup_.declarations;
    brought.names = markup_.names;
    brought.doctypeText = markup_.doctypeText;
    if (!brought.feed(text, n)) {
        ReportError(brought.refusal(), line, column);
        return false;
    }
    markup_.declarations = brought.declarations;
    markup_.names = brought.names;
    markup_.doctypeText = brought.doctypeText;
    return true;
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
    return QStringLiteral("%1 (строка %2, позиция %3)")
        .arg(error_.message, QString::number(error_.line), QString::number(error_.column));
}

XmlScanner::Event& XmlScanner::pushEvent(Event::Kind kind)
{
    if (used_ == events_.size())
        events_.emplace_back();
    Event& e = events_[used_++];
    e.kind = kind;
    lastKind_ = kind;
    e.attrCount = 0;
    return e;
}

XmlScanner::Event* XmlScanner::lastText()
{
    if (used_ > head_ && events_[used_ - 1].kind == Event::Text)
        return &events_[used_ - 1];
    return nullptr;
}

void XmlScanner::feedPiece()
{
    const int n = HasError() ? -1 : ReadInput(buffer_.data(), kPieceSize);
    if (n <= 0) {
        if (n == 0)
            xmlParseChunk(p_->ctxt, nullptr, 0, 1);
        inputDone_ = true;
    } else if (const int rc = xmlParseChunk(p_->ctxt, buffer_.data(), n, 0); rc != 0 || HasError()) {
        // A failed conversion of the encoding stops the parser without a
        // structured error: it is a fault of the file all the same.
        if (!HasError() && rc == XML_ERR_INVALID_ENCODING)
            ReportError(QStringLiteral("недопустимый символ: байты файла не соответствуют его кодировке"),
                        xmlSAX2GetLineNumber(p_->ctxt), xmlSAX2GetColumnNumber(p_->ctxt));
        inputDone_ = true;
    }
    if (inputDone_ && !HasError() && !p_->ctxt->wellFormed)
        ReportError(QStringLiteral("нарушен синтаксис XML"), 0, 0);
}

bool XmlScanner::refill()
{
    if (!p_ || inputDone_)
        return false;
    if (head_ == used_)
        head_ = used_ = 0; // every event was handed out: their storage is reused
    while (used_ == head_ && !inputDone_)
        feedPiece();
    return used_ > head_;
}

qint64 XmlScanner::CountStartTags(QStringView name, const std::function<bool()>& keepGoing)
{
    if (!p_)
        return -1;
    const QByteArray utf8 = name.toUtf8();
    countLocal_ = xmlDictLookup(p_->ctxt->dict, reinterpret_cast<const xmlChar*>(utf8.constData()), -1);
    counted_ = 0;
    for (; head_ < used_; ++head_) {
        const Event& e = events_[head_];
        if (e.kind == Event::Start && !e.prefix && e.local == countLocal_)
            ++counted_;
    }
    counting_ = true;
    while (!inputDone_) {
        if (keepGoing && !keepGoing()) {
            counting_ = false;
            return -1;
        }
        feedPiece();
    }
    counting_ = false;
    return HasError() ? -1 : counted_;
}

bool XmlScanner::ensureEvent()
{
    return head_ < used_ || refill();
}

const QString& XmlScanner::internedName(const void* prefix, const void* local)
{
    // The parser keeps one copy of every name for the whole document, so the
    // addresses stand for the name. A document with a great many names does
    // not make the cache grow without bound.
    const std::pair<const void*, const void*> key(prefix, local);
    auto it = names_.find(key);
    if (it != names_.end())
        return it->second;
    QString name = QString::fromUtf8(static_cast<const char*>(local));
    if (prefix)
        name = QString::fromUtf8(static_cast<const char*>(prefix)) + QLatin1Char(':') + name;
    if (names_.size() >= 4096) {
        spareName_ = name;
        return spareName_;
    }
    return names_.emplace(key, name).first->second;
}

namespace {

// The name of an attribute as the parser keeps it equals name.
bool sameName(const void* prefix, const void* local, QStringView name)
{
    qsizetype i = 0;
    bool ascii = true;
    auto consume = [&](const void* part) {
        for (auto* c = static_cast<const unsigned char*>(part); *c; ++c, ++i) {
            if (*c >= 0x80) {
                ascii = false;
                return false;
            }
            if (i >= name.size() || name[i].unicode() != *c)
                return false;
        }
        return true;
    };
    bool equal = true;
    if (prefix)
        equal = consume(prefix) && i < name.size() && name[i++] == QLatin1Char(':');
    equal = equal && consume(local) && i == name.size();
    if (ascii)
        return equal;
    QString full = QString::fromUtf8(static_cast<const char*>(local));
    if (prefix)
        full = QString::fromUtf8(static_cast<const char*>(prefix)) + QLatin1Char(':') + full;
    return full == name;
}

} // namespace

bool XmlScanner::NextTag()
{
    for (;;) {
        if (!ensureEvent())
            return false;
        Event& e = events_[head_++];
        if (e.kind == Event::Text)
            continue;
        pi_ = e.kind == Event::Instruction;
        start_ = e.kind != Event::End;
        end_ = e.kind != Event::Start;
        current_.attrCount = 0;
        if (pi_) {
            instruction_ = QString::fromUtf8(e.text);
            name_ = &instruction_;
            return true;
        }
        name_ = &internedName(e.prefix, e.local);
        if (e.kind == Event::Start) {
            // The tag's attributes stay with it whatever is parsed next.
            std::swap(current_, e);
            // A start tag followed at once by its end is an empty element.
            if (ensureEvent() && events_[head_].kind == Event::End) {
                ++head_;
                end_ = true;
            }
        }
        return true;
    }
}

bool XmlScanner::GetAttribute(QStringView name, QString& value) const
{
    for (size_t i = 0; i < current_.attrCount; ++i) {
        const Attr& a = current_.attrs[i];
        if (sameName(a.prefix, a.local, name)) {
            value = QString::fromUtf8(a.value);
            return true;
        }
    }
    value.clear();
    return false;
}

QString XmlScanner::Attribute(QStringView name) const
{
    QString v;
    GetAttribute(name, v);
    return v;
}

QString XmlScanner::GetText()
{
    QString text;
    while (ensureEvent() && events_[head_].kind == Event::Text)
        text += QString::fromUtf8(events_[head_++].text);
    return text;
}

void XmlScanner::SkipElement()
{
    if (!start_ || end_)
        return;
    int depth = 0;
    while (ensureEvent()) {
        const Event::Kind kind = events_[head_++].kind;
        if (kind == Event::Start)
            ++depth;
        else if (kind == Event::End && depth-- == 0)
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
