/*
 * Fills the parcels' object names, purposes and area from another program's buildings table. The
 * job checks that the user may change the project, opens the objects' file and passes its reader
 * on. The numbers listed by the parcels are collected first, then the file is read once, keeping
 * the matching rows in a hash, and only after that are the parcels written in one transaction.
 * Collecting and assembling both turn a list entry into its key through the same function, so what
 * was kept is what is later looked up. Database errors and cancels travel up as fields of the
 * outcome and become the job's result at the end.
 */
#include "parcels/oks/OksImport.h"

#include "parcels/ListEntries.h"
#include "parcels/WriteTransaction.h"
#include "parcels/oks/ForeignTable.h"
#include "platform/Feedback.h"
#include "platform/TextLength.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"

#include <cmath>
#include "platform/NumberFormat.h"
#include "shell/data/StoredNumber.h"

namespace {

// A sum of areas counts as found only above this bound, so a total of exactly 0.0001 is stored as
// NULL and is not named in the protocol line.
constexpr double kLeastArea = 0.0001;

} // namespace

// Numbers shared by several parcels collapse into one set member. The key must be built as in
// AssembleOksParcel, or objects kept from the file would not be found again.
OksNumbers OksNumbersOfParcels(sqlite3* project)
{
    OksNumbers numbers;
    SqlStatement parcels(project, QStringLiteral("SELECT InnerCadastralNos FROM Parcels WHERE InnerCadastralNos <> ''"));
    while (parcels.step())
        ForEachListEntry(parcels.value(0).toString(),
                         [&](QStringView entry) { numbers.insert(OksLookupKey(entry.toString())); });
    return numbers;
}

namespace {

// An object's text, cut to kOksTextSize with a note.
QString objectText(const QVariant& value, const QString& number, const char* what, QStringList& notes)
{
    // NULL becomes an empty text here. A text of exactly kOksTextSize characters passes whole and
    // without a note.
    QString text = value.toString();
    if (CharacterCount(text) > kOksTextSize) {
        text = LeftCharacters(text, kOksTextSize);
        notes << QStringLiteral("Объект %1: %2 длиннее %3, записаны первые %4")
                     .arg(ProtocolText(number), QString::fromUtf8(what), CharactersAfterBoundText(kOksTextSize),
                          QString::number(kOksTextSize));
    }
    return text;
}

// An object's area; 0 for an empty one, and for one that is no finite
// number, with a note.
double objectArea(const QVariant& value, const QString& number, QStringList& notes)
{
    // An empty value is ordinary and gives 0 silently; only a value that is present but unreadable
    // reaches the note below.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
        return 0;
    // Text is parsed as a displayed number, while any other type is taken as a stored number.
    const std::optional<double> area
        = value.typeId() == QMetaType::QString ? ParseDisplayNumber(value.toString()) : StoredNumber(value);
    if (area)
        return *area;
    notes << QStringLiteral("Объект %1: площадь «%2» не является конечным числом и не учтена")
                 .arg(ProtocolText(number), ProtocolText(LeftCharacters(value.toString(), 40)));
    return 0;
}

} // namespace

bool ReadOksBuildings(ForeignTableReader& reader, const OksNumbers& wanted, OksBuildings& buildings,
                      QStringList& notes, Feedback* feedback)
{
    const auto canceled = [feedback] { return feedback && feedback->IsCanceled(); };
    // The order of these columns fixes the indexes used below: row[1] is the number, row[4] the
    // area.
    return reader.ReadTable(QStringLiteral("Buildings"),
                            {QStringLiteral("ID"), QStringLiteral("CadastralNo"), QStringLiteral("BuildingName"),
                             QStringLiteral("Assignation"), QStringLiteral("Area")},
                            [&](const QVariantList& row) {
                                // The number is compared exactly as the file stores it, not passed
                                // through OksLookupKey. The test comes before any conversion, so
                                // unwanted and repeated objects add no notes; true moves on to the
                                // next row.
                                const QString number = row[1].toString();
                                // Only the objects a parcel names are kept.
                                if (!wanted.contains(number) || buildings.contains(number))
                                    return true;
                                buildings.insert(number, {objectText(row[2], number, "наименование", notes),
                                                          objectText(row[3], number, "назначение", notes),
                                                          objectArea(row[4], number, notes)});
                                return true;
                            },
                            canceled);
}

