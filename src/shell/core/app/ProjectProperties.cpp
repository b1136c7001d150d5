/*
 * Loads, checks and stores the project settings edited in the dialog. settingRows maps the
 * structure to stored keys and serves both the comparison and the writing. Storing runs either
 * directly on the caller's connection or as a cancellable job; both go through
 * writeProjectProperties inside a savepoint. The session's field counts are updated after a
 * successful store, because loading takes them from the session and not from the database.
 */
#include "shell/app/ProjectProperties.h"

#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "platform/Feedback.h"
#include "shell/SqliteBounds.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/SqlStatement.h"

#include <QLocale>
#include <stdexcept>
#include <vector>
#include <QSqlDatabase>
#include "platform/NumberFormat.h"

namespace {

// Unreadable or empty text counts as 0, so changing an amount from "" to "0" is no difference to
// ChangedSettings.
double amount(const QString& text)
{
    return ParseAmount(text).value_or(0.0);
}

// One stored setting of the dialog: its key, its value as stored, whether it
// is an amount.
struct SettingRow {
    const char* key;
    QString value;
    bool numeric;
};
// The rows come in the same order and number for any p, which ChangedSettings relies on to pair
// them by index. A setting missing here is neither compared nor written.
std::vector<SettingRow> settingRows(const ProjectProperties& p)
{
    return {
        {"PP", p.pp, true},
        {"KK", p.kk, true},
        {"TypeCost6", QString::number(p.typeCost6), false},
        {"EnterSCCost6", p.enterSCCost6, true},
        {"EnterCost6", p.enterCost6, true},
        {"LenSCCost", QString::number(p.lenSCCost), false},
        {"LenCost", QString::number(p.lenCost), false},
        {"XMLDateFmt", p.xmlDateFmt, false},
        {"nMinFields", QString::number(p.minFields), false},
        {"nMaxFields", QString::number(p.maxFields), false},
    };
}

} // namespace

ProjectProperties LoadProjectProperties(const QSqlDatabase& db, const Session& session)
{
    ProjectProperties p;
    p.pp = ReadProjectSetting(db, QStringLiteral("PP"), true);
    p.kk = ReadProjectSetting(db, QStringLiteral("KK"), true);
    p.typeCost6 = ReadTypeCost6(db);
    p.enterCost6 = ReadProjectSetting(db, QStringLiteral("EnterCost6"), true);
    p.enterSCCost6 = ReadProjectSetting(db, QStringLiteral("EnterSCCost6"), true);
    // The dialog offers the design value for a setting it cannot read; OK stores it.
    p.lenSCCost = ReadLenSCCostSetting(db).value.value_or(4);
    p.lenCost = ReadLenCostSetting(db).value.value_or(4);
    // Taken from the session, so followInSession has to run after a store or the dialog would show
    // the old counts.
    p.minFields = session.minRotationFields;
    p.maxFields = session.maxRotationFields;
    p.xmlDateFmt = ReadProjectSetting(db, QStringLiteral("XMLDateFmt"));
    return p;
}

std::optional<double> ParseAmount(const QString& text)
{
    return ParseDisplayNumber(text);
}

// The list is static, so the references FindPropertyCount hands out stay valid. The member pointer
// lets CheckProjectProperties read each value without a case per field.
const std::vector<PropertyCount>& PropertyCounts()
{
    // Two to four decimals, three to ten fields of a rotation: what the
    // costs are shown with and what the rotation's optimisation tries.
    static const std::vector<PropertyCount> counts{
        {PropertyField::LenSCCost, "Количество знаков в дробной части в УПКС участков", 2, 4,
         &ProjectProperties::lenSCCost},
        {PropertyField::LenCost, "Количество знаков в дробной части в КС участков", 2, 4, &ProjectProperties::lenCost},
        {PropertyField::MinFields, "Минимальное количество полей в севообороте", 3, 10, &ProjectProperties::minFields},
        {PropertyField::MaxFields, "Максимальное количество полей в севообороте", 3, 10, &ProjectProperties::maxFields},
    };
    return counts;
}

const PropertyCount& FindPropertyCount(PropertyField field)
{
    for (const PropertyCount& c : PropertyCounts())
        if (c.field == field)
            return c;
    // Reached for fields that have no count, such as TypeCost6 or None.
    throw std::invalid_argument("no such count of the settings");
}

