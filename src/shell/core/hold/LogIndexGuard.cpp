#include "shell/hold/LogIndexGuard.h"
#include "platform/GuardedMappings.h"

#include <sqlite3.h>
#include <string>
#include <sys/stat.h>

namespace {

// A file opened through the guarding layer: SQLite's own file (the system's
// default layer) lies right after it.
struct GuardedFile {
    sqlite3_file base;
    const char* name; // the database's name as SQLite gave it (kept by SQLite while the file is open)
    bool indexKnown;
    FileIdentity index;
};

sqlite3_vfs* systemVfs = nullptr;
sqlite3_vfs guardVfs{};
sqlite3_io_methods guardMethods[4]{}; // by the version of the methods of the file beneath

// An index cut short is read on as filled with this byte: its header's
// checksums fail, so that SQLite's next transaction builds the index again
// from the log; a look-up in the transaction under way finds every slot of
// its hash tables taken, by frames that hold no such page, and fails as a
// damaged index (rather than finding no frame and reading an older page from
// the file). A zero would read as "no frame". (A slot's value, 257, names an
// entry inside its table: never a read past it.)
constexpr unsigned char kCutIndexByte = 0x01;

constexpr int kGuardedSize = int((sizeof(GuardedFile) + 7) / 8 * 8);

sqlite3_file* beneath(sqlite3_file* file)
{
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kGuardedSize);
}

GuardedFile* guarded(sqlite3_file* file)
{
    return reinterpret_cast<GuardedFile*>(file);
}

// A method of the file beneath, called with the same arguments.
template <auto Method, typename... Args> int forward(sqlite3_file* file, Args... args)
{
    sqlite3_file* real = beneath(file);
    return (real->pMethods->*Method)(real, args...);
}

int guardClose(sqlite3_file* file)
{
    ForgetMappings(file);
    return forward<&sqlite3_io_methods::xClose>(file);
}

// The index's mappings, as SQLite maps them, guarded (the index is the file
// under the database's name with "-shm": its device and inode looked at as
// it is first mapped).
int guardShmMap(sqlite3_file* file, int piece, int pieceSize, int extend, void volatile** at)
{
    const int rc = forward<&sqlite3_io_methods::xShmMap>(file, piece, pieceSize, extend, at);
    GuardedFile* g = guarded(file);
    if (rc != SQLITE_OK || !*at || !g->name)
        return rc;
    if (!g->indexKnown) {
        const std::optional<FileIdentity> index = IdentityOf(QString::fromUtf8(g->name) + QStringLiteral("-shm"));
        if (!index)
            return rc;
        g->indexKnown = true;
        g->index = *index;
    }
    GuardMapping(file, const_cast<void*>(*at), std::size_t(pieceSize), g->index, kCutIndexByte);
    return rc;
}

int guardShmUnmap(sqlite3_file* file, int deleteFlag)
{
    ForgetMappings(file);
    guarded(file)->indexKnown = false;
    return forward<&sqlite3_io_methods::xShmUnmap>(file, deleteFlag);
}

void shmBarrier(sqlite3_file* file)
{
    sqlite3_file* real = beneath(file);
    real->pMethods->xShmBarrier(real);
}

int guardOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    GuardedFile* g = guarded(file);
    g->base.pMethods = nullptr;
    g->name = (flags & SQLITE_OPEN_MAIN_DB) ? name : nullptr;
    g->indexKnown = false;
    sqlite3_file* real = beneath(file);
    const int rc = systemVfs->xOpen(systemVfs, name, real, flags, outFlags);
    if (real->pMethods)
        g->base.pMethods = &guardMethods[std::min(real->pMethods->iVersion, 3)];
    return rc;
}

