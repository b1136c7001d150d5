// The two reading programs (nuva_xls_read for .xls books, nuva_mdb_read for
// Jet files) are held alike by their launcher: each way such a program can
// fail (stand-in shell scripts play them) ends the read within moments,
// says why in Russian, and leaves no process behind, whatever the program
// started; each answer of a bounded kind is taken at its longest and refused
// one byte past it; the real programs end with the program that started
// them and write no core file.
#include "ChildDeadline.h"
#include "CaughtText.h"
#include "FileLayerScan.h"
#include "PeakMemory.h"
#include "ProcessLimits.h"
#include "WorkbookFixtures.h"
#include "excel_import/WorkbookReader.h"
#include "excel_import/XlsCellStream.h"
#include "excel_import/XlsWorkbook.h"
#include "parcels/JetRowStream.h"
#include "parcels/oks/ForeignTable.h"
#include "platform/NumberFormat.h"
#include "shell/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray u32(quint32 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

// A kind of answer whose length is bounded: the frame that carries `length`
// bytes of it, complete with the end of the answer.
struct BoundedAnswer {
    const char* what; // as the refusal names it
    quint32 longest;
    std::function<QByteArray(quint32 length)> frames;
    bool refusal = false; // the frame refuses the read (its text is the cause)
};

// One reading program: how it is named, what it answers, how the program
// reads through it and how it is started by hand.
struct Reader {
    const char* name;
    const ReadingProgramTexts& texts;
    std::vector<BoundedAnswer> bounded;
    QByteArray wholeAnswer; // a whole answer to the read
    // What the read through the program said: "read", "canceled" or the
    // refusal; canceled is polled by the read.
    std::function<QString(const QString& dir, const ReadingProgramBounds& bounds, const std::function<bool()>& canceled)>
        read;
    // The real program's arguments after its name, waiting on its input,
    // for a starter of that pid.
    std::function<QList<QByteArray>(pid_t starter)> arguments;
};

QString readXls(const QString& dir, const ReadingProgramBounds& bounds, const std::function<bool()>& canceled)
{
    const QString path = QDir(dir).filePath(QStringLiteral("book.xls"));
    if (!QFile::exists(path))
        WriteXlsFixture(path, {1, 10, 10});
    WorkbookReadOptions options;
    options.canceled = canceled;
    try {
        ReadXlsFirstSheet(path, options, bounds);
        return QStringLiteral("read");
    } catch (const WorkbookError& e) {
        return e.text;
    } catch (const WorkbookCanceled&) {
        return QStringLiteral("canceled");
    } catch (const CellBlockFull& full) {
        return full.cause;
    }
}

QString readJet(const QString&, const ReadingProgramBounds& bounds, const std::function<bool()>& canceled)
{
    const QString file = QStringLiteral(NUVA_TEST_DATA_DIR "/jet/DateTestDatabase.mdb");
    bool read = false;
    const QString said = CaughtText<DatabaseError>(
        [&] {
            read = OpenJetDatabase(file, bounds)->ReadTable(
                "DateTest", {"IDCol"}, [](const QVariantList&) { return true; }, canceled);
        },
        QStringLiteral("read"));
    return said == QLatin1String("read") && !read ? QStringLiteral("canceled") : said;
}

// The reading programs the program starts: the names its sources start
// beside the running program (the guard aside), each once.
QStringList startedReadingPrograms()
{
    static const QRegularExpression started(
        QStringLiteral(R"re(\bReadingProgramBeside\s*\(\s*QStringLiteral\s*\(\s*"(\w+)"\s*\)\s*\))re"));
    QStringList names;
    for (const auto& [path, text] : ProgramSources())
        for (auto m = started.globalMatch(text); m.hasNext();)
            if (const QString name = m.next().captured(1);
                name != QLatin1String("nuva_reading_guard") && !names.contains(name))
                names << name;
    names.sort();
    return names;
}

