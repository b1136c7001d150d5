#include "xml_exchange/ParcelListLoad.h"

#include <QDate>
#include <QStringEncoder>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sqlite3.h>

#include "parcels/kinds/Kind6Values.h"
#include "platform/Feedback.h"
#include "platform/ErrorText.h"
#include "platform/NumberFormat.h"
#include "platform/TextLength.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/app/Rights.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"
#include "xml_exchange/ParcelListTables.h"
#include "xml_exchange/XmlScanner.h"

namespace parcel_list {

QString NormalisedCadastralNumber(const QString& number)
{
    return NormalizeCadastralText(number).value_or(QString());
}

QString SettlementKladr(const QString& text)
{
    QString c = text.trimmed().left(8);
    if (c.size() == 8 && c.mid(2, 3) != QLatin1String("000") && c.mid(5, 3) != QLatin1String("000"))
        c = c.left(5) + QLatin1String("000");
    return c + QLatin1String("00000");
}

std::optional<double> ListNumber(const QString& text)
{
    const LeadingNumber n = ReadLeadingNumber(text, u'.');
    if (!n.found)
        return text.trimmed().isEmpty() ? std::optional<double>(0) : std::nullopt;
    // "12,5": a decimal comma would be read as 12.
    const bool comma = n.end + 1 < text.size() && text[n.end] == u',' && text[n.end + 1].isDigit();
    if (!n.finite || comma)
        return std::nullopt;
    return n.value;
}

} // namespace parcel_list

namespace {

using namespace parcel_list;

// Sizes of the text columns of Parcels the load writes.
constexpr int kBlockSize = 40;
constexpr int kTextSize = 255;
constexpr int kUtilizationSize = 14;

// The values of a parcel's row, in the order of the statements' parameters.
enum Column {
    cArea,
    cBlock,
    cName,
    cCategory,
    cUtilization,
    cRazrIsp,
    cRazrIspDoc,
    cInnerNumbers,
    cKladr,
    cAddress,
    cElaboration,
    cOther,
    cCost,
    cDate,
    kColumns
};

// One value to bind: none (NULL), a number, or a text in UTF-8 kept in
// the bytes of its batch.
struct BindValue {
    enum Type { Null, Real, Integer, Text } type = Null;
    double real = 0;
    qint64 integer = 0;
    qsizetype at = 0, size = 0; // of the text in the batch's bytes

    void bind(sqlite3_stmt* s, int index, const char* bytes) const
    {
        switch (type) {
        case Null:
            sqlite3_bind_null(s, index);
            break;
        case Real:
            sqlite3_bind_double(s, index, real);
            break;
        case Integer:
            sqlite3_bind_int64(s, index, integer);
            break;
        case Text:
            sqlite3_bind_text(s, index, bytes + at, int(size), SQLITE_STATIC);
            break;
        }
    }
};

BindValue realValue(double v)
{
    BindValue b;
    b.type = BindValue::Real;
    b.real = v;
    return b;
}

// A parcel of the list as the reading thread gives it to the writing one:
// the row ready to bind, and the protocol lines of the parcel. The lines
// name the parcel by its number as the project knows it, which only the
// writing side can tell: each is kept as the text after that number.
struct ParcelItem {
    enum Kind { Whole, NoNumber, BadNumber } kind = Whole;
    QString cadastralNumber; // as written
    QString normalised; // the stored key
    BindValue key, written; // the same two, to bind
    QStringList notes; // "Участок <number>" + note, in order
    bool skipped = false; // no area: not written
    BindValue values[kColumns];
    qint64 bytesRead = 0; // of the file, for the progress
};

// Parcels read, and the texts of their values in UTF-8 (one buffer: no
// allocation per value).
struct ParcelBatch {
    std::vector<ParcelItem> items;
    QByteArray bytes;
};

// What the reading collects inside one Parcel element.
struct ParcelText {
    QString cadastralBlock;
    QString kladr;
    bool kladrGiven = false;
    QString name;
    QString utilization;
    QString byDoc;
    QString landUse;
    QString innerNumbers;
    QString address;
    QString elaboration;
    QString other;
    std::optional<int> category;
    std::optional<QDate> date;
    double area = 0;
    double cost = 0;
    int areaDepth = 0;
    bool inAddress = false;
    bool inInnerNumbers = false;
};

QString addressPart(const QString& type, const QString& name)
{
    if (type.contains(QLatin1Char('-')))
        return (type + QLatin1Char(' ') + name).trimmed();
    return (type + QLatin1String(". ") + name).trimmed();
}

// The text of the element the current tag opens: empty for an empty
// element ("<a/>" or "<a></a>").
QString elementText(XmlScanner& x)
{
    return x.IsEndTag() ? QString() : x.GetText();
}

// The parcels read and not yet written, a batch at a time, and how the
// reading ended. The reading runs ahead of the writing by a bounded number
// of batches.
class ParcelQueue {
public:
    static constexpr size_t kBatch = 256;
    static constexpr size_t kBatches = 16;

