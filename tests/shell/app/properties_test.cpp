// The settings dialog: the kind-6 rules, the kind-1 question, the field counts.
#include "ShellFixture.h"

#include "shell/ProjectSettings.h"
#include "shell/app/ProjectProperties.h"
#include "shell/forms/formProperty.h"
#include "platform/Feedback.h"
#include "shell/data/JobHost.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QSet>
#include <QRadioButton>
#include <QSpinBox>
#include <cmath>

namespace {

// Drives the settings dialog through its own controls, then reads the project database and the
// session to see what OK stored. SetUp fills a copy of the template, opens it as admin and keeps
// the dialog. The tests edit fields, through pressOk or directly, and judge the outcome by
// value(), historyRows(), the collected messages and whether the dialog is still visible. The last
// test leaves the dialog out and calls the store function itself, with a job runner that cancels
// at chosen moments.
class PropertiesTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        path = copyTemplate(QStringLiteral("settings.nuva"));
        {
            // The handles live in an inner block so that they are gone when CloseConnection runs;
            // a Qt connection must not be removed while a database or query object still uses it.
            QSqlDatabase db = OpenConnection(path, QStringLiteral("fill"));
            QSqlQuery q(db);
            // SQLite keeps this switch per connection, so it affects only the filling: the rows
            // below need no parent rows for the ids they name.
            q.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
            // Areas are in square metres. Parcel 4 is of kind 1 and serves as the control that the
            // kind-6 rules must not touch; the starting value 7 makes an untouched cost
            // recognisable.
            for (const auto& [no, area, kind] : {std::tuple{1, 5000.0, 6}, std::tuple{2, 50000.0, 6},
                                                 std::tuple{3, 200000.0, 6}, std::tuple{4, 1000.0, 1}}) {
                q.prepare(QStringLiteral("INSERT INTO Parcels (CadastralNo2, Area, KLADR, CalcNo, Cost, SCCost) "
                                         "VALUES (?, ?, '0100000000000', ?, 7, 7)"));
                q.addBindValue(QStringLiteral("1:1:1:%1").arg(no));
                q.addBindValue(area);
                q.addBindValue(kind);
                EXPECT_TRUE(q.exec());
            }
            // The scale is in hectares: up to 1 ha costs a flat 5000, from 1 to 10 ha 3000 per
            // hectare. So 0.5 ha gives 5000, 5 ha gives 5 * 3000 = 15000, and 20 ha lies beyond
            // the scale and gets no cost. "Do" is quoted because DO is an SQLite keyword.
            q.exec(QStringLiteral(
                "INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1, 5000, 0), (1, 10, 3000, 1)"));
            // This one soil result is what makes the dialog ask before a change of profit; the
            // tests look whether 12.5 is kept or cleared.
            q.exec(QStringLiteral(
                "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, SCCost) VALUES (1, 1, 1, 12.5)"));
        }
        CloseConnection(QStringLiteral("fill"));
        startProgram();
        // Queued before OpenProject, which asks for the login while it runs.
        scriptLogin(QStringLiteral("admin"), QString());
        main()->OpenProject(path);
        // A fatal failure in SetUp keeps the test body from running, so no test meets a null
        // dialog.
        ASSERT_TRUE(main()->LoggedIn);
        dialog = objects->property;
    }

    // Shows the dialog, lets edit() change it and presses OK.
    void pressOk(const std::function<void()>& edit)
    {
        // show() does not block as exec() would, so the edit and the click follow in the same
        // call, and the OK handler has run when click() returns.
        dialog->show();
        edit();
        dialog->bbOk->click();
    }
    // The button ids equal the stored choices 0 to 3, so the same number can be compared with
    // ReadTypeCost6. button() returns null for an id outside the group.
    void choose(int choice) { dialog->rgTypeCost6->button(choice)->setChecked(true); }

    // A failed statement and an empty result both give an invalid QVariant, for which isNull() is
    // true just as for a stored NULL. A null answer therefore means "no value" only where the row
    // is known to exist.
    QVariant value(const QString& sql)
    {
        QSqlQuery q(backend()->Database());
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
    // Counts only edits logged for the settings object, so log rows of other commands do not
    // disturb the expected numbers.
    int historyRows()
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM Logs l JOIN Objects o ON o.ID = l.ObjectID "
                                    "JOIN Operations p ON p.ID = l.OperationID "
                                    "WHERE o.ProgName = 'aProperties_' AND p.ProgName = 'tbEdit'"))
            .toInt();
    }

    QString path;
    TfrmProperty* dialog = nullptr;
};