// How each reading program the program starts is judged, taken from the
// program's list of them: a program started and not here, or here and not
// started, fails the tests that walk them.
const std::vector<Reader>& readers()
{
    static const std::vector<Reader> known{
        {"nuva_xls_read",
         XlsReadingProgramTexts(),
         {
             {"текст даты", 32,
              [](quint32 n) { return 'D' + QByteArray(6, '\0') + char(XlsDateTime) + u32(n) + QByteArray(n, '1') + 'K'; }},
             {"код ошибки", 16, [](quint32 n) { return 'R' + QByteArray(6, '\0') + u32(n) + QByteArray(n, '1') + 'K'; }},
             {"причина отказа", 4096 * 3, [](quint32 n) { return 'X' + u32(n) + QByteArray(n, '1'); }, true},
         },
         "K",
         readXls,
         [](pid_t starter) {
             return QList<QByteArray>{QByteArray::number(starter), "512", "0", "60"};
         }},
        {"nuva_mdb_read",
         JetReadingProgramTexts(),
         {
             {"текст даты", 32,
              [](quint32 n) { return QByteArray("R\001\000D", 4) + u32(n) + QByteArray(n, '1') + 'K'; }},
             {"текст значения", 64 * 1024,
              [](quint32 n) { return QByteArray("R\001\000T", 4) + u32(n) + QByteArray(n, '1') + 'K'; }},
             {"причина отказа", 4096 * 3, [](quint32 n) { return 'X' + u32(n) + QByteArray(n, '1'); }, true},
         },
         "K",
         readJet,
         [](pid_t starter) {
             return QList<QByteArray>{QByteArray::number(starter), "512", "60", "a.mdb", "DateTest", "IDCol"};
         }},
    };
    static const std::vector<Reader> all = [] {
        std::vector<Reader> out;
        const QStringList started = startedReadingPrograms();
        for (const QString& name : started) {
            const auto reader = std::find_if(known.begin(), known.end(),
                                             [&](const Reader& r) { return name == QLatin1String(r.name); });
            if (reader == known.end())
                ADD_FAILURE() << name.toStdString() << " is started by the program and judged by no case here";
            else
                out.push_back(*reader);
        }
        for (const Reader& r : known)
            if (!started.contains(QLatin1String(r.name)))
                ADD_FAILURE() << r.name << " is no longer started by the program";
        EXPECT_FALSE(out.empty()) << "the program starts no reading program";
        return out;
    }();
    return all;
}

QString programBeside(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// A stand-in reading program: the script, and `answer` in "$0.answer".
QString standIn(const QString& dir, const QString& name, const QByteArray& script, mode_t mode,
                const QByteArray& answer = {})
{
    const QString program = QDir(dir).filePath(name);
    if (script.isEmpty())
        return program; // none at all
    QFile f(program);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + script + "\n");
    f.close();
    EXPECT_EQ(chmod(QFile::encodeName(program).constData(), mode), 0);
    QFile a(program + QStringLiteral(".answer"));
    EXPECT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(answer);
    return program;
}

// Whether the process lives (a zombie nobody reaps has ended).
bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// The pid a stand-in wrote to "$0.child", or 0.
pid_t childOf(const QString& program)
{
    QFile f(program + QStringLiteral(".child"));
    return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
}

// A stand-in's start: a grandchild that asks for a session of its own (out
// of the program's group; refused, it runs on in the group) and holds the
// output and lives, its pid in "$0.child" before the stand-in goes on.
const QByteArray kSetsidGrandchild = "( setsid sh -c 'echo $$ >\"$1.child\"; exec sleep 600' sh \"$0\" 2>/dev/null "
                                     "|| sh -c 'echo $$ >\"$1.child\"; exec sleep 600' sh \"$0\" ) & "
                                     "while [ ! -s \"$0.child\" ]; do sleep 0.01; done; ";

// Waits for the process to end (a generous deadline only as a net).
bool endsWithin(pid_t pid, int ms)
{
    QElapsedTimer t;
    t.start();
    while (alive(pid) && !t.hasExpired(ms))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !alive(pid);
}

// The net of every wait for a read that should end at once: far past what a
// loaded machine takes, far below the ten minutes a stand-in that waits
// sleeps, and below the default wait's deadline.
constexpr int kNetMs = 60000;

} // namespace

