#include "xml_exchange/ParcelListLoad.h"

#include <QDate>
#include <QThreadPool>
#include <QVariant>
#include <atomic>
#include <charconv>
#include <cmath>
#include <optional>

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

struct ParcelData {
    QString number; // as the protocol names the parcel
    QString cadastralNumber; // as written
    QString normalised; // the stored key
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
    qint64 id = 0; // the stored row; 0 for a new parcel
};

QVariant textOrNull(const QString& s, int size = 0)
{
    if (s.isEmpty())
        return QVariant(QMetaType(QMetaType::QString));
    return size > 0 ? LeftCharacters(s, size) : s;
}

QString addressPart(const QString& type, const QString& name)
{
    if (type.contains(QLatin1Char('-')))
        return (type + QLatin1Char(' ') + name).trimmed();
    return (type + QLatin1String(". ") + name).trimmed();
}

// The check of the whole file (well-formedness and the count of its
// parcels), run on a thread of its own while the parcels are written in the
// open transaction. Nothing of the file reaches the protocol before the
// check has passed: the lines wait here (a bounded number; beyond it the
// writing waits for the check), and a file that fails it ends with its error
// alone and nothing stored.
class FileCheck {
public:
    FileCheck(const QString& path, Feedback& feedback) : feedback_(feedback)
    {
        pool_.setMaxThreadCount(1);
        pool_.start([this, path] {
            XmlScanner x;
            qint64 n = -1;
            if (x.OpenFile(path))
                n = x.CountStartTags(u"Parcel", [this] { return !feedback_.IsCanceled() && !stop_.load(); });
            error_ = x.HasError() ? x.ErrorText() : QString();
            total_ = n;
            done_.store(true, std::memory_order_release);
        });
    }
    ~FileCheck() { Stop(); }

    void Stop()
    {
        stop_.store(true);
        pool_.waitForDone();
    }
    bool Done() const { return done_.load(std::memory_order_acquire); }
    // After Done() or Wait():
    void Wait() { pool_.waitForDone(); }
    const QString& Error() const { return error_; }
    qint64 Total() const { return total_; } // -1: not counted to the end

    // A protocol line of the file.
    void Line(const QString& line)
    {
        if (released_) {
            feedback_.AddProtocolLine(line);
            return;
        }
        held_ << line;
        if (held_.size() >= kHeldLines)
            Wait();
        Release();
    }
    // Passes the held lines on once the check has passed; true when the
    // writing may go on (false: the check found the file malformed).
    bool Release()
    {
        if (released_ || !Done())
            return true;
        if (!error_.isEmpty())
            return false;
        Flush();
        return true;
    }
    // Passes the held lines on (the check passed, or was stopped by a cancel).
    void Flush()
    {
        released_ = true;
        for (const QString& l : std::as_const(held_))
            feedback_.AddProtocolLine(l);
        held_.clear();
    }

private:
    static constexpr int kHeldLines = 10000;
    Feedback& feedback_;
    QThreadPool pool_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    QString error_;
    qint64 total_ = -1;
    QStringList held_;
    bool released_ = false;
};

class Loader {
public:
    Loader(const ParcelListLoadInput& input, Feedback& feedback, FileCheck& check, sqlite3* db)
        : in_(input), fb_(feedback), check_(check), db_(db),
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
    void run(XmlScanner& x, ParcelListLoadResult& result);

private:
    void line(const QString& text) { check_.Line(text); }
    void beginParcel(XmlScanner& x, ParcelListLoadResult& result);
    void finishParcel(ParcelListLoadResult& result);
    void parcelTag(XmlScanner& x);
    // A number of the list (the area, the cost); a wrong one gives its line
    // and counts as not given.
    double number(const QString& text, const QString& what);
    double checkedProduct(double value, double factor, const QString& what);

