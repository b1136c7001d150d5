/*
 * Exports the cadastral costs of a project as XML in one of three kinds: land valuation, realty
 * entry or a dictionary of district statistics. RunRegisterExport picks the naming and the writer
 * by mode and turns exceptions into the error text of the result, which also collects the files,
 * counts and the cancel flag. The two parcel writers pull rows one at a time from ParcelCosts,
 * which decides whether a parcel can be published, and start a new file when the document grows
 * too long. They rely on the rows coming in the order RegisterExportSelect gives them. The
 * dictionary writer uses statistics computed beforehand, with the region in the first row.
 */
#include "xml_exchange/export/RegisterExport.h"
#include "platform/NumberFormat.h"
#include "platform/ErrorText.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <array>
#include <cmath>

#include "parcels/CostChain.h"
#include "parcels/statistics/DistrictStatistics.h"
#include "platform/DateMask.h"
#include "platform/Feedback.h"
#include "platform/PublishedNumber.h"
#include "platform/ReplaceFile.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/StoredNumber.h"
#include "xml_bindings/Cadastral_Cost_Dictionary.h"
#include "xml_bindings/STD_Cadastral_Cost2.h"
#include "xml_bindings/interact_entry_realty_v01.h"

namespace {

constexpr std::string_view kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Raised inside a run: the text is the run's error.
struct ExportFailure {
    QString text;
};

QString Mask(const QString& typed)
{
    const QString m = ConvertDateMask(typed);
    // A mask that converts to nothing falls back to year, month and day, so the dates always have
    // a format.
    return m.isEmpty() ? QStringLiteral("yyyy-mm-dd") : m;
}

// The parcels in the order of their cadastral numbers, with their total cost
// and specific value.
class ParcelCosts {
public:
    // Reads the settings, counts the parcels and opens the cursor, which stands before the first
    // row afterwards. Unreadable settings or a failed query throw ExportFailure; a mere warning
    // goes to the protocol and the run continues.
    ParcelCosts(const QSqlDatabase& db, Feedback* feedback) : q_(db)
    {
        QString warning;
        const CostChainSettings settings = ReadCostChainSettings(db, warning);
        if (!settings.settingsError.isEmpty())
            throw ExportFailure{settings.settingsError};
        if (!warning.isEmpty() && feedback)
            feedback->AddProtocolLine(warning);
        settings_ = settings;
        lenCost = settings.lenCost;
        lenSCCost = settings.lenSCCost;
        // The count has a query of its own because a forward-only cursor is read row by row and
        // the progress bar needs the total before the first one.
        QSqlQuery count(db);
        if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM Parcels")) || !count.next())
            throw ExportFailure{QStringLiteral("Не удалось прочитать участки проекта: ")
                                + SqlErrorText(count.lastError())};
        total = count.value(0).toLongLong();
        // Has to be set before exec to take effect. The rows are then not kept in memory after
        // they have been passed, and the class never steps back.
        q_.setForwardOnly(true);
        if (!q_.exec(RegisterExportSelect(settings)))
            throw ExportFailure{QStringLiteral("Не удалось прочитать стоимость участков: ")
                                + SqlErrorText(q_.lastError())};
        // The columns are looked up by name, so their order in the SELECT may change, but their
        // names may not.
        const QSqlRecord rec = q_.record();
        cNo_ = rec.indexOf(QStringLiteral("CadastralNo"));
        cNo2_ = rec.indexOf(QStringLiteral("CadastralNo2"));
        cCost_ = rec.indexOf(QStringLiteral("TotalCost"));
        cSCCost_ = rec.indexOf(QStringLiteral("TotalSCCost"));
        cCalcNo_ = rec.indexOf(QStringLiteral("CalcNo"));
        cNotNumbers_ = rec.indexOf(QStringLiteral("NotNumbers"));
    }
    // The next row, unless the run was cancelled before it (which the result
    // then says).
    bool Next(Feedback* feedback, RegisterExportResult& result)
    {
        // The row is fetched before the cancel is looked at, so a cancel that arrives after the
        // last row no longer marks the complete run as cancelled.
        if (!q_.next())
            return false;
        if (feedback && feedback->IsCanceled()) {
            result.canceled = true;
            return false;
        }
        // Counts rows that are skipped later as well, because the progress follows what was read
        // and not what was written.
        ++done;
        return true;
    }
    // This number sets the order of the rows and is split into region, district and block.
    // CadastralNo2 is the one written to the documents and named in the protocol.
    QString CadastralNo() const { return q_.value(cNo_).toString(); }
    QString CadastralNo2() const { return q_.value(cNo2_).toString(); }
    // The parcel's cost and specific value as published, or why it is not
    // published: a stored input of its cost that is no number, no cost and
    // specific value (an unvalued parcel is never published as 0), or a
    // computed one that is no finite number (an overflow of finite figures).
    struct Figures {
        // Either both figures are filled and skipReason is empty, or only skipReason is filled.
        // Callers test skipReason alone.
        QString cost, specificValue, skipReason;
    };
    // Judges the current row without counting or reporting anything. The checks run from cause to
    // effect: a bad stored input first, then a cost that is absent, then a computed value that
    // cannot be published, so the reason given is the earliest one.
    Figures Published() const
    {
        Figures f;
        const std::optional<double> kind = StoredNumber(q_.value(cCalcNo_));
        // The column holds the bad inputs as bits, and the names are worked out from them, the
        // kind of calculation and the settings. A kind that cannot be read as a number is passed
        // as absent, not as 0.
        const QStringList notNumbers = CostChainNotNumberNames(
            q_.value(cNotNumbers_).toUInt(), kind ? std::optional<int>(int(*kind)) : std::nullopt, settings_);
        if (!notNumbers.isEmpty()) {
            f.skipReason = QStringLiteral("сохранено не число (%1)").arg(notNumbers.join(QStringLiteral(", ")));
            return f;
        }
        if (q_.value(cCost_).isNull() || q_.value(cSCCost_).isNull()) {
            f.skipReason = QStringLiteral("не определена кадастровая стоимость (вид расчета %1)")
                               .arg(q_.value(cCalcNo_).toString());
            return f;
        }
        // The cost and the specific value are rounded to separate numbers of decimals, both taken
        // from the settings.
        const std::optional<QString> cost = Number(cCost_, lenCost);
        const std::optional<QString> specific = Number(cSCCost_, lenSCCost);
        if (!cost || !specific) {
            // When both figures fail, only the cost is named.
            f.skipReason = QStringLiteral("%1 не является конечным числом (переполнение при расчете)")
                               .arg(!cost ? QStringLiteral("кадастровая стоимость") : QStringLiteral("УПКС"));
            return f;
        }
        f.cost = *cost;
        f.specificValue = *specific;
        return f;
    }
    // The parcel's figures; when it has a reason it is left out with a line
    // (skipReason set).
    Figures Publish(Feedback* feedback, RegisterExportResult& result) const
    {
        // Call it once for each row: every call on a refused parcel adds to the skipped count and
        // writes a protocol line.
        Figures f = Published();
        if (f.skipReason.isEmpty())
            return f;
        ++result.skipped;
        if (feedback)
            feedback->AddProtocolLine(QStringLiteral("Участок %1 пропущен: %2").arg(CadastralNo2(), f.skipReason));
        return f;
    }

