// The guard of the open project's files: every name of them (typed, through
// a symbolic link, a hard link, a linked folder, names that do not exist yet)
// is refused, any other file is not, and writing over one writes nothing.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/ProjectFileGuard.h"
#include "platform/ReplaceFile.h"

namespace {

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

} // namespace

class ProjectFileGuard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("другая")));
        project = dir.filePath(QStringLiteral("p.nuva"));
        for (const char* suffix : {"", "-wal", "-shm"})
            put(project + QLatin1String(suffix), "db");
        GuardProjectFiles(project, {dir.filePath(QStringLiteral("p.~mdb")), dir.filePath(QStringLiteral(".p.owner"))});
    }
    void TearDown() override { UnguardProjectFiles(project); }
    QString at(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
    QString project;
};

TEST_F(ProjectFileGuard, RefusesEveryNameOfTheProjectsFilesAndNoOther)
{
    const auto link = [&](const char* from, const char* to, bool hard) {
        const QByteArray a = QFile::encodeName(at(from)), b = QFile::encodeName(at(to));
        ASSERT_EQ(hard ? ::link(a, b) : ::symlink(a, b), 0) << to;
    };
    link("p.nuva", "link.xml", false);
    link("p.nuva", "hard.xml", true);
    link("p.nuva-wal", "wal.xlsx", true);
    link("", "folder", false); // the project's folder under another name
    put(at("copy.nuva"), "db");
    put(at("другая/p.nuva"), "db");
    // A journal that comes into being after the project opened, and a hard
    // link to it.
    put(at("p.nuva-journal"), "j");
    link("p.nuva-journal", "journal.txt", true);

    const struct {
        const char* name;
        bool refused;
    } cases[] = {
        {"p.nuva", true},        {"другая/../p.nuva", true},  {"link.xml", true},
        {"hard.xml", true},      {"p.nuva-wal", true},        {"p.nuva-shm", true},
        {"wal.xlsx", true},      {"p.nuva-journal", true},    {"journal.txt", true},
        {"folder/p.nuva", true}, {"folder/p.nuva-wal", true}, {"p.~mdb", true}, // not there yet
        {".p.owner", true},      {"copy.nuva", false},        {"другая/p.nuva", false},
        {"p.nuva-walx", false},  {"нет.xml", false},          {"другая", false},
    };
    for (const auto& c : cases) {
        const QString refusal = OpenProjectRefusal(at(c.name));
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << c.name << " " << refusal.toStdString();
    }
    EXPECT_EQ(OpenProjectRefusal(project), QStringLiteral("Файл \"p.nuva\" — открытый проект. Выберите другой файл."));
    // A symbolic link is named by the file it leads to, a hard link by its own name.
    const QString resolved = QFileInfo(project).canonicalFilePath();
    const QString itself = QStringLiteral("Файл \"%1\" — открытый проект. Выберите другой файл.").arg(resolved);
    EXPECT_EQ(OpenProjectRefusal(at("link.xml")), itself);
    EXPECT_EQ(OpenProjectRefusal(at("hard.xml")),
              QStringLiteral("Файл \"hard.xml\" — файл открытого проекта \"p.nuva\". Выберите другой файл."));
    QFile descriptor(project);
    ASSERT_TRUE(descriptor.open(QIODevice::ReadOnly));
    EXPECT_EQ(OpenProjectRefusal(QStringLiteral("/proc/self/fd/%1").arg(descriptor.handle())), itself);
    EXPECT_EQ(OpenProjectRefusal(at("wal.xlsx")),
              QStringLiteral("Файл \"wal.xlsx\" — файл открытого проекта \"p.nuva\". Выберите другой файл."));

    // A reader is given no descriptor of a refused file.
    QFile file;
    QString refusal, cause;
    EXPECT_FALSE(OpenForReading(file, at("hard.xml"), &refusal, &cause));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_TRUE(OpenForReading(file, at("copy.nuva"), &refusal, &cause));
    EXPECT_TRUE(refusal.isEmpty());
}