    const ParcelListLoadInput& in_;
    Feedback& fb_;
    FileCheck& check_;
    sqlite3* db_;
    SqlStatement find_;
    SqlStatement update_;
    SqlStatement insert_;
    ParcelData p_;
    bool inParcel_ = false;
};

void Loader::beginParcel(XmlScanner& x, ParcelListLoadResult& result)
{
    p_ = ParcelData();
    const QString dateText = x.Attribute(u"DateCreated").trimmed();
    QString number;
    if (!x.GetAttribute(u"CadastralNumber", number)) {
        line(QStringLiteral("!!! Участок %1 пропущен: отсутствует кадастровый номер").arg(result.written + 1));
        x.SkipElement();
        return;
    }
    p_.cadastralNumber = number;
    p_.normalised = NormalisedCadastralNumber(number);
    const QString& normalised = p_.normalised;
    if (normalised.isEmpty()) {
        line(QStringLiteral("!!! Участок %1 пропущен: неверный кадастровый номер").arg(number));
        x.SkipElement();
        return;
    }
    find_.reset();
    find_.bind(1, normalised);
    if (find_.step()) {
        p_.id = find_.int64(0);
        p_.number = normalised;
    } else {
        p_.number = number;
    }
    find_.reset();
    if (!dateText.isEmpty()) {
        const QStringList ymd = dateText.split(QLatin1Char('-'));
        bool ok[3] = {false, false, false};
        QDate d;
        if (ymd.size() == 3)
            d = QDate(ymd[0].toInt(&ok[0]), ymd[1].toInt(&ok[1]), ymd[2].toInt(&ok[2]));
        if (ok[0] && ok[1] && ok[2] && d.isValid())
            p_.date = d;
        else
            line(QStringLiteral("Участок %1 -> неверная дата постановки на учет (%2)").arg(p_.number, dateText));
    }
    inParcel_ = true;
}

void Loader::finishParcel(ParcelListLoadResult& result)
{
    inParcel_ = false;
    const QString& n = p_.number;
    if (!(p_.area > 0)) {
        line(QStringLiteral("Участок %1 пропущен. Не указана площадь").arg(n));
        return;
    }
    if (!p_.kladrGiven)
        line(QStringLiteral("Участок %1 -> отсутствует KLADR населенного пункта").arg(n));
    const QString u = p_.utilization.trimmed();
    const std::optional<QString> useName = LandUseName(u);
    QVariant razrIspDoc = textOrNull(p_.byDoc, kTextSize);
    const std::optional<QString> permitted = PermittedUseName(p_.landUse.trimmed());
    if (!p_.landUse.trimmed().isEmpty() && permitted)
        razrIspDoc = LeftCharacters(*permitted, kTextSize);
    QVariant cost(QMetaType(QMetaType::Double));
    if (p_.cost > 0)
        cost = p_.cost;
    else
        line(QStringLiteral("Участок %1 -> Отсутствует элемент \"CadastralCost\"").arg(n));
    const QVariantList values{
        p_.area,
        textOrNull(p_.cadastralBlock, kBlockSize),
        textOrNull(p_.name, kTextSize),
        p_.category ? QVariant(*p_.category) : QVariant(QMetaType(QMetaType::Int)),
        textOrNull(u, kUtilizationSize),
        textOrNull(useName ? *useName : u, kTextSize),
        razrIspDoc,
        textOrNull(p_.innerNumbers),
        p_.kladr,
        textOrNull(p_.address, kTextSize),
        textOrNull(p_.elaboration, kTextSize),
        textOrNull(p_.other, kTextSize),
        cost,
        p_.date ? QVariant(*p_.date) : QVariant(QMetaType(QMetaType::QDate)),
    };
    try {
        SqlStatement& st = p_.id ? update_ : insert_;
        st.reset();
        st.bindAll(values);
        if (p_.id) {
            st.bind(int(values.size()) + 1, p_.id);
        } else {
            st.bind(int(values.size()) + 1, p_.normalised);
            st.bind(int(values.size()) + 2, p_.cadastralNumber);
        }
        st.exec();
        st.reset();
    } catch (const DatabaseError& e) {
        // The failed statement changed nothing; the transaction goes on.
        line(QStringLiteral("!!! Участок %1 пропущен: ошибка при добавлении участка (%2)").arg(n, e.text));
        return;
    }
    ++result.written;
}