QString CountRefusal(const QString& title, const QString& typed, int low, int high)
{
    bool ok = false;
    // toInt takes the whole text or fails, so with bounds 3 to 10 the texts "", "7,5" and "11" are
    // refused and " 7 " passes.
    const int value = typed.trimmed().toInt(&ok);
    if (ok && value >= low && value <= high)
        return QString();
    // One call with all four strings keeps a "%3" in the typed text from being replaced by a
    // bound.
    return QStringLiteral("%1: «%2» — допустимо целое число от %3 до %4.")
        .arg(title, typed.trimmed(), QString::number(low), QString::number(high));
}

QString PropertyCountRefusal(const PropertyCount& count, const QString& typed)
{
    return CountRefusal(QString::fromUtf8(count.title), typed, count.low, count.high);
}

// The first failure found is returned with its field. The bounds come first, then the relation
// between the two field counts, then the amount, and last the refusal supplied by the caller.
PropertyCheck CheckProjectProperties(const ProjectProperties& p, const SettingRefusal& refusal)
{
    for (const PropertyCount& c : PropertyCounts())
        if (QString message = PropertyCountRefusal(c, QString::number(p.*c.member)); !message.isEmpty())
            return {message, c.field};
    // Equal counts pass: 6 and 6 is accepted, a maximum of 6 with a minimum of 7 is not.
    if (p.maxFields < p.minFields)
        return {QStringLiteral("Максимальное количество полей в севообороте (%1) меньше минимального (%2).")
                    .arg(QString::number(p.maxFields), QString::number(p.minFields)),
                PropertyField::MaxFields};
    // Only the amount belonging to the chosen type is required: type 0 needs enterCost6, type 1
    // needs enterSCCost6, and other types need neither. Text that does not parse is treated like
    // zero.
    if (p.typeCost6 == 0 && ParseAmount(p.enterCost6).value_or(0.0) == 0.0)
        return {QStringLiteral("Введите правилно стоимость участка!!!"), PropertyField::EnterCost6};
    if (p.typeCost6 == 1 && ParseAmount(p.enterSCCost6).value_or(0.0) == 0.0)
        return {QStringLiteral("Введите правилно удельную стоимость участка!!!"), PropertyField::EnterSCCost6};
    // The function may be empty, in which case no further objection is possible.
    if (refusal)
        if (QString message = refusal(QStringLiteral("TypeCost6"), QString::number(p.typeCost6)); !message.isEmpty())
            return {message, PropertyField::TypeCost6};
    return {};
}

QStringList ChangedSettings(const ProjectProperties& stored, const ProjectProperties& edited)
{
    const std::vector<SettingRow> before = settingRows(stored), after = settingRows(edited);
    QStringList changed;
    for (size_t i = 0; i < after.size(); ++i) {
        // Amounts are compared as numbers, so "1,5" and "1,50" are equal; other settings are
        // compared as exact text.
        const bool differs = after[i].numeric ? amount(before[i].value) != amount(after[i].value)
                                              : before[i].value != after[i].value;
        if (differs)
            changed << QString::fromLatin1(after[i].key);
    }
    return changed;
}