    // Reading side: false when the writing side asked it to stop.
    bool push(ParcelBatch&& batch)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return batches_.size() < kBatches || stop_; });
        if (stop_)
            return false;
        batches_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }
    bool stopAsked() const
    {
        std::lock_guard lock(mutex_);
        return stop_;
    }
    void finish(const QString& error, qint64 total, bool stopped)
    {
        std::lock_guard lock(mutex_);
        error_ = error;
        total_ = total;
        stopped_ = stopped;
        finished_ = true;
        changed_.notify_all();
    }

    // Writing side: false once every batch was taken and the reading ended.
    bool pop(ParcelBatch& batch)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !batches_.empty() || finished_; });
        if (batches_.empty())
            return false;
        batch = std::move(batches_.front());
        batches_.pop_front();
        changed_.notify_all();
        return true;
    }
    void stop()
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        batches_.clear();
        changed_.notify_all();
    }
    // The reading ended with the file malformed.
    bool failed() const
    {
        std::lock_guard lock(mutex_);
        return finished_ && !error_.isEmpty();
    }
    // The reading passed the whole file.
    bool passed() const
    {
        std::lock_guard lock(mutex_);
        return finished_ && error_.isEmpty() && !stopped_;
    }
    // After the reading thread has ended:
    const QString& error() const { return error_; }
    qint64 total() const { return total_; } // the parcels of the file
    bool stoppedEarly() const { return stopped_; } // a cancel stopped the reading

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ParcelBatch> batches_;
    bool stop_ = false;
    bool finished_ = false;
    bool stopped_ = false;
    QString error_;
    qint64 total_ = 0;
};

// The one pass over the file, on a pool of its own (one thread, beside the
// job's, which writes): the parcels read into
// items for the writing side, and the verdict on the whole file
// (well-formedness, the encoding, the limits of the scanner, the count of
// its parcels).
class ListReader {
public:
    ListReader(const ParcelListLoadInput& input, Feedback& feedback, ParcelQueue& queue)
        : in_(input), fb_(feedback), queue_(queue)
    {
        pool_.setMaxThreadCount(1);
        pool_.start([this] { read(); });
    }
    ~ListReader() { join(); }
    void join() { pool_.waitForDone(); }
    qint64 size() const { return size_.load(); }

private:
    void read();
    bool beginParcel(XmlScanner& x, ParcelItem& item);
    void parcelTag(XmlScanner& x);
    void finishParcel(ParcelItem& item);
    void note(const QString& text) { item_->notes << text; }
    BindValue textValue(QStringView s);
    // NULL for an empty text, else its first size characters (all when 0).
    BindValue textOrNull(const QString& s, int size = 0)
    {
        if (s.isEmpty())
            return {};
        return textValue(size > 0 ? LeftCharacters(s, size) : s);
    }
    double number(const QString& text, const QString& what);
    double checkedProduct(double value, double factor, const QString& what);

    const ParcelListLoadInput& in_;
    Feedback& fb_;
    ParcelQueue& queue_;
    QThreadPool pool_;
    std::atomic<qint64> size_{0};
    ParcelItem* item_ = nullptr;
    QByteArray* bytes_ = nullptr; // of the batch being filled
    QStringEncoder utf8_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    ParcelText p_;
};

// The parcels of the list from where the scanner stands to the end of the
// file: a load cancelled still tells how many the whole list holds.
qint64 parcelsLeft(XmlScanner& x)
{
    qint64 parcels = 0;
    while (x.NextTag())
        if (x.IsStartTag() && x.TagName() == QLatin1String("Parcel"))
            ++parcels;
    return parcels;
}

