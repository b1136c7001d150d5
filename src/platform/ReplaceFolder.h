#pragma once
// Putting a folder written under a temporary name in place, the way files are
// replaced (ReplaceFile.h): every file and folder in it is flushed to disk
// (step "fsync", on the temporary folder), it is renamed to the first name of
// a series that is free (step "rename", on that name; never over a file or
// folder of that name, whoever made it meanwhile), and the folder that holds
// it, whose names changed, is flushed after (step "fsync-folder"). At every
// moment, a crash included, a name of the series holds nothing of this folder
// or all of it. A name longer than the file system allows is refused naming
// its length (NameLengthRefusal).
#include <QString>
#include <functional>
#include <sys/stat.h>

struct PlaceFolderResult {
    bool placed = false;
    bool refused = false; // by the caller's check
    QString target; // the name it took
    QString cause; // in Russian, when not placed
};

// nameOf(n) gives the n-th name of the series (1 .. count), a full path in the
// folder that holds temporary. check, where given, is asked right before each
// rename (after the flush): a text refuses the placement with that cause.
PlaceFolderResult PlaceFolder(const QString& temporary, const std::function<QString(int)>& nameOf, int count,
                              const std::function<QString()>& check = {});

// Removes a folder written under a temporary name that is not to be placed,
// with everything in it (a link in it is removed, never followed). The
// caller has checked that it is still the folder it made.
void DiscardFolder(const QString& temporary);

// Makes the folder `path` (its parent is there) and, where `made` is given,
// says which folder it is (read without following a link). With
// `orExisting`, a folder (no link) already under the name is taken as made.
// 0, or the system's error number.
int MakeFolder(const QString& path, bool orExisting, struct stat* made = nullptr);
