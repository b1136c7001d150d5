// .xlsx read as a stream: the sheet is inflated in pieces straight out of the
// zip file and parsed as it comes, so only the cells are held, never the
// sheet's XML. Shared texts (also inline ones), stored formula results and
// the number formats that make a number a date are read.
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <vector>
#include <zlib.h>

#include "excel_import/NumberFormats.h"
#include "excel_import/WorkbookReader.h"

namespace {

quint32 le(const char* p, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

// The entries of a zip file, read through its central directory.
class ZipFile {
public:
    struct Entry {
        QString name;
        int method = 0;
        qint64 compressed = 0;
        qint64 localHeader = 0;
    };

    explicit ZipFile(const QString& path) : file_(path) { }

    QString open()
    {
        if (!file_.open(QIODevice::ReadOnly))
            return QStringLiteral("нет доступа к файлу");
        const qint64 size = file_.size();
        const qint64 tail = std::min<qint64>(size, 65557);
        file_.seek(size - tail);
        const QByteArray end = file_.read(tail);
        qsizetype eocd = -1;
        for (qsizetype i = end.size() - 22; i >= 0; --i)
            if (le(end.constData() + i, 4) == 0x06054b50) {
                eocd = i;
                break;
            }
        if (eocd < 0)
            return QStringLiteral("файл не является книгой Excel (.xlsx)");
        const quint32 count = le(end.constData() + eocd + 10, 2);
        const quint32 cdSize = le(end.constData() + eocd + 12, 4);
        const quint32 cdOffset = le(end.constData() + eocd + 16, 4);
        file_.seek(cdOffset);
        const QByteArray cd = file_.read(cdSize);
        qsizetype at = 0;
        for (quint32 i = 0; i < count && at + 46 <= cd.size(); ++i) {
            const char* h = cd.constData() + at;
            if (le(h, 4) != 0x02014b50)
                break;
            Entry e;
            e.method = int(le(h + 10, 2));
            e.compressed = le(h + 20, 4);
            const int nameLength = int(le(h + 28, 2));
            const int extra = int(le(h + 30, 2));
            const int comment = int(le(h + 32, 2));
            e.localHeader = le(h + 42, 4);
            e.name = QString::fromUtf8(h + 46, nameLength);
            entries_.push_back(e);
            at += 46 + nameLength + extra + comment;
        }
        return entries_.empty() ? QStringLiteral("файл не является книгой Excel (.xlsx)") : QString();
    }

    const Entry* find(QString name) const
    {
        if (name.startsWith(u'/'))
            name.remove(0, 1);
        for (const Entry& e : entries_)
            if (e.name.compare(name, Qt::CaseInsensitive) == 0)
                return &e;
        return nullptr;
    }

    // Hands the entry's bytes over in pieces; false when they cannot be read.
    template <typename Sink>
    bool stream(const Entry& e, Sink&& sink)
    {
        char local[30];
        if (!file_.seek(e.localHeader) || file_.read(local, 30) != 30 || le(local, 4) != 0x04034b50)
            return false;
        qint64 left = e.compressed;
        file_.seek(e.localHeader + 30 + le(local + 26, 2) + le(local + 28, 2));
        QByteArray in(1 << 18, Qt::Uninitialized);
        if (e.method == 0) {
            while (left > 0) {
                const qint64 n = file_.read(in.data(), std::min<qint64>(left, in.size()));
                if (n <= 0)
                    return false;
                sink(in.constData(), n);
                left -= n;
            }
            return true;
        }
        if (e.method != 8)
            return false;
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return false;
        QByteArray out(1 << 20, Qt::Uninitialized);
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0) {
                const qint64 n = left > 0 ? file_.read(in.data(), std::min<qint64>(left, in.size())) : 0;
                if (n <= 0)
                    break;
                left -= n;
                z.next_in = reinterpret_cast<Bytef*>(in.data());
                z.avail_in = uInt(n);
            }
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                break;
            const qint64 produced = out.size() - z.avail_out;
            if (produced > 0)
                sink(out.constData(), produced);
            else if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0)
                break;
        }
        inflateEnd(&z);
        return rc == Z_STREAM_END;
    }

    QByteArray readAll(const Entry& e)
    {
        QByteArray all;
        stream(e, [&](const char* p, qint64 n) { all.append(p, n); });
        return all;
    }

private:
    QFile file_;
    std::vector<Entry> entries_;
};

QString attr(const QXmlStreamReader& x, QLatin1StringView name)
{
    for (const QXmlStreamAttribute& a : x.attributes())
        if (a.name() == name)
            return a.value().toString();
    return {};
}

// "B12" -> column 1 (0-based), row 11; -1 where missing.
void cellReference(QStringView ref, int& row, int& col)
{
    int c = 0, r = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref[i].isLetter())
        c = c * 26 + (ref[i++].toUpper().unicode() - u'A' + 1);
    while (i < ref.size() && ref[i].isDigit())
        r = r * 10 + (ref[i++].unicode() - u'0');
    col = c > 0 ? c - 1 : -1;
    row = r > 0 ? r - 1 : -1;
}

