// The window thread never waits for the project's write lock: while another
// process holds it, every kind of write the window thread makes is refused at
// once (each returns while the holder still holds the lock, which it lets go
// only after), in words that name the holder; a cell edit keeps what was
// typed, to be posted again; the change history's row is written once the
// holder has let go.
#include "BusyTimeout.h"
#include "EveryKindProject.h"
#include "HeldWriteLock.h"
#include "ProjectFixture.h"

#include "shell/ProjectSettings.h"
#include "shell/WriteLock.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <climits>
#include <gtest/gtest.h>

namespace {

// The text of the refusal, empty when the write went through.
QString refusalOf(const std::function<void()>& write)
{
    try {
        write();
    } catch (const DatabaseError& e) {
        return e.text.isEmpty() ? QStringLiteral("?") : e.text;
    }
    return {};
}

struct WindowWrite {
    const char* name;
    std::function<QString(ProjectFixture&)> write; // the refusal
};

const std::vector<WindowWrite>& WindowWrites()
{
    static const std::vector<WindowWrite> writes = {
        {"a cell edit posted",
         [](ProjectFixture& p) {
             DataSet ds(QStringLiteral("parcels"));
             ds.setConnection(Tdm::connectionName());
             ds.setSql(QStringLiteral("SELECT * FROM Parcels ORDER BY ID"));
             ds.setKeyField(QStringLiteral("ID"));
             ds.setUpdateTable(QStringLiteral("Parcels"), {QStringLiteral("ID")});
             ds.open();
             ds.edit();
             ds.fieldByName(QStringLiteral("Area"))->setValue(4321);
             const std::optional<DatabaseError> refused = ProjectFixture::refusal(&ds);
             // What was typed stays in the row, to be posted again.
             EXPECT_EQ(ds.state(), DataSetState::Edit);
             EXPECT_EQ(ds.fieldByName(QStringLiteral("Area"))->asInteger(), 4321);
             ds.cancel();
             EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels WHERE Area = 4321").toInt(), 0);
             return refused ? refused->text : QString();
         }},
        {"a command's transaction",
         [](ProjectFixture& p) {
             return refusalOf([&] {
                 Savepoint command(p.h());
                 p.exec("UPDATE Parcels SET Area = 1");
                 command.release();
             });
         }},
        {"a statement of its own", [](ProjectFixture& p) { return refusalOf([&] { p.exec("DELETE FROM Parcels"); }); }},
        {"a project setting",
         [](ProjectFixture& p) {
             return refusalOf([&] { WriteProjectSetting(p.module->database(), QStringLiteral("MinFields"), "5"); });
         }},
    };
    return writes;
}

} // namespace

TEST(WriteLock, EveryWindowWriteIsRefusedAtOnceNamingTheHolder)
{
    for (const HeldWriteLock::Holder holder : {HeldWriteLock::AnotherCopy, HeldWriteLock::AnotherProgram}) {
        for (const WindowWrite& write : WindowWrites()) {
            SCOPED_TRACE(write.name);
            ProjectFixture p(AddEveryKindProject);
            const HeldWriteLock held(p.path, holder);
            // A window thread that waited for the lock would never return:
            // the holder lets go only after the write.
            const BusyTimeout endless(INT_MAX);
            const QString refusal = write.write(p);
            EXPECT_TRUE(NamesTheHolder(refusal, holder));
        }
    }
}

// The history's row of a command that ended while another copy held the lock
// is not lost: it is written once the holder has let go.
TEST(WriteLock, TheHistorysRowKeptOutIsWrittenOnceTheHolderLetsGo)
{
    ProjectFixture p(AddEveryKindProject);
    p.session().computerName = QStringLiteral("pc");
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM Logs");
    const int before = p.value(rows).toInt();
    {
        const HeldWriteLock held(p.path, HeldWriteLock::AnotherCopy);
        const quint64 refused = WriteLockRefusals();
        WriteHistoryRow(*p.module, {HistoryObject::LoadOKS, HistoryOp::LoadOKS, 46000, 46000.01, 3});
        EXPECT_EQ(WriteLockRefusals(), refused + 1);
        EXPECT_EQ(p.value(rows).toInt(), before);
    }
    // The holder has gone: the row is written at the next try, which the
    // window thread's loop makes.
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (p.value(rows).toInt() > before)
            loop.quit();
    });
    look.start(50);
    loop.exec();
    EXPECT_EQ(p.value(rows).toInt(), before + 1);
}
