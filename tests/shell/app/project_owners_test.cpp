// The files beside a project that name who has it open, as anyone with
// access to the folder may leave them: links, pipes, folders, huge or binary
// files. Reading them never follows a link, never waits and never opens the
// project; writing the own one never writes through a link.
#include "ShellFixture.h"
#include "ChildDeadline.h"

#include "SqliteProbe.h"
#include "platform/TempFiles.h"
#include "shell/app/ProjectFiles.h"
#include "shell/hold/FileHolders.h"
#include "shell/hold/ProjectOwners.h"
#include "shell/data/SqlStatement.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMap>
#include <QRegularExpression>

#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray ownerText(const QString& user, const QString& computer, qint64 pid = 4242)
{
    return QStringLiteral("user=%1\ncomputer=%2\npid=%3\nsince=2026-12-12T09:15:00\n")
        .arg(user, computer)
        .arg(pid)
        .toUtf8();
}

// The peak memory of this process so far, in kilobytes.
long peakMemoryKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs check in a child process of another user where this one is root (for
// whom no permission bits hold), else of this user; its exit status.
int runAsAnotherUser(const std::function<bool()>& check)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    WaitForChild(pid, &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class ProjectOwnerFiles : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        path = copyTemplate(QStringLiteral("project.nuva"));
        // This program has the project open, with a row not yet in the
        // file itself: it is in the -wal while the connection holds it.
        holder = OpenConnection(path, QStringLiteral("holder"));
        ExecSql(SqliteHandle(holder), "INSERT INTO ProjectData2 VALUES ('Mark', 'written')");
        ASSERT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
    }
    void TearDown() override
    {
        holder = QSqlDatabase();
        CloseConnection(QStringLiteral("holder"));
        ShellFixture::TearDown();
    }

    QString ownerFile(const QString& computerAndPid) const
    {
        return dir.filePath(QStringLiteral(".project.nuva.%1.owner").arg(computerAndPid));
    }
    // The name of this program's own file.
    QString ownFile()
    {
        ClaimProject(path);
        const QStringList names
            = QDir(dir.path()).entryList({QStringLiteral(".project.nuva.*.owner")}, QDir::Files | QDir::Hidden);
        ReleaseProject(path);
        return names.size() == 1 ? dir.filePath(names[0]) : QString();
    }

    // The project still has its locks (another program that opens and
    // closes it leaves the -wal beside it), keeps every row and is whole.
    void expectProjectIntact()
    {
        const ProbeRun run = RunSqliteProbe(
            path, {"PRAGMA integrity_check", "SELECT VarValue FROM ProjectData2 WHERE VarName = 'Mark'"});
        EXPECT_EQ(run.output.trimmed(), QStringLiteral("ok\nwritten")) << run.output.toStdString();
        EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
        EXPECT_EQ(QueryValue(SqliteHandle(holder), "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Mark'").toInt(),
                  1);
    }

    QString path;
    QSqlDatabase holder;
};

// Whatever lies in the folder under an owner file's name, the program reads
// it without waiting and without opening the project: a link, a folder or a
// device names no holder; a regular file it cannot make sense of names an
// unknown one; a name that only begins with the project's names none.
struct HostileFile {
    const char* what;
    // Puts the thing at file, an owner file's name beside project.
    std::function<bool(const QString& project, const QString& file)> plant;
    const char* holders; // "" none, "?" an unknown one, else USER@COMPUTER
};

void PrintTo(const HostileFile& file, std::ostream* out)
{
    *out << file.what;
}

class HostileOwnerFile : public ProjectOwnerFiles, public ::testing::WithParamInterface<HostileFile> { };

TEST_P(HostileOwnerFile, IsReadWithoutHarm)
{
    ASSERT_TRUE(GetParam().plant(path, ownerFile(QStringLiteral("OTHER.4242"))));
    const long memoryBefore = peakMemoryKb();
    QStringList holders;
    for (const ProjectOwner& o : OtherProjectOwners(path))
        holders << (o.known() ? o.user + u'@' + o.computer : QStringLiteral("?"));
    EXPECT_EQ(holders.join(u','), QString::fromUtf8(GetParam().holders));
    EXPECT_LT(peakMemoryKb() - memoryBefore, 64 * 1024);
    expectProjectIntact();
}

