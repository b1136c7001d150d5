// Runs of the load over one file or a folder: the lines around the files,
// unknown files passed over, the totals, cancel between files.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "platform/Feedback.h"
#include "xml_exchange/ParcelListRun.h"

namespace {

// A list of version 05 whose first `stored` parcels have an area.
QByteArray list(int parcels, int stored, int first)
{
    QByteArray doc = "<ListForRating Version=\"05\">";
    for (int i = 0; i < parcels; ++i)
        doc += QStringLiteral("<Parcel CadastralNumber=\"66:01:0001020:%1\"><Area><Area>%2</Area></Area>"
                              "<CadastralCost Value=\"1\"/><Location><Address><KLADR>6600200000000</KLADR>"
                              "</Address></Location></Parcel>")
                   .arg(first + i)
                   .arg(i < stored ? 10 : 0)
                   .toUtf8();
    return doc + "</ListForRating>";
}

void write(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Two lists of two parcels each, a.xml and b.xml, as a folder's run takes them.
QStringList twoLists(const QTemporaryDir& tmp)
{
    const QDir dir(tmp.path());
    write(dir, "a.xml", list(2, 2, 1));
    write(dir, "b.xml", list(2, 2, 10));
    return ParcelListRunFiles(dir.filePath("a.xml"), true);
}

// The run is cancelled once its first file is loaded.
void cancelAfterTheFirstFile(Feedback& fb)
{
    QObject::connect(&fb, &Feedback::protocolLine, [&fb](const QString& line) {
        if (line.startsWith("Загружено"))
            fb.Cancel();
    });
}

ParcelListRunInput input(const ProjectFixture& p, const QStringList& files)
{
    ParcelListRunInput in;
    in.files = files;
    in.projectPath = p.path;
    in.kladrCodes = {QStringLiteral("6600200000000")};
    in.isAdmin = true;
    return in;
}

ParcelListRunResult run(ProjectFixture& p, const QStringList& files, QStringList& protocol,
                        Feedback* feedback = nullptr)
{
    const ParcelListRunInput in = input(p, files);
    Feedback own;
    Feedback& fb = feedback ? *feedback : own;
    ParcelListRunResult r = RunParcelListLoad(in, fb);
    protocol = fb.Protocol();
    return r;
}

} // namespace

TEST(ParcelListRun, FolderGoesOnPastAnUnknownFileAndEndsWithTotals)
{
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    write(dir, "a.xml", list(3, 2, 1));
    write(dir, "b.xml", "<Other/>");
    write(dir, "c.XML", list(2, 2, 10));
    write(dir, "notes.txt", "not a list");
    const QStringList files = ParcelListRunFiles(dir.filePath("c.XML"), true);
    EXPECT_EQ(files, (QStringList{dir.filePath("a.xml"), dir.filePath("b.xml"), dir.filePath("c.XML")}));
    ProjectFixture p;
    QStringList protocol;
    const ParcelListRunResult r = run(p, files, protocol);
    EXPECT_EQ(protocol,
              (QStringList{
                  "*** Загрузка файла: a.xml",
                  "Участок 66:01:0001020:3 пропущен. Не указана площадь",
                  "Загружено 2 участка из 3",
                  "*** Загрузка файла: b.xml",
                  "!!! Формат файла неизвестен: b.xml (корневой элемент «Other» не является списком "
                  "участков)",
                  "*** Загрузка файла: c.XML",
                  "Загружено 2 участка из 2",
                  "**** Всего загружено 4 участка из 5 ****",
              }));
    EXPECT_TRUE(r.AnyStored());
    EXPECT_EQ(r.loads.size(), 2u);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels").toInt(), 4);
    // The lists give no category: none is stored (never a placeholder value).
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels WHERE Category IS NULL").toInt(), 4);
}

TEST(ParcelListRun, OneFileHasNoTotalsAndAnEmptyFolderNoLines)
{
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    write(dir, "a.xml", list(1, 1, 1));
    ProjectFixture p;
    QStringList protocol;
    EXPECT_TRUE(run(p, ParcelListRunFiles(dir.filePath("a.xml"), false), protocol).AnyStored());
    EXPECT_EQ(protocol, (QStringList{"*** Загрузка файла: a.xml", "Загружено 1 участок из 1"}));
    QTemporaryDir empty;
    const QStringList none = ParcelListRunFiles(QDir(empty.path()).filePath("x.xml"), true);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(run(p, none, protocol).AnyStored());
    EXPECT_TRUE(protocol.isEmpty());
}

TEST(ParcelListRun, CancelStopsTheRemainingFiles)
{
    QTemporaryDir tmp;
    const QStringList files = twoLists(tmp);
    ProjectFixture p;
    Feedback fb;
    cancelAfterTheFirstFile(fb);
    QStringList protocol;
    const ParcelListRunResult r = run(p, files, protocol, &fb);
    EXPECT_TRUE(r.canceled);
    EXPECT_EQ(protocol,
              (QStringList{"*** Загрузка файла: a.xml", "Загружено 2 участка из 2",
                           "**** Всего загружено 2 участка из 2 ****"}));
}

// The run lists the folder itself (as a job, off the window thread): a
// cancel given before stops the listing, and nothing is loaded; without it
// every list of the folder is.
TEST(ParcelListRun, TheRunListsItsFolderAndStopsTheListingAtItsCancel)
{
    QTemporaryDir tmp;
    twoLists(tmp);
    Feedback canceled;
    canceled.Cancel();
    EXPECT_TRUE(ParcelListRunFiles(QDir(tmp.path()).filePath("a.xml"), true, &canceled).isEmpty());
    ProjectFixture p;
    for (const bool cancel : {true, false}) {
        ParcelListRunInput in = input(p, {});
        in.path = QDir(tmp.path()).filePath("a.xml");
        in.wholeFolder = true;
        Feedback fb;
        if (cancel)
            fb.Cancel();
        const ParcelListRunResult r = RunParcelListLoad(in, fb);
        EXPECT_EQ(r.canceled, cancel);
        EXPECT_EQ(r.loads.size(), cancel ? 0u : 2u);
        EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels").toInt(), cancel ? 0 : 4);
    }
}

// The load's job says in its result whether the run was cancelled, and keeps
// the files loaded before the cancel.
TEST(ParcelListRun, JobResultSaysDoneOrCanceled)
{
    for (const bool cancel : {false, true}) {
        QTemporaryDir tmp;
        const QStringList files = twoLists(tmp);
        ProjectFixture p;
        Feedback fb;
        if (cancel)
            cancelAfterTheFirstFile(fb);
        const JobResult r = ParcelListLoadJob(input(p, files)).Run(fb);
        EXPECT_EQ(r.outcome, cancel ? JobResult::Outcome::Canceled : JobResult::Outcome::Done) << cancel;
        ASSERT_TRUE(r.Holds<ParcelListRunResult>()) << cancel;
        EXPECT_EQ(r.Value<ParcelListRunResult>().loads.size(), cancel ? 1u : 2u);
        EXPECT_EQ(r.Value<ParcelListRunResult>().written, cancel ? 2 : 4);
    }
}

// A cancel that comes while a list is being recognised (a long document
// type, say) ends that list's load before the project is opened: run as
// the program runs it, as a job whose cancel stops every open, the protocol
// says of the list that its load was cancelled, not that the project could
// not be opened.
TEST(ParcelListRun, ACancelDuringTheRecognitionEndsTheListsLoad)
{
    QTemporaryDir tmp;
    write(QDir(tmp.path()), "a.xml", list(2, 2, 1));
    ProjectFixture p;
    Feedback fb;
    QObject::connect(&fb, &Feedback::protocolLine, [&fb](const QString& line) {
        if (line.startsWith("*** Загрузка файла"))
            fb.Cancel();
    });
    const JobResult r = RunJobAndWait(std::make_unique<ParcelListLoadJob>(input(p, {tmp.filePath("a.xml")})), &fb);
    EXPECT_EQ(r.outcome, JobResult::Outcome::Canceled);
    EXPECT_EQ(fb.Protocol(), (QStringList{"*** Загрузка файла: a.xml", "Загрузка прервана пользователем",
                                          "Загружено 0 участков из 2"}));
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels").toInt(), 0);
}
