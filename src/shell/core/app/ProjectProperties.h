#pragma once
// The project settings edited by the settings dialog. Everything the dialog
// stores is written in one transaction: the settings, the deletion of the
// results they make stale and what the parts of the data module bring up to
// date from them either all happen or none does.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The field counts of the crop-rotation optimisation (the session's
// minRotationFields and maxRotationFields) are loaded by the open routine
// ("nMinFields", "nMaxFields").
#include "shell/data/Session.h"
#include "platform/Job.h"
#include <memory>

struct ProjectProperties {
    QString pp, kk; // as shown (decimal comma)
    int typeCost6 = 0; // 0 fixed cost, 1 fixed specific cost, 2 per parcel, 3 scale
    QString enterCost6, enterSCCost6;
    int lenSCCost = 4, lenCost = 4; // 2..4
    int minFields = 6, maxFields = 7;
    QString xmlDateFmt;
};

// The settings as stored (the field counts from nMinFields and nMaxFields).
ProjectProperties LoadProjectProperties(const QSqlDatabase& db, const Session& session);

// A number typed with "," or "." as decimal separator.
std::optional<double> ParseAmount(const QString& text);

enum class PropertyField { None, EnterCost6, EnterSCCost6, TypeCost6, LenSCCost, LenCost, MinFields, MaxFields };

// The whole numbers of the dialog, each within its bounds: the dialog's
// boxes take no other, and the close check refuses one past them, naming
// the bounds.
struct PropertyCount {
    PropertyField field;
    const char* title;
    int low, high;
    int ProjectProperties::*member;
};
const std::vector<PropertyCount>& PropertyCounts();
const PropertyCount& FindPropertyCount(PropertyField field);
// Why a count may not take the text typed for it, naming the field and its
// bounds; empty when the text is a whole number within them.
QString PropertyCountRefusal(const PropertyCount& count, const QString& typed);
// The same for any count, its title and bounds given.
QString CountRefusal(const QString& title, const QString& typed, int low, int high);
struct PropertyCheck {
    QString message; // empty: OK may store
    PropertyField field = PropertyField::None;
};
// Why a setting may not take a value (empty: it may), as the parts of the
// data module answer (DataModulePart::settingRefusal).
using SettingRefusal = std::function<QString(const QString& key, const QString& value)>;
// The close check of OK.
PropertyCheck CheckProjectProperties(const ProjectProperties& p, const SettingRefusal& refusal);

// The keys of the settings whose values differ (amounts as numbers).
QStringList ChangedSettings(const ProjectProperties& stored, const ProjectProperties& edited);


// Told, in the transaction, the keys of the settings whose stored text
// changed; returns whether stored values were brought up to date from them,
// adding to lines each parcel it left without a value.
// (On the connection given: the store's own, in its transaction.)
using SettingsStored = std::function<bool(const QSqlDatabase& db, const QStringList& changedKeys, QStringList& lines)>;

// Stores the settings in one transaction with the deletion of the results
// they make stale (agreed to by the user) and what `stored` writes; the
// session forgets the deleted results. Returns what `stored` returned; the
// lines it added (the parcels left without a value) go to `lines` once the
// transaction is committed. Throws DatabaseError, also when the session's
// user may not change the project; nothing is stored then.
bool StoreProjectProperties(const QSqlDatabase& db, const ProjectProperties& p, const DependentReset& reset,
                            Session& session, const SettingsStored& stored, QStringList* lines = nullptr);

// The same store as the dialog makes it: a job on a connection of its own to
// the project of db (the parcels' values a setting changes are written
// anew), run by `run` (empty: waited for); the lines of the parcels left
// without a value are the job's protocol. Nullopt when the user cancelled
// it (nothing stored); throws DatabaseError as above.
std::unique_ptr<Job> MakeProjectPropertiesJob(const QString& projectPath, const ProjectProperties& p,
                                              const DependentReset& reset, const SettingsStored& stored);
using PropertiesJobRunner = std::function<JobResult(std::unique_ptr<Job> job)>;
std::optional<bool> StoreProjectPropertiesAsJob(const QSqlDatabase& db, const ProjectProperties& p,
                                                const DependentReset& reset, Session& session,
                                                const SettingsStored& stored, const PropertiesJobRunner& run);