double cost(const QVariant& v)
{
    return v.isNull() ? std::nan("") : v.toDouble();
}

} // namespace

TEST_F(PropertiesTest, Kind6RulesRecalculateOnlyKind6Parcels)
{
    struct Case {
        int choice;
        QString amount; // typed into the field of the choice
        double costs[3]; // Cost of the parcels of 0.5, 5 and 20 ha (NaN = empty)
    };
    const double none = std::nan("");
    // Choice 0 gives each parcel the typed amount. Choice 1 multiplies the area by the typed rate,
    // entered with a decimal comma: 5000 * 2.5 = 12500. Choice 2 empties the costs, and choice 3
    // applies the MejCosts scale.
    const Case cases[] = {
        {0, QStringLiteral("1500"), {1500, 1500, 1500}},
        {1, QStringLiteral("2,5"), {12500, 125000, 500000}},
        {2, QString(), {none, none, none}},
        {3, QString(), {5000, 15000, none}},
    };
    // The cases share one project, so their order matters: each choice differs from the one stored
    // before it (2 in a new project), since OK without a change recalculates nothing.
    int rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        pressOk([&] {
            choose(c.choice);
            if (c.choice == 0)
                dialog->edEnterCost6->setText(c.amount);
            if (c.choice == 1)
                dialog->edEnterSCCost6->setText(c.amount);
        });
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(ReadTypeCost6(backend()->Database()), c.choice);
        for (int i = 0; i < 3; ++i) {
            const double expected = c.costs[i];
            const double got
                = cost(value(QStringLiteral("SELECT Cost FROM Parcels WHERE CadastralNo2 = '1:1:1:%1'").arg(i + 1)));
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got)) << i;
            else
                EXPECT_DOUBLE_EQ(got, expected) << i;
        }
        EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT Cost FROM Parcels WHERE CalcNo = 1")).toDouble(), 7.0);
        // Each OK adds exactly one history row, however many parcels it recalculates.
        EXPECT_EQ(historyRows(), ++rows);
    }
    // The scale sets the cost and the rate follows from it: 15000 / 50000 m2 = 0.3.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT SCCost FROM Parcels WHERE CadastralNo2 = '1:1:1:2'")).toDouble(),
                     0.3);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();

    // OK without changes: nothing recalculated, one more history row.
    QSqlQuery(backend()->Database()).exec(QStringLiteral("UPDATE Parcels SET Cost = 1 WHERE CalcNo = 6"));
    // The costs were set to 1 by hand, so the sum 3 shows that all three were left alone; applying
    // the stored choice 3 again would have brought back 5000 and 15000.
    pressOk([] {});
    EXPECT_EQ(value(QStringLiteral("SELECT SUM(Cost) FROM Parcels WHERE CalcNo = 6")).toInt(), 3);
    EXPECT_EQ(historyRows(), rows + 1);
}

