// The Jet reader runs libmdb in nuva_mdb_read: files made from the public
// Access file of the tests whose chains loop or whose pages are walked to
// the end of a sparse giant end with a cancel at once, leave this program's
// memory as it was, and when nothing cancels them end by the reading
// program's bounds with the cause named; a reading program that lies is held
// to its answers' bounds.
#include "CaughtText.h"
#include "ChildDeadline.h"
#include "KindsFixture.h"
#include "PeakMemory.h"
#include "parcels/oks/ForeignTable.h"
#include "parcels/oks/OksImport.h"
#include "platform/Feedback.h"
#include "platform/Job.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 kPage = 4096;

enum class Hostile { MemoLoop, CatalogLoop, SparseWalk };
const std::pair<Hostile, const char*> kHostileJet[] = {
    {Hostile::MemoLoop, "memo_loop.mdb"},
    {Hostile::CatalogLoop, "catalog_loop.mdb"},
    {Hostile::SparseWalk, "sparse_walk.mdb"},
};

void put32(QByteArray& bytes, qint64 at, quint32 v)
{
    std::memcpy(bytes.data() + at, &v, 4);
}

// A piece of a long value: its page and row, as the file names it.
quint32 piece(quint32 page, quint32 row)
{
    return page << 8 | row;
}

// The public Access file with a few bytes changed:
// - the memo "Hello" of table DateTest made a chain of pieces whose one
//   piece, four bytes long, names itself as the next;
// - a property list (an OLE value) of the catalog made a chain whose piece
//   names itself;
// - the catalog's usage map given a kind no reader knows (every page is then
//   looked at) and the file extended sparse to 30 GB.
QString writeHostileJet(const QTemporaryDir& dir, Hostile kind, const char* name)
{
    QFile original(QStringLiteral(NUVA_TEST_DATA_DIR "/jet/DateTestDatabase.mdb"));
    EXPECT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    switch (kind) {
    case Hostile::MemoLoop: {
        const qint64 memo = 20 * kPage + 0xfdd, lvalPage = 23 * kPage;
        EXPECT_EQ(bytes.mid(memo, 4), QByteArray::fromHex("07000080")); // 7 bytes, kept in the row
        put32(bytes, memo, 0x1000); // 4 KB in a chain of pieces
        put32(bytes, memo + 4, piece(23, 0));
        bytes[lvalPage + 14] = char(0xfc); // row 0 of the long-value page: its last four bytes
        bytes[lvalPage + 15] = char(0x0f);
        put32(bytes, lvalPage + 0xffc, piece(23, 0));
        break;
    }
    case Hostile::CatalogLoop: {
        const qint64 properties = 17 * kPage + 0xaa3;
        EXPECT_EQ(bytes.mid(properties, 8), QByteArray::fromHex("3a0b004003240000")); // one piece, page 36 row 3
        put32(bytes, properties, 0x0b3a); // a chain of pieces
        put32(bytes, 36 * kPage + 0x40c, piece(36, 3));
        break;
    }
    case Hostile::SparseWalk:
        EXPECT_EQ(bytes[6 * kPage + 0xfbb], 0); // a map of its own pages
        bytes[6 * kPage + 0xfbb] = 2;
        break;
    }
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_EQ(out.write(bytes), bytes.size());
    if (kind == Hostile::SparseWalk) {
        EXPECT_TRUE(out.resize(30LL * 1024 * 1024 * 1024));
    }
    return path;
}

const QStringList kDateTestColumns{"IDCol", "ShortTextCol", "LongTextCol", "DateTimeCol"};

QString readDateTest(ForeignTableReader& reader, Feedback& feedback)
{
    return CaughtText<DatabaseError>(
        [&] {
            if (!reader.ReadTable(
                    "DateTest", kDateTestColumns, [](const QVariantList&) { return true; },
                    [&feedback] { return feedback.IsCanceled(); }))
                throw DatabaseError(QStringLiteral("canceled"));
        },
        QStringLiteral("read"));
}

QString jobSaid(const JobResult& result)
{
    return result.WasCanceled() ? QStringLiteral("canceled") : result.Succeeded() ? QStringLiteral("read") : result.error;
}

} // namespace

