/*
 * Drives the session's currentOperation record and reads the resulting Logs rows back with SQL,
 * using a new project fixture wherever rows are involved. Start stamps the record; Finish looks up
 * the object and operation names, writes at most one row and clears the start time and count, even
 * when the row is refused or its insert fails. Rows also come from a job's result through
 * WriteJobHistory, and from a worker thread whose write waits for this thread's event loop. The
 * last test only compares NowTDateTime with Qt's clock.
 */
#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "platform/Job.h"
#include "shell/data/ChangeHistory.h"
#include "soil_valuation/SoilValuationData.h"

namespace {

int logRows(const ProjectFixture& p)
{
    return p.value("SELECT count(*) FROM Logs").toInt();
}

// Qt's message handler is a plain function that can capture nothing, so the texts go to this
// shared list. It outlives a test and must be cleared before each check.
QStringList& warnings()
{
    static QStringList w;
    return w;
}

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        warnings() << text;
}

} // namespace

TEST(ChangeHistory, RowIsWrittenOnlyWhenBothNamesAreKnownAndAnUnknownNameIsLogged)
{
    ProjectFixture p;
    // Both names exceed the 29 characters a row keeps. An emoji takes two UTF-16 units, so a cut
    // at 29 units would leave 14 emoji and half of another instead of 29 whole ones.
    p.session().computerName = QString(40, QChar(u'К'));
    p.session().windowsUserName = QString::fromUtf8("😀").repeated(40); // cut in characters, never half of one
    p.session().programUserName = QStringLiteral("admin");
    p.session().currentOperation.ObjectName = QStringLiteral("aParcels");
    struct Case {
        const char* object;
        const char* operation;
        bool written;
        const char* unknown; // the name the log names as missing from the vocabulary
    } cases[] = {
        {"aParcels", "tbEdit", true, ""},
        {"aParcels", "noSuchOperation", false, "noSuchOperation"},
        {"aparcels", "tbEdit", false, "aparcels"}, // names are matched exactly
        {"aNoSuchObject", "tbEdit", false, "aNoSuchObject"},
    };
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    for (const Case& c : cases) {
        // Rows accumulate in the one project, so each case is judged by the difference it makes.
        const int before = logRows(p);
        warnings().clear();
        p.session().currentOperation.Start(NowTDateTime());
        p.session().currentOperation.Finish(QString::fromUtf8(c.object), QString::fromUtf8(c.operation), 0, 0, 5);
        EXPECT_EQ(logRows(p) - before, c.written ? 1 : 0) << c.object << " " << c.operation;
        const QString logged = warnings().join(u'\n');
        EXPECT_EQ(logged.contains(QString::fromUtf8(c.unknown) + u' '), c.written == false) << logged.toStdString();
        // Checked for refused names too: a leftover start time or count would carry over into the
        // next operation.
        EXPECT_EQ(p.session().currentOperation.StartTime, 0);
        EXPECT_EQ(p.session().currentOperation.Count, 0);
    }
    // Only the first case wrote a row, so these queries need no WHERE.
    EXPECT_EQ(p.value("SELECT Comp FROM Logs").toString(), QString(29, QChar(u'К')));
    EXPECT_EQ(p.value("SELECT CompUser FROM Logs").toString(), QString::fromUtf8("😀").repeated(29));
    EXPECT_EQ(p.value("SELECT \"Count\" FROM Logs").toInt(), 5);
    EXPECT_EQ(p.value("SELECT OpName FROM Logs JOIN Operations ON Operations.ID = OperationID").toString(),
              "Редактирование");
    qInstallMessageHandler(previous);
    // An operation never started leaves nothing.
    p.session().currentOperation.Finish("aParcels", "tbEdit", 0, 0, 1);
    // The last Finish left StartTime at 0, so this one finds no started operation and the count
    // stays 1.
    EXPECT_EQ(logRows(p), 1);
}

