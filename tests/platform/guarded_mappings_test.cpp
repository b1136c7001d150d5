// A mapped file cut short under the process: a guarded mapping is read on
// as filled with its guard's byte, all of it at once, and the file is marked cut; any other fault,
// and a SIGBUS sent, end the process as before.
#include "platform/GuardedMappings.h"

#include "ChildProcess.h"
#include "Sanitized.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kFill = 'z';

// A file of `pages` pages of 'a', mapped shared, read and written.
struct MappedFile {
    int fd = -1;
    std::size_t length = 0;
    volatile char* at = nullptr;
    FileIdentity identity;

    // Mapped where the system chooses, or at `place` (a range reserved before).
    MappedFile(const QString& path, int pages, void* place = nullptr)
        : fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)),
          length(std::size_t(pages) * std::size_t(::sysconf(_SC_PAGESIZE)))
    {
        if (fd < 0 || ::ftruncate(fd, off_t(length)) != 0)
            return;
        void* mapped = ::mmap(place, length, PROT_READ | PROT_WRITE, MAP_SHARED | (place ? MAP_FIXED : 0), fd, 0);
        if (mapped == MAP_FAILED)
            return;
        at = static_cast<volatile char*>(mapped);
        for (std::size_t i = 0; i < length; ++i)
            at[i] = 'a';
        identity = IdentityOf(fd).value_or(FileIdentity{});
    }
    void guard(const void* owner) const { GuardMapping(owner, const_cast<char*>(at), length, identity, kFill); }
    bool cut() const { return MappingCut(identity); }
    bool cutShort(std::size_t to) const { return ::ftruncate(fd, off_t(to)) == 0; }
    char last() const { return at[length - 1]; }
};

std::size_t pageSize()
{
    return std::size_t(::sysconf(_SC_PAGESIZE));
}

TEST(GuardedMappings, AGuardedMappingCutShortReadsOnAsFilledAndEveryOtherFaultEndsTheProcess)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    const int owner = 0, otherOwner = 0;
    const struct {
        const char* what;
        std::function<bool()> run; // true: what it read was as it should be
        bool lives;
    } cases[] = {
        {"a guarded mapping cut short",
         [&] {
             const MappedFile file(a, 3);
             file.guard(&owner);
             if (file.cut() || !file.cutShort(pageSize()))
                 return false;
             // The pages past the end and the page still in the file: all
             // of the mapping is put over at once.
             return file.last() == kFill && file.at[0] == kFill && file.cut();
         },
         true},
        {"a mapping of a file already cut, guarded after the cut",
         [&] {
             const MappedFile file(a, 2), again(a, 2);
             file.guard(&owner);
             again.guard(&otherOwner);
             if (!file.cutShort(0) || file.last() != kFill)
                 return false;
             const MappedFile later(a, 2); // the file made whole again
             later.guard(&otherOwner);
             return again.at[0] == kFill && later.at[0] == kFill && file.cut();
         },
         true},
        {"a mapping guarded by two owners, forgotten by one",
         [&] {
             const MappedFile file(a, 2);
             file.guard(&owner);
             file.guard(&otherOwner);
             ForgetMappings(&owner);
             return file.cutShort(0) && file.last() == kFill && file.cut();
         },
         true},
        {"an unguarded mapping cut short, beside a guarded one",
         [&] {
             const MappedFile guarded(a, 2), other(b, 2);
             guarded.guard(&owner);
             if (!guarded.cutShort(0) || guarded.last() != kFill)
                 return false;
             other.cutShort(0);
             return other.last() == 'a';
         },
         false},
        {"a fault at the first byte past a guarded mapping (another file's mapping, cut short)",
         [&] {
             const std::size_t page = pageSize();
             char* place = static_cast<char*>(::mmap(nullptr, 4 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
             const MappedFile guarded(a, 2, place), next(b, 2, place + 2 * page);
             guarded.guard(&owner);
             if (next.at != guarded.at + guarded.length || !next.cutShort(0))
                 return false;
             return next.at[0] == 'a';
         },
         false},
        {"a mapping no longer guarded",
         [&] {
             const MappedFile file(a, 2);
             file.guard(&owner);
             ForgetMappings(&owner);
             file.cutShort(0);
             return file.last() == 'a';
         },
         false},
        {"a SIGBUS sent, a mapping guarded",
         [&] {
             const MappedFile file(a, 2);
             file.guard(&owner);
             ::raise(SIGBUS);
             return true;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Child child([&](Child&) {
            ::alarm(60); // a fault the handler returns from again and again ends by this instead
            return c.run() ? 0 : 3;
        });
        const int status = child.finish();
        // Any other fault ends the process by SIGBUS itself (the sanitizer
        // build reports a fatal signal and ends the process with 1).
        EXPECT_EQ(status, c.lives ? 0 : kSanitized ? 1 : -SIGBUS) << "(-" << SIGALRM << ": looped in the handler)";
    }
}

} // namespace
