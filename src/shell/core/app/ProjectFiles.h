#pragma once
// Project files as whole files: creating one from the template, copying the
// open one, compacting one. Each writes to a temporary name beside the target
// and renames it only when everything succeeded, so a failure leaves every
// existing file as it was. Errors come back as Russian texts.
#include <QSqlDatabase>
#include <QString>

// The extension of project files and the filter of the file dialogs.
inline constexpr char kProjectExtension[] = "nuva";
QString ProjectFileFilter();

// folder + separator (when the folder does not end in one) + name + ".nuva".
QString NewProjectPath(const QString& folder, const QString& name);
// The folder of a path, ending in a separator, and the file name.
QString FolderOfPath(const QString& path);
QString FileNameOfPath(const QString& path);
// The two paths name the same file (after resolving links; for files that do
// not exist, the same absolute path).
bool SameFile(const QString& a, const QString& b);
// The path with its extension replaced by ".~mdb": the state before compaction.
QString CompactBackupPath(const QString& path);

// Copies the template over target (replacing it). False with error set on failure.
bool CopyTemplateFile(const QString& templatePath, const QString& target, QString* error);

// Copies the open database (every committed row, also those still in its
// write-ahead log) into target through the SQLite backup API.
bool BackupDatabase(const QSqlDatabase& source, const QString& target, QString* error);

// Compacts the closed project at path: VACUUM INTO a temporary file; only
// when that succeeded the project becomes the ".~mdb" file (an older one is
// deleted first) and the compacted copy takes the project's name. On failure
// the project stays as it was, under its own name.
bool CompactDatabaseFile(const QString& path, QString* error);