    qint64 total = 0;
    qint64 done = 0; // rows read
    // These starting values are replaced in the constructor by the lengths from the settings.
    int lenCost = 4, lenSCCost = 4;

private:
    std::optional<QString> Number(int column, int decimals) const
    {
        // Gives nothing both when the stored value is no number and when the number cannot be
        // published, so the caller has a single case to handle.
        const std::optional<double> value = StoredNumber(q_.value(column));
        return value ? PublishedDecimals(*value, decimals) : std::nullopt;
    }
    QSqlQuery q_;
    CostChainSettings settings_;
    int cNo_ = 0, cNo2_ = 1, cCalcNo_ = 2, cNotNumbers_ = 3, cCost_ = 4, cSCCost_ = 5;
};

// Progress of the rows and the line under the bar (the line at most every
// thousand rows: it is a signal of its own).
void Report(Feedback* feedback, qint64 done, qint64 total, int written, bool last = false)
{
    if (!feedback)
        return;
    // The maximum is at least 1, so a project without parcels does not give the bar an empty
    // range.
    feedback->SetProgress(done, std::max<qint64>(total, 1));
    // 0 is divisible by 1000 too, so the call before the first row already shows the line. The
    // last call forces it, because the final count is rarely a round thousand.
    if (last || done % 1000 == 0)
        feedback->SetStatus(QStringLiteral("Всего выгружено: ") + ParcelsText(written));
}

void Save(const IXMLNode& root, const QString& fileName, RegisterExportResult& result)
{
    // The name is added only after SaveXML has returned. If it throws, the file is not in the
    // result, while the files saved earlier remain listed.
    root->SaveXML(fileName, kProlog);
    result.files << fileName;
}

// Fills the parts that do not depend on the parcels and has to run for each new file. Optional
// fields are set only when they are filled, so no empty ones are written for them; the sender's
// name and the upload date are set regardless.
void WriteLandValuationHeader(const IXMLLandValuation& root, const RegisterRequisites& r, const QString& mask,
                              const QDate& today)
{
    const IXMLLandValuation_eDocument doc = root->Get_eDocument();
    doc->Set_CodeType(QStringLiteral("004"));
    doc->Set_Date(FormatDateTime(mask, r.documentDate));
    // Number, name and date of the document go together: if either text is empty, all three are
    // left out.
    if (!r.nDoc.isEmpty() && !r.nameDoc.isEmpty()) {
        doc->Set_N_doc(r.nDoc);
        doc->Set_Name_Doc(r.nameDoc);
        doc->Set_Date_Doc(FormatDateTime(mask, r.documentDateDoc));
    }
    doc->Set_Version(QStringLiteral("02"));
    const IXMLLandValuation_eDocument_Sender sender = doc->Get_Sender();
    if (!r.senderKod.isEmpty())
        sender->Set_Kod(r.senderKod);
    sender->Set_Name(r.senderName);
    sender->Set_Date_Upload(FormatDateTime(mask, today));
    if (!r.senderAppointment.isEmpty())
        sender->Set_Appointment(r.senderAppointment);
    if (!r.senderFIO.isEmpty())
        sender->Set_FIO(r.senderFIO);
    if (!r.senderEMail.isEmpty())
        sender->Set_E_Mail(r.senderEMail);
    if (!r.senderTelephone.isEmpty())
        sender->Set_Telephone(r.senderTelephone);
    if (!r.recipientKod.isEmpty() || !r.recipientName.isEmpty()) {
        const IXMLLandValuation_eDocument_Recipient recipient = doc->Get_Recipient();
        if (!r.recipientKod.isEmpty())
            recipient->Set_Kod(r.recipientKod);
        if (!r.recipientName.isEmpty())
            recipient->Set_Name(r.recipientName);
    }
    // The top of the cadastral tree; ExportLandValuation adds its regions below this element.
    root->Get_Package()->Get_Federal()->Set_CadastralNumber(QStringLiteral("00"));
}

// The LandValuation documents: the region, district (and block) levels are
// opened as the numbers change; the size of the document is kept as it grows
// by adding the length of the highest element each parcel brought (its parent
// already had children, so nothing else of the text changes).
void ExportLandValuation(const QSqlDatabase& db, const RegisterExportInput& in, Feedback* feedback,
                         RegisterExportResult& result)
{
    const bool byBlocks = in.mode == RegisterExportMode::LandValuationByBlocks;
    const bool divide = in.requisites.divideByRegion;
    const QString mask = Mask(in.dateMask);
    ParcelCosts rows(db, feedback);

    IXMLLandValuation root;
    IXMLtCadastral_Region region;
    IXMLtCadastr_District district;
    IXMLParcels parcels;
    // curRegion is the region of the last parcel written, nameRegion the one the file is named
    // after. They differ when the run is not divided by region: the name then keeps the first
    // region while curRegion moves on.
    QString curRegion, curDistrict, curBlock, nameRegion;
    int fileNo = 1;
    qint64 chars = 0;
    int inDocument = 0;
    std::array<QString, 4> parts;

    // Clearing region is enough to reopen the whole tree: the next parcel adds a region, which
    // clears curDistrict, which in turn clears curBlock. inDocument at 0 makes the length be
    // measured afresh.
    auto newDocument = [&] {
        root = NewLandValuation();
        WriteLandValuationHeader(root, in.requisites, mask, in.naming.date);
        region = {};
        inDocument = 0;
    };

    Report(feedback, 0, rows.total, 0);
    while (rows.Next(feedback, result)) {
        const qint64 done = rows.done;
        const QString number = rows.CadastralNo();
        // This check comes before Publish and skips the rest of the loop, so a parcel with both
        // faults is counted and reported once.
        if (!NormalizeCadastralNumber(number, parts)) {
            ++result.skipped;
            if (feedback)
                feedback->AddProtocolLine(
                    QStringLiteral("Участок %1 пропущен: кадастровый номер \"%2\" не читается как четыре числа")
                        .arg(rows.CadastralNo2(), number));
            Report(feedback, done, rows.total, result.written);
            continue;
        }
        const ParcelCosts::Figures figures = rows.Publish(feedback, result);
        if (!figures.skipReason.isEmpty()) {
            Report(feedback, done, rows.total, result.written);
            continue;
        }
        const QString& regionNo = parts[0];
        // The document is created by the first parcel that can be published. If every parcel is
        // skipped, root stays null, which the end of the function recognises.
        if (!root) {
            newDocument();
            nameRegion = curRegion = regionNo;
        } else {
            const bool regionChanged = regionNo != curRegion;
            bool newFile = false;
            // A change of region is a good place to cut, so a lower length may be enough there;
            // when dividing by region any change cuts.
            if (regionChanged && (divide || chars >= in.limits.regionChangeChars))
                newFile = true;
            // The length is tested before the parcel is added, so a file can pass the limit by its
            // last parcel. With a limit of 1000, a document of 1000 characters takes one more
            // parcel and one of 1001 is saved first.
            if (chars > in.limits.fileChars)
                newFile = true;
            if (newFile) {
                // Save before anything is changed: the finished file still needs the old region
                // and the old number for its name.
                Save(root, in.naming.FileName(nameRegion, fileNo), result);
                ++fileNo;
                newDocument();
            }
            if (regionChanged) {
                if (divide) {
                    nameRegion = regionNo;
                    // Numbering starts again for each region. After files 1 and 2 of region 01 the
                    // counter stands at 3 and is set back to 1 for region 02.
                    fileNo = 1;
                }
                curRegion = regionNo;
                // Needed when the region changes without a new file; the next region is then added
                // to the same document.
                region = {};
            }
        }

        // The highest element added for this parcel. Each level sets it only if no level above
        // has, and the length below is taken from it.
        IXMLNode top;
        if (!region) {
            region = root->Get_Package()->Get_Federal()->Get_Cadastral_Regions()->Add();
            region->Set_CadastralNumber(regionNo);
            top = region;
            curDistrict.clear();
        }
        // The full number is compared, for example 77:01, and it is also what the district element
        // carries.
        const QString districtNo = regionNo + u':' + parts[1];
        if (districtNo != curDistrict) {
            district = region->Get_Cadastral_Districts()->Add();
            district->Set_CadastralNumber(districtNo);
            if (!top)
                top = district;
            curDistrict = districtNo;
            curBlock.clear();
            // Without blocks the parcels hang directly on the district. With blocks the list is
            // set further down, when a block opens; clearing curBlock ensures that a new district
            // opens one.
            if (!byBlocks)
                parcels = district->Get_Parcels();
        }
        if (byBlocks) {
            const QString blockNo = districtNo + u':' + parts[2];
            if (blockNo != curBlock) {
                const IXMLtCadastral_Block block = district->Get_Cadastral_Blocks()->Add();
                block->Set_CadastralNumber(blockNo);
                if (!top)
                    top = block;
                curBlock = blockNo;
                parcels = block->Get_Parcels();
            }
        }
        const IXMLtParcel parcel = parcels->Add();
        parcel->Set_CadastralNumber(rows.CadastralNo2());
        const IXMLtParcel_Ground_Payments payments = parcel->Get_Ground_Payments();
        const IXMLtGroundPayment specific = payments->Get_Specific_CadastralCost();
        specific->Set_Value(figures.specificValue);
        specific->Set_Unit(QStringLiteral("1002"));
        const IXMLtGroundPayment cost = payments->Get_CadastralCost();
        cost->Set_Value(figures.cost);
        cost->Set_Unit(QStringLiteral("383"));
        if (!top)
            top = parcel;
        // Measuring the whole document for each parcel would make long runs slow, so only the
        // first parcel does that. Later ones add the length of their top element: 900 characters
        // plus a parcel of 120 make 1020. If a district was opened, its length already includes
        // the parcel, so the parcel must be filled before this line.
        chars = inDocument == 0 ? root->XMLLength() : chars + top->XMLLength();
        ++inDocument;
        ++result.written;
        Report(feedback, done, rows.total, result.written);
    }
    // No parcel was written. After a cancel that is no error and the run ends quietly; otherwise
    // the message tells an empty project from one whose parcels were all skipped.
    if (!root) {
        if (!result.canceled)
            throw ExportFailure{result.skipped > 0
                                    ? QStringLiteral("Нет участков для выгрузки: все участки пропущены (см. протокол).")
                                    : QStringLiteral("В проекте нет участков для выгрузки.")};
        return;
    }
    // Saves the last document, which the loop never does. After a cancel the parcels written so
    // far are saved as well.
    Save(root, in.naming.FileName(nameRegion, fileNo), result);
    Report(feedback, rows.total, rows.total, result.written, true);
}

// The realty entry documents: split on size only, every file with the same
// guid; the determination date is the valuation date given, once per run.
void ExportRealtyEntry(const QSqlDatabase& db, const RegisterExportInput& in, Feedback* feedback,
                       RegisterExportResult& result)
{
    const QString mask = Mask(in.dateMask);
    const QString determination = FormatDateTime(mask, in.requisites.documentDate);
    ParcelCosts rows(db, feedback);
    // The folder is checked before the rows are read, since the first file is saved only when a
    // document is full or the run ends, and a long run would fail late.
    if (!QDir(in.naming.FileFolder()).exists())
        throw ExportFailure{QStringLiteral("Нет папки \"%1\" для файлов выгрузки.")
                                .arg(QDir::toNativeSeparators(in.naming.FileFolder()))};

    IXMLinteract_entry_realty root;
    IXMLObjects objects;
    qint64 chars = 0;
    int fileNo = 1;
    // Leaves objects null, which marks a document without a parcel. The starting length is that of
    // the bare root.
    auto newDocument = [&] {
        root = Newinteract_entry_realty();
        root->Set_guid(in.naming.guid);
        root->Set_version(QStringLiteral("01"));
        objects = {};
        chars = root->XMLLength();
    };
    newDocument();
    Report(feedback, 0, rows.total, 0);
    while (rows.Next(feedback, result)) {
        const qint64 done = rows.done;
        const ParcelCosts::Figures figures = rows.Publish(feedback, result);
        if (!figures.skipReason.isEmpty()) {
            Report(feedback, done, rows.total, result.written);
            continue;
        }
        // As in ExportLandValuation, the test comes before the parcel is added, so the new
        // document is sure to receive one.
        if (chars > in.limits.fileChars) {
            Save(root, in.naming.FileName({}, fileNo), result);
            ++fileNo;
            newDocument();
        }
        // Has to be noted before objects is fetched, because the length below needs to know
        // whether this parcel opened the list.
        const bool first = !objects;
        if (first)
            objects = root->Get_objects();
        const IXMLObject object = objects->Add();
        object->Set_cad_number(rows.CadastralNo2());
        object->Set_type(QStringLiteral("002001001000"));
        const IXMLCost cost = object->Get_information_object()->Get_cost();
        cost->Set_value(figures.cost);
        cost->Set_cost_index(figures.specificValue);
        // The approval date is deliberately set to an empty text; only the determination date has
        // a value.
        cost->Set_approvement_date(QString());
        cost->Set_determination_date(determination);
        // The first object also brings the element around it, so the root is measured whole. Later
        // objects change nothing outside themselves and their own length is added.
        chars = first ? root->XMLLength() : chars + object->XMLLength();
        ++result.written;
        Report(feedback, done, rows.total, result.written);
    }
    if (result.canceled && !objects)
        return; // a cancel before the document had a parcel leaves no file of it
    // Reached after a cancel too, if the document has a parcel. A run that ends normally saves its
    // document even when it holds none, whereas ExportLandValuation reports an error in that case.
    Save(root, in.naming.FileName({}, fileNo), result);
    Report(feedback, rows.total, rows.total, result.written, true);
}

// Writes one document from in.dictionary: row 0 is the region, the rows after it are districts. It
// is saved only at the very end, so a refusal or a cancel leaves no file.
void ExportCostDictionary(const QSqlDatabase& db, const RegisterExportInput& in, Feedback* feedback,
                          RegisterExportResult& result)
{
    const std::vector<DictionaryStatsRow>& stats = in.dictionary;
    if (stats.empty())
        throw ExportFailure{CostDictionaryRefusal()};
    result.dictionary = true;
    const IntSetting lenSCCost = ReadLenSCCostSetting(db);
    if (!lenSCCost.value)
        throw ExportFailure{lenSCCost.error};
    const QString mask = Mask(in.dateMask);
    const RegisterRequisites& r = in.requisites;
    const IXMLCadastral_Cost_Dictionary root = NewCadastral_Cost_Dictionary();
    const IXMLCadastral_Cost_Dictionary_eDocument doc = root->Get_eDocument();
    doc->Set_CodeType(QStringLiteral("004"));
    doc->Set_Version(QStringLiteral("03"));
    // Unlike in the land valuation header, all fields of sender and recipient are set here, even
    // when they are empty.
    const auto sender = doc->Get_Sender();
    sender->Set_Kod(r.senderKod);
    sender->Set_Name(r.senderName);
    sender->Set_Date_Upload(FormatDateTime(mask, in.naming.date));
    sender->Set_Appointment(r.senderAppointment);
    sender->Set_FIO(r.senderFIO);
    sender->Set_E_Mail(r.senderEMail);
    sender->Set_Telephone(r.senderTelephone);
    const auto recipient = doc->Get_Recipient();
    recipient->Set_Kod(r.recipientKod);
    recipient->Set_Name(r.recipientName);

    // The statistics values are written as they are, brought to the
    // decimals by the format alone. A row with a figure that is no finite
    // number is left out (the region's refuses the document) and named.
    auto groupCode
        = [](int segment) { return QStringLiteral("23200100") + QString::number(segment + 1) + QStringLiteral("000"); };
    // The two published texts of one segment; an array of six makes up a row.
    struct Pair {
        QString minimum, average;
    };
    // Fills out and returns an empty text if all twelve figures can be published, otherwise the
    // reason. It goes through all segments before it returns, so the message names every bad
    // figure. Segments count from 1 in the text and from 0 in the arrays.
    const auto figures = [&](const DictionaryStatsRow& row, std::array<Pair, 6>& out) {
        QStringList refused;
        for (int s = 0; s < 6; ++s) {
            const std::optional<QString> least = PublishedDecimals(row.minimum[s], *lenSCCost.value, false);
            const std::optional<QString> average = PublishedDecimals(row.average[s], *lenSCCost.value, false);
            if (!least)
                refused << QStringLiteral("наименьший УПКС сегмента %1").arg(s + 1);
            if (!average)
                refused << QStringLiteral("средний УПКС сегмента %1").arg(s + 1);
            out[std::size_t(s)] = {least.value_or(QString()), average.value_or(QString())};
        }
        return refused.isEmpty() ? QString()
                                 : QStringLiteral("не являются конечными числами: %1").arg(refused.join(QStringLiteral(", ")));
    };
    // The parent is generic because a district and the region are different types of the bindings;
    // both offer Add for a group. All six segments are written in order.
    const auto writeGroups = [&](const auto& parent, const std::array<Pair, 6>& pairs) {
        for (int s = 0; s < 6; ++s) {
            const auto group = parent->Add();
            // The segment number is inserted one higher: segment 0 gives 232001001000 and segment
            // 5 gives 232001006000.
            group->Set_Code_Group(groupCode(s));
            group->Set_Value_Min(pairs[std::size_t(s)].minimum);
            group->Set_Value_Average(pairs[std::size_t(s)].average);
        }
    };
    // Progress by rows; a cancel before the document is saved writes none.
    const auto canceledAt = [&](std::size_t i) {
        // Without feedback there is nobody to cancel. Otherwise the answer is also stored in the
        // result, so the caller only has to return.
        if (!feedback)
            return false;
        feedback->SetProgress(qint64(i), qint64(stats.size()));
        result.canceled = feedback->IsCanceled();
        return result.canceled;
    };
    std::array<Pair, 6> pairs;
    if (canceledAt(0))
        return;
    // The region is checked before any district is handled, because a bad figure in it refuses the
    // whole document.
    if (const QString refused = figures(stats[0], pairs); !refused.isEmpty())
        throw ExportFailure{QStringLiteral("Показатели региона %1 %2.").arg(stats[0].code, refused)};
    // A copy is needed: pairs is reused for every district, while the region's groups are written
    // after all of them.
    const std::array<Pair, 6> region = pairs;
    const auto earth = root->Get_Package()->Get_Agricultural_Earth();
    for (std::size_t i = 1; i < stats.size(); ++i) {
        if (canceledAt(i))
            return;
        const DictionaryStatsRow& row = stats[i];
        // A district counts if at least one of its figures is above 0.000001. One without any such
        // figure is left out silently and is not added to the skipped ones.
        bool qualifies = false;
        for (int s = 0; s < 6; ++s)
            qualifies = qualifies || row.minimum[s] > 0.000001 || row.average[s] > 0.000001;
        if (!qualifies)
            continue;
        if (const QString refused = figures(row, pairs); !refused.isEmpty()) {
            ++result.skipped;
            if (feedback)
                feedback->AddProtocolLine(QStringLiteral("Район %1 пропущен: показатели %2").arg(row.code, refused));
            continue;
        }
        const auto district = earth->Get_District()->Add();
        district->Set_Code_KLADR(row.code);
        writeGroups(district, pairs);
    }
    // The region comes after the districts in the document although it is the first row of the
    // statistics.
    const auto regionRF = earth->Get_RegionRF();
    regionRF->Set_Code_KLADR(stats[0].code);
    writeGroups(regionRF, region);
    Save(root, in.naming.FileName({}, 1), result);
    result.written = int(stats.size());
    if (feedback)
        feedback->SetProgress(qint64(stats.size()), qint64(stats.size()));
}

} // namespace

