#pragma once
// Project files as whole files: creating one from the template, copying the
// open one, compacting one. Each replaces the target through ReplaceFile
// (platform/ReplaceFile.h): at every moment, a crash included, the target's
// name holds either the old file or the complete new one. A target that is a database
// is first held exclusively: while another connection has it open it is not
// replaced. Errors come back as Russian texts.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class Feedback;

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
// The file a project path names, to be opened as itself: a symbolic link (of
// the file or of a folder on the way) resolved, so that its logs, owner
// files and guard are the file's own. *refusal (in Russian) where it cannot
// be opened so: a link to nothing, or a file of more than one name (a hard
// link), which programs opening it under different names would change
// through different logs.
QString ProjectFileToOpen(const QString& path, QString* refusal);
// The path with its extension replaced by ".~mdb": the state before compaction.
QString CompactBackupPath(const QString& path);

// The names compaction writes beside the project at path: the journals of
// the project and of the state before compaction, and that state.
QStringList CompactionNames(const QString& path);
// Every name written beside the project at path once it is there: those of
// compaction, and this program's owner file with the name it is first
// written under.
QStringList ProjectCompanionNames(const QString& path);
// Every name of its own making the program writes beside the project at
// path, one of each kind, as its writer makes it now: a log set aside (its
// ".wal" and ".shm", the longest number), the conversion's protocol, a
// replacement's temporary, the owner file and its temporary. Each is fitted
// to the file-name limit by FittedName and stays the project's own.
struct NameBesideProject {
    const char* what;
    QString path;
};
QList<NameBesideProject> NamesMadeBesideProject(const QString& path);
// The rule a project's name is asked of before the project is written (New,
// Save As): empty when the name fits with the longest of its companions'
// suffixes (NameLengthRefusal); else the refusal naming its length.
// Compaction asks the same of the names it writes itself.
QString ProjectNameRefusal(const QString& path);

// Copies the template over target (replacing it): the template is read
// through the one opener, a piece at a time with the cancel polled between
// the pieces, and the copy is checked as a database (its header and length,
// then SQLite's quick check) before it takes target's name. False with error
// set on failure (the template's fault named); false with error empty when
// feedback was cancelled. Target is then as it was.
bool CopyTemplateFile(const QString& templatePath, const QString& target, QString* error,
                      Feedback* feedback = nullptr);

// What keeps the template at templatePath from making a project, as a
// sentence naming it (judged by what the name holds, its length and its
// header, nothing written); empty when it looks sound. The start-up asks it.
QString TemplateRefusal(const QString& templatePath);

// Copies the open database (every committed row, also those still in its
// write-ahead log, as they stood when the copy began) into target through
// the SQLite backup API, a bounded number of pages at a time: feedback hears
// the pages copied, and its cancel stops the copy between two steps (false
// with error empty; target as it was).
bool BackupDatabase(const QSqlDatabase& source, const QString& target, QString* error,
                    Feedback* feedback = nullptr);

// Compacts the closed project at path. Refused while any other connection
// (another program, another window) has the file open, and for a file the
// user may not write. Holding the file exclusively: VACUUM INTO a temporary
// file; the ".~mdb" file becomes the state before compaction (a second name
// of the same file, or a copy read through the hold); the compacted file is
// renamed over the project. The hold lasts until then: the held file is
// never opened but through it. On failure the project stays as it was, under
// its own name. Feedback hears the share of the compacted file written; its
// cancel stops the compaction inside the statement (false with error empty,
// the project as it was).
bool CompactDatabaseFile(const QString& path, QString* error, Feedback* feedback = nullptr);