// Every way the program reads a Jet file, given each looping or walking
// file and cancelled at 500 ms, ends within moments of the cancel (3 s is
// what it is held to; the bound here leaves room for a loaded machine) and
// this program's memory stays far under 600 MB; nothing of the reading
// program is left.
TEST(JetReader, AHostileFileIsLeftOnCancel)
{
    QTemporaryDir dir;
    ProjectFixture p{AddKindParcels};
    const struct {
        const char* what;
        std::function<QString(const QString& path, Feedback& feedback)> read;
    } readers[] = {
        {"the reader by the file's kind",
         [](const QString& path, Feedback& f) { return readDateTest(*OpenForeignDatabase(path), f); }},
        {"the Jet reader", [](const QString& path, Feedback& f) { return readDateTest(*OpenJetDatabase(path), f); }},
        {"the objects' load",
         [&p](const QString& path, Feedback& f) { return jobSaid(OksImportJob(p.session(), path).Run(f)); }},
    };
    for (const auto& [kind, name] : kHostileJet) {
        const QString path = writeHostileJet(dir, kind, name);
        for (const auto& reader : readers) {
            SCOPED_TRACE(std::string(reader.what) + ", " + name);
            StartNewMemoryPeak();
            const qint64 peakBefore = PeakMemoryMb();
            QString said;
            JobRunner runner;
            Feedback feedback;
            QElapsedTimer clock;
            qint64 canceledAt = 0;
            clock.start();
            runner.Start(std::make_unique<FunctionJob>([&](Feedback& f) {
                             said = reader.read(path, f);
                             return JobResult::Done();
                         }),
                         &feedback);
            // The cancel dies with this round: a read ended before it must not
            // have it fire later on the round's gone locals.
            QObject round;
            QTimer::singleShot(500, &round, [&] {
                canceledAt = clock.elapsed();
                feedback.Cancel();
            });
            ASSERT_TRUE(runner.WaitForFinished(60000)) << "still reading 60 s after the start";
            const qint64 afterCancel = clock.elapsed() - canceledAt;
            // The objects' load asks for table Buildings, which the file has
            // not: the looping memo of DateTest is never read there.
            if (!(kind == Hostile::MemoLoop && QLatin1String(reader.what) == QLatin1String("the objects' load"))) {
                EXPECT_EQ(said, QStringLiteral("canceled"));
                EXPECT_GT(canceledAt, 0);
                EXPECT_LT(afterCancel, 10000);
            }
            EXPECT_LT(PeakMemoryMb() - peakBefore, 100);
            EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1); // nothing of it is left
        }
    }
}

// Nothing cancels the read: the reading program's processor-time bound ends
// the loop and the walk, its memory bound the chain that grows, and the
// message names the file and the cause.
TEST(JetReader, AReadEndedByItsBoundsSaysWhy)
{
    QTemporaryDir dir;
    ReadingProgramBounds bounds;
    bounds.cpuSeconds = 1;
    for (const auto& [kind, name] : kHostileJet) {
        SCOPED_TRACE(name);
        const QString path = writeHostileJet(dir, kind, name);
        Feedback feedback;
        StartNewMemoryPeak();
        const qint64 peakBefore = PeakMemoryMb();
        const QString said = readDateTest(*OpenJetDatabase(path, bounds), feedback);
        EXPECT_TRUE(said.startsWith(QStringLiteral("Файл ОКС \"%1\" не прочитан: ").arg(QString::fromLatin1(name))))
            << said.toStdString();
        if (kind == Hostile::CatalogLoop) {
            EXPECT_TRUE(said.contains(QStringLiteral("не хватило памяти (на чтение отводится 512 МБ)"))
                        || said.contains(QStringLiteral("оно заняло больше 1 с процессорного времени")))
                << said.toStdString();
        } else {
            EXPECT_TRUE(said.contains(QStringLiteral("оно заняло больше 1 с процессорного времени (файл повреждён или "
                                                     "слишком велик)")))
                << said.toStdString();
        }
        EXPECT_LT(PeakMemoryMb() - peakBefore, 100);
    }
}

