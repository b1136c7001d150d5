// Every whole number a user types into a dialog of the program has a bound:
// the boxes of every dialog the program makes take their bound and refuse a
// number past it, and the checks behind them name the bound.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QKeyEvent>
#include <QTest>
#include <climits>

#include "ProgramPages.h"
#include "ShellFixture.h"
#include "grid/CountBox.h"
#include "market_model/groups/SplitFactorDialog.h"
#include "shell/app/ProjectProperties.h"

namespace {

// The value the box holds after the number is typed into it (the box
// enabled for the typing; a key it refuses is not taken).
qint64 typedValue(QSpinBox& box, qint64 number)
{
    const bool enabled = box.isEnabled();
    box.setEnabled(true);
    box.setValue(box.minimum());
    box.selectAll();
    for (const QChar c : QString::number(number)) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&box, &key);
    }
    box.interpretText();
    const qint64 value = box.value();
    box.setEnabled(enabled);
    return value;
}

} // namespace

// The counts of every dialog the program makes, found by walking them: a
// spin box, or a line edit that reads whole numbers through a validator.
// Each is bounded (by a number a user accepts and the work behind it stays
// quick with), takes its bound and refuses the number after it.
TEST_F(ShellFixture, EveryCountOfEveryDialogTakesItsBoundAndRefusesMore)
{
    startProgram();
    JoinProgram(*objects);
    TfrmAddGroupFactor split(objects->main.get()); // made when a group is first split
    QStringList boxes;
    for (QWidget* w : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w->window());
        if (!dialog)
            continue;
        const QString name = QString::fromLatin1(dialog->metaObject()->className()) + u':' + w->objectName();
        if (auto* box = qobject_cast<QSpinBox*>(w)) {
            boxes << name;
            EXPECT_LE(box->maximum(), 100000) << name.toStdString();
            EXPECT_EQ(typedValue(*box, box->maximum()), box->maximum()) << name.toStdString();
            EXPECT_LE(typedValue(*box, qint64(box->maximum()) * 10 + 1), box->maximum()) << name.toStdString();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (auto* whole = qobject_cast<const QIntValidator*>(edit->validator())) {
                boxes << name;
                EXPECT_LE(whole->top(), 100000) << name.toStdString();
                QString past = QString::number(qint64(whole->top()) + 1);
                int pos = 0;
                EXPECT_NE(whole->validate(past, pos), QValidator::Acceptable) << name.toStdString();
            }
        }
    }
    // The settings' decimals and field counts, the import's header and first rows.
    EXPECT_GE(boxes.size(), 6) << boxes.join(u' ').toStdString();

    // The settings: each count at its bounds is stored, past them refused
    // with a message naming the bounds and the field to go to. The bounds are
    // the settings dialog's own (two to four decimals, three to ten fields of
    // a rotation), written here, not read from the table that is checked.
    const struct {
        PropertyField field;
        int low, high;
    } bounds[] = {{PropertyField::LenSCCost, 2, 4},
                  {PropertyField::LenCost, 2, 4},
                  {PropertyField::MinFields, 3, 10},
                  {PropertyField::MaxFields, 3, 10}};
    EXPECT_EQ(PropertyCounts().size(), std::size(bounds)); // every count of the table is checked
    for (const auto& b : bounds) {
        const PropertyCount& c = FindPropertyCount(b.field);
        SCOPED_TRACE(c.title);
        for (const int value : {b.low, b.high, b.low - 1, b.high + 1, INT_MAX}) {
            ProjectProperties p;
            p.enterCost6 = QStringLiteral("100");
            p.minFields = 3;
            p.maxFields = 10;
            p.*c.member = value;
            const PropertyCheck check = CheckProjectProperties(p, {});
            if (value >= b.low && value <= b.high) {
                EXPECT_TRUE(check.message.isEmpty()) << value << " " << check.message.toStdString();
            } else {
                EXPECT_EQ(check.field, b.field) << value;
                EXPECT_TRUE(check.message.contains(QStringLiteral("от %1 до %2").arg(QString::number(b.low), QString::number(b.high))))
                    << check.message.toStdString();
            }
        }
    }
    ProjectProperties crossed;
    crossed.enterCost6 = QStringLiteral("100");
    crossed.minFields = 8;
    crossed.maxFields = 7;
    EXPECT_EQ(CheckProjectProperties(crossed, {}).field, PropertyField::MaxFields);
}

