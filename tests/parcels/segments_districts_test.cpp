// The segments table (delete with its question, detaching the parcels) and
// the correspondence of cadastral districts to the administrative districts
// of the committed classifier of region 01.
#include "ProjectFixture.h"
#include "parcels/CadastrToKLADR.h"
#include "parcels/ParcelsData.h"
#include "parcels/Segments.h"
#include "parcels/formCadastrToKLADR.h"
#include "parcels/formSegments.h"
#include <QPushButton>
#include "shell/data/DataSet.h"
#include "shell/data/AbortOperation.h"
#include "platform/Feedback.h"

#include <QFile>
#include <QTextStream>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The district codes of the committed classifier extract, in file order.
QStringList classifierDistricts()
{
    // The path joins a compile-time macro with a literal, so the extract is read from the source
    // tree whatever the working directory of the test run is.
    QFile file(QStringLiteral(NUVA_SOURCE_DIR "/data/kladr/region-01.csv"));
    // A file that cannot be opened gives an empty list and no error here; the caller's check for
    // at least two districts turns that into a failed test.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList codes;
    QTextStream in(&file);
    while (!in.atEnd()) {
        // A plain split on commas, with no handling of quoted fields: parts[1] is the level and
        // parts[2] the code.
        const QStringList parts = in.readLine().split(u',');
        // The size is tested first, so a short or blank line is skipped before parts[1] and
        // parts[2] are indexed.
        if (parts.size() >= 3 && parts[1] == QLatin1String("district"))
            codes << parts[2];
    }
    return codes;
}

// Segment 1 gets parcels 1 to 3 and segment 2 none; parcel 4 has a null SegmentID from the start,
// so counts of detached parcels must allow for it.
void addSegmentParcels(sqlite3* h)
{
    ExecSql(h, "INSERT INTO Segments (ID, NameVRI, SegmentNo) VALUES (1, 'Жилая', 2), (2, 'Пустой', 3)");
    for (int i = 1; i <= 4; ++i)
        ExecSql(h,
                "INSERT INTO Parcels (CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SegmentID) VALUES (?, ?, "
                "'0100000000000', 2, 10, ?)",
                {QStringLiteral("01:02:0000001:%1").arg(i, 4, 10, QChar(u'0')),
                 QStringLiteral("01:02:0000001:%1").arg(i, 4, 10, QChar(u'0')), i <= 3 ? QVariant(1) : QVariant()});
}

} // namespace

TEST(Segments, DeleteAsksWithTheParcelCountAndDetachesThem)
{
    ProjectFixture p(addSegmentParcels);
    TfrmSegments form(*p.module);
    form.CreateGrid();
    form.SetPicker(false);
    DataSet& ds = *ParcelData(*p.module).adtSegments;
    ASSERT_TRUE(ds.locate(QStringLiteral("ID"), {1}));

    // The answer is set before the click because the question is asked and answered inside it.
    p.answer = IDNO;
    form.tbDelete->click();
    EXPECT_EQ(
        p.messages.last(),
        QStringLiteral("С удаляемой записью связаны участки: 3 шт.\r\nВы действительно хотите удалить эту запись?"));
    // After the refusal both the links and the segment must be intact, so nothing may be detached
    // before the answer is known.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels WHERE SegmentID = 1").toInt(), 3);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Segments").toInt(), 2);

    p.answer = IDYES;
    form.tbDelete->click();
    // Four, not three: the parcels detached now and parcel 4, which never had a segment.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels WHERE SegmentID IS NULL").toInt(), 4);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Segments").toInt(), 1);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels").toInt(), 4); // the parcels stay

    // A segment without parcels: the plain question.
    ASSERT_TRUE(ds.locate(QStringLiteral("ID"), {2}));
    p.answer = IDNO;
    form.tbDelete->click();
    EXPECT_EQ(p.messages.last(), QStringLiteral("Вы действительно хотите удалить выделенную запись?"));
    // Still 1: segment 1 went earlier, and the refusal keeps segment 2.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Segments").toInt(), 1);
}

