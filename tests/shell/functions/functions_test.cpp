/*
 * Tests the small helpers behind the forms: quoting text for SQL, wrapping captions, message
 * boxes, and the list and the query condition for units chosen by address code. The message box
 * tests swap a process-wide handler that answers in place of the user, and each clears it before
 * its locals go out of scope. The query tests run on a scratch project with a few units and the
 * rows that belong to them.
 */
#include "ScratchProjectTest.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/forms/MessageBoxes.h"
#include "shell/forms/WidgetFill.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <sqlite3.h>

TEST(QuoteSQLText, DoublesApostrophes)
{
    // Only the inner apostrophes are doubled; no enclosing ones are added, so the caller has to
    // write those.
    EXPECT_EQ(QuoteSQLText(u"Удалённость от 'центра'"_qs), u"Удалённость от ''центра''"_qs);
    EXPECT_EQ(QuoteSQLText(u"''"_qs), u"''''"_qs);
    EXPECT_EQ(QuoteSQLText(u"без кавычек"_qs), u"без кавычек"_qs);
}

TEST(WrapCaption, BreaksAtTheLastBlankOfAFullLine)
{
    struct Case {
        const char* text;
        int width;
        const char* expected;
    };
    // The breaks come back as "||". In the first case the first two words take 5 + 1 + 12 = 18
    // characters and the third would pass 20, so the break replaces the blank after 18. A word
    // longer than the width stays whole, and a text of exactly the width is not broken.
    const Case cases[] = {
        {"Номер кадастрового района", 20, "Номер кадастрового||района"},
        {"Удельный показатель кадастровой стоимости", 20, "Удельный показатель||кадастровой||стоимости"},
        {"Кадастровыйномербезпробелов", 5, "Кадастровыйномербезпробелов"},
        {"abc def", 7, "abc def"},
        {"abc def", 6, "abc||def"},
        {"", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapCaption(QString::fromUtf8(c.text), c.width), QString::fromUtf8(c.expected)) << c.text;
}

TEST(ShowMessageBox, HandlerAnswersInsteadOfTheBox)
{
    QList<int> flagsSeen;
    QStringList shown;
    // The handler holds references to the two lists above, so it has to be removed before this
    // test returns.
    SetMessageBoxHandler([&](const QString& text, int flags) {
        flagsSeen << flags;
        shown << text;
        return text.endsWith(u'?') ? IDNO : IDOK;
    });
    EXPECT_EQ(ShowMessageBox(u"Удалить все участки?"_qs, MSG_QUESTION), IDNO);
    EXPECT_EQ(ShowMessageBox(u"Готово."_qs, MSG_INFO), IDOK);
    // A cause that is a whole message alone begins as a sentence does.
    ShowMessageBox(SqliteErrorText(SQLITE_READONLY_DBMOVED, QString()), MSG_ERROR);
    ShowMessageBox(QString(), MSG_INFO);
    SetMessageBoxHandler({});
    // These are the Windows message box codes: 36 is the question icon (32) plus Yes/No buttons
    // (4), 64 the information icon and 16 the error icon.
    EXPECT_EQ(flagsSeen, (QList<int>{36, 64, 16, 64}));
    // Stops here on a wrong count, since the lines below index the list.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_TRUE(shown[2].startsWith(u"Файл проекта заменён другой программой"_qs)) << shown[2].toStdString();
    EXPECT_EQ(shown[3], QString());
    EXPECT_EQ(MSG_ERROR, 16);
    EXPECT_EQ(MSG_STOP_YESNO, 20);
}

// The real box: caption, icon and the codes of the buttons pressed.
TEST(ShowMessageBox, BoxReturnsButtonCodes)
{
    struct Case {
        int flags;
        QMessageBox::StandardButton press;
        QMessageBox::Icon icon;
        int expected;
    } cases[] = {
        {MSG_QUESTION, QMessageBox::No, QMessageBox::Question, IDNO},
        {MSG_STOP_YESNO, QMessageBox::Yes, QMessageBox::Critical, IDYES},
        {MSG_ERROR, QMessageBox::Ok, QMessageBox::Critical, IDOK},
        {MSG_INFO, QMessageBox::Ok, QMessageBox::Information, IDOK},
    };
    InstallMessageBoxes();
    for (const auto& c : cases) {
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QObject round; // the answer dies with this round's locals
        // ShowMessageBox blocks until a button is pressed, so the press is queued beforehand; the
        // zero timer fires once the box runs its own event loop.
        QTimer::singleShot(0, &round, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            icon = box->icon();
            // The click closes the box and lets the ShowMessageBox call below return; caption and
            // icon are therefore read before it.
            box->button(c.press)->click();
        });
        EXPECT_EQ(ShowMessageBox(u"Текст"_qs, c.flags), c.expected);
        EXPECT_EQ(caption, QApplication::applicationDisplayName());
        EXPECT_EQ(icon, c.icon);
    }
    SetMessageBoxHandler({});
}