TEST_F(PropertiesTest, InvalidAmountsAndAnEmptyScaleAreRefused)
{
    // The dialog stays open after each refusal, so pressOk works on the same open dialog in the
    // later passes. Clearing the messages makes the count one per attempt.
    for (const QString& amount : {QStringLiteral("0"), QStringLiteral("abc"), QString()}) {
        messages.clear();
        pressOk([&] {
            choose(0);
            dialog->edEnterCost6->setText(amount);
        });
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0], QStringLiteral("Введите правилно стоимость участка!!!"));
        EXPECT_TRUE(dialog->isVisible());
    }
    messages.clear();
    // The field of choice 0 is still empty from the loop, yet the message is now about the rate:
    // only the amount of the chosen rule is checked.
    dialog->edEnterSCCost6->setText(QStringLiteral("0"));
    choose(1);
    dialog->bbOk->click();
    EXPECT_EQ(messages.value(0), QStringLiteral("Введите правилно удельную стоимость участка!!!"));
    QSqlQuery(backend()->Database()).exec(QStringLiteral("DELETE FROM MejCosts"));
    messages.clear();
    // Choice 3 has no amount to type; it is refused here because the scale it would apply has no
    // rows.
    choose(3);
    dialog->bbOk->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
    // 2 is what a new project reads as its choice, so neither the five refused presses nor the
    // reject stored anything.
    EXPECT_EQ(ReadTypeCost6(backend()->Database()), 2);
    EXPECT_EQ(historyRows(), 0);
}

TEST_F(PropertiesTest, ChangedProfitAsksOnceAboutKind1Results)
{
    // No: nothing stored, the old value back in the field, the dialog open.
    answers = {IDNO};
    pressOk([&] { dialog->edPP->setText(QStringLiteral("12,5")); });
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0],
              QStringLiteral("При изменении данных будут удалены значения УПКС по 1 ВР. Сохранить изменения?"));
    EXPECT_TRUE(dialog->isVisible());
    // A new project has no value for PP, so the old value put back is the empty text.
    EXPECT_EQ(dialog->edPP->text(), QString());
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT SCCost FROM ZorPochvy")).toDouble(), 12.5);

    // Yes: results cleared and the settings stored together.
    answers = {IDYES};
    // The amount is typed again because the answer No has emptied the field.
    dialog->edPP->setText(QStringLiteral("12,5"));
    dialog->bbOk->click();
    // The messages were not cleared, so this is the first question plus the one just answered.
    EXPECT_EQ(messages.size(), 2);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(value(QStringLiteral("SELECT SCCost FROM ZorPochvy")).isNull());
    EXPECT_TRUE(value(QStringLiteral("SELECT Cost FROM Parcels WHERE CalcNo = 1")).isNull());
    // Typed with a comma, stored with a point.
    EXPECT_EQ(ReadProjectSetting(backend()->Database(), QStringLiteral("PP")), QStringLiteral("12.5"));

    // Without soil results a change asks nothing.
    pressOk([&] { dialog->edPP->setText(QStringLiteral("13")); });
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(ReadProjectSetting(backend()->Database(), QStringLiteral("PP")), QStringLiteral("13"));
}

TEST_F(PropertiesTest, FieldCountsChangeOnlyOnOk)
{
    const int min = backend()->State().minRotationFields, max = backend()->State().maxRotationFields;
    dialog->show();
    // In the dialog the maximum has to exceed the minimum by at least one. Raising the minimum to
    // 8 lifts the bound to 9, which pushes the 7 already entered up to 9.
    EXPECT_EQ(dialog->udMaxFields->minimum(), min + 1);
    dialog->udMaxFields->setValue(7);
    dialog->udMinFields->setValue(8);
    EXPECT_EQ(dialog->udMaxFields->value(), 9);
    dialog->reject();
    // The boxes were changed but the session was not: it takes the new counts only when OK stores
    // them.
    EXPECT_EQ(backend()->State().minRotationFields, min);
    EXPECT_EQ(backend()->State().maxRotationFields, max);
    pressOk([&] {
        dialog->udMaxFields->setValue(7);
        dialog->udMinFields->setValue(8);
    });
    EXPECT_EQ(backend()->State().minRotationFields, 8);
    EXPECT_EQ(backend()->State().maxRotationFields, 9);
    EXPECT_EQ(ReadProjectSetting(backend()->Database(), QStringLiteral("nMinFields")), QStringLiteral("8"));
}