TEST(ChangeHistory, ExplicitObjectCountsForOneRowAndGivenTimesAreUsed)
{
    ProjectFixture p;
    p.session().currentOperation.ObjectName = QStringLiteral("aParcels");
    const TDateTime stamped = DateTimeToTDateTime(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    p.session().currentOperation.Start(stamped);
    p.session().currentOperation.Finish("aProperties_", "tbEdit", 0, 0.05, 1);
    // The object passed to Finish goes into the row only; the session's own object name stays for
    // later operations.
    EXPECT_EQ(p.session().currentOperation.ObjectName, "aParcels");
    EXPECT_EQ(p.value("SELECT ProgName FROM Logs JOIN Objects ON Objects.ID = ObjectID").toString(), "aProperties_");
    EXPECT_EQ(p.value("SELECT StartTime FROM Logs").toString(), "2024-03-01 10:00:00");
    EXPECT_FALSE(p.value("SELECT EndTime FROM Logs").toString().isEmpty());
    // The lookup names of the history window.
    DataSet* logs = p.module->adtLogs;
    logs->last();
    EXPECT_EQ(logs->fieldByName("ObjectName")->asString(), "Настройки проекта");
    EXPECT_EQ(logs->fieldByName("OperationName")->asString(), "Редактирование");
}

TEST(ChangeHistory, GridPostsAreCountedIntoOneRow)
{
    ProjectFixture p;
    p.session().currentOperation.ObjectName = QStringLiteral("aParcels");
    p.session().currentOperation.Start(NowTDateTime());
    // The posts of an editable dataset of the module count by themselves.
    DataSet* crops = SoilData(*p.module).adtVegetables;
    // The loop edits records 1 and 2, so the test must stop here if they don't exist.
    ASSERT_GE(crops->recordCount(), 2);
    for (int i = 1; i <= 2; ++i) {
        crops->setRecNo(i);
        crops->edit();
        crops->fieldByName("G8")->setValue(0.5 * i);
        crops->post();
    }
    // Each post raised the count and set the end time before any call to Finish.
    EXPECT_EQ(p.session().currentOperation.Count, 2);
    EXPECT_GT(p.session().currentOperation.EndTime, 0);
    p.session().currentOperation.Finish(QString(), "tbEdit", NowTDateTime(), 0, p.session().currentOperation.Count);
    EXPECT_EQ(p.value("SELECT \"Count\" FROM Logs").toInt(), 2);
}

TEST(ChangeHistory, AJobsRowsAreWrittenByTheWindowThreadFromItsResult)
{
    ProjectFixture p;
    const TDateTime start = NowTDateTime();
    JobResult r = RunJobAndWait(std::make_unique<FunctionJob>([start](Feedback&) {
        JobResult done = JobResult::Done(7);
        done.history.push_back({"aParcelsTotal", "tbSaveXML", start, NowTDateTime(), 7});
        return done;
    }));
    // Running pending events first would expose a row that the job had queued for this thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(logRows(p), 0); // the job only reports its row
    EXPECT_EQ(r.Value<int>(), 7);
    WriteJobHistory(*p.module, r);
    EXPECT_EQ(logRows(p), 1);
    EXPECT_EQ(p.value("SELECT \"Count\" FROM Logs").toInt(), 7);
    EXPECT_EQ(p.value("SELECT ProgName FROM Logs JOIN Objects ON Objects.ID = ObjectID").toString(), "aParcelsTotal");

    // A worker that finishes the record itself: the row is still written by
    // the interface thread's connection.
    QThread* worker = QThread::create([&p] {
        p.session().currentOperation.Start(NowTDateTime());
        p.session().currentOperation.Finish("aParcelsTotal", "tbLoadXML", 0, 0, 3);
    });
    worker->start();
    // Waiting runs no event loop here, so the worker's queued row stays unwritten: the table still
    // has 1 row until processEvents makes it 2. The record itself is already reset.
    worker->wait();
    delete worker;
    EXPECT_EQ(logRows(p), 1);
    EXPECT_EQ(p.session().currentOperation.StartTime, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(logRows(p), 2);
    EXPECT_EQ(p.value("SELECT \"Count\" FROM Logs ORDER BY ID DESC LIMIT 1").toInt(), 3);
}

TEST(ChangeHistory, FailureToWriteTheRowDoesNotFailTheCommand)
{
    // The trigger aborts every insert into Logs, which makes the history write fail while the rest
    // of the project works.
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "CREATE TRIGGER NoLogs BEFORE INSERT ON Logs BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    p.session().currentOperation.Start(NowTDateTime());
    EXPECT_NO_THROW(p.session().currentOperation.Finish("aParcels", "tbEdit", 0, 0, 1));
    // Browse shows that the failed insert was abandoned, so the dataset isn't left in the middle
    // of an edit.
    EXPECT_EQ(p.module->adtLogs->state(), DataSetState::Browse);
    EXPECT_EQ(p.session().currentOperation.StartTime, 0);
}

TEST(ChangeHistory, ClockAgreesWithTheLocalTime)
{
    // TDateTime counts days, and a day has 86,400,000 ms. The margin absorbs rounding when the two
    // clock readings on either side are compared.
    constexpr TDateTime oneMs = 1.0 / 86400000.0;
    for (int i = 0; i < 3; ++i) {
        const TDateTime before = DateTimeToTDateTime(QDateTime::currentDateTime());
        const TDateTime now = NowTDateTime();
        const TDateTime after = DateTimeToTDateTime(QDateTime::currentDateTime());
        EXPECT_GE(now, before - oneMs);
        EXPECT_LE(now, after + oneMs);
        QThread::msleep(5);
    }
}