// Every way a reading program can fail, for both programs: each read ends
// (the one that closes its output and runs on, or whose child holds the
// output, is left at the cancel or at the wait's deadline, which the case
// sets at a second where the stand-in would sleep ten minutes), says its
// cause, takes no memory to speak of here, and leaves nothing of the program
// or of what it started once the read has returned. A cancel comes once the
// stand-in has done what the case is about ("$0.child" written), also when it
// stopped its guard first or tried to kill it.
TEST(ReadingPrograms, EveryFailureOfEitherProgramEndsTheReadAndLeavesNothing)
{
    using Said = std::function<QString(const ReadingProgramTexts&)>;
    const Said endedWith4 = [](const ReadingProgramTexts& t) {
        return QStringLiteral("%1 завершилась, не прочитав %2 (код 4)").arg(t.program, t.thing);
    };
    const Said canceled = [](const ReadingProgramTexts&) { return QStringLiteral("canceled"); };
    const Said silentForASecond = [](const ReadingProgramTexts& t) {
        return t.program + QStringLiteral(" не ответила за 1 с: чтение прервано");
    };
    const struct {
        const char* what;
        QByteArray script; // empty: no program at all
        mode_t mode;
        ReadingProgramBounds bounds;
        bool cancel; // once "$0.child" is written
        Said said;
    } cases[] = {
        {"silent", "exec sleep 600", 0755, {.waitSeconds = 1}, false, silentForASecond},
        {"signal", "ulimit -c 0; kill -SEGV $$", 0755, {.memoryMb = 300}, false,
         [](const ReadingProgramTexts& t) {
             return QStringLiteral("%1 прервано (сигнал 11): %2 (на чтение отводится 300 МБ)")
                 .arg(t.reading, t.damagedOrMemory);
         }},
        {"processor time", "ulimit -c 0; kill -XCPU $$", 0755, {.cpuSeconds = 7}, false,
         [](const ReadingProgramTexts& t) {
             return QStringLiteral("%1 прервано: оно заняло больше 7 с процессорного времени (%2)")
                 .arg(t.reading, t.damagedOrLarge);
         }},
        {"not executable", "cat \"$0.answer\"", 0644, {}, false,
         [](const ReadingProgramTexts& t) {
             return t.program + QStringLiteral(" \"%1\" не запускается: нет прав на её выполнение");
         }},
        {"missing", {}, 0, {}, false,
         [](const ReadingProgramTexts& t) { return QStringLiteral("не найдена ") + t.program; }},
        {"ended early", "exit 4", 0755, {}, false, endedWith4},
        {"closes its output and lives, canceled", "exec >&-; echo $$ >\"$0.child\"; exec sleep 600", 0755, {}, true,
         canceled},
        {"closes its output and lives", "exec >&-; echo $$ >\"$0.child\"; exec sleep 600", 0755, {.waitSeconds = 1},
         false, silentForASecond},
        {"forks and answers", "sleep 600 & echo $! >\"$0.child\"; cat \"$0.answer\"", 0755, {}, false,
         [](const ReadingProgramTexts&) { return QStringLiteral("read"); }},
        {"forks and ends, its child holding the output", "sleep 600 & echo $! >\"$0.child\"; exit 4", 0755, {}, false,
         endedWith4},
        {"forks and is canceled", "sleep 600 & echo $! >\"$0.child\"; exec sleep 600", 0755, {}, true, canceled},
        {"forks a grandchild that calls setsid, and answers", kSetsidGrandchild + "cat \"$0.answer\"", 0755, {}, false,
         [](const ReadingProgramTexts&) { return QStringLiteral("read"); }},
        {"forks a grandchild that calls setsid, and is canceled", kSetsidGrandchild + "exec sleep 600", 0755, {}, true,
         canceled},
        {"forks a grandchild that calls setsid, and ends", kSetsidGrandchild + "exit 4", 0755, {}, false, endedWith4},
        // The guard out of the way: stopped, killed, its group killed.
        {"stops its guard, forks a grandchild that calls setsid, and is canceled",
         "kill -STOP $PPID; " + kSetsidGrandchild + "exec sleep 600", 0755, {}, true, canceled},
        {"stops its guard, forks a grandchild that calls setsid, and ends",
         "kill -STOP $PPID; " + kSetsidGrandchild + "exit 4", 0755, {}, false, endedWith4},
        {"kills its guard, forks a grandchild that calls setsid, and is canceled",
         "kill -KILL $PPID; " + kSetsidGrandchild + "exec sleep 600", 0755, {}, true, canceled},
        {"kills its group, forks a grandchild that calls setsid, and ends", "kill -KILL 0; " + kSetsidGrandchild + "exit 4",
         0755, {}, false, endedWith4},
        {"unknown answer", "printf Q", 0755, {}, false,
         [](const ReadingProgramTexts& t) {
             return t.program + QStringLiteral(" прислала неверные данные: неизвестный вид ответа (байт 81)");
         }},
        {"data after the end", "printf KK", 0755, {}, false,
         [](const ReadingProgramTexts& t) {
             return t.program + QStringLiteral(" прислала неверные данные: данные после конца ответа");
         }},
    };
    for (const Reader& reader : readers()) {
        QTemporaryDir dir;
        int n = 0;
        for (const auto& c : cases) {
            const std::string label = std::string(reader.name) + ", " + c.what;
            const QString program = standIn(dir.path(), QStringLiteral("program%1").arg(++n), c.script, c.mode,
                                            reader.wholeAnswer);
            ReadingProgramBounds bounds = c.bounds;
            bounds.program = program;
            StartNewMemoryPeak();
            const qint64 peakBefore = PeakMemoryMb();
            QElapsedTimer clock;
            clock.start();
            const QString said
                = reader.read(dir.path(), bounds, [&] { return c.cancel && childOf(program) > 0; });
            const qint64 ms = clock.elapsed();
            QString expected = c.said(reader.texts);
            if (expected.contains(QLatin1String("%1")))
                expected = expected.arg(program);
            EXPECT_TRUE(said.contains(expected)) << label << ": " << said.left(300).toStdString() << "\n  wanted "
                                                 << expected.toStdString();
            EXPECT_LT(ms, kNetMs) << label;
            EXPECT_LT(PeakMemoryMb() - peakBefore, 32) << label;
            EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << label; // the program is waited for
            if (const pid_t child = childOf(program); child > 0) {
                EXPECT_FALSE(alive(child)) << label << ": what the program started runs on after the read";
                kill(child, SIGKILL);
            } else {
                EXPECT_FALSE(c.cancel || QByteArray(c.what).contains("fork")) << label << ": the stand-in did not start";
            }
        }
    }
}