TEST_F(PropertiesTest, AFailingRecalculationStoresNothing)
{
    // The trigger fires on statements that set Cost, so the store breaks off with an error during
    // its work; the checks below show that the settings and the soil results change together or
    // not at all.
    QSqlQuery(backend()->Database())
        .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Cost ON Parcels "
                             "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END"));
    answers = {IDYES}; // clear the kind-1 results
    pressOk([&] {
        dialog->edPP->setText(QStringLiteral("30"));
        choose(0);
        dialog->edEnterCost6->setText(QStringLiteral("900"));
    });
    // The first message is the question about the kind-1 results, the second the error with the
    // trigger's own text.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].contains(QStringLiteral("запись запрещена"))) << messages[1].toStdString();
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
    EXPECT_EQ(ReadTypeCost6(backend()->Database()), 2);
    EXPECT_TRUE(ReadProjectSetting(backend()->Database(), QStringLiteral("PP")).isEmpty());
    // Yes was answered, yet the soil result is still there: clearing it belongs to the store that
    // failed.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT SCCost FROM ZorPochvy")).toDouble(), 12.5);
    EXPECT_EQ(historyRows(), 0);
}

// Every whole number of the dialog typed past its bounds, or as no number:
// OK refuses it once with a message naming the field and the bounds the box
// has, keeps the dialog open and stores nothing (never the last value
// within the bounds the box still holds).
TEST_F(PropertiesTest, AWholeNumberTypedPastItsBoundsIsRefusedNamingTheFieldAndTheBounds)
{
    dialog->show();
    QSet<QSpinBox*> boxes;
    for (const PropertyCount& count : PropertyCounts()) {
        QSpinBox* box = dialog->CountBox(count.field);
        ASSERT_TRUE(box) << count.title;
        boxes.insert(box);
    }
    // Every box of the dialog is one of its counts.
    const QList<QSpinBox*> all = dialog->findChildren<QSpinBox*>();
    // A spin box added to the dialog without an entry in PropertyCounts fails here; the loop below
    // would otherwise pass over it unnoticed.
    EXPECT_EQ(QSet<QSpinBox*>(all.begin(), all.end()), boxes);
    // Joins all settings into one string, so a single comparison notices a change to any of them.
    const QString settings = QStringLiteral("SELECT group_concat(VarName || '=' || VarValue, ';') FROM ProjectData2");
    const QVariant stored = value(settings);
    for (const PropertyCount& count : PropertyCounts()) {
        QSpinBox* box = dialog->CountBox(count.field);
        // Taken from the box at run time because bounds can move, as that of udMaxFields does with
        // the minimum.
        const int low = box->minimum(), high = box->maximum();
        for (const QString& typed : {QString::number(low - 1), QString::number(high + 1), QStringLiteral("два")}) {
            SCOPED_TRACE((QString::fromUtf8(count.title) + " = " + typed).toStdString());
            messages.clear();
            // Loads the stored values again, so the text refused in the previous pass is gone and
            // only the box under test is wrong.
            dialog->FormShow();
            // Typed into the inner line edit because setValue() would pull the number within the
            // bounds and OK would never see the bad text.
            box->findChild<QLineEdit*>()->setText(typed);
            dialog->bbOk->click();
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0], QStringLiteral("%1: «%2» — допустимо целое число от %3 до %4.")
                                       .arg(QString::fromUtf8(count.title), typed)
                                       .arg(low)
                                       .arg(high));
            EXPECT_TRUE(dialog->isVisible());
            // The focus may be reported for the box or for its line edit. The dialog's own
            // focusWidget() is asked because it is known even when the window is not active.
            EXPECT_TRUE(dialog->focusWidget() == box || dialog->focusWidget() == box->findChild<QLineEdit*>());
            EXPECT_EQ(value(settings), stored);
        }
    }
    dialog->reject();
}