// Only a regular file is read: a named pipe without a writer, a device, a
// folder or a socket (each also through a symbolic link) is refused at once,
// naming it and what it is, and no descriptor of it is kept; a missing or
// unreadable file gives the system's cause.
TEST_F(ProjectFileGuard, OnlyARegularFileIsOpenedForReading)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe.xls")).constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(at("socket.xml"));
    ASSERT_LT(socketName.size(), qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, socketName.constData(), std::size_t(socketName.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(at("zero.xlsx")).constData()), 0);
    ASSERT_EQ(::symlink("pipe.xls", QFile::encodeName(at("to-pipe.txt")).constData()), 0);
    put(at("plain.txt"), "text");
    put(at("locked.txt"), "text");
    ASSERT_EQ(::chmod(QFile::encodeName(at("locked.txt")).constData(), 0), 0);
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        const char* kind; // of the refusal; empty: opened
        const char* cause; // when not opened without a refusal
    } cases[] = {
        {"pipe.xls", "именованный канал", ""},
        {"to-pipe.txt", "именованный канал", ""},
        {"socket.xml", "сокет", ""},
        {"zero.xlsx", "символьное устройство", ""},
        {"другая", "папка", ""},
        {"plain.txt", "", ""},
        {"нет.txt", "", "не найден"},
        {"locked.txt", "", root ? "" : "нет доступа"},
    };
    for (const auto& c : cases) {
        QElapsedTimer took;
        took.start();
        QFile file;
        QString refusal, cause;
        const bool opened = OpenForReading(file, at(c.name), &refusal, &cause);
        EXPECT_LT(took.elapsed(), 3000) << c.name;
        EXPECT_EQ(FileKindRefusal(at(c.name)), QString(*c.kind ? refusal : QString())) << c.name;
        if (*c.kind) {
            EXPECT_FALSE(opened) << c.name;
            EXPECT_FALSE(file.isOpen()) << c.name;
            EXPECT_EQ(refusal, QStringLiteral("Файл \"%1\" — %2, а не обычный файл. Выберите другой файл.")
                                   .arg(at(c.name), QString::fromUtf8(c.kind)))
                << refusal.toStdString();
        } else if (*c.cause) {
            EXPECT_FALSE(opened) << c.name;
            EXPECT_TRUE(refusal.isEmpty() && cause.contains(QString::fromUtf8(c.cause), Qt::CaseInsensitive))
                << c.name << ": " << refusal.toStdString() << cause.toStdString();
        } else {
            EXPECT_TRUE(opened && refusal.isEmpty() && cause.isEmpty()) << c.name << cause.toStdString();
            EXPECT_EQ(file.readAll(), QByteArray("text"));
        }
    }
    ::close(sock);
    // No descriptor of a refused name stays open.
    QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        EXPECT_FALSE(fd.symLinkTarget().startsWith(dir.path())) << fd.symLinkTarget().toStdString();
}

TEST_F(ProjectFileGuard, AProjectOpenedTwiceStaysGuardedUntilClosedTwice)
{
    GuardProjectFiles(project);
    UnguardProjectFiles(project);
    EXPECT_FALSE(OpenProjectRefusal(project).isEmpty());
    UnguardProjectFiles(project);
    EXPECT_TRUE(OpenProjectRefusal(project).isEmpty());
    EXPECT_TRUE(OpenProjectRefusal(project + QStringLiteral("-wal")).isEmpty());
    GuardProjectFiles(project); // for TearDown
}

// A writer over the project's files writes nothing and makes no file (a stray
// "-journal" would be taken for the project's own).
TEST_F(ProjectFileGuard, AReplacementOfAProjectsFileWritesNothing)
{
    for (const char* name : {"p.nuva", "p.nuva-wal", "p.nuva-journal", "p.~mdb"}) {
        const QByteArray before = bytesOf(at(name));
        ReplaceError error;
        EXPECT_FALSE(ReplaceFileContents(at(name), "text", &error)) << name;
        EXPECT_EQ(error.step, ReplaceStep::Refused) << name;
        EXPECT_TRUE(error.cause.contains(QStringLiteral("Выберите другой файл"))) << error.cause.toStdString();
        EXPECT_EQ(bytesOf(at(name)), before) << name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("p.nuva"), QStringLiteral("p.nuva-shm"), QStringLiteral("p.nuva-wal")}));
}

// A journal's file is refused only while the journal's name holds it: once
// SQLite has made the journal anew, the old file (here under another name;
// its inode number may go to any new file) is no project's, and the new one
// is refused under any name. Each is asked first after a remaking.
TEST_F(ProjectFileGuard, AJournalMadeAnewIsGuardedAndTheOldFileIsNot)
{
    const auto remake = [&](const char* old) {
        ASSERT_EQ(::rename(QFile::encodeName(at("p.nuva-wal")), QFile::encodeName(at(old))), 0);
        put(at("p.nuva-wal"), old);
    };
    remake("old.log");
    EXPECT_EQ(OpenProjectRefusal(at("old.log")).toStdString(), "");
    EXPECT_FALSE(OpenProjectRefusal(at("p.nuva-wal")).isEmpty());

    remake("older.log");
    ASSERT_EQ(::link(QFile::encodeName(at("p.nuva-wal")), QFile::encodeName(at("wal.xml"))), 0);
    EXPECT_FALSE(OpenProjectRefusal(at("wal.xml")).isEmpty());
    EXPECT_EQ(OpenProjectRefusal(at("older.log")).toStdString(), "");
    EXPECT_EQ(OpenProjectRefusal(at("old.log")).toStdString(), "");
}