// An answer of each bounded kind of either program is taken at its longest
// and refused one byte past it, naming its kind and both lengths.
TEST(ReadingPrograms, EachAnswerIsTakenAtItsBoundAndRefusedPastIt)
{
    for (const Reader& reader : readers()) {
        QTemporaryDir dir;
        int n = 0;
        for (const BoundedAnswer& answer : reader.bounded) {
            for (const quint32 length : {answer.longest, answer.longest + 1}) {
                const std::string label
                    = std::string(reader.name) + ", " + answer.what + " of " + std::to_string(length);
                ReadingProgramBounds bounds;
                bounds.program = standIn(dir.path(), QStringLiteral("program%1").arg(++n), "cat \"$0.answer\"", 0755,
                                         answer.frames(length));
                const QString said = reader.read(dir.path(), bounds, {});
                if (length > answer.longest)
                    EXPECT_TRUE(said.contains(QStringLiteral("прислала неверные данные: %1 длиной %2, а их длина "
                                                             "не больше %3")
                                                  .arg(QString::fromUtf8(answer.what), BytesText(length),
                                                       BytesAfterBoundText(answer.longest))))
                        << label << ": " << said.left(300).toStdString();
                else if (answer.refusal)
                    EXPECT_TRUE(said.contains(QString(qsizetype(length), u'1'))) << label << ": "
                                                                                  << said.left(300).toStdString();
                else
                    EXPECT_EQ(said, QStringLiteral("read")) << label;
            }
        }
    }
}

