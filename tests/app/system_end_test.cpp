// The program ended by the system (SIGTERM: a shutdown; SIGHUP: the session
// or terminal gone) while it runs as main() runs it: with a project open,
// with a group modification of the parcels under way, and with the list of
// parcels read again as a job (a list large enough for that: the group
// modification's end reads it so too). It ends as «Выход» does, the project
// closed; a run under way ends as its «Отмена» ends it: what it changed is in
// the change history, and its message is told at the next start; a run the
// end meets starting is cancelled at its start.
#include "ProgramPagesFixture.h"

#include "grid/Guarded.h"
#include "grid/ModifyDialog.h"
#include "parcels/ParcelsPage.h"
#include "platform/JobsUnderWay.h"
#include "shell/hold/ProjectOwners.h"

#include <QApplication>
#include <QProgressBar>
#include <QTimer>
#include <csignal>
#include <unistd.h>

namespace {

enum class Under { ProjectOpen, GroupModification, ListRead };

class SystemEnd : public ProgramPages, public ::testing::WithParamInterface<std::tuple<int, Under>> {
protected:
    void TearDown() override
    {
        ::alarm(0); // the end's bound, armed by the request
        ProgramPages::TearDown();
    }
};

// The program's group modification dialog, open over the parcels page once
// the page's command has opened it.
TfrmModify* openModifyDialog()
{
    return qobject_cast<TfrmModify*>(QApplication::activeModalWidget());
}

} // namespace

TEST_P(SystemEnd, EndsAsExitAndARunAsItsCancel)
{
    const auto [signal, under] = GetParam();
    const QString path = project(QStringLiteral("p.nuva"), 1);
    {
        // Enough parcels for the modification to be under way when the request comes.
        QSqlDatabase db = OpenConnection(path, QStringLiteral("fill"));
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
            "INSERT INTO Parcels (CadastralNo, CadastralNo2, KLADR, CalcNo, Area, Name) "
            "SELECT '01:09:0000009:' || i, '01:09:0000009:' || i, '0100000000000', 1, 1, 'Старое' FROM n")))
            << q.lastError().text().toStdString();
    }
    CloseConnection(QStringLiteral("fill"));
    const int total = scalar(path, QStringLiteral("SELECT COUNT(*) FROM Parcels")).toInt();

    startJoined();
    open(path);
    const QString owner = OwnOwnerFilePath(path);
    ASSERT_TRUE(QFileInfo::exists(owner));

    // Under the program's own loop: the request comes once the project is
    // open, or once the modification's run is under way.
    QTimer request;
    bool sent = false;
    QObject::connect(&request, &QTimer::timeout, [&] {
        // The run under way, some records changed (its progress bar moved).
        const TfrmModify* dialog = openModifyDialog();
        const bool underWay = JobsUnderWay::instance().any() && dialog && dialog->pb->value() > 0;
        if (sent || (under == Under::GroupModification && !underWay))
            return;
        sent = true;
        ::raise(signal);
    });
    bool readAsJob = false;
    QTimer::singleShot(0, main(), [&] {
        if (under == Under::ListRead) {
            main()->Action(QStringLiteral("aParcels"))->trigger();
            auto* page = dynamic_cast<TfrmParcels*>(main()->CurrentForm);
            ASSERT_TRUE(page);
            readAsJob = page->PageDataSet()->readsKeysAsJob();
            // The request is served by the first loop that runs: the read's.
            sent = true;
            ::raise(signal);
            RunGuarded([page] { page->OpenQuery(); }); // as the page's commands run it: a cancel shows nothing
            return;
        }
        request.start(under == Under::GroupModification ? 5 : 50);
        if (under != Under::GroupModification)
            return;
        main()->Action(QStringLiteral("aParcels"))->trigger();
        auto* page = dynamic_cast<TTablePage*>(main()->CurrentForm);
        ASSERT_TRUE(page);
        QTimer::singleShot(0, main(), [] {
            TfrmModify* dialog = openModifyDialog();
            ASSERT_TRUE(dialog);
            int name = -1;
            for (int i = 0; i < dialog->cbFields->count() && name < 0; ++i)
                if (dialog->cbFields->itemText(i).trimmed() == QStringLiteral("Наименование"))
                    name = i;
            ASSERT_GE(name, 0);
            dialog->cbFields->setCurrentIndex(name);
            emit dialog->cbFields->activated(name);
            dialog->cbValue->setEditText(QStringLiteral("Новое"));
            dialog->bbOk->click();
        });
        page->OpenModify();
    });
    EXPECT_EQ(RunProgram(*objects), 0);
    ASSERT_TRUE(sent);
    objects.reset();
    if (under == Under::ListRead) {
        EXPECT_TRUE(readAsJob) << "the list was not read as a job";
    }

    // The project closed: its log taken into the file, its owner file gone.
    EXPECT_FALSE(QFileInfo::exists(owner));
    EXPECT_LE(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
    const int changed = scalar(path, QStringLiteral("SELECT COUNT(*) FROM Parcels WHERE Name = 'Новое'")).toInt();
    const QVariant history = scalar(path, QStringLiteral("SELECT SUM(Logs.Count) FROM Logs JOIN Operations ON "
                                                         "Operations.ID = Logs.OperationID WHERE "
                                                         "Operations.ProgName = 'tbModify'"));
    const QStringList kept
        = ReadUserRegistryValue(QStringLiteral("MessagesOfLastEnd")).split(QChar(0x1E), Qt::SkipEmptyParts);
    if (under != Under::GroupModification) {
        EXPECT_EQ(changed, 0);
        EXPECT_TRUE(kept.isEmpty()) << kept.join(u'|').toStdString();
        return;
    }
    // What the run changed is what its history row and its message say.
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, total) << "the run was not cancelled";
    EXPECT_EQ(history.toInt(), changed);
    ASSERT_EQ(kept.size(), 1) << kept.join(u'|').toStdString();
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("Модификация прервана: "))) << kept[0].toStdString();
    // Nothing but the run's own account: the list the end cut short says nothing.
    EXPECT_FALSE(kept[0].contains(u'\n')) << kept[0].toStdString();
    EXPECT_TRUE(kept[0].contains(QStringLiteral("изменено %1 из %2").arg(changed).arg(total)))
        << kept[0].toStdString();

    // The next start tells it, once.
    messages.clear();
    startJoined();
    QTimer::singleShot(0, main(), [] { ::raise(SIGTERM); });
    EXPECT_EQ(RunProgram(*objects), 0);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages[0].contains(kept[0])) << messages[0].toStdString();
    EXPECT_TRUE(TakeMessagesKeptForNextStart().isEmpty());
}

namespace {

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, Under>>& info)
{
    static const char* const under[] = {"_project_open", "_group_modification", "_list_read"};
    return std::string(std::get<0>(info.param) == SIGTERM ? "terminated" : "hung_up")
        + under[int(std::get<1>(info.param))];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Program, SystemEnd,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGHUP),
                                            ::testing::Values(Under::ProjectOpen, Under::GroupModification,
                                                              Under::ListRead)),
                         caseName);