void ListReader::read()
{
    XmlScanner x;
    qint64 seen = 0;
    bool stopped = false;
    bool countCurrent = false; // stopped at a parcel's start tag, not yet counted
    if (x.OpenFile(in_.filePath)) {
        size_.store(x.Size());
        ParcelBatch batch;
        const auto fresh = [&] {
            batch = {};
            batch.items.reserve(ParcelQueue::kBatch);
            batch.bytes.reserve(256 * 1024);
            bytes_ = &batch.bytes;
        };
        fresh();
        bool inParcel = false;
        auto pass = [&] {
            if (batch.items.size() < ParcelQueue::kBatch)
                return true;
            if (!queue_.push(std::move(batch)))
                return false;
            fresh();
            return true;
        };
        while (x.NextTag()) {
            const QString& tag = x.TagName();
            if (tag == QLatin1String("Parcel")) {
                if (x.IsStartTag()) {
                    if (fb_.IsCanceled() || queue_.stopAsked()) {
                        stopped = true;
                        countCurrent = true;
                        break;
                    }
                    ++seen;
                    if (inParcel)
                        item_->skipped = true; // a parcel inside a parcel: the outer one is never finished
                    item_ = &batch.items.emplace_back();
                    inParcel = beginParcel(x, *item_);
                    item_->bytesRead = x.BytesRead();
                    if (inParcel && x.IsEndTag()) {
                        finishParcel(*item_);
                        inParcel = false;
                    }
                } else if (inParcel) {
                    finishParcel(*item_);
                    inParcel = false;
                }
                if (!inParcel && !pass()) {
                    stopped = true;
                    break;
                }
            } else if (inParcel) {
                parcelTag(x);
            }
        }
        if (!stopped && !batch.items.empty() && !queue_.push(std::move(batch)))
            stopped = true;
        // A load cancelled still tells how many parcels the list holds: the
        // rest of the file is counted, nothing more read out of it.
        if (stopped && !x.HasError() && fb_.IsCanceled()) {
            if (countCurrent)
                ++seen;
            seen += parcelsLeft(x);
        }
    }
    queue_.finish(x.HasError() && !stopped ? x.ErrorText() : QString(), seen, stopped);
}

BindValue ListReader::textValue(QStringView s)
{
    BindValue b;
    b.type = BindValue::Text;
    b.at = bytes_->size();
    bytes_->resize(b.at + utf8_.requiredSpace(s.size()));
    char* end = utf8_.appendToBuffer(bytes_->data() + b.at, s);
    b.size = end - (bytes_->constData() + b.at);
    bytes_->resize(b.at + b.size);
    return b;
}

bool ListReader::beginParcel(XmlScanner& x, ParcelItem& item)
{
    p_ = ParcelText();
    const QString dateText = x.Attribute(u"DateCreated").trimmed();
    if (!x.GetAttribute(u"CadastralNumber", item.cadastralNumber)) {
        item.kind = ParcelItem::NoNumber;
        x.SkipElement();
        return false;
    }
    item.normalised = NormalisedCadastralNumber(item.cadastralNumber);
    if (item.normalised.isEmpty()) {
        item.kind = ParcelItem::BadNumber;
        x.SkipElement();
        return false;
    }
    item.key = textValue(item.normalised);
    item.written = textValue(item.cadastralNumber);
    if (!dateText.isEmpty()) {
        const QStringList ymd = dateText.split(QLatin1Char('-'));
        bool ok[3] = {false, false, false};
        QDate d;
        if (ymd.size() == 3)
            d = QDate(ymd[0].toInt(&ok[0]), ymd[1].toInt(&ok[1]), ymd[2].toInt(&ok[2]));
        if (ok[0] && ok[1] && ok[2] && d.isValid())
            p_.date = d;
        else
            note(QStringLiteral(" -> неверная дата постановки на учет (%1)").arg(dateText));
    }
    return true;
}

