/*
 * Builds the export's file paths and carries the requisites between the project settings and a
 * plain struct. A path is put together from FileFolder, Stem and a number, and the sender's name
 * is the part that gives way when the name gets too long. Reading fills gaps with defaults, while
 * writing checks the right to change the project but not the values, so CheckRegisterRequisites
 * has to be called separately before a write. The checks hand back the first problem found instead
 * of throwing. The two parcel queries at the end only read.
 */
#include "xml_exchange/export/RegisterExportFormat.h"
#include "shell/data/TransactionJob.h"
#include "platform/NumberFormat.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "grid/ExportFileNames.h"
#include "platform/TempFiles.h"
#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"

namespace {

// The sender's name between the fixed parts, shortened (by whole characters)
// so that the file name, with its number and extension, fits in what the
// file system of folder allows for a name (its temporary name fits itself).
QString fitted(const QString& folder, const QString& before, const QString& sender, const QString& after)
{
    // The number, even of five digits.
    const int reserved = int(QStringLiteral("_00001.xml").toUtf8().size());
    // Each part is cleaned before it is measured, so dropped characters do not use up the budget.
    const QString head = RemoveInvalidFileNameChars(before);
    const QString tail = RemoveInvalidFileNameChars(after);
    // Counted in UTF-8 bytes, not characters. With a limit of 255, "COST_" (5) and a tail of 25
    // bytes leave 255 - 10 - 5 - 25 = 215 bytes, which is 107 Cyrillic letters of two bytes each.
    const int budget = FileNameLimit(folder) - reserved - int(head.toUtf8().size()) - int(tail.toUtf8().size());
    // Only the sender is cut; head and tail stay whole. If they alone exceed the limit, the budget
    // is held at zero and the result can still be too long.
    return head + CutToBytes(RemoveInvalidFileNameChars(sender), std::max(budget, 0)) + tail;
}

} // namespace

// The region matters for LandValuation alone; the other kinds ignore it. The realty entry's stem
// is joined directly, without the cleaning and shortening of fitted, so the guid goes in exactly
// as given.
QString ExportNaming::Stem(const QString& region) const
{
    const QString day = date.toString(QStringLiteral("ddMMyyyy"));
    switch (kind) {
    case Kind::LandValuation:
        return fitted(folder, QStringLiteral("COST_"), sender, u'_' + recipient + u'_' + region + u'_' + day);
    case Kind::CostDictionary:
        return fitted(folder, QStringLiteral("CCD_"), sender, u'_' + day);
    case Kind::RealtyEntry:
        return QStringLiteral("interact_entry_realty_") + guid;
    }
    return {};
}

QString ExportNaming::FileFolder() const
{
    // Only composes the path; the folder is not created here.
    return kind == Kind::RealtyEntry ? QDir(folder).filePath(guid) : folder;
}

QString ExportNaming::FileName(const QString& region, int number) const
{
    // The number is put into its own literal before the parts are joined, so a "%1" inside a
    // sender's name is left alone. 7 gives "_0007", and 12345 gives "_12345" because the width is
    // a minimum.
    return QDir(FileFolder()).filePath(Stem(region) + QStringLiteral("_%1.xml").arg(number, 4, 10, QLatin1Char('0')));
}

// ---------------------------------------------------------------------------

std::optional<QDate> ReadSettingDate(const QSqlDatabase& db, const QString& key)
{
    const QString text = ReadProjectSetting(db, key).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Cuts the time off at a blank or a "T": "2021-01-01T00:00:00" becomes "2021-01-01".
    const QString day = text.section(u' ', 0, 0).section(u'T', 0, 0);
    // The first format that fits wins. The four-digit years do not match "01.02.21", so that text
    // gets as far as "dd.MM.yy".
    for (const char* format : {"yyyy-MM-dd", "dd.MM.yyyy", "d.M.yyyy", "dd.MM.yy", "dd/MM/yyyy"}) {
        QDate d = QDate::fromString(day, QLatin1String(format));
        if (d.isValid()) {
            // Qt reads a two-digit year as 19xx. "01.02.21" comes out as 1921 and is moved to
            // 2021, while 50 to 99 stay in the twentieth century.
            if (QLatin1String(format) == QLatin1String("dd.MM.yy") && d.year() < 1950)
                d = d.addYears(100);
            return d;
        }
    }
    return std::nullopt;
}

void WriteSettingDate(const QSqlDatabase& db, const QString& key, const QDate& date)
{
    // An invalid date becomes an empty text, which ReadSettingDate takes as no date.
    WriteProjectSetting(db, key, date.toString(Qt::ISODate));
}

