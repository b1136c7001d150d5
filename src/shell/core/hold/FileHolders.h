#pragma once
// Who holds a project file. Every copy of the program that has a connection
// on a project file keeps one descriptor of that file open for as long as any
// of its connections on it is open, with read locks of the open file
// description (Linux "OFD" locks) far above every byte SQLite locks: one
// saying "held", two saying "held under this name" (the name with its links
// resolved, as SQLite names the log beside it; the bytes are chosen by 118
// bits of the name's SHA-256, so that no two names can be found that agree).
// Such a lock belongs to the file itself, so another copy sees it under any
// name of the file (renamed, moved, a hard link, a bind mount), and it is not
// dropped when the process closes some other descriptor of the file (a lock
// of the process, SQLite's own, would be). The descriptor is closed only
// after the process's last connection on the file has closed, so that
// closing it never drops SQLite's locks.
//
// The log beside a name (the "-wal" and "-shm" files) belongs to whoever has
// a connection under that name: once a connection of the holder reads it,
// the holder keeps a descriptor of the "-shm" and the "-wal" too, each with a
// read lock as high, and says so by a further byte of the file ("reads the
// log under this name"). A second copy opening the name checks that both
// companions are still the holder's: one removed or put there by another
// program (a clean-up of "temporary" files) would make it a second log index
// of the file; one cut short (its "-wal" shorter than the frames its index
// counts) holds zeros where frames were. The holder itself writes nothing
// more once its log is not what it locked (HeldLogState). A file renamed over the name while another copy still has the
// old file open under it (a backup restored) must not be opened until that
// copy lets go: the old file's log would be read as the new file's, and
// merged into it. (A program of another kind that reads the log, an SQLite
// shell, makes no hold, and is left to SQLite's own locks as before.) The
// hold lasts as long as the copy lives: what a copy that died leaves beside
// the name is the open routine's to judge (shell/hold/ProjectOwners.h).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the other holders have of the file a name leads to.
enum class Holders {
    None, // nobody else: the file may be opened
    UnderThisName, // another copy of the program has the file open under this very name
    UnderAnotherName, // the file is open elsewhere under another name (or here under another)
    LogOfAnotherFile, // the log beside the name is another copy's, of another file than the one now under it
    LogNotTheHolders, // held under this name, but the log beside it is not the one its holder reads (removed, replaced, cut short)
    Opening, // another copy's open has had the file's turn for longer than the wait (see OpeningTurn)
};

class FileHold;
// This process's share in the hold of one file under one name: the hold
// lasts while any share is alive.
using FileHoldShare = std::shared_ptr<FileHold>;

// An open's turn on the file. From before an open looks at the others until
// it has done what it decided of the log beside the name (set it aside, taken
// it in through a private copy) and read it, no other copy of the program
// looks at the others: a second copy opening at that moment would otherwise
// take the first for a live holder, and read the very log the first sets
// aside or replaces (two logs of one file). The turn is the process's (a
// lock through its hold's descriptor, from its first open under way to its
// last): the connections of one copy never wait for each other. Another
// copy's open waits for it up to the busy timeout, then is refused
// (Holders::Opening). The turn ends when the last share of it goes.
class OpeningTurn;
using OpeningTurnShare = std::shared_ptr<OpeningTurn>;

// Takes a share in this process's hold of the file under `name` (links
// resolved), then tells what the others hold (the hold is taken first, so two
// programs opening the file at once see each other); with `turn`, the file's
// turn is taken between the two (null where the wait for it ran out, or the
// file is not held). The share is null when
// the name holds no regular file that can be opened for reading. Nothing but
// a descriptor of the file (and, when no connection of this process is under
// the name, of the "-shm" and "-wal" beside it, closed again) is opened.
// `waiting`, when given, is called between the tries while another copy has
// the turn; it may throw to end the wait (a cancel), nothing then held.
FileHoldShare HoldFile(const QString& name, Holders* others, OpeningTurnShare* turn = nullptr,
                       const std::function<void()>& waiting = {});

// The file at `temporary`, about to be renamed over `name` (a private copy of
// the project), held as if under `name` already, with the file's turn: a
// copy opening the name right after the rename finds it held and waits for
// the turn, never taking the file for one nobody holds. Null where the file
// cannot be held.
FileHoldShare HoldFileToBePlaced(const QString& temporary, const QString& name, OpeningTurnShare* turn);

