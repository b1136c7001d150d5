/*
 * Keeps named text values in INI files, one per scope, reached through QSettings. Each call opens
 * its own store through openScope(), so a changed folder takes effect from the next call. The two
 * override folders are the only state shared between calls, guarded by one mutex.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {

QMutex folderMutex;
QString machineFolderOverride;
QString userFolderOverride;

std::unique_ptr<QSettings> openScope(QSettings::Scope scope)
{
    QString folder;
    {
        // Held only while the folder is copied; the store is opened after the lock is released.
        QMutexLocker lock(&folderMutex);
        folder = scope == QSettings::SystemScope ? machineFolderOverride : userFolderOverride;
    }
    std::unique_ptr<QSettings> settings;
    if (!folder.isEmpty())
        settings = std::make_unique<QSettings>(
            QDir(folder).filePath(QString::fromLatin1(kRegistryName) + QStringLiteral(".conf")), QSettings::IniFormat);
    else
        settings = std::make_unique<QSettings>(QSettings::IniFormat, scope, QString::fromLatin1(kRegistryName));
    // Otherwise a name present only in the machine scope would also be found, and listed, through
    // the user scope.
    settings->setFallbacksEnabled(false);
    return settings;
}

QString readValue(QSettings::Scope scope, const QString& name, bool* exists)
{
    const auto settings = openScope(scope);
    const bool there = settings->contains(name);
    if (exists)
        *exists = there;
    // Absent and stored-empty both give an empty text; only `exists` tells them apart.
    return there ? settings->value(name).toString() : QString();
}

} // namespace

QString ReadMachineRegistryValue(const QString& name, bool* exists)
{
    return readValue(QSettings::SystemScope, name, exists);
}

QString ReadUserRegistryValue(const QString& name, bool* exists)
{
    return readValue(QSettings::UserScope, name, exists);
}

std::unique_ptr<QSettings> OpenUserRegistry()
{
    return openScope(QSettings::UserScope);
}

bool WriteUserRegistryValue(const QString& name, const QString& value)
{
    const auto settings = OpenUserRegistry();
    settings->setValue(name, value);
    // setValue() changes memory only, so a failed write shows in status() after this.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool DeleteUserRegistryValue(const QString& name)
{
    const auto settings = OpenUserRegistry();
    // An absent name counts as deleted, and nothing is written.
    if (!settings->contains(name))
        return true;
    settings->remove(name);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QStringList UserRegistryValueNames()
{
    return OpenUserRegistry()->childKeys();
}

void SetRegistryFolders(const QString& machineFolder, const QString& userFolder)
{
    QMutexLocker lock(&folderMutex);
    machineFolderOverride = machineFolder;
    userFolderOverride = userFolder;
}