RegisterRequisites ReadRegisterRequisites(const QSqlDatabase& db, const QDate& today)
{
    RegisterRequisites r;
    auto text = [&](const char* key) { return ReadProjectSetting(db, QLatin1String(key)).trimmed(); };
    // The default also replaces a stored text that cannot be read as a date, not just a missing
    // one.
    r.documentDate = ReadSettingDate(db, QStringLiteral("DocumentDate")).value_or(QDate(today.year(), 1, 1));
    r.nDoc = text("DocumentN_doc");
    r.nameDoc = text("DocumentName_Doc");
    r.documentDateDoc = ReadSettingDate(db, QStringLiteral("DocumentDate_Doc")).value_or(today);
    r.senderKod = text("SenderKod");
    r.senderName = text("SenderName");
    r.senderAppointment = text("SenderAppointment");
    r.senderFIO = text("SenderFIO");
    r.senderEMail = text("SenderE_Mail");
    r.senderTelephone = text("SenderTelephone");
    r.recipientKod = text("RecipientKod");
    r.recipientName = text("RecipientName");
    r.divideByRegion = text("DivideXMLReg") == QLatin1String("1");
    const QString block = text("DivideXMLBlock");
    // Unlike the division by region, this one is on when the setting is empty; only another value
    // such as "0" turns it off.
    r.divideByBlock = block.isEmpty() || block == QLatin1String("1");
    return r;
}

namespace {

// The settings written in one transaction, immediate (see Savepoint).
struct Transaction {
    Savepoint savepoint;
    explicit Transaction(const QSqlDatabase& db) : savepoint(SqliteHandle(db)) { }
    void commit()
    {
        try {
            // Only a failure of the release gets this introduction; an error from a single write
            // passes through with its own text.
            savepoint.release();
        } catch (const DatabaseError& e) {
            throw DatabaseError(QStringLiteral("Не удалось сохранить настройки проекта: ") + e.text);
        }
    }
};

} // namespace

namespace {

void refuseUnlessChangeable(const QSqlDatabase& db, const Session& session)
{
    // An empty refusal means the change is allowed.
    if (const QString refusal = ChangeRefusal(session, db); !refusal.isEmpty())
        throw DatabaseError(refusal);
}

} // namespace

void WriteRegisterRequisites(const QSqlDatabase& db, const Session& session, const RegisterRequisites& r,
                             bool writeDivideByRegion)
{
    // Asked before the transaction is opened, so a refused user causes no write at all.
    refuseUnlessChangeable(db, session);
    Transaction t(db);
    auto put
        = [&](const char* key, const QString& value) { WriteProjectSetting(db, QLatin1String(key), value.trimmed()); };
    WriteSettingDate(db, QStringLiteral("DocumentDate"), r.documentDate);
    WriteSettingDate(db, QStringLiteral("DocumentDate_Doc"), r.documentDateDoc);
    put("DocumentN_doc", r.nDoc);
    put("DocumentName_Doc", r.nameDoc);
    put("SenderKod", r.senderKod);
    put("SenderName", r.senderName);
    put("SenderAppointment", r.senderAppointment);
    put("SenderFIO", r.senderFIO);
    put("SenderE_Mail", r.senderEMail);
    put("SenderTelephone", r.senderTelephone);
    put("RecipientKod", r.recipientKod);
    put("RecipientName", r.recipientName);
    put("DivideXMLBlock", r.divideByBlock ? QStringLiteral("1") : QStringLiteral("0"));
    // Without the flag the stored value stays as it was, rather than being overwritten by the
    // struct's default.
    if (writeDivideByRegion)
        put("DivideXMLReg", r.divideByRegion ? QStringLiteral("1") : QStringLiteral("0"));
    t.commit();
}

// A single setting is written, so no transaction of its own is opened around it.
void WriteDocumentDate(const QSqlDatabase& db, const Session& session, const QDate& date)
{
    refuseUnlessChangeable(db, session);
    WriteSettingDate(db, QStringLiteral("DocumentDate"), date);
}

std::optional<RequisiteProblem> CheckValuationDate(const QDate& date)
{
    // 31 December 1999 is refused, 1 January 2000 passes.
    if (!date.isValid() || date < QDate(2000, 1, 1))
        return RequisiteProblem{QStringLiteral("Введите дату определения кадастровой стоимости."),
                                QStringLiteral("DocumentDate")};
    return std::nullopt;
}

