#pragma once
// The one place every open of a project file passes (the program's
// connections, the read-only ones, the raw handles of the conversion, the
// compaction and the writers of a whole file): the hold taken before SQLite
// opens the file, and, when no other connection anywhere has the file, the
// log beside its name judged before SQLite reads it (shell/hold/ProjectLog.h).
#include "shell/hold/FileHolders.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <source_location>

struct sqlite3;
class QSqlDatabase;

// Opens a connection of Qt's SQL module on the database `name` says (a
// file's path or its address), with the options the connection was given:
// the program's connections open their file here. False, with the
// connection's error, when it does not open.
bool OpenSqlConnection(QSqlDatabase& db, const QString& name);

// How a file may be opened once held.
struct HeldOpen {
    FileHoldShare hold;
    // No other connection has the file, in this program or another: the
    // log beside the name, if any, was left by a copy that has gone.
    bool alone = false;
    // No other connection of this program has the file (under any name),
    // and no connection of the main open has renewed the project's token
    // (LogTokenRenewed): a connection that may write renews it.
    bool first = false;
    // The log beside the name is not the file's and stays where it lies (an
    // open for reading only): the file is read without it, as it lies.
    bool asItLies = false;
    // A log to be read by a connection that must leave it, and the file, as
    // they are until the open is accepted.
    bool logToInspect = false;
    // The file's turn (OpeningTurn), taken before the look at the others:
    // kept until what was decided here of the log is done and the log read.
    OpeningTurnShare turn;
    // Another copy of the program has the file open under this very name
    // (looked at once the turn was had).
    bool underThisName = false;
};

// A question put to the user (the main open's prompt): true for "yes".
using OpenQuestion = std::function<bool(const QString& question)>;

// This process's share in the hold of the file at path, taken before any
// connection is opened on it; throws the refusal (DatabaseError) when others
// hold the file under another name, or the log beside the name is of another
// file and held. Alone on the file, the log beside it that a gone copy left
// is judged here. An open for reading (!mayWrite) changes nothing: it reads
// a log of another file's as if not there, a gone copy's own with its index
// left as it is (logToInspect). An open that may write sets a log of another
// file aside, the user told (TakeLogsSetAsideAtOpen). A log that may be the
// file's is left to be read (logToInspect); with ask (the main open), only
// where the gone copy's owner file names this very file (a plain crash) or
// the user answers "yes" to a question naming what each answer keeps, and
// "no" sets it aside (the file then opens exactly as it lies). The open is
// refused where a log to be set aside cannot be.
// Each place that calls it is noted (TakePlacesThatHeldAFileToOpen).
HeldOpen HoldFileToOpen(const QString& path, bool mayWrite, const OpenQuestion& ask = {},
                        std::source_location from = std::source_location::current());

// The main open of a project, from its first step to its last: the hold
// taken once (the wait for another copy's turn, the look at the others, the
// question about a gone copy's log) and kept, with the file's turn, until
// the open ends. While it is in force on a thread (InForce), every open of
// the file there (the check, the conversion, the take-in of the log, the
// window's connection) gets what it decided instead of judging again; once
// a step has put another file under the name (a private copy renamed over
// it), the file now there is held anew in its place.
class ProjectOpening {
public:
    // Holds the file at path as HoldFileToOpen(path, mayWrite, ask) does;
    // `waiting` is called while another copy's open has the file's turn (it
    // may throw to end the wait). Throws the refusal (DatabaseError).
    ProjectOpening(const QString& path, bool mayWrite, const OpenQuestion& ask,
                   const std::function<void()>& waiting = {},
                   std::source_location from = std::source_location::current());
    ProjectOpening(const ProjectOpening&) = delete;
    ProjectOpening& operator=(const ProjectOpening&) = delete;
    const HeldOpen& held() const { return held_; }

    // A step put another file under the name (a private copy renamed over
    // it, held with the turn before it took the name): the main open in
    // force on this thread holds that file from now on, the turn kept.
    static void FileReplacedByStep(const QString& path);