namespace {

// The settings, the deletion of the results they make stale and what
// `stored` writes, in the caller's transaction on db; the parcels left
// without a value added to unvalued. Returns what `stored` returned.
bool writeProjectProperties(const QSqlDatabase& db, const ProjectProperties& p, const DependentReset& reset,
                            const SettingsStored& stored, QStringList& unvalued)
{
    ApplyDependentReset(SqliteHandle(db), reset);
    QStringList changed;
    for (const SettingRow& w : settingRows(p)) {
        const QString key = QString::fromLatin1(w.key);
        // Read before the write so that the stored text can be compared with what the write
        // leaves. Comparing with w.value instead could report a change where only the typed form
        // differs from the stored one.
        const QString before = ReadProjectSetting(db, key);
        WriteProjectSetting(db, key, w.value, w.numeric);
        if (ReadProjectSetting(db, key) != before)
            changed << key;
    }
    // With no changed key, or with an empty function, `stored` is not called and the result is
    // false.
    return !changed.isEmpty() && stored && stored(db, changed, unvalued);
}

// Call it only once the store has succeeded; otherwise the session would hold counts the database
// does not.
void followInSession(Session& session, const ProjectProperties& p)
{
    session.minRotationFields = p.minFields;
    session.maxRotationFields = p.maxFields;
}

constexpr int kCheckOps = 100000; // steps of a statement between two polls of the cancel

// Holds its own copies of the properties, the reset and the callback, so it does not depend on the
// caller's arguments while it runs.
class PropertiesStoreJob : public DatabaseJob {
public:
    PropertiesStoreJob(const QString& path, ProjectProperties p, DependentReset reset, SettingsStored stored)
        : DatabaseJob(path), p_(std::move(p)), reset_(std::move(reset)), stored_(std::move(stored))
    { }

protected:
    JobResult RunOn(QSqlDatabase& connection, Feedback& feedback) override
    {
        feedback.SetStatus(QStringLiteral("Сохранение свойств проекта"));
        QStringList unvalued;
        bool recalculated = false;
        // Declared outside the try block so that it outlives the progress check inside. Leaving
        // without release() undoes the writes, and by then the check is gone and cannot interrupt
        // the rollback.
        std::optional<Savepoint> transaction;
        if (!BeginWriting(transaction, SqliteHandle(connection), feedback))
            return JobResult::Canceled(false);
        try {
            feedback.SetProgress(0, 1);
            if (feedback.IsCanceled())
                return JobResult::Canceled(false);
            // Lets a cancel stop a long statement midway instead of waiting for it to finish.
            const SqliteProgressCheck cancel(SqliteHandle(connection), kCheckOps,
                                             [&feedback] { return feedback.IsCanceled(); });
            recalculated = writeProjectProperties(connection, p_, reset_, stored_, unvalued);
            // A cancel may arrive after the last poll within a statement, so it is asked once more
            // before the writes become final.
            if (feedback.IsCanceled())
                return JobResult::Canceled(false); // rolled back with the transaction
            transaction->release();
        } catch (const DatabaseError&) {
            // An interrupted statement surfaces as a DatabaseError; if the user cancelled, it is
            // reported as a cancel and not as a failure.
            if (feedback.IsCanceled())
                return JobResult::Canceled(false);
            throw;
        }
        feedback.SetProgress(1, 1);
        // The parcels are listed only after the release, so a rolled-back store reports none.
        for (const QString& line : unvalued)
            feedback.AddProtocolLine(line);
        // StoreProjectPropertiesAsJob reads this value back as its bool result.
        return JobResult::Done(recalculated);
    }

private:
    ProjectProperties p_;
    DependentReset reset_;
    SettingsStored stored_;
};

} // namespace

bool StoreProjectProperties(const QSqlDatabase& db, const ProjectProperties& p, const DependentReset& reset,
                            Session& session, const SettingsStored& stored, QStringList* lines)
{
    // Asked before the savepoint opens, so a refused user causes no write.
    if (const QString refusal = ChangeRefusal(session, db); !refusal.isEmpty())
        throw DatabaseError(refusal);
    Savepoint transaction(SqliteHandle(db));
    QStringList unvalued;
    const bool recalculated = writeProjectProperties(db, p, reset, stored, unvalued);
    transaction.release();
    // Appends to the caller's list and keeps what it already holds.
    if (lines)
        *lines << unvalued;
    followInSession(session, p);
    return recalculated;
}

std::unique_ptr<Job> MakeProjectPropertiesJob(const QString& projectPath, const ProjectProperties& p,
                                              const DependentReset& reset, const SettingsStored& stored)
{
    return std::make_unique<PropertiesStoreJob>(projectPath, p, reset, stored);
}

std::optional<bool> StoreProjectPropertiesAsJob(const QSqlDatabase& db, const ProjectProperties& p,
                                                const DependentReset& reset, Session& session,
                                                const SettingsStored& stored, const PropertiesJobRunner& run)
{
    if (const QString refusal = ChangeRefusal(session, db); !refusal.isEmpty())
        throw DatabaseError(refusal);
    // The job gets the database's path, not db itself, and works on its own connection.
    std::unique_ptr<Job> job = MakeProjectPropertiesJob(db.databaseName(), p, reset, stored);
    const JobResult r = run ? run(std::move(job)) : RunJobAndWait(std::move(job));
    // Tested before Succeeded() so that a cancel gives nullopt and only a real failure throws.
    if (r.WasCanceled())
        return std::nullopt;
    if (!r.Succeeded())
        throw DatabaseError(r.error);
    // The job has no access to the session, so the counts are carried over here, after it has
    // finished.
    followInSession(session, p);
    return r.value.toBool();
}