namespace {

bool hardLink(const QString& target, const QString& file)
{
    return ::link(local(target).constData(), local(file).constData()) == 0;
}

bool namedPipe(const QString& file)
{
    return ::mkfifo(local(file).constData(), 0644) == 0;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Planted, HostileOwnerFile,
    ::testing::Values(
        HostileFile{"SymbolicLinkToTheProject", [](const QString& p, const QString& f) { return QFile::link(p, f); },
                    ""},
        HostileFile{"HardLinkToTheProject", [](const QString& p, const QString& f) { return hardLink(p, f); }, ""},
        HostileFile{"HardLinkToTheSharedMemoryFile",
                    [](const QString& p, const QString& f) { return hardLink(p + QStringLiteral("-shm"), f); }, ""},
        HostileFile{"SymbolicLinkToANamedPipe",
                    [](const QString& p, const QString& f) {
                        const QString pipe = p + QStringLiteral(".pipe");
                        return namedPipe(pipe) && QFile::link(pipe, f);
                    },
                    ""},
        HostileFile{"NamedPipe", [](const QString&, const QString& f) { return namedPipe(f); }, ""},
        HostileFile{"SymbolicLinkToDevZero",
                    [](const QString&, const QString& f) { return QFile::link(QStringLiteral("/dev/zero"), f); }, ""},
        HostileFile{"Folder", [](const QString&, const QString& f) { return QDir().mkdir(f); }, ""},
        HostileFile{"SparseFileOf1GB",
                    [](const QString&, const QString& f) {
                        QFile file(f);
                        return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
                    },
                    "?"},
        HostileFile{"BinaryContent",
                    [](const QString&, const QString& f) {
                        return writeFile(f, QByteArray("user=\x01\xff\xfe\0zz\ncomputer=OTHER\n", 27));
                    },
                    "?"},
        HostileFile{"NoUserNamed", [](const QString&, const QString& f) { return writeFile(f, "computer=OTHER\n"); },
                    "?"},
        HostileFile{"OwnerFileOfAProjectWhoseNameBeginsWithThisOnes",
                    [](const QString& p, const QString&) {
                        return writeFile(p + QStringLiteral(".copy.nuva"), "not a project")
                            && writeFile(QFileInfo(p).dir().filePath(
                                             QStringLiteral(".project.nuva.copy.nuva.OTHER.4242.owner")),
                                         ownerText("petrov", "OTHER"));
                    },
                    ""},
        HostileFile{"ReadableFile",
                    [](const QString&, const QString& f) { return writeFile(f, ownerText("ivanov", "OTDEL-3")); },
                    "ivanov@OTDEL-3"}),
    [](const ::testing::TestParamInfo<HostileFile>& info) { return std::string(info.param.what); });

// A file of this computer whose process id now belongs to another process
// (started later than the one that wrote the file) is left over: ignored, and
// removed once the gone copies are forgotten.
TEST_F(ProjectOwnerFiles, AFileOfAReusedProcessIdIsLeftOver)
{
    const QString own = QFileInfo(ownFile()).fileName();
    const QString computer = own.section(u'.', 3, 3);
    ASSERT_FALSE(computer.isEmpty()) << own.toStdString();
    // The parent of the tests runs on, under an id a program that has gone
    // may have had.
    const QString file = ownerFile(QStringLiteral("%1.%2").arg(computer).arg(::getppid()));
    ASSERT_TRUE(writeFile(file, ownerText("ivanov", computer, ::getppid()) + "started=1\n"));
    EXPECT_TRUE(OtherProjectOwners(path).isEmpty());
    ForgetGoneCopies(path);
    EXPECT_FALSE(QFileInfo::exists(file));
}

// A link planted under the name the program writes its own file to is
// replaced, never written through: neither the file it points to nor the
// project changes. The file written is readable by every user, whatever the
// program's umask.
TEST_F(ProjectOwnerFiles, TheOwnFileIsNeverWrittenThroughALink)
{
    const QString own = ownFile();
    ASSERT_FALSE(own.isEmpty());
    const QString victim = dir.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(writeFile(victim, "root:x:0:0::/root:/bin/sh\n"));
    const std::vector<std::pair<const char*, QString>> targets = {{"a symbolic link to a file", victim},
                                                                   {"a symbolic link to the project", path}};
    const mode_t umaskBefore = ::umask(077);
    for (const auto& [what, target] : targets) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(QFile::link(target, own));
        ClaimProject(path);
        struct stat st {};
        ASSERT_EQ(::lstat(local(own).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("user=" + ProcessOwnerName().toUtf8() + '\n'));
        file.close();
        ReleaseProject(path);
        EXPECT_FALSE(QFileInfo::exists(own));
    }
    ::umask(umaskBefore);
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("root:x:0:0::/root:/bin/sh\n"));
    expectProjectIntact();
}