// «Отмена» pressed while the segment's parcels are counted, before the job
// starts or at its first report: the count ends the command (no number the
// question would take for none), so no «Да» detaches the linked parcels.
TEST(Segments, ACancelledCountOfTheParcelsEndsTheCommand)
{
    ProjectFixture p(addSegmentParcels);
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "at the first report" : "before the start");
        const JobRun cancelled = [started](std::unique_ptr<Job> job) {
            Feedback feedback;
            // The direct connection runs the lambda inside the emitting call, so the cancel is in
            // place before the job goes on from its first report. A queued one would wait for an
            // event loop that this runner does not have. The feedback is also the context object,
            // so the connection ends with it.
            if (started)
                QObject::connect(&feedback, &Feedback::statusChanged, &feedback, [&feedback] { feedback.Cancel(); },
                                 Qt::DirectConnection);
            else
                feedback.Cancel();
            // The job runs to its end here, while the local feedback it refers to still exists.
            return job->Run(feedback);
        };
        EXPECT_THROW(ParcelsOfSegment(*p.module, 1, cancelled), AbortOperation);
        // The links are checked after each pass, since the second pass needs the three parcels
        // still attached.
        EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels WHERE SegmentID = 1").toInt(), 3);
    }
    const JobRun plain = [](std::unique_ptr<Job> job) {
        Feedback feedback;
        return job->Run(feedback);
    };
    // The same calls without a cancel return the real counts, so the exceptions above come from
    // the cancel alone. Zero is a valid result for segment 2 and cannot double as a sign of
    // cancellation.
    EXPECT_EQ(ParcelsOfSegment(*p.module, 1, plain), 3);
    EXPECT_EQ(ParcelsOfSegment(*p.module, 2, plain), 0);
}

TEST(Segments, AddAndDeleteCheckTheRights)
{
    ProjectFixture p(addSegmentParcels);
    TfrmSegments form(*p.module);
    form.CreateGrid();
    form.tbAdd->click();
    EXPECT_EQ(ParcelData(*p.module).adtSegments->state(), DataSetState::Insert);
    // Adding switches the edit button on by itself; the test never checked it.
    EXPECT_TRUE(form.tbEdit->isChecked());
    ParcelData(*p.module).adtSegments->fieldByName(QStringLiteral("NameVRI"))->setValue(QStringLiteral("Новый"));
    PostDataSet(*ParcelData(*p.module).adtSegments);
    // The two segments of the setup and the one just posted.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Segments").toInt(), 3);

    p.session().isAdmin = false;
    p.session().programUserName = QStringLiteral("user");
    // Emptied so that the size checked below counts only the messages of the two refused clicks,
    // one each.
    p.messages.clear();
    form.tbEdit->setChecked(false);
    form.tbAdd->click();
    form.tbDelete->click();
    // Browse shows that the refused add did not leave an unfinished insert in the data set.
    EXPECT_EQ(ParcelData(*p.module).adtSegments->state(), DataSetState::Browse);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Segments").toInt(), 3);
    ASSERT_EQ(p.messages.size(), 2);
    // Called without the form, the function must refuse by itself; a check in the button's handler
    // alone would not be enough. The next line shows that no parcel was detached before the
    // refusal.
    EXPECT_THROW(DeleteSegment(*p.module, 1), DatabaseError);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels WHERE SegmentID = 1").toInt(), 3);
}

namespace {

// Parcels of region 01 in cadastral districts 02 and 05, one of region 23
// whose district number is 02 as well, and one with a broken number.
void addDistrictParcels(sqlite3* h)
{
    ExecSql(h, "INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('KLADR', '0100000000000')");
    const char* numbers[]
        = {"01:02:0000001:0001", "01:02:0000002:0002", "01:05:0000001:0003", "23:02:0000001:0004", "1:2:3"};
    for (const char* n : numbers)
        ExecSql(h, "INSERT INTO Parcels (CadastralNo, CadastralNo2, KLADR, CalcNo, Area) VALUES (?, ?, '', 2, 10)",
                {QString::fromLatin1(n), QString::fromLatin1(n)});
}

// A null code reads as an empty string as well, so a comparison with QString() does not tell the
// two apart.
QString kladrOf(const ProjectFixture& p, const char* number)
{
    return p.value("SELECT KLADR FROM Parcels WHERE CadastralNo = ?", {QString::fromLatin1(number)}).toString();
}

} // namespace

