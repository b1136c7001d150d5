#pragma once
// Replacing a file whole, the one way every writer of the program does it
// (project files, XML documents, the data-fund package, spreadsheets, text
// files): the new file is written beside the target under a temporary name
// of this computer and process (".NAME.COMPUTER.PID-N.part", NAME cut where
// the whole would be longer than a name may be), flushed to disk, given the
// permissions of the file it replaces and renamed over it in one step; then
// the folder, which holds the new name, is flushed too. At every moment, a
// crash included, the target's name holds the old file or the complete new
// one. On failure (an exception of the writer included) the temporary file,
// with the journals SQLite may have kept beside it, is removed and the
// target is as it was. Temporary files that processes now gone left in the
// folder are removed before the new one is written.
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

// The step of a replacement that failed.
enum class ReplaceStep {
    Refused, // before anything was written: the target is a file of the open project
             // (ProjectFileGuard.h), or its name does not fit where it is written
             // (NameLengthRefusal); cause is the refusal
    Create, // the temporary file could not be made (ReplaceFileContents)
    Write, // the writer failed: cause is its reason
    Sync, // flushing the file to disk
    Rename, // renaming it over the target
};

struct ReplaceError {
    ReplaceStep step = ReplaceStep::Write;
    QString temporary; // the file written
    QString cause; // the writer's reason, or the system's cause in Russian
    // The failure as one lower-case phrase naming the files of the step.
    QString Reason(const QString& target) const;
};

struct ReplaceOptions {
    // The folder's temporaries of gone processes are left alone: the caller
    // removed them once before a series of files (RemoveReplaceTemporaries).
    bool folderCleaned = false;
    // A file this process holds locked. A temporary that is a second name of
    // it (a hard link the writer made) is never opened: closing any
    // descriptor of a file ends every lock of the process on it. Its contents
    // are on disk already; the folder, which holds the new name, is flushed
    // instead, and its permissions stay those of the held file.
    QString held;
    // Runs once the new file is written and flushed under its temporary
    // name, just before it takes the target's: false (with the reason) or an
    // exception leaves the target as it was. A writer whose file must not
    // appear before another change is made (a commit) makes it here.
    std::function<bool(QString* reason)> beforePlacing = {};
};

class ReplacementTemporary;
// Makes the new file at the temporary given (creating it, or opening it
// afresh); false with the reason in Russian. It may also throw: the
// temporary file is removed and the exception goes on.
using ReplaceWriter = std::function<bool(const ReplacementTemporary& temporary, QString* reason)>;

// The name a replacement's writer writes the new file under: a name the
// replacement made for this write, never one a user gave, so a writer opens
// it itself (by temporaryPath() or temporaryNativeName()). Only the
// replacement makes one; a writer that must write elsewhere first (a file
// another program converts) asks it for a working file (workFile).
class ReplacementTemporary {
public:
    QString temporaryPath() const { return path_; }
    QByteArray temporaryNativeName() const;
    // A file of the given name in a folder of this replacement's own, made on
    // the first call and removed with everything in it after the replacement.
    ReplacementTemporary workFile(const QString& name) const;

private:
    friend bool ReplaceFile(const QString& target, const ReplaceWriter& write, ReplaceError* error,
                            const ReplaceOptions& options);
    struct WorkFolder;
    ReplacementTemporary(QString path, std::shared_ptr<WorkFolder> work);
    QString path_;
    std::shared_ptr<WorkFolder> work_;
};

// Writes target anew through write. False with the step and the cause.
bool ReplaceFile(const QString& target, const ReplaceWriter& write, ReplaceError* error,
                 const ReplaceOptions& options = {});
// The same for contents at hand.
bool ReplaceFileContents(const QString& target, QByteArrayView bytes, ReplaceError* error,
                         const ReplaceOptions& options = {});

// The temporary name a replacement of target writes under (the next of
// this process): ".NAME.COMPUTER.PID-N.part" beside it, NAME fitted
// (FittedName) with room left for SQLite's journals beside it.
QString ReplacementTemporaryPath(const QString& target);

// Removes from folder the temporary files of replacements (and what SQLite
// kept beside them) that processes now gone left.
void RemoveReplaceTemporaries(const QString& folder);
// Flushes a file, or a folder (its names), to disk; false with errno set.
// A step names the flush to the step hook.
bool SyncToDisk(const QString& path, bool folder, const char* step = nullptr);
// Whether two paths are names of one file (the same inode).
bool SameInode(const QString& a, const QString& b);

// The steps of a replacement a test can make fail or end the process at:
// "write" (the new file is written), "fsync" (the new file is flushed, made
// by the flush itself), "rename", "fsync-folder" (the folder is flushed after
// the rename, made by the flush itself; its failure changes nothing), and
// "link" where a writer makes a second name of a file. The hook gets the step
// and the file it acts on (the temporary file, or its folder where it is a
// second name of the held file; the target for "rename"; the folder for
// "fsync-folder"); false makes the step fail as the system would. An empty
// function removes the hook.
using FileStepHook = std::function<bool(const char* step, const QString& path)>;
void SetFileStepHook(FileStepHook hook);
// Whether the hook lets the step go on (errno is EIO when not).
bool FileStepAllowed(const char* step, const QString& path);