// Another user of the folder reads this program's file, written under a
// umask that lets no one else read, and names the holder; a file that user
// cannot read still names one, an unknown holder.
TEST_F(ProjectOwnerFiles, AnotherUserIsToldOfEveryHolder)
{
    ::chmod(local(dir.path()).constData(), 0755);
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        ::chmod(local(file).constData(), 0644);
    const mode_t umaskBefore = ::umask(077);
    ClaimProject(path);
    ::umask(umaskBefore);
    const QString unreadable = ownerFile(QStringLiteral("OTHER.4242"));
    ASSERT_TRUE(writeFile(unreadable, ownerText("petrov", "OTHER")));
    ASSERT_EQ(::chmod(local(unreadable).constData(), 0), 0);
    const QString me = ProcessOwnerName();
    const int status = runAsAnotherUser([&] {
        QStringList holders;
        for (const ProjectOwner& o : OtherProjectOwners(path))
            holders << (o.known() ? o.user : QStringLiteral("?@") + o.computer);
        std::fprintf(stderr, "holders: %s\n", qPrintable(holders.join(u',')));
        return holders.size() == 2 && holders.contains(me) && holders.contains(QStringLiteral("?@OTHER"));
    });
    EXPECT_EQ(status, 0);
    ReleaseProject(path);
}

// A second copy's question names at most a few holders and counts the
// rest; one whose file cannot be read is named as unknown, one logged in to
// the program by its login.
TEST_F(ProjectOwnerFiles, TheQuestionNamesAFewHoldersAndCountsTheRest)
{
    ASSERT_TRUE(writeFile(ownerFile(QStringLiteral("AAA.1")), QByteArray("\0\0\0\0", 4)));
    ASSERT_TRUE(writeFile(ownerFile(QStringLiteral("AAB.1")),
                          ownerText(QStringLiteral("ivanova"), "AAB") + QStringLiteral("login=Иванова\n").toUtf8()));
    for (int i = 1; i <= 2000; ++i)
        ASSERT_TRUE(writeFile(ownerFile(QStringLiteral("OTHER.%1").arg(i)), ownerText(QStringLiteral("u%1").arg(i), "OTHER")));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    answers = {IDNO};
    EXPECT_FALSE(main()->OpenProject(path));
    ASSERT_EQ(messages.size(), 1);
    const QString& question = messages[0];
    EXPECT_TRUE(question.contains(QStringLiteral("неизвестный пользователь на компьютере AAA\n")))
        << question.toStdString();
    // One logged in to the program is named by its login, as the waits for the write lock name it.
    EXPECT_TRUE(question.contains(QStringLiteral("\nпользователь программы «Иванова» (ivanova на компьютере AAB) (с ")))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("\nи ещё 1997\n"))) << question.toStdString();
    EXPECT_LT(question.count(u'\n'), 12) << question.toStdString();
}

