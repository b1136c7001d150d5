#include "platform/GuardedMappings.h"

#include <QMutex>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The tables the handler reads: fixed, of atomics, never allocated (a
// handler may take no lock and allocate nothing). Changed only under
// `guardMutex`; a slot is filled before its start is set, and its start
// cleared before it is emptied.
struct FileSlot {
    FileIdentity identity; // under the mutex: the handler never reads it
    std::atomic<bool> cut{false};
    int mappings = 0; // guarded mappings of the file (under the mutex)
};

struct MappingSlot {
    std::atomic<std::uintptr_t> start{0}; // 0: the slot is empty
    std::atomic<std::size_t> length{0};
    std::atomic<int> file{-1};
    std::atomic<bool> putOver{false};
    std::atomic<unsigned char> fill{0};
    int owners = 0; // under the mutex
};

// SQLite maps its index 32 KiB at a time, each connection's piece counted
// once: a project whose log holds a million pages maps 256 pieces.
constexpr int kFiles = 64;
constexpr int kMappings = 4096;
FileSlot files[kFiles];
MappingSlot mappings[kMappings];

QMutex guardMutex;
std::map<const void*, std::vector<int>> ownedMappings; // under the mutex
struct sigaction previousAction { };
bool installed = false; // under the mutex

// Puts private memory over the mapping, once, filled with its bytes; false where the
// system gave no memory (the fault then ends the process as before).
bool putOver(MappingSlot& m)
{
    if (m.putOver.exchange(true))
        return true;
    void* at = reinterpret_cast<void*>(m.start.load());
    if (::mmap(at, m.length.load(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == at) {
        std::memset(at, m.fill.load(), m.length.load());
        return true;
    }
    m.putOver = false;
    return false;
}

// Every guarded mapping of the file put over; false where one could not be.
bool putOverFile(int file)
{
    bool all = true;
    for (MappingSlot& m : mappings)
        if (m.start.load() != 0 && m.file.load() == file)
            all = putOver(m) && all;
    return all;
}

// The fault as it would have been without this handler.
void asBefore(int signal, siginfo_t* info, void* context)
{
    if ((previousAction.sa_flags & SA_SIGINFO) && previousAction.sa_sigaction) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // The default: the faulting access, made again on return, ends the
    // process; a signal sent is sent again.
    struct sigaction byDefault { };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGBUS, &byDefault, nullptr);
    if (info->si_code <= 0)
        ::raise(SIGBUS);
}

void onBusError(int signal, siginfo_t* info, void* context)
{
    const int saved = errno;
    int file = -1;
    if (info->si_code > 0) { // a fault, not a signal sent
        const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (const MappingSlot& m : mappings) {
            const std::uintptr_t start = m.start.load();
            if (start != 0 && at >= start && at - start < m.length.load()) {
                file = m.file.load();
                break;
            }
        }
    }
    if (file >= 0 && file < kFiles) {
        files[file].cut = true;
        // Returned, the access is made again, now in the memory put over.
        if (putOverFile(file)) {
            errno = saved;
            return;
        }
    }
    asBefore(signal, info, context);
    errno = saved;
}

void installOnce()
{
    if (installed)
        return;
    struct sigaction action { };
    action.sa_sigaction = onBusError;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    installed = ::sigaction(SIGBUS, &action, &previousAction) == 0;
}

int fileSlot(const FileIdentity& identity)
{
    for (int i = 0; i < kFiles; ++i)
        if (files[i].mappings > 0 && files[i].identity == identity)
            return i;
    return -1;
}

} // namespace

void GuardMapping(const void* owner, void* start, std::size_t length, const FileIdentity& identity, unsigned char fill)
{
    const QMutexLocker lock(&guardMutex);
    installOnce();
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    length = (length + page - 1) / page * page;
    std::vector<int>& owned = ownedMappings[owner];
    for (int i = 0; i < kMappings; ++i) {
        MappingSlot& m = mappings[i];
        if (m.start.load() == at && m.length.load() == length) {
            for (const int o : owned)
                if (o == i)
                    return; // already guarded for this owner
            ++m.owners;
            owned.push_back(i);
            return;
        }
    }
    int file = fileSlot(identity);
    if (file < 0) {
        for (int i = 0; i < kFiles && file < 0; ++i)
            if (files[i].mappings == 0)
                file = i;
        if (file < 0)
            return; // more files mapped than any program of this kind maps: left unguarded
        files[file].identity = identity;
        files[file].cut = false;
    }
    for (int i = 0; i < kMappings; ++i) {
        MappingSlot& m = mappings[i];
        if (m.start.load() != 0)
            continue;
        m.length = length;
        m.file = file;
        m.putOver = false;
        m.fill = fill;
        m.owners = 1;
        m.start = at;
        ++files[file].mappings;
        owned.push_back(i);
        if (files[file].cut)
            putOver(m);
        return;
    }
}

void ForgetMappings(const void* owner)
{
    const QMutexLocker lock(&guardMutex);
    const auto it = ownedMappings.find(owner);
    if (it == ownedMappings.end())
        return;
    for (const int i : it->second) {
        MappingSlot& m = mappings[i];
        if (--m.owners > 0)
            continue;
        m.start = 0;
        --files[m.file.load()].mappings;
        m.file = -1;
    }
    ownedMappings.erase(it);
}

bool MappingCut(const FileIdentity& identity)
{
    const QMutexLocker lock(&guardMutex);
    const int file = fileSlot(identity);
    return file >= 0 && files[file].cut;
}