void ListReader::finishParcel(ParcelItem& item)
{
    if (!(p_.area > 0)) {
        note(QStringLiteral(" пропущен. Не указана площадь"));
        item.skipped = true;
        return;
    }
    if (!p_.kladrGiven)
        note(QStringLiteral(" -> отсутствует KLADR населенного пункта"));
    const QString u = p_.utilization.trimmed();
    const std::optional<QString> useName = LandUseName(u);
    const std::optional<QString> permitted = PermittedUseName(p_.landUse.trimmed());
    if (!(p_.cost > 0))
        note(QStringLiteral(" -> Отсутствует элемент \"CadastralCost\""));
    BindValue* v = item.values;
    v[cArea] = realValue(p_.area);
    v[cBlock] = textOrNull(p_.cadastralBlock, kBlockSize);
    v[cName] = textOrNull(p_.name, kTextSize);
    if (p_.category) {
        v[cCategory].type = BindValue::Integer;
        v[cCategory].integer = *p_.category;
    }
    v[cUtilization] = textOrNull(u, kUtilizationSize);
    v[cRazrIsp] = textOrNull(useName ? *useName : u, kTextSize);
    v[cRazrIspDoc] = !p_.landUse.trimmed().isEmpty() && permitted ? textValue(LeftCharacters(*permitted, kTextSize))
                                                                 : textOrNull(p_.byDoc, kTextSize);
    v[cInnerNumbers] = textOrNull(p_.innerNumbers);
    v[cKladr] = textValue(p_.kladr);
    v[cAddress] = textOrNull(p_.address, kTextSize);
    v[cElaboration] = textOrNull(p_.elaboration, kTextSize);
    v[cOther] = textOrNull(p_.other, kTextSize);
    if (p_.cost > 0)
        v[cCost] = realValue(p_.cost);
    if (p_.date)
        v[cDate] = textValue(p_.date->toString(QStringLiteral("yyyy-MM-dd 00:00:00")));

}

double ListReader::number(const QString& text, const QString& what)
{
    const std::optional<double> v = ListNumber(text);
    if (v)
        return *v;
    note(QStringLiteral(" -> неверное значение %1 (%2)").arg(what, text.trimmed().left(40)));
    return 0;
}

double ListReader::checkedProduct(double value, double factor, const QString& what)
{
    const double v = value * factor;
    if (std::isfinite(v))
        return v;
    note(QStringLiteral(" -> неверное значение %1 (%2)").arg(what, QString::number(value)));
    return 0;
}