// Whatever lies under the program's own name is replaced by its file, a
// folder too where it is empty; a folder that holds anything is left as it
// is and the user told that no one will be warned.
TEST_F(ProjectOwnerFiles, WhatLiesUnderTheOwnNameIsReplacedOrSaid)
{
    const QString own = ownFile();
    ASSERT_FALSE(own.isEmpty());
    const QString elsewhere = dir.filePath(QStringLiteral("папка"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const struct {
        const char* what;
        std::function<bool()> plant;
    } replaced[] = {
        {"an empty folder", [&] { return QDir().mkdir(own); }},
        {"a named pipe", [&] { return namedPipe(own); }},
        {"a symbolic link to a folder", [&] { return QFile::link(elsewhere, own); }},
    };
    for (const auto& c : replaced) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.plant());
        EXPECT_EQ(ClaimProject(path).toStdString(), "");
        struct stat st { };
        ASSERT_EQ(::lstat(local(own).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        ReleaseProject(path);
    }
    EXPECT_TRUE(QFileInfo(elsewhere).isDir());

    ASSERT_TRUE(QDir().mkpath(own + QStringLiteral("/вложенная")));
    ASSERT_TRUE(writeFile(own + QStringLiteral("/файл"), "data"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(path));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages[0].startsWith(QStringLiteral("Не удалось записать файл %1, по которому другие копии программы "
                                              "узнают, что проект открыт: под этим именем лежит папка с файлами.")
                                   .arg(QDir::toNativeSeparators(own))))
        << messages[0].toStdString();
    EXPECT_TRUE(QFileInfo(own + QStringLiteral("/вложенная")).isDir());
    EXPECT_TRUE(QFileInfo::exists(own + QStringLiteral("/файл")));
    EXPECT_TRUE(QDir(dir.path())
                    .entryList({QStringLiteral(".project.nuva.*.new-*")}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
}

// A file that does not say when its process started (written by an earlier
// version of the program) names a live process of this computer as its
// holder only where that process had started by the time the file was
// written; one older than the process is left over, and removed.
TEST_F(ProjectOwnerFiles, AFileWithoutAStartTimeHoldsOnlyForAProcessStartedBeforeIt)
{
    const QString computer = QFileInfo(ownFile()).fileName().section(u'.', 3, 3);
    ASSERT_FALSE(computer.isEmpty());
    // The parent of the tests started before this test ran.
    const QString file = ownerFile(QStringLiteral("%1.%2").arg(computer, QString::number(::getppid())));
    ASSERT_TRUE(writeFile(file, ownerText("ivanov", computer, ::getppid())));
    const QList<ProjectOwner> owners = OtherProjectOwners(path);
    ASSERT_EQ(owners.size(), 1);
    EXPECT_EQ(owners[0].pid, ::getppid());

    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}}; // 2001
    ASSERT_EQ(::utimensat(AT_FDCWD, local(file).constData(), longAgo, 0), 0);
    EXPECT_TRUE(OtherProjectOwners(path).isEmpty());
    ForgetGoneCopies(path);
    EXPECT_FALSE(QFileInfo::exists(file));

    // Near the start: the two times are rounded (whole clock ticks after a
    // boot of whole seconds, whole seconds of the file), a second or two
    // apart; a file written seconds before the process started is not its.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(::getppid())), system(QStringLiteral("/proc/stat"));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly) && system.open(QIODevice::ReadOnly));
    const QByteArray line = stat.readAll();
    const quint64 ticks = line.mid(line.lastIndexOf(')') + 2).split(' ').value(22 - 3).toULongLong();
    qint64 boot = 0;
    for (const QByteArray& l : system.readAll().split('\n'))
        if (l.startsWith("btime "))
            boot = l.mid(6).trimmed().toLongLong();
    ASSERT_GT(boot, 0);
    const qint64 started = boot + qint64(ticks / quint64(::sysconf(_SC_CLK_TCK)));
    const struct {
        qint64 writtenAfterStart; // seconds
        bool holder;
    } cases[] = {{60, true}, {0, true}, {-1, true}, {-5, false}, {-60, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writtenAfterStart);
        ASSERT_TRUE(writeFile(file, ownerText("ivanov", computer, ::getppid())));
        const timespec times[2] = {{started + c.writtenAfterStart, 0}, {started + c.writtenAfterStart, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, local(file).constData(), times, 0), 0);
        EXPECT_EQ(OtherProjectOwners(path).size(), c.holder ? 1 : 0);
        ForgetGoneCopies(path);
        EXPECT_EQ(QFileInfo::exists(file), c.holder);
        QFile::remove(file);
    }
}

// Every name the program makes beside a project (the program's list of them,
// as each writer makes it) fits the file-name limit and stays the project's
// own: for project names about where the whole name would pass the limit
// (one byte under, at, one byte over) and for the longest project name the
// program writes, two projects whose names differ only in their last letter
// never share a name; a name cut keeps the whole project name's hash, never
// a bare start of it; the file system takes each.
TEST(NamesBesideProject, EveryNameFitsAtTheLimitAndStaysTheProjectsOwn)
{
    QTemporaryDir dir;
    const int limit = FileNameLimit(dir.path());
    const auto bytes = [](const QString& text) { return int(text.toUtf8().size()); };
    // A project's file name of `size` bytes: Cyrillic letters (two bytes
    // each, so that a cut falls between the bytes of one), an "x" to make the
    // count, the extension; `last` ends the name before it.
    const QString extension = QStringLiteral(".nuva");
    const auto projectOf = [&](int size, QChar last) {
        const int letters = (size - bytes(extension) - 2) / 2;
        QString name = QString(letters, u'Ж') + QString(size - bytes(extension) - 2 - 2 * letters, u'x') + last;
        return dir.filePath(name + extension);
    };
    const int longest = limit - int(qstrlen("-journal")); // SQLite names its journals itself
    ASSERT_TRUE(ProjectNameRefusal(projectOf(longest, u'Я')).isEmpty());
    ASSERT_FALSE(ProjectNameRefusal(projectOf(longest + 1, u'Я')).isEmpty());

    const QString shortProject = dir.filePath(QStringLiteral("p.nuva"));
    const QList<NameBesideProject> kinds = NamesMadeBesideProject(shortProject);
    QStringList covered;
    for (const NameBesideProject& kind : kinds)
        covered << QString::fromUtf8(kind.what);
    EXPECT_EQ(covered.removeDuplicates(), 0);
    // Every writer of a name beside a project is in the list: each call of
    // the fitting in the program's sources is one of these, with the kinds
    // of name it makes.
    const struct {
        const char* source;
        int calls;
        QStringList kinds;
    } writers[] = {
        {"src/shell/core/hold/FileHolders.cpp", 1, {"журнал, отложенный в сторону", "индекс отложенного журнала"}},
        {"src/shell/core/data/ProjectConversion.cpp", 1, {"протокол преобразования"}},
        {"src/platform/ReplaceFile.cpp", 1, {"временный файл замены"}},
        {"src/shell/core/hold/ProjectOwners.cpp", 1, {"файл владельца", "временный файл владельца"}},
        // The data-fund package: names in the folder the user chose, none beside the project.
        {"src/xml_exchange/core/export/FundExport.cpp", 3, {}},
    };
    QMap<QString, int> calls, listed;
    QStringList written;
    for (const auto& w : writers) {
        listed[QLatin1String(w.source)] = w.calls;
        written += w.kinds;
    }
    static const QRegularExpression comment(QStringLiteral("//[^\n]*"));
    static const QRegularExpression fitting(QStringLiteral(R"(\b(?:FittedName|TemporaryName)\s*\()"));
    const QString root = QStringLiteral(NUVA_SOURCE_DIR "/");
    for (QDirIterator it(root + QStringLiteral("src"), {QStringLiteral("*.cpp")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile source(it.next());
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QString path = source.fileName().mid(root.size());
        if (path == u"src/platform/TempFiles.cpp")
            continue; // the fitting itself
        for (auto m = fitting.globalMatch(QString::fromUtf8(source.readAll()).remove(comment)); m.hasNext(); m.next())
            ++calls[path];
    }
    const auto lines = [](const QMap<QString, int>& bySource) {
        QStringList out;
        for (auto it = bySource.begin(); it != bySource.end(); ++it)
            out << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        return out.join(u'\n').toStdString();
    };
    EXPECT_EQ(lines(calls), lines(listed))
        << "a name fitted anew: add its kind to NamesMadeBesideProject and its call here";
    written.sort();
    covered.sort();
    EXPECT_EQ(covered, written);
    int checked = 0;
    for (qsizetype k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(kinds[k].what);
        // The bytes the kind adds to the project's name.
        const int around = bytes(QFileInfo(kinds[k].path).fileName()) - bytes(QStringLiteral("p.nuva"));
        const int edge = limit - around;
        for (const int size : {edge - 1, edge, edge + 1, longest}) {
            if (size > longest || size < 12)
                continue;
            SCOPED_TRACE(size);
            const QString a = projectOf(size, u'Я'), b = projectOf(size, u'Ю');
            const QString nameA = QFileInfo(NamesMadeBesideProject(a)[k].path).fileName();
            const QString nameB = QFileInfo(NamesMadeBesideProject(b)[k].path).fileName();
            EXPECT_LE(bytes(nameA), limit) << nameA.toStdString();
            EXPECT_NE(nameA, nameB) << "two projects share " << nameA.toStdString();
            const QString project = QFileInfo(a).fileName(), stem = QFileInfo(a).completeBaseName();
            const QString hash = QString::fromLatin1(
                QCryptographicHash::hash(project.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
            const QString stemHash = QString::fromLatin1(
                QCryptographicHash::hash(stem.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
            const bool whole = nameA.contains(project) || nameA.contains(stem + u'_');
            EXPECT_TRUE(whole || nameA.contains(u'~' + hash) || nameA.contains(u'~' + stemHash)) << nameA.toStdString();
            if (size > edge) {
                EXPECT_FALSE(whole) << nameA.toStdString();
            }
            QFile made(dir.filePath(nameA));
            EXPECT_TRUE(made.open(QIODevice::WriteOnly)) << "the file system refused " << nameA.toStdString();
            made.remove();
            ++checked;
        }
    }
    EXPECT_GE(checked, 3 * kinds.size());

    // The writer itself: a log set aside beside the longest project name.
    const QString project = projectOf(longest, u'Я');
    ASSERT_TRUE(QFile(project).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile(project + QStringLiteral("-wal")).open(QIODevice::WriteOnly));
    int error = 0;
    const QString aside = SetLogAside(project, &error);
    EXPECT_FALSE(aside.isEmpty()) << error;
    EXPECT_TRUE(QFileInfo::exists(aside));
}