QString OksLookupKey(const QString& entry)
{
    const std::optional<QString> normal = NormalizeCadastralText(entry);
    return normal ? *normal : entry.trimmed();
}

QString EmptyIfOnlySeparators(const QString& text)
{
    // The first character other than ";" or a blank returns the whole text, with its separators
    // intact.
    for (const QChar c : text)
        if (c != u';' && c != u' ')
            return text;
    return QString();
}

OksParcelResult AssembleOksParcel(const QString& parcelNumber, const QString& innerCadastralNos,
                                  const OksBuildings& buildings)
{
    OksParcelResult r;
    const QStringList entries = SplitListEntries(innerCadastralNos);
    if (entries.isEmpty())
        return r;
    QString names, dests;
    double area = 0;
    // An entry without an object still adds its separator, so names and purposes keep the places
    // of the entries. With three entries and the second unknown, names become "A; ; C; " and,
    // after the final chop, "A; ; C".
    for (const QString& entry : entries) {
        const auto it = buildings.constFind(OksLookupKey(entry));
        if (it != buildings.constEnd()) {
            names += it->name + QStringLiteral("; ");
            dests += it->purpose + QStringLiteral("; ");
            area += it->area;
        } else {
            names += QStringLiteral("; ");
            dests += QStringLiteral("; ");
        }
    }
    // Areas each finite may add up to no finite number: none is stored.
    if (!std::isfinite(area)) {
        r.areaLine = QStringLiteral("Участок ") + ProtocolText(parcelNumber)
            + QStringLiteral(": сумма площадей объектов не является конечным числом, площадь не записана");
        // With the sum reset, the names and purposes found are still stored, and the area column
        // becomes NULL.
        area = 0;
    }
    // Must come before the chop: two unknown entries give "; ; ", which would otherwise be
    // shortened to "; " and count as a name.
    names = EmptyIfOnlySeparators(names);
    dests = EmptyIfOnlySeparators(dests);
    if (!names.isEmpty())
        names.chop(2);
    if (!dests.isEmpty())
        dests.chop(2);
    // Nothing was found, so changes stays false and the parcel keeps the values it already has.
    if (names.isEmpty() && dests.isEmpty() && !(area > kLeastArea))
        return r; // the area line, when there is one, is told all the same
    r.changes = true;
    r.names = names.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(names);
    r.dests = dests.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(dests);
    r.area = area > kLeastArea ? QVariant(area) : QVariant(QMetaType(QMetaType::Double));
    // The last entry exists because an empty list returned earlier; it is shown as the parcel
    // writes it, not as its lookup key.
    r.protocolLine = ProtocolText(entries.last()) + u':';
    if (!names.isEmpty())
        r.protocolLine += QStringLiteral(" + названия");
    if (!dests.isEmpty())
        r.protocolLine += QStringLiteral(" + назначения");
    if (area > kLeastArea)
        r.protocolLine += QStringLiteral(" + площадь");
    return r;
}