// The order is part of the contract: ExportLandValuation opens a new region, district or block
// whenever the number changes, so unsorted rows would open the same one several times. ParcelCosts
// looks up the columns by the names used here.
QString RegisterExportSelect(const CostChainSettings& settings)
{
    return CostChainSelect(CostChainShapeFor(CostChainUse::ResultExport, settings), settings,
                           {QStringLiteral("Parcels.CadastralNo"), QStringLiteral("Parcels.CadastralNo2"),
                            QStringLiteral("Parcels.CalcNo"), CostChainNotNumbersColumn(QStringLiteral("NotNumbers"))},
                           QStringLiteral("Parcels"))
        + QStringLiteral(" ORDER BY CadastralNo");
}

// Runs one export and reports exceptions of the standard library and the three error types below
// through result.error. Files saved before a failure stay in result.files. feedback may be null;
// there is then no progress, protocol or cancel.
RegisterExportResult RunRegisterExport(const QSqlDatabase& db, const RegisterExportInput& input, Feedback* feedback)
{
    RegisterExportResult result;
    result.startTime = NowTDateTime();
    // A copy, because the kind of file name follows from the mode and is set here, whatever the
    // caller put there.
    RegisterExportInput in = input;
    switch (in.mode) {
    case RegisterExportMode::LandValuation:
    case RegisterExportMode::LandValuationByBlocks:
        in.naming.kind = ExportNaming::Kind::LandValuation;
        result.operationName = HistoryOp::SaveXML;
        break;
    case RegisterExportMode::CostDictionary:
        in.naming.kind = ExportNaming::Kind::CostDictionary;
        result.operationName = HistoryOp::SaveSCXML;
        break;
    case RegisterExportMode::RealtyEntry:
        in.naming.kind = ExportNaming::Kind::RealtyEntry;
        result.operationName = HistoryOp::SaveIERXML;
        break;
    }
    // What a killed run left in the folder goes first.
    RemoveReplaceTemporaries(in.naming.FileFolder());
    // The temporaries are removed before this point, so the removal cannot touch a file this run
    // is still writing.
    try {
        switch (in.mode) {
        case RegisterExportMode::LandValuation:
        case RegisterExportMode::LandValuationByBlocks:
            ExportLandValuation(db, in, feedback, result);
            break;
        case RegisterExportMode::CostDictionary:
            ExportCostDictionary(db, in, feedback, result);
            break;
        case RegisterExportMode::RealtyEntry:
            ExportRealtyEntry(db, in, feedback, result);
            break;
        }
    } catch (const ExportFailure& e) {
        // ExportFailure has no base class, so the clause for std::exception would not catch it.
        result.error = e.text;
    } catch (const EXMLDocError& e) {
        result.error = e.text;
    } catch (const DatabaseError& e) {
        result.error = e.text;
    } catch (const std::exception& e) {
        result.error = QStringLiteral("Ошибка выгрузки в XML: ") + ExceptionText(e);
    }
    // Set after failures and cancels too, so the result has both times in every case.
    result.endTime = NowTDateTime();
    return result;
}

