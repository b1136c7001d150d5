#pragma once
// The analog objects (table Analogs): the name a new analog gets, the
// refusal of a name another analog already has (Name is unique), the
// deletion of the analogs a page shows, and the exclusion of one from the
// model.
#include <QString>
#include <QVariant>
#include <map>
#include <optional>

struct Session;
struct sqlite3;

// "Аналог %04d" from number shownCount + 1 on, the first of 100 numbers
// that no analog has (exactly, letter case counts); empty when all are taken.
QString NextAnalogName(sqlite3* db, int shownCount);

// Why the analog (ID id; 0 for a new one) may not have this name: another
// analog has it (an empty name counts as one name). Empty when it may.
QString AnalogNameRefusal(sqlite3* db, qint64 id, const QVariant& name);

// Deletes, in one transaction, every analog the statement lists (its column
// ID), with the statement's named parameters; returns how many. A user of
// the session who may not change the project is refused (DatabaseError).
int DeleteShownAnalogs(const Session& session, sqlite3* db, const QString& shownSql,
                       const std::map<QString, QVariant>& parameters);

// Turns the exclusion of analog id from the model's training over, from the
// value stored now (none counts as not excluded), and returns the new one;
// empty when no analog has the ID (nothing is written). A user of the session
// who may not change the project is refused (DatabaseError).
std::optional<bool> ToggleAnalogExclusion(const Session& session, sqlite3* db, qint64 id);