TEST(CadastrToKLADR, FillTwiceThenProcessWithinTheRegion)
{
    const QStringList districts = classifierDistricts();
    // An assertion, not an expectation, because districts[0] and districts[1] are indexed below.
    ASSERT_GE(districts.size(), 2);
    ProjectFixture p(addDistrictParcels);

    EXPECT_EQ(FillCadastrDistricts(*p.module), 2); // 02 once for both regions, 05
    // The second run finds both districts already listed and adds no duplicates. The broken number
    // 1:2:3 gave no district in either run.
    EXPECT_EQ(FillCadastrDistricts(*p.module), 0);
    EXPECT_EQ(
        p.value("SELECT group_concat(CADASTR, ',') FROM (SELECT CADASTR FROM CadastrToKLADR ORDER BY 1)").toString(),
        QStringLiteral("02,05"));

    // District 05 has no code yet: its parcels keep theirs.
    p.exec("UPDATE Parcels SET KLADR = '0100000100000' WHERE CadastralNo = '01:05:0000001:0003'");
    p.exec("UPDATE CadastrToKLADR SET KLADR = ? WHERE CADASTR = '02'", {districts[0]});
    // The dialog's button: a job, the district passed over its protocol under the dialog's title.
    QStringList shown;
    // Caption and lines go into one flat list, so the comparison below also fails if the protocol
    // is shown twice or not at all. The view must be set before the click.
    p.module->jobs().setProtocolView([&](const QString& caption, const QStringList& lines) { shown << caption << lines; });
    TfrmCadastrToKLADR dialog(*p.module, nullptr);
    dialog.bbProcess->click();
    EXPECT_EQ(shown, (QStringList{"Соответствие районов",
                                  "Кадастровый район 05: не выбран район КЛАДР, участков не обработано: 1."}));
    EXPECT_EQ(kladrOf(p, "01:02:0000001:0001"), districts[0]);
    EXPECT_EQ(kladrOf(p, "01:02:0000002:0002"), districts[0]);
    EXPECT_EQ(kladrOf(p, "01:05:0000001:0003"), QStringLiteral("0100000100000"));
    EXPECT_EQ(kladrOf(p, "23:02:0000001:0004"), QString()); // another region
    EXPECT_EQ(kladrOf(p, "1:2:3"), QString());

    // A district number that is not two digits stops the run before any change.
    p.exec("UPDATE CadastrToKLADR SET KLADR = ? WHERE CADASTR = '05'", {districts[1]});
    // District 05 has a code by now and could be processed, so its parcel keeping the old code
    // below shows that the numbers are checked before anything is written.
    p.exec("INSERT INTO CadastrToKLADR (CADASTR, KLADR) VALUES ('7', ?)", {districts[1]});
    try {
        ProcessCadastrDistricts(*p.module);
        // Reached only if nothing was thrown; it records the failure and lets the rest of the test
        // run.
        ADD_FAILURE() << "a one-digit district was accepted";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains(QStringLiteral("«7»"))) << e.text.toStdString();
    }
    EXPECT_EQ(kladrOf(p, "01:05:0000001:0003"), QStringLiteral("0100000100000"));

    // Rights.
    p.exec("DELETE FROM CadastrToKLADR WHERE CADASTR = '7'");
    // The row with 7 had to go first: it raises the same exception type and would hide a missing
    // check of the rights.
    p.session().isAdmin = false;
    p.session().programUserName = QStringLiteral("user");
    EXPECT_THROW(ProcessCadastrDistricts(*p.module), DatabaseError);
    EXPECT_THROW(FillCadastrDistricts(*p.module), DatabaseError);
    EXPECT_EQ(kladrOf(p, "01:05:0000001:0003"), QStringLiteral("0100000100000"));
}