RegisterExportJob::RegisterExportJob(const QString& projectPath, RegisterExportInput input)
    : DatabaseJob(projectPath), input_(std::move(input))
{ }

// A failure is tested before a cancel and wins if both are set. The result goes along in all three
// cases, so the files already written can still be reported.
JobResult RegisterExportJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
    const RegisterExportResult result = RunRegisterExport(db, input_, &feedback);
    if (result.Failed())
        return JobResult::Failed(result.error, result);
    if (result.canceled)
        return JobResult::Canceled(result);
    return JobResult::Done(result);
}

void RecordRegisterExport(Tdm& module, const RegisterExportResult& result)
{
    // The test is on files and not on success: a failed or cancelled run that saved at least one
    // file does get its row in the history.
    if (result.files.isEmpty()) // a run that wrote no file changed nothing anyone can use
        return;
    WriteHistoryRow(module, {QStringLiteral("aParcelsTotal"), result.operationName, result.startTime, result.endTime, result.HistoryCount()});
}

// Puts together the closing message: first the error or the interruption, then the counts, then
// the files. The counts and files are given after a failure as well, since some files may have
// been saved before it.
QString RegisterExportReport(const RegisterExportResult& result)
{
    QString text;
    if (result.Failed())
        text = result.error + QStringLiteral("\n\n");
    else if (result.canceled)
        text = QStringLiteral("Выгрузка прервана.\n\n");
    text += (result.dictionary ? QStringLiteral("Выгружено строк статистики: %1.")
                               : QStringLiteral("Выгружено участков: %1."))
                .arg(result.written);
    if (result.skipped > 0)
        text += (result.dictionary ? QStringLiteral(" Пропущено районов: %1.") : QStringLiteral(" Пропущено участков: %1."))
                    .arg(result.skipped);
    if (result.files.isEmpty()) {
        text += QStringLiteral("\nФайлы не записаны.");
    } else {
        text += QStringLiteral("\nЗаписаны файлы (%1):").arg(result.files.size());
        // The list stops at 20 names and ends with an ellipsis. The number in the heading is the
        // full one: 25 files give "(25)" and 20 lines.
        const int shown = std::min<int>(int(result.files.size()), 20);
        for (int i = 0; i < shown; ++i)
            text += u'\n' + QDir::toNativeSeparators(result.files[i]);
        if (shown < result.files.size())
            text += QStringLiteral("\n…");
    }
    return text;
}