void fillMethods()
{
    using M = sqlite3_io_methods;
    for (int version = 0; version < 4; ++version) {
        M& m = guardMethods[version];
        m.iVersion = version;
        m.xClose = guardClose;
        m.xRead = forward<&M::xRead, void*, int, sqlite3_int64>;
        m.xWrite = forward<&M::xWrite, const void*, int, sqlite3_int64>;
        m.xTruncate = forward<&M::xTruncate, sqlite3_int64>;
        m.xSync = forward<&M::xSync, int>;
        m.xFileSize = forward<&M::xFileSize, sqlite3_int64*>;
        m.xLock = forward<&M::xLock, int>;
        m.xUnlock = forward<&M::xUnlock, int>;
        m.xCheckReservedLock = forward<&M::xCheckReservedLock, int*>;
        m.xFileControl = forward<&M::xFileControl, int, void*>;
        m.xSectorSize = forward<&M::xSectorSize>;
        m.xDeviceCharacteristics = forward<&M::xDeviceCharacteristics>;
        if (version >= 2) {
            m.xShmMap = guardShmMap;
            m.xShmLock = forward<&M::xShmLock, int, int, int>;
            m.xShmBarrier = shmBarrier;
            m.xShmUnmap = guardShmUnmap;
        }
        if (version >= 3) {
            m.xFetch = forward<&M::xFetch, sqlite3_int64, int, void**>;
            m.xUnfetch = forward<&M::xUnfetch, sqlite3_int64, void*>;
        }
    }
}

// The rest of the layer is the system's own.
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    return systemVfs->xDelete(systemVfs, name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result)
{
    return systemVfs->xAccess(systemVfs, name, flags, result);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return systemVfs->xFullPathname(systemVfs, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return systemVfs->xDlOpen(systemVfs, name);
}
void vfsDlError(sqlite3_vfs*, int size, char* out)
{
    systemVfs->xDlError(systemVfs, size, out);
}
void (*vfsDlSym(sqlite3_vfs*, void* library, const char* symbol))(void)
{
    return systemVfs->xDlSym(systemVfs, library, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* library)
{
    systemVfs->xDlClose(systemVfs, library);
}
int vfsRandomness(sqlite3_vfs*, int size, char* out)
{
    return systemVfs->xRandomness(systemVfs, size, out);
}
int vfsSleep(sqlite3_vfs*, int microseconds)
{
    return systemVfs->xSleep(systemVfs, microseconds);
}
int vfsCurrentTime(sqlite3_vfs*, double* now)
{
    return systemVfs->xCurrentTime(systemVfs, now);
}
int vfsGetLastError(sqlite3_vfs*, int size, char* out)
{
    return systemVfs->xGetLastError(systemVfs, size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now)
{
    return systemVfs->xCurrentTimeInt64(systemVfs, now);
}

} // namespace

namespace {
// From the process's start: no connection of any part of the program is
// made before the layer (the hold calls it again before every open).
const bool guardedFromTheStart = (GuardLogIndexes(), true);
} // namespace

void GuardLogIndexes()
{
    static const bool registered = [] {
        systemVfs = sqlite3_vfs_find(nullptr);
        if (!systemVfs || systemVfs->iVersion < 2)
            return false;
        fillMethods();
        guardVfs.iVersion = 2;
        guardVfs.szOsFile = kGuardedSize + systemVfs->szOsFile;
        guardVfs.mxPathname = systemVfs->mxPathname;
        guardVfs.zName = "nuva-guarded";
        guardVfs.xOpen = guardOpen;
        guardVfs.xDelete = vfsDelete;
        guardVfs.xAccess = vfsAccess;
        guardVfs.xFullPathname = vfsFullPathname;
        guardVfs.xDlOpen = vfsDlOpen;
        guardVfs.xDlError = vfsDlError;
        guardVfs.xDlSym = vfsDlSym;
        guardVfs.xDlClose = vfsDlClose;
        guardVfs.xRandomness = vfsRandomness;
        guardVfs.xSleep = vfsSleep;
        guardVfs.xCurrentTime = vfsCurrentTime;
        guardVfs.xGetLastError = vfsGetLastError;
        guardVfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        return sqlite3_vfs_register(&guardVfs, 1) == SQLITE_OK;
    }();
    (void)registered;
}