void ListReader::parcelTag(XmlScanner& x)
{
    const QString& tag = x.TagName();
    const bool open = x.IsStartTag();
    const bool onlyOpen = x.IsOnlyStartTag();
    const bool close = !open && x.IsEndTag();
    if (tag == QLatin1String("SubParcels") || tag == QLatin1String("IdentifiedViolations")) {
        if (open)
            x.SkipElement();
    } else if (tag == QLatin1String("CadastralBlock")) {
        if (open)
            p_.cadastralBlock = elementText(x).trimmed();
    } else if (tag == QLatin1String("Name")) {
        if (open) {
            p_.name = elementText(x).trimmed();
            const QString kind = ParcelKindName(p_.name);
            if (!kind.isEmpty())
                p_.name = kind;
        }
    } else if (tag == QLatin1String("Category")) {
        if (open) {
            const QString digits = elementText(x).trimmed().mid(3, 3);
            int v = 0;
            for (QChar c : digits) {
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    break;
                v = v * 10 + (c.unicode() - '0');
            }
            if (v >= 1 && v <= 8)
                p_.category = v;
            else {
                p_.category.reset();
                note(QStringLiteral(": неверный код категории земель"));
            }
        }
    } else if (tag == QLatin1String("Area")) {
        if (open) {
            if (++p_.areaDepth == 2)
                p_.area = number(elementText(x), QStringLiteral("площади"));
        }
        if ((close || !onlyOpen) && p_.areaDepth > 0)
            --p_.areaDepth;
    } else if (tag == QLatin1String("Unit")) {
        if (open && p_.areaDepth != 0) {
            const std::optional<double> f = AreaUnitFactor(elementText(x).trimmed());
            if (f)
                p_.area = checkedProduct(p_.area, *f, QStringLiteral("площади"));
            else
                note(QStringLiteral(" -> Неопределена единица измерения площади"));
        }
    } else if (tag == QLatin1String("Utilization")) {
        if (open) {
            p_.utilization = x.Attribute(u"Utilization");
            p_.byDoc = x.Attribute(u"ByDoc");
            p_.landUse = x.Attribute(u"LandUse");
        }
    } else if (tag == QLatin1String("InnerCadastralNumbers")) {
        if (open || close)
            p_.inInnerNumbers = onlyOpen;
    } else if (tag == QLatin1String("CadastralNumber")) {
        if (open && p_.inInnerNumbers) {
            const QString t = elementText(x).trimmed();
            if (!t.isEmpty())
                p_.innerNumbers += (p_.innerNumbers.isEmpty() ? QString() : QStringLiteral("; ")) + t;
        }
    } else if (tag == QLatin1String("Address")) {
        if (open || close)
            p_.inAddress = onlyOpen;
    } else if (!p_.inAddress || !open) {
        // Address parts outside Address, and closing tags, say nothing.
    } else if (tag == QLatin1String("KLADR")) {
        if (open) {
            const QString t = elementText(x).trimmed();
            if (!t.isEmpty()) {
                p_.kladrGiven = true;
                p_.kladr = SettlementKladr(t);
                if (!in_.kladrCodes.contains(p_.kladr))
                    note(QStringLiteral(" -> неверный KLADR населенного пункта (%1)").arg(p_.kladr));
            }
        }
    } else if (tag == QLatin1String("District")) {
        p_.address = (x.Attribute(u"Type") + QLatin1Char(' ') + x.Attribute(u"Name")).trimmed();
    } else if (tag == QLatin1String("City") || tag == QLatin1String("Locality") || tag == QLatin1String("Street")
               || tag == QLatin1String("Level1") || tag == QLatin1String("Level2") || tag == QLatin1String("Level3")) {
        const bool level = tag.startsWith(QLatin1String("Level"));
        const QString part = addressPart(x.Attribute(u"Type"), x.Attribute(level ? u"Value" : u"Name"));
        if (!p_.address.isEmpty() && !part.isEmpty())
            p_.address += QLatin1String(", ");
        p_.address += part;
    } else if (tag == QLatin1String("Note")) {
        p_.elaboration = elementText(x).trimmed();
    } else if (tag == QLatin1String("Other")) {
        p_.other = elementText(x).trimmed();
    } else if (tag == QLatin1String("ReadableAddress")) {
        p_.address = elementText(x).trimmed();
    }
    if (tag == QLatin1String("CadastralCost") && open) {
        p_.cost = number(x.Attribute(u"Value"), QStringLiteral("кадастровой стоимости"));
        if (in_.kind < 5) {
            const std::optional<double> f = CostUnitFactor(x.Attribute(u"Unit").trimmed());
            if (f)
                p_.cost = checkedProduct(p_.cost, *f, QStringLiteral("кадастровой стоимости"));
            else
                note(QStringLiteral(" -> Неопределена единица измерения стоимости участка"));
        }
    }
}

// The protocol lines of the file, held until the reading has passed the
// whole file: a malformed file ends with its error alone. (The protocol
// keeps every line anyway: holding them costs no more memory.)
class HeldLines {
public:
    explicit HeldLines(Feedback& feedback) : feedback_(feedback) { }

    void add(const QString& line)
    {
        if (released_)
            feedback_.AddProtocolLine(line);
        else
            held_ << line;
    }
    // Passes the held lines on; the later ones go at once.
    void release()
    {
        if (released_)
            return;
        released_ = true;
        for (const QString& l : std::as_const(held_))
            feedback_.AddProtocolLine(l);
        held_.clear();
    }
    bool released() const { return released_; }

private:
    Feedback& feedback_;
    QStringList held_;
    bool released_ = false;
};