// The parcels the settings leave without a value are named in the program's
// protocol window under the dialog's title, once the store's job has ended.
TEST_F(PropertiesTest, TheParcelsLeftWithoutAValueAreShownInTheProtocol)
{
    // 1,000 a square metre on 1e306 m2: a cost beyond the largest number.
    QSqlQuery(backend()->Database()).exec(QStringLiteral("UPDATE Parcels SET Area = 1e306 WHERE CadastralNo2 = '1:1:1:2'"));
    QStringList shown;
    QString caption;
    backend()->Jobs().setProtocolView([&](const QString& title, const QStringList& lines) {
        caption = title;
        shown << lines;
    });
    pressOk([&] {
        choose(1);
        // 1000 * 1e306 = 1e309 exceeds the largest double, about 1.8e308, so one parcel is named.
        // For parcel 1 the cost is an ordinary 5000 * 1000 = 5000000, and its rate is stored.
        dialog->edEnterSCCost6->setText(QStringLiteral("1000"));
    });
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(caption, dialog->windowTitle());
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT SCCost FROM Parcels WHERE CadastralNo2 = '1:1:1:1'")).toDouble(), 1000);
}

// «Отмена» of the settings' store: heard before the job starts, at its
// first report or while it writes, nothing is stored, the session keeps its
// values and the store answers «cancelled» with no error to show; pressed
// once the job has committed (its last report), the store stands and is
// told as stored.
TEST_F(PropertiesTest, ACancelledStoreStoresNothingAndIsNoError)
{
    enum class At { BeforeTheStart, FirstReport, InTheWrite, AfterTheCommit };
    const QSqlDatabase db = backend()->Database();
    const ProjectProperties stored = LoadProjectProperties(db, backend()->State());
    for (const At at : {At::BeforeTheStart, At::FirstReport, At::InTheWrite, At::AfterTheCommit}) {
        SCOPED_TRACE(int(at));
        ProjectProperties edited = LoadProjectProperties(db, backend()->State());
        edited.typeCost6 = 0;
        edited.enterCost6 = QStringLiteral("%1").arg(700 + int(at));
        // Each pass uses its own amount (700 to 703) and field count, all different from the
        // stored ones, so the comparisons at the end can tell whether this very pass was kept. The
        // committing pass comes last, leaving the others an unchanged project.
        edited.minFields = edited.maxFields = stored.minFields + 1 + int(at);
        Feedback feedback;
        // Stands in for the program's runner: it runs the job in this thread with a Feedback the
        // test can cancel.
        const PropertiesJobRunner run = [&](std::unique_ptr<Job> job) {
            if (at == At::BeforeTheStart)
                feedback.Cancel();
            // A direct connection cancels inside the emit, before the job goes on; a queued one
            // would wait for an event loop.
            if (at == At::FirstReport)
                QObject::connect(&feedback, &Feedback::statusChanged, &feedback, [&] { feedback.Cancel(); },
                                 Qt::DirectConnection);
            if (at == At::AfterTheCommit)
                QObject::connect(
                    &feedback, &Feedback::progressChanged, &feedback,
                    [&](qint64 done, qint64 total) {
                        // The last report has done equal to total; the test on total keeps a
                        // report of 0 of 0 from counting as the end.
                        if (total > 0 && done == total)
                            feedback.Cancel();
                    },
                    Qt::DirectConnection);
            return job->Run(feedback);
        };
        // The store calls this during its write, which gives the test a moment to cancel halfway.
        const SettingsStored whileWriting = [&](const QSqlDatabase&, const QStringList&, QStringList&) {
            if (at == At::InTheWrite)
                feedback.Cancel();
            return false;
        };
        std::optional<bool> result;
        EXPECT_NO_THROW(result = StoreProjectPropertiesAsJob(db, edited, {}, backend()->State(), whileWriting, run));
        // Shows that the hook of this pass really fired; a cancel that never came would prove
        // nothing.
        EXPECT_TRUE(feedback.IsCanceled());
        const bool committed = at == At::AfterTheCommit;
        // An empty optional means cancelled, a value means the store was committed.
        EXPECT_EQ(result.has_value(), committed);
        EXPECT_EQ(ReadProjectSetting(db, QStringLiteral("EnterCost6")) == edited.enterCost6, committed);
        EXPECT_EQ(backend()->State().minRotationFields == edited.minFields, committed);
    }
}
