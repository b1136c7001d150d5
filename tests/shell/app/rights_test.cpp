// Rights: every command that changes the project refuses the user "user" and
// a project open for reading only, whatever the enabling of the ribbon shows.
#include "ShellFixture.h"

#include "shell/ProjectSettings.h"
#include "shell/app/Rights.h"
#include "shell/data/Session.h"
#include "shell/forms/formPass.h"
#include "shell/forms/formProperty.h"

#include <QAction>
#include <QComboBox>
#include <QSpinBox>

namespace {

// Checks who may change a project at the places where a change can begin: the actions, the
// commands called directly, the backend and the dialogs' own buttons. RightsTest opens a project
// with two parcels as admin and counts each showing of two dialogs; its test then switches users
// and compares messages, dialogs and stored values. The last test asks ChangeRefusal itself about
// a closed, a writable and a read-only project. The refusal text is compared word for word.
const QString kNotAdmin
    = QStringLiteral("Недостаточно прав: изменять данные проекта может только администратор (admin).");

class RightsTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        path = copyTemplate(QStringLiteral("rights.nuva"));
        {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("fill"));
            QSqlQuery q(db);
            for (int no : {1, 2})
                EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO Parcels (CadastralNo2, Area, KLADR, CalcNo) "
                                                  "VALUES ('1:1:1:%1', 10, '0100000000000', 2)")
                                       .arg(no)));
        }
        CloseConnection(QStringLiteral("fill"));
        startProgram();
        scriptLogin(QStringLiteral("admin"), QString());
        main()->OpenProject(path);
        ASSERT_TRUE(main()->LoggedIn && backend()->State().isAdmin);
        // Every dialog shown is counted.
        for (QDialog* dialog : {static_cast<QDialog*>(objects->property), static_cast<QDialog*>(objects->pass)})
            scripts[dialog] = [this](QDialog&) {
                // The script answers in place of a person: it counts the showing and rejects, so
                // the dialog closes without storing anything.
                ++dialogsShown;
                return int(QDialog::Rejected);
            };
    }

    QVariant value(const QString& sql)
    {
        QSqlQuery q(backend()->Database());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    int parcels() { return value(QStringLiteral("SELECT COUNT(*) FROM Parcels")).toInt(); }
    QString path;
    int dialogsShown = 0;
};

} // namespace

TEST_F(RightsTest, UserIsRefusedByEveryChangingCommandAtOnceAfterTheChangeOfUser)
{
    // Called by hand so that the enabling is up to date before the user changes; the check after
    // the change must then pass without another idle pass.
    main()->ApplicationEventsIdle();
    ASSERT_TRUE(main()->Action(QStringLiteral("aProperties"))->isEnabled());
    scriptLogin(QStringLiteral("user"), QString());
    // trigger() does nothing on a disabled action, so the assertion below also shows that the
    // change of user was available.
    main()->Action(QStringLiteral("aUserChange"))->trigger();
    ASSERT_FALSE(backend()->State().isAdmin);
    // No idle pass has run since: the enabling already follows the user.
    EXPECT_FALSE(main()->Action(QStringLiteral("aProperties"))->isEnabled());
    EXPECT_FALSE(main()->Action(QStringLiteral("aUsers"))->isEnabled());

    // The commands called directly refuse, with the reason, and change nothing.
    messages.clear();
    // Called directly because trigger() on the disabled actions would never reach the refusal
    // inside the commands.
    main()->aPropertiesExecute();
    main()->aUsersExecute();
    main()->aDeleteAllParcelsExecute(); // refused before its question
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_EQ(messages, QStringList(3, kNotAdmin));
    EXPECT_EQ(parcels(), 2);
    // The backend refuses on its own and returns the reason as text; it adds no message, which
    // matters for the count of six below.
    EXPECT_EQ(backend()->DeleteAllParcels(), kNotAdmin);
    EXPECT_EQ(parcels(), 2);

    // The dialogs' own buttons refuse too.
    TfrmPass* pass = objects->pass;
    // Index 1 is the account "user", whose stored password is read back below and must still be
    // empty.
    pass->cbUser->setCurrentIndex(1);
    pass->edNewPass->setText(QStringLiteral("new"));
    pass->edNewPass2->setText(QStringLiteral("new"));
    pass->bbOkClick();
    EXPECT_EQ(ReadScrambledSetting(backend()->Database(), QStringLiteral("user")), QString());
    TfrmProperty* property = objects->property;
    property->FormShow();
    property->udLenKS->setValue(2);
    property->bbOkClick();
    // 4 is the value from before the edit; the 2 set in the box was not stored.
    EXPECT_EQ(ReadLenCostSetting(backend()->Database()).value, 4);
    // Written past the dialog, so that its survival shows the button did nothing.
    WriteProjectSetting(backend()->Database(), QStringLiteral("XMLDateFmt"), QStringLiteral("ДД.ММ.ГГГГ"));
    property->btBeginPropClick();
    EXPECT_EQ(ReadProjectSetting(backend()->Database(), QStringLiteral("XMLDateFmt")), QStringLiteral("ДД.ММ.ГГГГ"));
    // Three refusals from the commands and one from each of the three dialog buttons.
    EXPECT_EQ(messages, QStringList(6, kNotAdmin));

    // Back to the administrator: the enabling and the commands follow.
    scriptLogin(QStringLiteral("admin"), QString());
    main()->aUserChangeExecute();
    EXPECT_TRUE(main()->Action(QStringLiteral("aProperties"))->isEnabled());
    main()->aPropertiesExecute();
    // The first showing in the whole test: the earlier calls were refused before the dialog
    // opened.
    EXPECT_EQ(dialogsShown, 1);

    // Opening a project as "user" after the administrator: the same at once.
    scriptLogin(QStringLiteral("user"), QString());
    // The session still holds the administrator's rights here, so opening must replace them with
    // those of the new login.
    ASSERT_TRUE(main()->OpenProject(path));
    EXPECT_FALSE(backend()->State().isAdmin);
    EXPECT_FALSE(main()->Action(QStringLiteral("aProperties"))->isEnabled());
    EXPECT_FALSE(main()->Action(QStringLiteral("aUsers"))->isEnabled());
}

TEST_F(ShellFixture, ChangeRefusalNamesTheReason)
{
    const QString path = copyTemplate(QStringLiteral("readonly.nuva"));
    Session session;
    session.isAdmin = true;
    // Being an administrator does not help without a project: a default QSqlDatabase is not open,
    // and that is the reason given.
    EXPECT_EQ(ChangeRefusal(session, QSqlDatabase()), QStringLiteral("Проект не открыт."));
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("rw"));
        EXPECT_EQ(ChangeRefusal(session, db), QString());
        session.isAdmin = false;
        EXPECT_EQ(ChangeRefusal(session, db), kNotAdmin);
        // ChangeRefusal only returns the reason, while MayChangeProject also shows it; hence one
        // message after both calls.
        EXPECT_FALSE(MayChangeProject(session, db));
        EXPECT_EQ(messages, QStringList{kNotAdmin});
        session.isAdmin = true;
    }
    CloseConnection(QStringLiteral("rw"));
    {
        // Rights were given back above, so the refusal here comes from the read-only connection
        // alone.
        QSqlDatabase db = OpenConnection(path, QStringLiteral("ro"), OpenMode::ReadOnly);
        EXPECT_EQ(ChangeRefusal(session, db),
                  QStringLiteral("Проект открыт только для чтения: изменить его данные нельзя."));
    }
    CloseConnection(QStringLiteral("ro"));
}
