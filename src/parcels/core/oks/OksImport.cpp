#include "parcels/oks/OksImport.h"

#include "parcels/ListEntries.h"
#include "parcels/WriteTransaction.h"
#include "parcels/oks/ForeignTable.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/Functions.h"


namespace {

constexpr double kLeastArea = 0.0001;

} // namespace

bool ReadOksBuildings(ForeignTableReader& reader, OksBuildings& buildings, Feedback* feedback)
{
    bool canceled = false;
    qint64 read = 0;
    reader.ReadTable(QStringLiteral("Buildings"),
                     {QStringLiteral("ID"), QStringLiteral("CadastralNo"), QStringLiteral("BuildingName"),
                      QStringLiteral("Assignation"), QStringLiteral("Area")},
                     [&](const QVariantList& row) {
                         if (feedback && (++read & 4095) == 0 && feedback->IsCanceled()) {
                             canceled = true;
                             return false;
                         }
                         const QString number = row[1].toString();
                         if (buildings.contains(number))
                             return true;
                         buildings.insert(number, {row[2].toString(), row[3].toString(),
                                                   row[4].isNull() ? 0.0 : row[4].toDouble()});
                         return true;
                     });
    return !canceled;
}

QString OksLookupKey(const QString& entry)
{
    const std::optional<QString> normal = NormalizeCadastralText(entry);
    return normal ? *normal : entry.trimmed();
}

QString EmptyIfOnlySeparators(const QString& text)
{
    for (const QChar c : text)
        if (c != u';' && c != u' ')
            return text;
    return QString();
}

OksParcelResult AssembleOksParcel(const QString& innerCadastralNos, const OksBuildings& buildings)
{
    OksParcelResult r;
    const QStringList entries = SplitListEntries(innerCadastralNos);
    if (entries.isEmpty())
        return r;
    QString names, dests;
    double area = 0;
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
    names = EmptyIfOnlySeparators(names);
    dests = EmptyIfOnlySeparators(dests);
    if (!names.isEmpty())
        names.chop(2);
    if (!dests.isEmpty())
        dests.chop(2);
    if (names.isEmpty() && dests.isEmpty() && !(area > kLeastArea))
        return r;
    r.changes = true;
    r.names = names.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(names);
    r.dests = dests.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(dests);
    r.area = area > kLeastArea ? QVariant(area) : QVariant(QMetaType(QMetaType::Double));
    r.protocolLine = entries.last() + u':';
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
    try {
        const qint64 total
            = QueryValue(project, QStringLiteral("SELECT COUNT(*) FROM Parcels WHERE InnerCadastralNos <> ''"))
                  .toLongLong();
        WriteTransaction transaction(project);
        SqlStatement parcels(project, QStringLiteral("SELECT ID, InnerCadastralNos FROM Parcels "
                                                     "WHERE InnerCadastralNos <> '' ORDER BY ID"));
        SqlStatement update(project, QStringLiteral("UPDATE Parcels SET InnerNames = ?, InnerDests = ?, "
                                                    "InnerArea = ? WHERE ID = ?"));
        qint64 done = 0;
        while (parcels.step()) {
            if (feedback && (done & 1023) == 0) {
                if (feedback->IsCanceled()) {
                    out.canceled = true;
                    out.changed = 0;
                    out.lines.clear();
                    return out;
                }
                feedback->SetProgress(done, total);
            }
            ++done;
            const OksParcelResult r = AssembleOksParcel(parcels.value(1).toString(), buildings);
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
        transaction.commit();
        if (feedback)
            feedback->SetProgress(total, total);
        out.lines << QStringLiteral("Изменено %1 участков").arg(out.changed);
    } catch (const DatabaseError& e) {
        out = OksImportOutcome{};
        out.error = e.text;
    }
    return out;
}

OksImportOutcome ImportOksFile(sqlite3* project, ForeignTableReader& reader, Feedback* feedback)
{
    OksBuildings buildings;
    try {
        if (!ReadOksBuildings(reader, buildings, feedback)) {
            OksImportOutcome out;
            out.canceled = true;
            return out;
        }
    } catch (const DatabaseError& e) {
        OksImportOutcome out;
        out.error = e.text;
        return out;
    }
    return ImportOksObjects(project, buildings, feedback);
}

JobResult OksImportJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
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
    if (!out.error.isEmpty())
        return JobResult::Failed(out.error);
    if (out.canceled)
        return JobResult::Canceled();
    return JobResult::Done(out.lines);
}