// A reading program that lies: answers longer than their kind allows are
// refused before they are taken in, a row of another width or an unknown
// answer breaks the read, a program that says nothing is left at the wait's
// deadline, one ended by a signal is told as a damaged file or too little
// memory, one that ends without its last answer says so.
TEST(JetReader, AReadingProgramIsHeldToItsBounds)
{
    QTemporaryDir dir;
    const QString file = QStringLiteral(NUVA_TEST_DATA_DIR "/jet/DateTestDatabase.mdb");
    const QByteArray eightMb = "printf '\\000\\000\\200\\000'; head -c 8388608 /dev/zero";
    const struct {
        const char* what;
        QByteArray script;
        ReadingProgramBounds bounds;
        QString said;
    } cases[] = {
        {"a text of 8 MB", "printf 'R\\001\\000T'; " + eightMb, {},
         QStringLiteral("прислала неверные данные: текст значения длиной 8388608 байт")},
        {"a date of 8 MB", "printf 'R\\001\\000D'; " + eightMb, {},
         QStringLiteral("прислала неверные данные: текст даты длиной 8388608 байт")},
        {"a cause of 8 MB", "printf 'X'; " + eightMb, {},
         QStringLiteral("прислала неверные данные: причина отказа длиной 8388608 байт")},
        {"a row of two values", "printf 'R\\002\\0000'", {},
         QStringLiteral("прислала неверные данные: строка из 2 значений, а столбцов спрошено 1")},
        {"an unknown answer", "printf 'Q'", {}, QStringLiteral("неизвестный вид ответа (байт 81)")},
        {"silent", "exec sleep 60", {.waitSeconds = 1},
         QStringLiteral("программа чтения баз Access не ответила за 1 с: чтение прервано")},
        {"killed", "ulimit -c 0; kill -SEGV $$", {.memoryMb = 300},
         QStringLiteral("чтение файла ОКС прервано (сигнал 11): файл повреждён или для его чтения не хватило памяти "
                        "(на чтение отводится 300 МБ)")},
        {"ended early", "printf 'R\\001\\0000'; exit 4", {},
         QStringLiteral("программа чтения баз Access завершилась, не прочитав файл (код 4)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString program = dir.filePath(QString::fromUtf8(c.what));
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + c.script + "\n");
        f.close();
        ASSERT_EQ(chmod(QFile::encodeName(program).constData(), 0755), 0);
        ReadingProgramBounds bounds = c.bounds;
        bounds.program = program;
        StartNewMemoryPeak();
        const qint64 peakBefore = PeakMemoryMb();
        int rows = 0;
        const QString said = CaughtText<DatabaseError>(
            [&] {
                OpenJetDatabase(file, bounds)->ReadTable("DateTest", {"IDCol"}, [&](const QVariantList&) {
                    return ++rows > 0;
                });
            },
            QStringLiteral("read"));
        EXPECT_TRUE(said.contains(c.said)) << said.left(300).toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("\"DateTestDatabase.mdb\""))) << said.left(300).toStdString();
        EXPECT_LT(PeakMemoryMb() - peakBefore, 32);
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    }
}

// An objects' file this user may not read is told as such, not as a file
// of another kind (as root the test reads it as nobody).
TEST(JetReader, AnUnreadableObjectsFileIsToldAsOne)
{
    QTemporaryDir dir;
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString path = dir.filePath(QStringLiteral("a.mdb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(NUVA_TEST_DATA_DIR "/jet/DateTestDatabase.mdb"), path));
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0), 0);
    const auto check = [&] {
        const QString said = CaughtText<DatabaseError>([&] { OpenForeignDatabase(path); }, QStringLiteral("read"));
        if (said.startsWith(QStringLiteral("Не удалось открыть файл ОКС \"a.mdb\": нет доступа"))
            && !said.contains(QStringLiteral("не является")))
            return 0;
        std::fprintf(stderr, "said: %s\n", qPrintable(said));
        return 1;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), 0);
        return;
    }
    const pid_t child = fork();
    if (child == 0)
        ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? check() : 2);
    int status = 0;
    ASSERT_EQ(WaitForChild(child, &status), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