QString resolveTarget(const QString& base, const QString& target)
{
    if (target.startsWith(u'/'))
        return target.mid(1);
    return base + target;
}

struct StopSheet { };

class XlsxReader : public WorkbookReader {
public:
    CellBlock readFirstSheet(const QString& path, const WorkbookReadOptions& options) override
    {
        ZipFile zip(path);
        const auto fail = [&](const QString& cause) {
            return WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": %2.").arg(path, cause));
        };
        if (const QString e = zip.open(); !e.isEmpty())
            throw fail(e);
        const ZipFile::Entry* workbook = zip.find(QStringLiteral("xl/workbook.xml"));
        const ZipFile::Entry* rels = zip.find(QStringLiteral("xl/_rels/workbook.xml.rels"));
        if (!workbook || !rels)
            throw fail(QStringLiteral("файл не является книгой Excel (.xlsx)"));

        // The first sheet, the calendar, and the parts it needs.
        QString firstSheetId;
        double originShift = 0;
        {
            QXmlStreamReader x(zip.readAll(*workbook));
            while (!x.atEnd()) {
                if (x.readNext() != QXmlStreamReader::StartElement)
                    continue;
                if (x.name() == QLatin1String("workbookPr")) {
                    const QString d = attr(x, QLatin1String("date1904"));
                    if (d == QLatin1String("1") || d == QLatin1String("true"))
                        originShift = 1462;
                } else if (x.name() == QLatin1String("sheet") && firstSheetId.isEmpty()) {
                    firstSheetId = attr(x, QLatin1String("id"));
                }
            }
        }
        QString sheetPath, stringsPath, stylesPath;
        {
            QXmlStreamReader x(zip.readAll(*rels));
            while (!x.atEnd()) {
                if (x.readNext() != QXmlStreamReader::StartElement || x.name() != QLatin1String("Relationship"))
                    continue;
                const QString type = attr(x, QLatin1String("Type"));
                const QString target = resolveTarget(QStringLiteral("xl/"), attr(x, QLatin1String("Target")));
                if (attr(x, QLatin1String("Id")) == firstSheetId)
                    sheetPath = target;
                else if (type.endsWith(QLatin1String("/sharedStrings")))
                    stringsPath = target;
                else if (type.endsWith(QLatin1String("/styles")))
                    stylesPath = target;
            }
        }
        const ZipFile::Entry* sheet = sheetPath.isEmpty() ? nullptr : zip.find(sheetPath);
        if (!sheet)
            throw fail(QStringLiteral("в книге нет листов"));

        CellBlock block;
        std::vector<quint32> shared;
        if (const ZipFile::Entry* e = stringsPath.isEmpty() ? nullptr : zip.find(stringsPath))
            readSharedStrings(zip, *e, block, shared);
        std::vector<bool> dateXf;
        if (const ZipFile::Entry* e = stylesPath.isEmpty() ? nullptr : zip.find(stylesPath))
            readStyles(zip.readAll(*e), dateXf);

        SheetParser parser(block, shared, dateXf, options, originShift);
        bool complete = false;
        try {
            complete = zip.stream(*sheet, [&](const char* p, qint64 n) { parser.feed(p, n); });
        } catch (const StopSheet&) {
            complete = true;
        }
        if (!complete || parser.failed())
            throw fail(QStringLiteral("лист книги повреждён") + parser.problem());
        block.squeeze();
        return block;
    }

