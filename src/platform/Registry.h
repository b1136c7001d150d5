#pragma once
// The program's registry: two settings stores named "NUVA 3.1".
//  - machine scope (system-wide, read only: never created or written here):
//    "DBPath", "DBName", "KLADRPath";
//  - user scope (created on the first write): the recent projects
//    "DBPath1".."DBPath10".
// Value names are kept as they are; values are text.
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

inline constexpr char kRegistryName[] = "NUVA 3.1";

// Value of the machine scope; an empty text when absent. `exists` (optional)
// tells whether the value is there at all.
QString ReadMachineRegistryValue(const QString& name, bool* exists = nullptr);

QString ReadUserRegistryValue(const QString& name, bool* exists = nullptr);
// Writes and flushes; false when the store could not be written.
bool WriteUserRegistryValue(const QString& name, const QString& value);
bool DeleteUserRegistryValue(const QString& name);
QStringList UserRegistryValueNames();

// The user-scope store itself, for callers that write several values at once
// (call sync() and check status()). Fallback to the machine scope is off.
std::unique_ptr<QSettings> OpenUserRegistry();

// Points both scopes at the given folders (each then holds "NUVA 3.1.conf");
// empty texts restore the standard places. For tests.
void SetRegistryFolders(const QString& machineFolder, const QString& userFolder);