// Each real program ends with the program that started it (killed with -9
// while the program waits for its input), and is started with no core file
// allowed; one whose starter has gone before it could ask for that ends at
// once. This test takes the orphans as its own children to see them end.
TEST(ReadingPrograms, EachProgramEndsWithItsProgramAndWritesNoCore)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const QByteArray program = QFile::encodeName(programBeside(reader.name));
        const auto exec = [&](int in, int out, pid_t starter) {
            dup2(in, 0);
            dup2(out, 1);
            QList<QByteArray> words = reader.arguments(starter);
            std::vector<char*> argv{const_cast<char*>(program.constData())};
            for (QByteArray& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(program.constData(), argv.data());
            _exit(127);
        };
        int input[2], output[2], told[2];
        ASSERT_EQ(pipe(input), 0); // never written: the reader waits on it
        ASSERT_EQ(pipe(output), 0);
        ASSERT_EQ(pipe(told), 0);
        const pid_t starter = fork();
        ASSERT_GE(starter, 0);
        if (starter == 0) {
            const pid_t self = getpid();
            const pid_t started = fork();
            if (started == 0)
                exec(input[0], output[1], self);
            (void)!write(told[1], &started, sizeof started);
            pause();
            _exit(0);
        }
        close(told[1]);
        pid_t started = 0;
        ASSERT_EQ(read(told[0], &started, sizeof started), ssize_t(sizeof started));
        close(told[0]);
        // It has started and set its bounds: the processor time's limits
        // (soft and hard in one call) last, so the core file's are set by
        // then.
        QElapsedTimer t;
        t.start();
        while (ProcessLimit(started, "Max cpu time") != std::make_pair(QByteArray("60"), QByteArray("61"))
               && !t.hasExpired(kNetMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ProcessLimit(started, "Max cpu time"), std::make_pair(QByteArray("60"), QByteArray("61")));
        EXPECT_EQ(ProcessLimit(started, "Max core file size"), std::make_pair(QByteArray("0"), QByteArray("0")));
        kill(starter, SIGKILL);
        WaitForChild(starter, nullptr);
        t.restart();
        int status = 0;
        while (waitpid(started, &status, WNOHANG) == 0 && !t.hasExpired(kNetMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(kill(started, 0) != 0) << "the reader outlived its program";
        kill(started, SIGKILL);
        WaitForChild(started, nullptr);

        // Started for a program that is gone already (pid 1 is nobody's starter here).
        const pid_t orphan = fork();
        if (orphan == 0)
            exec(input[0], output[1], 1);
        t.restart();
        while (waitpid(orphan, &status, WNOHANG) == 0 && !t.hasExpired(kNetMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        kill(orphan, SIGKILL);
        WaitForChild(orphan, nullptr);
        for (int fd : {input[0], input[1], output[0], output[1]})
            close(fd);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// When the program that reads dies (killed with -9) while either reading
// program runs, the reading program and the grandchild it started in a
// session of its own end too.
TEST(ReadingPrograms, WhatEitherProgramStartedEndsWithTheProgramThatReads)
{
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        QTemporaryDir dir;
        ReadingProgramBounds bounds;
        bounds.program = standIn(dir.path(), QStringLiteral("program"),
                                 "echo $$ >\"$0.self\"; " + kSetsidGrandchild + "exec sleep 600", 0755);
        const pid_t reading = fork();
        ASSERT_GE(reading, 0);
        if (reading == 0) {
            reader.read(dir.path(), bounds, {});
            _exit(0);
        }
        QElapsedTimer t;
        t.start();
        while (childOf(bounds.program) == 0 && !t.hasExpired(kNetMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QFile self(bounds.program + QStringLiteral(".self"));
        ASSERT_TRUE(self.open(QIODevice::ReadOnly));
        const pid_t program = pid_t(self.readAll().trimmed().toInt()), grandchild = childOf(bounds.program);
        ASSERT_GT(grandchild, 0) << "the stand-in did not start";
        kill(reading, SIGKILL);
        WaitForChild(reading, nullptr);
        EXPECT_TRUE(endsWithin(program, kNetMs)) << "the reading program outlived the program that reads";
        EXPECT_TRUE(endsWithin(grandchild, kNetMs)) << "what the reading program started outlived the program that reads";
        kill(program, SIGKILL);
        kill(grandchild, SIGKILL);
    }
}