    // The open in force on this thread while it lives (one thread at a time).
    class InForce {
    public:
        explicit InForce(ProjectOpening& opening);
        ~InForce();
        InForce(const InForce&) = delete;
        InForce& operator=(const InForce&) = delete;

    private:
        ProjectOpening* outer_;
    };

private:
    friend HeldOpen HoldFileToOpen(const QString&, bool, const OpenQuestion&, std::source_location);
    friend void TakeInGoneCopysLog(const QString& path);
    friend void LogTokenRenewed(const QString& path);
    QString name_; // the file's name, links resolved
    QString path_;
    HeldOpen held_;
};

// A connection made on this thread under the main open in force renewed the
// project's token (shell/hold/ProjectLog.h): the open's later connections on
// the file (the window's) find it renewed. The main open's job makes that
// connection, so that a wait for another program's write lock is the job's:
// shown, and ended by its cancel.
void LogTokenRenewed(const QString& path);

// The places of the program's sources ("shell/core/Database.cpp:668", the
// path from the folder src/ on) that called HoldFileToOpen since the last
// call: every way the program opens a project file passes one of them, so a
// check of every way can name a place none of the ways it knows reached.
QStringList TakePlacesThatHeldAFileToOpen();

// Once the main open has accepted the file: the gone copy's log still
// beside it (see HoldFileToOpen) taken into it only through a private copy
// that passes SQLite's whole check (as ChangeThroughPrivateCopy makes one);
// a log with which the copy fails the check is set aside instead, the user
// told, and the file opens as it lies. Throws the reason (DatabaseError)
// where the copy cannot be made, or the running job is cancelled meanwhile
// (the copy and the check stop at its cancel): nothing is changed then.
void TakeInGoneCopysLog(const QString& path);

// What the opens above said of the logs they set aside (the words the open
// routine uses), since the last call: the opens run off the window thread
// (Save As, a new project, compaction, the conversion), and the window
// thread tells the user (shell/app/DataModuleBackend.h).
QStringList TakeLogsSetAsideAtOpen();

// Configures a handle opened under that share as a read-only handle (it
// keeps its journal mode); the share goes when SQLite closes the handle.
void ConfigureHeldSqliteHandle(sqlite3* handle, FileHoldShare hold);

// A connection that reads the file and its log leaving both as they are:
// the log's index kept in the process (the "-shm" never touched), the log
// never taken into the file at the close. The connection holds the file to
// itself while open; it makes its first read here. A program of another
// kind (an SQLite shell) reading the file keeps it from being had alone:
// the log is then that program's live one, read as usual.
void InspectWithoutChanging(sqlite3* handle);

// A raw handle on the project at path opened for writing, as
// OpenSqliteHandle opens one, that reads a gone copy's log beside the name,
// where one belongs to the file, leaving the file, the log and its index as
// they are (InspectWithoutChanging): for a look before a change is decided.
int OpenSqliteHandleToInspect(const QString& path, sqlite3** handle, QString* refusal);

enum class PrivateCopy {
    NotNeeded, // no gone copy's log belongs to the file: the caller changes the file itself
    Made, // the change made and the changed file put under the name
    Failed, // the copy or its placing failed (the reason told): nothing changed
};

// A change of the project at path that must leave the file, its log and the
// log's index as they were unless it is made whole. Where a gone copy's log
// that belongs to the file lies beside the name, the file and the log are
// copied to a temporary name beside it, SQLite recovers the copy, the copy
// passes SQLite's whole check, and change runs on a raw handle of the copy
// (OpenSqliteHandle); made, the copy
// gets a token of its own (a log of the gone copy never belongs to it), its
// log is taken in whole, it is renamed over the name in one step, and the
// old log and its index are removed. A refusal of change (an exception) or a
// failure removes the copy: the three files stay byte for byte as they were.
// The file is held all along.
PrivateCopy ChangeThroughPrivateCopy(const QString& path, const std::function<void(sqlite3* handle)>& change,
                                     QString* reason);
