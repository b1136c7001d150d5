// The data-fund dialogs: the requisites kept in FdFields from one showing to
// the next, the employee grid's two states, and a run from the dialog through
// the progress window with its protocol and change-history row.
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "platform/TextFile.h"
#include "shell/ProjectSettings.h"
#include "shell/forms/formProgress.h"
#include "xml_exchange/export/FundExportDialog.h"

namespace {

// item() returns null for a cell that was never filled. Such a cell reads as an empty string here,
// so a wrong grid shows up as a failed comparison and not as a crash.
QString cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// setItem hands the new item over to the table, which also deletes the item it replaces, so the
// caller has nothing to free.
void setCell(QTableWidget* grid, int row, int column, const QString& text)
{
    grid->setItem(row, column, new QTableWidgetItem(text));
}

} // namespace

TEST(FundExportDialog, KeepsTheRequisitesAndTheEmployeeGrid)
{
    ProjectFixture p;
    TfrmProgress progress;
    TfrmProgressFD fdProgress;
    TfrmExportXMLFD d(*p.module, progress, fdProgress);
    d.show();
    // A project without stored requisites: the default dates, a juridical
    // executor, the empty grid.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(d.dtpStarted->date(), QDate(today.year(), 1, 1));
    EXPECT_EQ(d.dtpDateValuation->date(), QDate(today.year() + 1, 1, 1));
    EXPECT_TRUE(d.rbJuridic->isChecked());
    EXPECT_TRUE(d.edJuridicName->isEnabled());
    EXPECT_FALSE(d.edIndividualSurname->isEnabled());
    // An empty grid still shows one blank row, so the row count is 1 both here and with a single
    // employee. The edit triggers tell the two states apart: none for the empty grid, some once it
    // holds an employee.
    EXPECT_EQ(d.sgO->rowCount(), 1);
    EXPECT_EQ(d.sgO->editTriggers(), QAbstractItemView::NoEditTriggers);

    // "+" on the empty grid makes its row editable, a second adds one.
    d.btAddO->click();
    EXPECT_EQ(d.sgO->rowCount(), 1);
    EXPECT_NE(d.sgO->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(cell(d.sgO, 0, 0), "1");
    d.btAddO->click();
    d.btAddO->click();
    ASSERT_EQ(d.sgO->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        setCell(d.sgO, r, 1, QStringLiteral("Фамилия %1").arg(r + 1));
    // "-" on the second of three rows: the third moves up, renumbered.
    d.sgO->setCurrentCell(1, 1);
    d.btDelO->click();
    ASSERT_EQ(d.sgO->rowCount(), 2);
    EXPECT_EQ(cell(d.sgO, 1, 1), "Фамилия 3");
    EXPECT_EQ(cell(d.sgO, 1, 0), "2");

    d.edNDoc->setText("15");
    // setText clears the modified flag of a line edit, while typing sets it. The flag is raised by
    // hand so that the text counts as the user's own entry.
    d.edNDoc->setModified(true);
    d.rbIndividual->click();
    EXPECT_TRUE(d.edIndividualSurname->isEnabled());
    d.dtpDateValuation->setDate(QDate(2025, 1, 1));
    d.hide();
    // The stored row count is the number of employees plus one: two employees give "3", and the
    // emptied grid further down gives "1". No save is called for; hiding the dialog is enough to
    // put the values into FdFields.
    EXPECT_EQ(p.value("SELECT Value FROM FdFields WHERE Field = 'sgORows'").toString(), "3");
    EXPECT_EQ(p.value("SELECT Value FROM FdFields WHERE Field = 'dtpDateValuation'").toString(), "01.01.2025");

    d.show();
    EXPECT_EQ(d.edNDoc->text(), "15");
    EXPECT_TRUE(d.rbIndividual->isChecked());
    ASSERT_EQ(d.sgO->rowCount(), 2);
    EXPECT_EQ(cell(d.sgO, 1, 1), "Фамилия 3");
    EXPECT_EQ(d.Requisites().dateValuation, QDate(2025, 1, 1));

    // Clearing a field stores the empty text; "-" on the only row empties the grid.
    d.edNDoc->clear();
    d.edNDoc->setModified(true);
    // Two employees are left at this point. The first click removes one, the second clears the
    // last, whose row stays on screen as the blank row of the empty grid.
    d.btDelO->click();
    d.btDelO->click();
    EXPECT_EQ(d.sgO->rowCount(), 1);
    EXPECT_EQ(d.sgO->editTriggers(), QAbstractItemView::NoEditTriggers);
    d.hide();
    EXPECT_EQ(p.value("SELECT Value FROM FdFields WHERE Field = 'edNDoc'").toString(), "");
    EXPECT_EQ(p.value("SELECT Value FROM FdFields WHERE Field = 'sgORows'").toString(), "1");
}

TEST(FundExportDialog, RunsTheExportUnderItsProgressWindow)
{
    ProjectFixture p;
    const QSqlDatabase db = p.module->database();
    WriteProjectSetting(db, "TypeCost6", "0");
    WriteProjectSetting(db, "EnterCost6", "0");
    WriteProjectSetting(db, "LenCost", "2");
    WriteProjectSetting(db, "LenSCCost", "2");
    WriteProjectSetting(db, "KLADR", "0100000000000");
    for (int i = 1; i <= 3; ++i) {
        p.exec("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, CalcNo, SCCost, KLADR) VALUES (?, ?, 10, 1, 5, '0100000000000')",
               {QStringLiteral("01:01:0000001:000%1").arg(i), QStringLiteral("01:01:0000001:000%1").arg(i)});
        p.exec("INSERT INTO Type1 (ParcelID) VALUES (?)", {p.value("SELECT MAX(ID) FROM Parcels")});
    }
    // This parcel gets no Type3 row and the project has no groups, so it counts in the total of 4
    // but not among the 3 exported.
    p.exec("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, CalcNo, KLADR) VALUES ('01:02:0000001:0001', '01:02:1:1', 10, 3, '0100000000000')");

    QTemporaryDir out;
    TfrmProgress progress;
    TfrmProgressFD fdProgress;
    TfrmExportXMLFD d(*p.module, progress, fdProgress);
    QString proposed;
    // Answers in place of a file dialog and keeps the name that was proposed. Of the path
    // returned, the folder is what counts: the package is made beside this file name, not under
    // it.
    d.chooseFile = [&](const QString& name) {
        proposed = name;
        return QDir(out.path()).filePath("что угодно.xml");
    };
    const QString protocol = QDir(out.path()).filePath("протокол.txt");
    fdProgress.chooseProtocolFile = [&] { return protocol; };
    bool saveEnabled = false;
    QString buttonText, label;
    // The export runs while its window is open, so the window has to be worked from inside. A
    // timer owned by the window looks every 10 ms whether the run is over. It is stopped before
    // the buttons are clicked, so they are clicked once. The timer's pointer is captured by value
    // because the inner lambda outlives this callback.
    fdProgress.OnShown = [&](TfrmProgressFD& window) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, &saveEnabled, &buttonText, &label] {
            if (window.Running())
                return;
            poll->stop();
            saveEnabled = window.btSave->isEnabled();
            buttonText = window.bt->text();
            label = window.Label->text();
            window.btSave->click();
            window.bt->click();
        });
        poll->start(10);
    };
    d.show();
    d.edCustomerName->setText("Заказчик & Ко");
    d.edCustomerName->setModified(true);
    d.btExport->click();
    EXPECT_EQ(QFileInfo(proposed).fileName(), "FD_GKO_..._.xml");
    const FdExportResult& r = d.LastFdResult();
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    EXPECT_EQ(QFileInfo(r.packageFolder).dir().path(), out.path());
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_TRUE(ReadTextFile(r.files[0]).contains("<Customer><Name>Заказчик &amp; Ко</Name>"));
    EXPECT_TRUE(saveEnabled);
    EXPECT_EQ(buttonText, "Закрыть");
    EXPECT_EQ(label, "Выгружено 3 участка из 4");
    // The run gives no warnings, so the protocol opens with the heading of the summary and the
    // object count is its second line, index 1.
    EXPECT_EQ(ReadTextLines(protocol).value(1), "Объектов оценки: 3");
    // The kind-3 parcel has no subgroup: the count differs.
    EXPECT_TRUE(p.messages.contains("Выгружено 3 участка!!!\nВсего в базе данных 4 участка."));
    EXPECT_EQ(p.value("SELECT L.\"Count\" FROM Logs L JOIN Operations O ON O.ID = L.OperationID "
                      "JOIN Objects J ON J.ID = L.ObjectID WHERE O.ProgName = 'tbSaveFDXML' AND J.ProgName = "
                      "'aParcelsTotal'")
                  .toInt(),
              3);
    // The requisites were kept before the run.
    EXPECT_EQ(p.value("SELECT Value FROM FdFields WHERE Field = 'edCustomerName'").toString(), "Заказчик & Ко");
}