// Brings the statistics table into the form ExportCostDictionary reads. The order of the rows is
// kept, because the first one has to remain the region.
std::vector<DictionaryStatsRow> DictionaryStatsFrom(const StatisticsTable& table)
{
    std::vector<DictionaryStatsRow> rows;
    rows.reserve(table.rows.size());
    for (const DistrictStats& stats : table.rows) {
        // The first row is kept even with an empty code; the test on rows being empty is what
        // exempts it.
        if (!rows.empty() && stats.code.trimmed().isEmpty())
            continue; // the row of the parcels without a code is no district
        DictionaryStatsRow row;
        row.code = stats.code.left(11);
        for (int s = 0; s < 6; ++s) {
            // A row with fewer than six segments is filled up with 0.0, which is below the limit
            // that makes a district count in ExportCostDictionary.
            row.minimum[s] = s < int(stats.minimum.size()) ? stats.minimum[s] : 0.0;
            row.average[s] = s < int(stats.average.size()) ? stats.average[s] : 0.0;
        }
        rows.push_back(row);
    }
    return rows;
}

// The message for a project without statistics, kept in a function of its own so that it can be
// shown without starting an export.
QString CostDictionaryRefusal()
{
    return QStringLiteral("Показатели по районам в разрезе сегментов для этого проекта не рассчитаны. "
                          "Рассчитайте их перед выгрузкой в XML.");
}