// A further share in the same hold, for a connection of its own (its read of
// the log, HoldLog, lasts as long as it).
FileHoldShare AnotherShare(const FileHoldShare& share);

// Whether the share's file is still the one under its name (none renamed over it).
bool HeldFileUnderItsName(const FileHoldShare& share);

// The share's connection reads the log beside its name (its "-shm" exists):
// the hold marks the log ("-shm" and "-wal") as this program's, until the
// last share under the name that read it goes. Should another file be under the name by
// then, a log SQLite left there (still holding frames of the file that
// moved) is set aside (SetLogAside).
void HoldLog(const FileHoldShare& share);

// Whether a connection of any program (an SQLite shell, which makes no
// hold) has the log's index beside the name open. Asked only while no
// connection of this process is under the name.
bool LogIndexInUse(const QString& name);

// Whether the share is the only one on its file in this process (no other
// connection of the program has the file open, under any name).
bool SoleShare(const FileHoldShare& share);

// The file's name with its links resolved, as SQLite names the log beside
// it (the cleaned absolute name where the file is not there).
QString ResolvedFileName(const QString& path);

// The log the share's connections read beside its name (see HoldLog), as
// this process finds it now: still what the hold locked, its "-shm" or
// "-wal" no longer under the name (removed or replaced by another program;
// what the log holds is still whole in the descriptors here), or cut short
// (its "-wal" shorter than the frames its index counts, or its "-shm"
// shrunk, now or while this process read it: where frames were, zeros). Once not as locked, it stays so for as
// long as the hold keeps the log. Cut: the "-wal" lost frames; IndexCut: only
// the "-shm" was cut, the log itself is whole.
enum class HeldLog { AsLocked, Moved, Cut, IndexCut };
HeldLog HeldLogState(const FileHoldShare& share);

// Which process holds the write lock of the log the share's connections read
// (SQLite's lock byte in its "-shm", looked at through the hold's own
// descriptor): its id (this process's own when one of its connections
// writes), 0 when nobody holds it, -1 when that cannot be told (no log held
// here, or a lock of a program on another computer).
qint64 LogWriterProcess(const FileHoldShare& share);

// What the others hold of the file under `name`, nothing held.
Holders OtherHolders(const QString& name);

// The refusal of an open for what the others hold (empty for None and
// UnderThisName), in Russian, naming the file.
QString HoldersRefusal(const QString& name, Holders others);

// Renames the log beside `name` (its "-wal", and its "-shm" when there) aside,
// never over another file, as "NAME.журнал-другого-файла-DATE-TIME.wal" (and
// ".shm"): a log that is not the file's now under the name, kept since it
// may hold the user's last work. Answers the log's new name; empty when it
// could not be renamed (*error: the errno).
QString SetLogAside(const QString& name, int* error);
// The name of a log set aside from beside `name` at `when` (the n-th that
// second), without its ".wal" or ".shm": the project's name fitted
// (FittedName) so that the whole fits.
QString LogAsideName(const QString& name, const QDateTime& when, int n);

// A log set aside when the last share under its name went (see HoldLog):
// the name it was beside, its new name (empty when it could not be renamed,
// *error then the errno).
struct LogSetAside {
    QString name;
    QString aside;
    int error = 0;
};
// The logs set aside so since the last call, for the user to be told.
std::vector<LogSetAside> TakeLogsSetAside();

// Up to `size` first bytes of the file at path (fewer when it is shorter);
// nullopt when it cannot be opened for reading. A file this process holds
// is read through the hold's own descriptor: a plain
// open and close would end every lock this process's connections hold on the
// file, and another program could then take the write-ahead log of an open
// project for a stale one and delete it.
std::optional<QByteArray> ReadFileHead(const QString& path, int size);
// The same for up to `size` bytes from `at` (fewer where the file ends first).
std::optional<QByteArray> ReadFilePart(const QString& path, qint64 at, int size);

// Up to `bytes` bytes of the file the descriptor has open, from `at`, read
// whole (fewer only where the file ends first); -1 on an error.
qsizetype ReadAt(int fd, void* to, qsizetype bytes, qint64 at);