// The split's count, typed or implied by a step, past its bound: OK stays
// disabled and the dialog says the bound; at the bound OK is enabled.
TEST_F(ShellFixture, TheSplitDialogSaysTheBoundOfItsCount)
{
    TfrmAddGroupFactor dialog;
    SplitCandidate factor;
    factor.name = QStringLiteral("Площадь");
    factor.minValue = 0;
    factor.maxValue = 999;
    dialog.FormShow(nullptr, {factor});
    dialog.show();
    struct Case {
        int way;
        const char* data;
        bool valid;
    };
    const Case cases[] = {{1, "1000", true}, {1, "1001", false}, {1, "2147483648", false},
                          {2, "1", true},    {2, "0,999", false}, {2, "0,0000001", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        dialog.cbTypeBreak->setCurrentIndex(c.way);
        dialog.cbTypeBreak->activated(c.way);
        dialog.edData->setText(QString::fromUtf8(c.data));
        EXPECT_EQ(dialog.bbOk->isEnabled(), c.valid);
        EXPECT_EQ(dialog.lbDataError->isVisible(), !c.valid);
        if (!c.valid) {
            EXPECT_TRUE(dialog.lbDataError->text().contains(QString::number(kMaxSplitRanges)))
                << dialog.lbDataError->text().toStdString();
        }
    }
}

// A count typed past its bounds and the typing ended as a user ends it:
// Enter, a click on OK, the focus moved and then OK. The dialog stays open,
// says the bounds, and stores nothing. Every box of every dialog is the
// program's count box, which keeps what was typed for its dialog to judge.
TEST_F(ShellFixture, ACountTypedPastItsBoundsIsRefusedWhateverEndsTheTyping)
{
    const QString path = copyTemplate(QStringLiteral("counts.nuva"));
    startProgram();
    JoinProgram(*objects);
    TfrmAddGroupFactor split(objects->main.get());
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QSpinBox*>(w); box && qobject_cast<QDialog*>(w->window())) {
            const QString name = QString::fromLatin1(w->window()->metaObject()->className()) + u':' + w->objectName();
            EXPECT_NE(qobject_cast<CountBox*>(box), nullptr) << name.toStdString();
        }

    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(path));
    TfrmProperty* dialog = objects->property;
    const auto stored = [&] { return LoadProjectProperties(backend()->Database(), backend()->State()).minFields; };
    const int before = stored();
    enum class End { Enter, ClickOk, FocusMovedThenOk };
    for (const End end : {End::Enter, End::ClickOk, End::FocusMovedThenOk}) {
        SCOPED_TRACE(int(end));
        messages.clear();
        dialog->FormShow();
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QSpinBox* box = dialog->udMinFields;
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QStringLiteral("1"));
        switch (end) {
        case End::Enter:
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case End::ClickOk:
            QTest::mouseClick(dialog->bbOk, Qt::LeftButton);
            break;
        case End::FocusMovedThenOk:
            QTest::keyClick(box, Qt::Key_Tab);
            EXPECT_FALSE(box->hasFocus());
            QTest::mouseClick(dialog->bbOk, Qt::LeftButton);
            break;
        }
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(messages.size(), 1) << messages.join(u'\n').toStdString();
        EXPECT_TRUE(messages[0].contains(QStringLiteral("«1» — допустимо целое число от 3 до 10")))
            << messages[0].toStdString();
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(dialog->focusWidget(), box); // the typing goes back to the box
        dialog->reject();
    }
}