// The writing side: each parcel found by its number, its lines and its row.
class Loader {
public:
    Loader(Feedback& feedback, sqlite3* db)
        : fb_(feedback), db_(db), lines_(feedback),
          emptyAtStart_(!QueryValue(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM Parcels)")).toBool()),
          find_(db, QStringLiteral("SELECT ID FROM Parcels WHERE CadastralNo = ?")),
          update_(db,
                  QStringLiteral("UPDATE Parcels SET Area = ?, CadastralBlock = ?, \"Name\" = ?, Category = ?, "
                                 "Utilization = ?, RazrIsp = ?, RazrIspDoc = ?, InnerCadastralNos = ?, KLADR = ?, "
                                 "Address = ?, Elaboration = ?, Other = ?, CurCost = ?, "
                                 "DateRecord = COALESCE(?, DateRecord) WHERE ID = ?")),
          insert_(db,
                  QStringLiteral("INSERT INTO Parcels (Area, CadastralBlock, \"Name\", Category, Utilization, "
                                 "RazrIsp, RazrIspDoc, InnerCadastralNos, KLADR, Address, Elaboration, Other, "
                                 "CurCost, DateRecord, CadastralNo, CadastralNo2) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
    { }

    // The writing pass; result.error set when the run has to be undone.
    void run(const ParcelListLoadInput& input, ParcelListLoadResult& result);

private:
    void write(const ParcelItem& item, const char* bytes, ParcelListLoadResult& result);

    Feedback& fb_;
    sqlite3* db_;
    HeldLines lines_;
    bool emptyAtStart_; // the table held no parcel when the load began
    SqlStatement find_;
    SqlStatement update_;
    SqlStatement insert_;
};

void Loader::write(const ParcelItem& item, const char* bytes, ParcelListLoadResult& result)
{
    if (item.kind == ParcelItem::NoNumber) {
        lines_.add(QStringLiteral("!!! Участок %1 пропущен: отсутствует кадастровый номер").arg(result.written + 1));
        return;
    }
    if (item.kind == ParcelItem::BadNumber) {
        lines_.add(QStringLiteral("!!! Участок %1 пропущен: неверный кадастровый номер").arg(item.cadastralNumber));
        return;
    }
    const auto notes = [&](const QString& n) {
        for (const QString& note : item.notes)
            lines_.add(QStringLiteral("Участок ") + n + note);
    };
    const auto failed = [&](const QString& n, const QString& error) {
        // The failed statement changed nothing; the transaction goes on.
        lines_.add(QStringLiteral("!!! Участок %1 пропущен: ошибка при добавлении участка (%2)").arg(n, error));
    };
    sqlite3_stmt* insert = insert_.handle();
    const auto bindValues = [&](sqlite3_stmt* s) {
        for (int i = 0; i < kColumns; ++i)
            item.values[i].bind(s, i + 1, bytes);
    };
    if (emptyAtStart_ && !item.skipped) {
        // The table held no parcel when the load began: a parcel is new
        // unless an earlier one of the file had its number, which the
        // insert tells by the unique index (then it is found and updated).
        bindValues(insert);
        item.key.bind(insert, kColumns + 1, bytes);
        item.written.bind(insert, kColumns + 2, bytes);
        const int rc = sqlite3_step(insert);
        const bool taken = rc != SQLITE_DONE && sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE;
        const QString error = rc == SQLITE_DONE || taken ? QString() : SqliteErrorText(db_);
        sqlite3_reset(insert);
        if (!taken) {
            notes(item.cadastralNumber);
            if (!error.isEmpty())
                failed(item.cadastralNumber, error);
            else
                ++result.written;
            return;
        }
    }
    item.key.bind(find_.handle(), 1, bytes);
    qint64 id = 0;
    if (find_.step())
        id = find_.int64(0);
    find_.reset();
    const QString& n = id ? item.normalised : item.cadastralNumber;
    notes(n);
    if (item.skipped)
        return;
    SqlStatement& st = id ? update_ : insert_;
    sqlite3_stmt* s = st.handle();
    bindValues(s);
    if (id) {
        sqlite3_bind_int64(s, kColumns + 1, id);
    } else {
        item.key.bind(s, kColumns + 1, bytes);
        item.written.bind(s, kColumns + 2, bytes);
    }
    try {
        st.exec();
        st.reset();
    } catch (const DatabaseError& e) {
        failed(n, e.text);
        return;
    }
    ++result.written;
}

void Loader::run(const ParcelListLoadInput& input, ParcelListLoadResult& result)
{
    ParcelQueue queue;
    ListReader reader(input, fb_, queue);
    int seen = 0;
    ParcelBatch batch;
    try {
        bool going = true;
        while (going && queue.pop(batch)) {
            for (const ParcelItem& item : batch.items) {
                if (fb_.IsCanceled()) {
                    result.canceled = true;
                    going = false;
                    break;
                }
                if (!lines_.released()) {
                    if (queue.failed()) {
                        going = false; // the file is malformed: the reading says where
                        break;
                    }
                    if (queue.passed())
                        lines_.release();
                }
                ++seen;
                write(item, batch.bytes.constData(), result);
                fb_.SetProgress(item.bytesRead, reader.size());
            }
        }
    } catch (...) {
        queue.stop();
        throw;
    }
    if (result.canceled)
        queue.stop();
    reader.join();
    result.total = int(std::max<qint64>(queue.total(), seen));
    if (!queue.error().isEmpty()) {
        result.error = queue.error();
    } else {
        if (queue.stoppedEarly())
            result.canceled = true; // the reading was stopped by a cancel
        lines_.release();
    }
}

std::atomic<int> connectionCounter{0};

} // namespace

namespace {

void rollback(sqlite3* h)
{
    try {
        ExecSql(h, QStringLiteral("ROLLBACK"));
    } catch (const DatabaseError&) {
        // The transaction is gone already.
    }
}

} // namespace

ParcelListLoadResult LoadParcelList(const ParcelListLoadInput& input, Feedback& feedback)
{
    ParcelListLoadResult result;
    result.startTime = NowTDateTime();
    const QString connection
        = QStringLiteral("parcel_list_load_%1").arg(connectionCounter.fetch_add(1, std::memory_order_relaxed));
    // A cancel that came while the list was being recognised ends its load
    // here: the open of the project would stop at it, and say so of the
    // project instead of the list.
    result.canceled = feedback.IsCanceled();
    if (result.canceled) {
        XmlScanner x;
        if (x.OpenFile(input.filePath))
            result.total = int(parcelsLeft(x));
    }
    try {
        if (!result.canceled) {
            QSqlDatabase db = OpenConnection(input.projectPath, connection);
            sqlite3* h = SqliteHandle(db);
            // A list of a region writes a million rows and their indexes in one
            // transaction: a page cache of 64 MB keeps the indexes' pages in
            // memory instead of spilling them to the journal again and again.
            ExecSql(h, QStringLiteral("PRAGMA cache_size = -65536"));
            Session session;
            session.isAdmin = input.isAdmin;
            result.error = ChangeRefusal(session, db);
            int kind = input.kind;
            XmlScanner x;
            if (result.error.isEmpty() && !x.OpenFile(input.filePath))
                result.error = x.ErrorText();
            if (result.error.isEmpty() && kind < 0) {
                QString why;
                kind = DetectParcelListKind(x, &why);
                if (kind < 0)
                    result.error = x.HasError() ? why : QStringLiteral("формат файла неизвестен: ") + why;
            }
            if (result.error.isEmpty()) {
                feedback.SetStatus(QStringLiteral("Загрузка участков..."));
                ExecSql(h, QStringLiteral("BEGIN IMMEDIATE"));
                try {
                    ParcelListLoadInput withKind = input;
                    withKind.kind = kind;
                    x.Close(); // the reading thread reads the file from its start
                    Loader loader(feedback, h);
                    loader.run(withKind, result);
                    // Kind-6 parcels of another area take the values of the minimum-cost rule anew.
                    if (result.error.isEmpty() && result.written > 0) {
                        QStringList unvalued;
                        RefreshKind6Values(db, std::nullopt, &unvalued);
                        for (const QString& line : unvalued)
                            feedback.AddProtocolLine(line);
                    }
                } catch (...) {
                    rollback(h);
                    throw;
                }
                if (result.error.isEmpty())
                    ExecSql(h, QStringLiteral("COMMIT"));
                else
                    rollback(h);
            }
        }
    } catch (const DatabaseError& e) {
        result.error = e.text;
    } catch (const std::exception& e) {
        result.error = ExceptionText(e);
    }
    CloseConnection(connection);
    result.endTime = NowTDateTime();
    if (!result.error.isEmpty()) {
        result.written = 0;
        result.canceled = false;
        feedback.AddProtocolLine(QStringLiteral("Загрузка прервана: ") + result.error);
        return result;
    }
    if (result.canceled)
        feedback.AddProtocolLine(QStringLiteral("Загрузка прервана пользователем"));
    if (result.total > 0)
        feedback.SetProgress(result.total, result.total);
    feedback.AddProtocolLine(
        QStringLiteral("Загружено %1 из %2").arg(ParcelsText(result.written), QString::number(result.total)));
    result.ok = true;
    return result;
}

void RecordParcelListLoad(Tdm& module, const ParcelListLoadResult& result)
{
    if (result.written <= 0)
        return;
    WriteHistoryRow(module, {QString(), HistoryOp::LoadXML, result.startTime, result.endTime, result.written});
}