OksImportOutcome ImportOksObjects(sqlite3* project, const OksBuildings& buildings, Feedback* feedback)
{
    OksImportOutcome out;
    // A cancel returns a fresh outcome, so lines and counts of parcels already updated in the
    // abandoned transaction are not reported.
    const auto canceled = [] {
        OksImportOutcome stopped;
        stopped.canceled = true;
        return stopped;
    };
    try {
        WriteTransaction transaction(project); // the count, the reads and the writes of one snapshot
        const qint64 total
            = QueryValue(project, QStringLiteral("SELECT COUNT(*) FROM Parcels WHERE InnerCadastralNos <> ''"))
                  .toLongLong();
        // An empty CadastralNo falls back to CadastralNo2, and the order by ID fixes the order of
        // the protocol lines.
        SqlStatement parcels(project,
                             QStringLiteral("SELECT ID, InnerCadastralNos, COALESCE(NULLIF(CadastralNo, ''), "
                                            "CadastralNo2) FROM Parcels WHERE InnerCadastralNos <> '' ORDER BY ID"));
        // Runs while the SELECT is still being stepped; it sets none of the columns which that
        // query filters or sorts by.
        SqlStatement update(project, QStringLiteral("UPDATE Parcels SET InnerNames = ?, InnerDests = ?, "
                                                    "InnerArea = ? WHERE ID = ?"));
        // Counts every parcel read, changed or not. Progress and cancel are handled at 0, 1024,
        // 2048 and so on.
        qint64 done = 0;
        while (parcels.step()) {
            // A cancel given at a report is seen before the next parcel.
            if (feedback && (done & 1023) == 0) {
                feedback->SetProgress(done, total);
                if (feedback->IsCanceled())
                    return canceled();
            }
            ++done;
            const OksParcelResult r
                = AssembleOksParcel(parcels.value(2).toString(), parcels.value(1).toString(), buildings);
            // Taken before the test of changes, since a parcel left as it was may still have an
            // area to report.
            if (!r.areaLine.isEmpty())
                out.lines << r.areaLine;
            if (!r.changes)
                continue;
            update.bind(1, r.names);
            update.bind(2, r.dests);
            update.bind(3, r.area);
            update.bind(4, parcels.int64(0));
            update.exec();
            ++out.changed;
            out.lines << r.protocolLine;
        }
        // Cancelled before the commit: nothing is changed.
        if (feedback && feedback->IsCanceled())
            return canceled();
        transaction.commit();
        if (feedback)
            feedback->SetProgress(total, total);
        out.lines << QStringLiteral("Изменено ") + ParcelsText(out.changed);
    } catch (const DatabaseError& e) {
        // Drops the lines and the count gathered before the failure, as those updates were not
        // committed.
        out = OksImportOutcome{};
        out.error = e.text;
    }
    return out;
}

OksImportOutcome ImportOksFile(sqlite3* project, ForeignTableReader& reader, Feedback* feedback)
{
    OksBuildings buildings;
    QStringList notes;
    try {
        if (!ReadOksBuildings(reader, OksNumbersOfParcels(project), buildings, notes, feedback)) {
            OksImportOutcome out;
            out.canceled = true;
            return out;
        }
    } catch (const DatabaseError& e) {
        OksImportOutcome out;
        out.error = e.text;
        return out;
    }
    OksImportOutcome out = ImportOksObjects(project, buildings, feedback);
    // The reading notes go ahead of the parcels' lines, and only on success; a failed or cancelled
    // load carries no protocol.
    if (out.error.isEmpty() && !out.canceled)
        out.lines = notes + out.lines;
    return out;
}

JobResult OksImportJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
    // Checked before the objects' file is opened, so a refused user does not wait for the reading.
    if (const QString refusal = ChangeRefusal(session_, db); !refusal.isEmpty())
        return JobResult::Failed(refusal);
    feedback.SetStatus(QStringLiteral("Чтение базы ОКС"));
    OksImportOutcome out;
    try {
        const std::unique_ptr<ForeignTableReader> reader = OpenForeignDatabase(objectsPath_);
        feedback.SetStatus(QStringLiteral("Загрузка данных участков"));
        out = ImportOksFile(SqliteHandle(db), *reader, &feedback);
    } catch (const DatabaseError& e) {
        out.error = e.text;
    }
    // A load that changed no parcel is still Done, with a count of 0 in its last line.
    if (!out.error.isEmpty())
        return JobResult::Failed(out.error);
    if (out.canceled)
        return JobResult::Canceled();
    return JobResult::Done(out);
}