std::optional<RequisiteProblem> CheckRegisterRequisites(const RegisterRequisites& r)
{
    // The order of the checks decides which field the user is sent to first, as only one problem
    // is returned.
    if (auto p = CheckValuationDate(r.documentDate))
        return p;
    if (r.senderName.trimmed().isEmpty())
        return RequisiteProblem{QStringLiteral("Введите наименовние организации отправителя."),
                                QStringLiteral("SenderName")};
    const QString kod = r.recipientKod.trimmed();
    if (kod.isEmpty())
        return RequisiteProblem{QStringLiteral("Введите код организации получателя."), QStringLiteral("RecipientKod")};
    if (kod.size() != 12)
        return RequisiteProblem{QStringLiteral("Введите правильно код организации получателя (12 знаков)."),
                                QStringLiteral("RecipientKod")};
    // The limits of the register's published schema.
    const struct {
        // Refers to the fields of r without copying them, so the table must not outlive r. The
        // recipient's code is not listed, since its exact length has been checked above.
        const QString& value;
        int limit;
        const char* field;
        const char* title;
    } limits[] = {
        {r.nDoc, 45, "DocumentN_doc", "Номер документа"},
        {r.nameDoc, 100, "DocumentName_Doc", "Наименование документа"},
        {r.senderKod, 12, "SenderKod", "Код отправителя"},
        {r.senderName, 255, "SenderName", "Наименование организации отправителя"},
        {r.senderAppointment, 50, "SenderAppointment", "Должность"},
        {r.senderFIO, 100, "SenderFIO", "Фамилия Имя Отчество"},
        {r.senderEMail, 60, "SenderE_Mail", "Электронная почта"},
        {r.senderTelephone, 50, "SenderTelephone", "Телефон"},
        {r.recipientName, 255, "RecipientName", "Наименование организации получателя"},
    };
    for (const auto& l : limits) {
        // Counts whole code points of the trimmed text, so a character stored as a surrogate pair
        // counts once. A document number of 45 characters passes, one of 46 is refused.
        const qsizetype length = l.value.trimmed().toUcs4().size();
        if (length > l.limit)
            return RequisiteProblem{
                QStringLiteral("Поле \"%1\" длиннее, чем допускает формат выгрузки: %2 при наибольших %3. "
                               "Сократите его.")
                    .arg(QString::fromUtf8(l.title), CharactersText(length), QString::number(l.limit)),
                QString::fromLatin1(l.field)};
    }
    return std::nullopt;
}

QDate SnapToYearStart(const QDate& date)
{
    // 15 July 2021 becomes 1 January 2021. An invalid date is returned unchanged, which leaves it
    // for CheckValuationDate to refuse.
    return date.isValid() ? QDate(date.year(), 1, 1) : date;
}

QStringList UnvaluedParcelQuestions(Tdm& module, const JobRun& run)
{
    constexpr int kinds[] = {1, 3};
    // The kinds with such a parcel, as bits: one parcel is enough to ask.
    const int unvalued = RunTransactionJob(
        module, QStringLiteral("Проверка расчёта УПКС участков"),
        [&kinds](const QSqlDatabase& db, QStringList&) {
            // Kind 1 sets bit 1 (value 2) and kind 3 sets bit 3 (value 8), so both together give
            // 10. A cost of zero counts as missing, just like NULL, and EXISTS stops at the first
            // such parcel.
            int found = 0;
            for (const int kind : kinds)
                if (QueryValue(SqliteHandle(db),
                               QStringLiteral("SELECT EXISTS (SELECT 1 FROM Parcels WHERE CalcNo = ? AND "
                                              "(SCCost IS NULL OR SCCost = 0))"),
                               {kind})
                        .toInt()
                    != 0)
                    found |= 1 << kind;
            return found;
        },
        run, nullptr, TransactionUse::ReadsOnly);
    // The questions are built after the job has ended, at most one per kind, with kind 1 first.
    QStringList questions;
    for (const int kind : kinds)
        if (unvalued & (1 << kind))
            questions << QStringLiteral("Не расчитаны УПКС по %1 ВР. Продолжить выполнение команды?").arg(kind);
    return questions;
}

bool ParcelsSpanSeveralRegions(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // The numbers are indexed: the first and the last one tell. Each is asked
    // on its own: SQLite reads one end of the index only for a lone MIN or MAX
    // (both in one SELECT walk every parcel).
    if (!q.exec(QStringLiteral("SELECT substr((SELECT MIN(CadastralNo) FROM Parcels), 1, 2), "
                               "substr((SELECT MAX(CadastralNo) FROM Parcels), 1, 2)"))
        || !q.next())
        throw DatabaseError(SqlErrorText(q.lastError()));
    // In text order, equal prefixes at both ends mean that every number between them shares the
    // prefix; "50" against "77" means several regions. Without parcels both values are NULL, read
    // as empty texts, and the answer is false.
    return q.value(0).toString() != q.value(1).toString();
}