double Loader::number(const QString& text, const QString& what)
{
    const std::optional<double> v = ListNumber(text);
    if (v)
        return *v;
    line(QStringLiteral("Участок %1 -> неверное значение %2 (%3)").arg(p_.number, what, text.trimmed().left(40)));
    return 0;
}

double Loader::checkedProduct(double value, double factor, const QString& what)
{
    const double v = value * factor;
    if (std::isfinite(v))
        return v;
    line(QStringLiteral("Участок %1 -> неверное значение %2 (%3)").arg(p_.number, what, QString::number(value)));
    return 0;
}

// The text of the element the current tag opens: empty for an empty
// element ("<a/>" or "<a></a>").
QString elementText(XmlScanner& x)
{
    return x.IsEndTag() ? QString() : x.GetText();
}

void Loader::parcelTag(XmlScanner& x)
{
    const QString& tag = x.TagName();
    const bool open = x.IsStartTag();
    const bool onlyOpen = x.IsOnlyStartTag();
    const bool close = !open && x.IsEndTag();
    const QString& n = p_.number;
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
                line(QStringLiteral("Участок %1: неверный код категории земель").arg(n));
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
                line(QStringLiteral("Участок %1 -> Неопределена единица измерения площади").arg(n));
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
                    line(QStringLiteral("Участок %1 -> неверный KLADR населенного пункта (%2)").arg(n, p_.kladr));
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
                line(QStringLiteral("Участок %1 -> Неопределена единица измерения стоимости участка").arg(n));
        }
    }
}

void Loader::run(XmlScanner& x, ParcelListLoadResult& result)
{
    int seen = 0;
    while (x.NextTag()) {
        const QString& tag = x.TagName();
        if (tag == QLatin1String("Parcel")) {
            if (x.IsStartTag()) {
                if (fb_.IsCanceled()) {
                    result.canceled = true;
                    break;
                }
                if (!check_.Release())
                    break; // the file is malformed: the check says where
                ++seen;
                beginParcel(x, result);
                if (inParcel_ && x.IsEndTag())
                    finishParcel(result);
                fb_.SetProgress(x.BytesRead(), x.Size());
            } else if (inParcel_) {
                finishParcel(result);
            }
        } else if (inParcel_) {
            parcelTag(x);
        }
    }
    // The check reads the same file to its end: its verdict decides, and its
    // message names the first fault.
    if (result.canceled)
        check_.Stop();
    else
        check_.Wait();
    result.total = check_.Total() >= 0 ? int(check_.Total()) : seen;
    if (!check_.Error().isEmpty()) {
        result.error = check_.Error();
    } else if (!result.canceled && x.HasError()) {
        result.error = x.ErrorText();
    } else {
        if (check_.Total() < 0)
            result.canceled = true; // the check was stopped by a cancel
        check_.Flush();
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
    try {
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
                FileCheck check(input.filePath, feedback);
                Loader loader(withKind, feedback, check, h);
                loader.run(x, result);
            } catch (...) {
                rollback(h);
                throw;
            }
            if (result.error.isEmpty())
                ExecSql(h, QStringLiteral("COMMIT"));
            else
                rollback(h);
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
    feedback.AddProtocolLine(QStringLiteral("Загружено %1 участков из %2").arg(result.written).arg(result.total));
    result.ok = true;
    return result;
}

void RecordParcelListLoad(Tdm& module, const ParcelListLoadResult& result)
{
    if (result.written <= 0)
        return;
    WriteHistoryRow(module, {QString(), HistoryOp::LoadXML, result.startTime, result.endTime, result.written});
}