private:
    static void readSharedStrings(ZipFile& zip, const ZipFile::Entry& e, CellBlock& block, std::vector<quint32>& shared)
    {
        QXmlStreamReader x;
        QString text;
        int inT = 0, inPhonetic = 0;
        const auto drain = [&] {
            while (!x.atEnd()) {
                const auto t = x.readNext();
                if (t == QXmlStreamReader::StartElement) {
                    if (x.name() == QLatin1String("si"))
                        text.clear();
                    else if (x.name() == QLatin1String("t"))
                        ++inT;
                    else if (x.name() == QLatin1String("rPh"))
                        ++inPhonetic;
                } else if (t == QXmlStreamReader::EndElement) {
                    if (x.name() == QLatin1String("si"))
                        shared.push_back(block.addText(text));
                    else if (x.name() == QLatin1String("t"))
                        --inT;
                    else if (x.name() == QLatin1String("rPh"))
                        --inPhonetic;
                } else if (t == QXmlStreamReader::Characters && inT > 0 && inPhonetic == 0) {
                    text += x.text();
                }
            }
        };
        zip.stream(e, [&](const char* p, qint64 n) {
            x.addData(QByteArray::fromRawData(p, qsizetype(n)));
            drain();
        });
    }

    static void readStyles(const QByteArray& xml, std::vector<bool>& dateXf)
    {
        QHash<int, bool> custom;
        QXmlStreamReader x(xml);
        bool inCellXfs = false;
        while (!x.atEnd()) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (x.name() == QLatin1String("numFmt"))
                    custom.insert(attr(x, QLatin1String("numFmtId")).toInt(),
                                  IsDateFormatCode(attr(x, QLatin1String("formatCode"))));
                else if (x.name() == QLatin1String("cellXfs"))
                    inCellXfs = true;
                else if (x.name() == QLatin1String("xf") && inCellXfs) {
                    const int id = attr(x, QLatin1String("numFmtId")).toInt();
                    dateXf.push_back(custom.contains(id) ? custom.value(id) : IsBuiltInDateFormat(std::size_t(id)));
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
    }

    struct SheetParser {
        SheetParser(CellBlock& b, const std::vector<quint32>& s, const std::vector<bool>& d,
                    const WorkbookReadOptions& o, double shift)
            : block(b), shared(s), dateXf(d), options(o), originShift(shift)
        { }
        CellBlock& block;
        const std::vector<quint32>& shared;
        const std::vector<bool>& dateXf;
        const WorkbookReadOptions& options;
        double originShift;

        QXmlStreamReader x;
        int row = -1, col = -1;
        QString type;
        int xf = 0;
        QString value;
        bool inValue = false, inInline = false;
        qint64 cells = 0;
        QString problem_;

        bool failed() const { return !problem_.isEmpty(); }
        QString problem() const { return problem_.isEmpty() ? QString() : QStringLiteral(" (") + problem_ + u')'; }

        void feed(const char* p, qint64 n)
        {
            x.addData(QByteArray(p, qsizetype(n)));
            while (!x.atEnd()) {
                const auto t = x.readNext();
                if (t == QXmlStreamReader::StartElement)
                    start();
                else if (t == QXmlStreamReader::EndElement)
                    end();
                else if (t == QXmlStreamReader::Characters && (inValue || inInline))
                    value += x.text();
                else if (t == QXmlStreamReader::Invalid)
                    break;
            }
            if (x.hasError() && x.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                problem_ = x.errorString();
        }

        void start()
        {
            const QStringView name = x.name();
            if (name == QLatin1String("row")) {
                const QString r = attr(x, QLatin1String("r"));
                row = r.isEmpty() ? row + 1 : r.toInt() - 1;
                col = -1;
                if (options.maxRows > 0 && row >= options.maxRows)
                    throw StopSheet{};
                if ((row & 0x3FF) == 0 && options.canceled && options.canceled())
                    throw WorkbookCanceled{};
            } else if (name == QLatin1String("c")) {
                int r = -1, c = -1;
                cellReference(attr(x, QLatin1String("r")), r, c);
                col = c >= 0 ? c : col + 1;
                if (r >= 0)
                    row = r;
                type = attr(x, QLatin1String("t"));
                xf = attr(x, QLatin1String("s")).toInt();
                value.clear();
            } else if (name == QLatin1String("v")) {
                inValue = true;
            } else if (name == QLatin1String("t") && type == QLatin1String("inlineStr")) {
                inInline = true;
            }
        }

        void end()
        {
            const QStringView name = x.name();
            if (name == QLatin1String("v")) {
                inValue = false;
            } else if (name == QLatin1String("t")) {
                inInline = false;
            } else if (name == QLatin1String("c")) {
                store();
            }
        }

        void store()
        {
            if (row < 0 || col < 0 || (value.isEmpty() && type != QLatin1String("inlineStr") && type != QLatin1String("str")))
                return;
            if (type == QLatin1String("s")) {
                const qsizetype i = value.toLongLong();
                if (i >= 0 && std::size_t(i) < shared.size())
                    block.setTextIndex(row, col, shared[std::size_t(i)]);
                else
                    block.setError(row, col, QStringLiteral("#REF!"));
            } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str")) {
                if (!value.isEmpty())
                    block.setText(row, col, value);
            } else if (type == QLatin1String("b")) {
                block.setBool(row, col, value.trimmed() == QLatin1String("1"));
            } else if (type == QLatin1String("e")) {
                block.setError(row, col, value);
            } else if (type == QLatin1String("d")) {
                block.setDateTime(row, col, QDateTime::fromString(value, Qt::ISODate));
            } else {
                bool ok = false;
                const double v = value.toDouble(&ok);
                if (!ok)
                    block.setError(row, col, QStringLiteral("#VALUE!"));
                else if (xf > 0 && std::size_t(xf) < dateXf.size() && dateXf[std::size_t(xf)])
                    block.setDayNumber(row, col, v + originShift);
                else
                    block.setNumber(row, col, v);
            }
        }
    };
};

} // namespace

std::unique_ptr<WorkbookReader> MakeXlsxReader()
{
    return std::make_unique<XlsxReader>();
}