// A worker never opens a box nor waits for the user-interface thread: the
// answer is the default one at once, even while that thread is blocked
// waiting for the worker (a box queued to it would never return).
TEST(ShowMessageBox, FromAWorkerThreadAnswersAtOnceWithoutABox)
{
    int handlerCalls = 0;
    SetMessageBoxHandler([&](const QString&, int) {
        ++handlerCalls;
        return IDYES;
    });
    // Zero is neither IDOK nor IDNO, so an answer that was never given cannot pass the checks.
    int question = 0, error = 0;
    QThread* worker = QThread::create([&] {
        question = ShowMessageBox(u"Продолжить?"_qs, MSG_QUESTION);
        error = ShowMessageBox(u"Ошибка"_qs, MSG_ERROR);
    });
    worker->start();
    // The time limit turns a worker stuck on a box into a failed test instead of a hang. Once the
    // wait succeeds the thread has finished, so its answers can be read without a lock.
    const bool ended = worker->wait(10000); // the user-interface thread serves no events meanwhile
    // The assertion below leaves the test at once, so the handler that refers to a local counter
    // has to go first.
    if (!ended)
        SetMessageBoxHandler({});
    ASSERT_TRUE(ended);
    delete worker;
    EXPECT_EQ(question, IDNO);
    EXPECT_EQ(error, IDOK);
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(ShowMessageBox(u"Продолжить?"_qs, MSG_QUESTION), IDYES); // the user-interface thread still asks
    SetMessageBoxHandler({});
}

// Adds three units, two in district 001 and one in district 002 of region 01, and a table whose
// rows point to them by ZorID.
class SmallQueriesTest : public ScratchProjectTest {
protected:
    void SetUp() override
    {
        // The base opens the connection and must run before the statements below.
        ScratchProjectTest::SetUp();
        exec(u"CREATE TABLE Zors (ID INTEGER PRIMARY KEY, Name TEXT(100), KLADR TEXT(20))"_qs);
        exec(u"INSERT INTO Zors (ID, Name, KLADR) VALUES (1, 'Яблоновское', '0100100000000'), "
             "(2, 'Абадзехское', '0100100000500'), (3, 'Гиагинское', '0100200000000')"_qs);
        exec(u"CREATE TABLE ZorPochvy (ID INTEGER PRIMARY KEY, ZorID INTEGER)"_qs);
        // Row 13 points to no unit, so a condition for the whole region has to leave it out.
        exec(u"INSERT INTO ZorPochvy (ID, ZorID) VALUES (10, 1), (11, 2), (12, 3), (13, 0)"_qs);
    }
};

TEST_F(SmallQueriesTest, ZorsComboKeepsTheChosenUnit)
{
    QComboBox combo;
    FillZorsCombo(&combo, db, u"01001%"_qs);
    ASSERT_EQ(combo.count(), 2);
    // The list is sorted by name: unit 2 comes first although it was inserted second.
    EXPECT_EQ(combo.itemText(0), u"Абадзехское"_qs);
    EXPECT_EQ(combo.itemData(0).toInt(), 2);
    EXPECT_EQ(combo.currentIndex(), -1);

    combo.setCurrentIndex(1); // Яблоновское
    // The wider pattern adds a unit between the two, so the choice has to be found again by what
    // it is and not by its old position.
    FillZorsCombo(&combo, db, u"01%"_qs);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), u"Яблоновское"_qs);
    FillZorsCombo(&combo, db, u"01002%"_qs); // the chosen unit is gone
    EXPECT_EQ(combo.currentIndex(), -1);
    // An empty pattern clears the list, whereas a missing project further down leaves it as it is.
    FillZorsCombo(&combo, db, QString());
    EXPECT_EQ(combo.count(), 0);

    combo.addItem(u"оставить"_qs);
    FillZorsCombo(&combo, QSqlDatabase(), u"01%"_qs); // no project: untouched
    EXPECT_EQ(combo.count(), 1);
}

TEST_F(SmallQueriesTest, ZorConditionSelectsUnitDistrictOrRegion)
{
    // Runs the condition as the WHERE clause of a real query and returns the matching row IDs, so
    // the test judges what is selected and not the SQL text.
    auto selected = [&](int zorId, const QString& kladr) {
        const ZorCondition c = MakeZorCondition(zorId, kladr);
        QSqlQuery q(db);
        q.prepare(u"SELECT ID FROM ZorPochvy WHERE "_qs + c.sql + u" ORDER BY ID"_qs);
        // The condition carries its own placeholders, so its values are bound after the statement
        // is prepared.
        for (const auto& b : c.bindings)
            q.bindValue(b.first, b.second);
        EXPECT_TRUE(q.exec());
        QList<int> ids;
        while (q.next())
            ids << q.value(0).toInt();
        return ids;
    };
    EXPECT_EQ(selected(0, u"0100000000000"_qs), (QList<int>{10, 11, 12})); // region
    EXPECT_EQ(selected(0, u"0100100000000"_qs), (QList<int>{10, 11})); // district
    // The town group of the code is ignored: units 1 and 2 do not begin with 01001001, yet both
    // are selected through district 001.
    EXPECT_EQ(selected(0, u"0100100100000"_qs), (QList<int>{10, 11})); // town: its district
    // A unit number takes precedence over the code: unit 3 lies in district 002 while the code
    // names district 001.
    EXPECT_EQ(selected(3, u"0100100000000"_qs), (QList<int>{12})); // one unit
    // With -1 the condition is still valid SQL but selects nothing, and the flag tells this apart
    // from an empty result.
    EXPECT_TRUE(selected(-1, QString()).isEmpty());
    EXPECT_TRUE(MakeZorCondition(-1, QString()).noUnitChosen);
    EXPECT_FALSE(MakeZorCondition(0, u"0100000000000"_qs).noUnitChosen);
}
