// The register export dialogs over a small project: the checks of the
// requisites and what is stored, the date snap, the region check box, the
// realty dialog that never writes the date it only showed, and a run.
#include <QCheckBox>
#include "platform/NumberFormat.h"
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "shell/ProjectSettings.h"
#include "shell/forms/formProgress.h"
#include "xml_exchange/export/formExportXML.h"

namespace {

// Stores one number in both cadastral columns. The last two bound values follow the columns CalcNo
// and Cost, the reverse of the parameters. The KLADR is the same for all parcels, so tests that
// need two regions vary the start of the number.
void addParcel(ProjectFixture& p, const QString& number, double cost = 100, int kind = 2)
{
    p.exec("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, CalcNo, Cost, KLADR) "
           "VALUES (?, ?, 10, ?, ?, '7700000000000')",
           {number, number, kind, cost});
}

// Reads from the project's database and not from the dialog, so a check sees what was really
// stored.
QString setting(ProjectFixture& p, const char* key)
{
    return ReadProjectSetting(p.module->database(), key);
}

// Fills in the required requisites with awkward values: the sender's name holds a slash and a
// colon, which file names cannot carry, and the code has blanks around its 12 digits.
void fill(TfrmExportXML& d)
{
    d.dtpDocumentDate->setDate(QDate(2024, 1, 1));
    d.edSenderName->setText("Роса/Юг:1");
    d.edRecipientKod->setText("  123456789012 ");
}

} // namespace

TEST(ExportRequisites, ChecksTheValuationDateSenderAndRecipientCode)
{
    struct Case {
        QDate date;
        QString sender, kod;
        const char* message; // empty: passes
    };
    // The first row has the earliest date that passes, 1 January 2000, and the second the day
    // before it. Blanks do not count: a sender made of them is missing, and the code is measured
    // after trimming. Codes of 11 and 13 digits fail on either side of 12.
    const Case cases[] = {
        {QDate(2000, 1, 1), "Роса", "  123456789012 ", ""},
        {QDate(1999, 12, 31), "Роса", "123456789012", "Введите дату определения кадастровой стоимости."},
        {QDate(2020, 1, 1), "  ", "123456789012", "Введите наименовние организации отправителя."},
        {QDate(2020, 1, 1), "Роса", " ", "Введите код организации получателя."},
        {QDate(2020, 1, 1), "Роса", "12345678901", "Введите правильно код организации получателя (12 знаков)."},
        {QDate(2020, 1, 1), "Роса", "1234567890123", "Введите правильно код организации получателя (12 знаков)."},
    };
    for (const Case& c : cases) {
        RegisterRequisites r;
        r.documentDate = c.date;
        r.senderName = c.sender;
        r.recipientKod = c.kod;
        const auto problem = CheckRegisterRequisites(r);
        // No problem is turned into an empty string, so one comparison covers both the passing and
        // the failing rows.
        EXPECT_EQ(problem ? problem->message : QString(), QString::fromUtf8(c.message)) << c.kod.toStdString();
    }
    EXPECT_EQ(SnapToYearStart(QDate(2021, 3, 15)), QDate(2021, 1, 1));

    // Each requisite within the schema's limit; the one past it is named.
    const struct {
        // A pointer to member lets one loop fill a different requisite in each row. The field is
        // the name the problem must report, the title the one its message must show.
        QString RegisterRequisites::*member;
        int limit;
        const char* field;
        const char* title;
    } limits[] = {
        {&RegisterRequisites::nDoc, 45, "DocumentN_doc", "Номер документа"},
        {&RegisterRequisites::nameDoc, 100, "DocumentName_Doc", "Наименование документа"},
        {&RegisterRequisites::senderName, 255, "SenderName", "Наименование организации отправителя"},
        {&RegisterRequisites::senderAppointment, 50, "SenderAppointment", "Должность"},
        {&RegisterRequisites::senderFIO, 100, "SenderFIO", "Фамилия Имя Отчество"},
        {&RegisterRequisites::senderEMail, 60, "SenderE_Mail", "Электронная почта"},
        {&RegisterRequisites::senderTelephone, 50, "SenderTelephone", "Телефон"},
        {&RegisterRequisites::recipientName, 255, "RecipientName", "Наименование организации получателя"},
    };
    for (const auto& l : limits) {
        SCOPED_TRACE(l.field);
        RegisterRequisites r;
        // The other required values are good, so only the length of the tried requisite can be
        // refused.
        r.documentDate = QDate(2020, 1, 1);
        r.senderName = "Роса";
        r.recipientKod = "123456789012";
        r.*l.member = QString(l.limit, QChar(0x0416)); // Ж: two bytes, one character
        EXPECT_FALSE(CheckRegisterRequisites(r));
        // One character over the limit, for example 46 in the document number, which may have 45.
        r.*l.member += QChar(0x0416);
        const auto problem = CheckRegisterRequisites(r);
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->field, QString::fromLatin1(l.field));
        // The message gives the actual length as worded by CharactersText, here the limit plus
        // one, and then the bare limit.
        EXPECT_EQ(problem->message, QStringLiteral("Поле \"%1\" длиннее, чем допускает формат выгрузки: %2 при "
                                                   "наибольших %3. Сократите его.")
                                        .arg(QString::fromUtf8(l.title))
                                        .arg(CharactersText(l.limit + 1))
                                        .arg(l.limit));
    }

    ExportNaming n;
    n.sender = "Роса/Юг:1";
    n.recipient = "123456789012";
    n.date = QDate(2025, 2, 26);
    // The slash and the colon are dropped from the sender's name, not replaced. The region stands
    // before the date, which is written as day, month and year without separators.
    EXPECT_EQ(n.Stem("77"), "COST_РосаЮг1_123456789012_77_26022025");
    n.kind = ExportNaming::Kind::CostDictionary;
    // The name of a cost dictionary has neither recipient nor region, although the recipient is
    // still set.
    EXPECT_EQ(n.Stem(), "CCD_РосаЮг1_26022025");

    // A long sender's name is shortened so that the file name fits in 255 bytes.
    n.sender = QString(130, QChar(0x0416));
    // The 130 letters take 260 bytes, too many even before the rest of the name is added. Both
    // kinds are tried because their fixed parts differ in length and leave different room for the
    // sender.
    for (const auto kind : {ExportNaming::Kind::LandValuation, ExportNaming::Kind::CostDictionary}) {
        n.kind = kind;
        const QString name = QFileInfo(n.FileName("77", 1)).fileName();
        // Measured in UTF-8 bytes, as the limit is. The lower bound in the next check keeps the
        // name from being cut much shorter than needed.
        EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
        EXPECT_GE(name.toUtf8().size(), 250); // the temporary name it is written under first fits itself
        // Only the sender may be shortened: the date, the file number and the extension have to
        // come through whole.
        EXPECT_TRUE(name.endsWith("_26022025_0001.xml"));
    }
}

TEST(ExportRequisites, DatesAreStoredIsoAndOldShortDatesStillRead)
{
    ProjectFixture p;
    const QSqlDatabase db = p.module->database();
    WriteSettingDate(db, "DocumentDate", QDate(2024, 1, 1));
    EXPECT_EQ(setting(p, "DocumentDate"), "2024-01-01");
    // Besides the ISO form that is written, a date as day.month.year is read, and so is an ISO
    // date followed by a time, which is ignored.
    WriteProjectSetting(db, "DocumentDate_Doc", "15.03.2023");
    EXPECT_EQ(ReadSettingDate(db, "DocumentDate_Doc"), QDate(2023, 3, 15));
    WriteProjectSetting(db, "DocumentDate_Doc", "2023-03-15 00:00:00");
    EXPECT_EQ(ReadSettingDate(db, "DocumentDate_Doc"), QDate(2023, 3, 15));
    WriteProjectSetting(db, "DocumentDate_Doc", "вчера");
    // Text that is no date gives an empty result, not an error. It stays in the project, so the
    // reading of all requisites below meets it again.
    EXPECT_FALSE(ReadSettingDate(db, "DocumentDate_Doc"));
    // Unreadable or missing: 1 January of this year, today.
    const RegisterRequisites r = ReadRegisterRequisites(db, QDate(2026, 5, 7));
    // The valuation date has a readable setting, so the day passed in does not affect it. The
    // document's date falls back to that day, 7 May 2026.
    EXPECT_EQ(r.documentDate, QDate(2024, 1, 1));
    EXPECT_EQ(r.documentDateDoc, QDate(2026, 5, 7));
}

TEST(ExportDialog, StoresTrimmedRequisitesSnapsTheDateAndKeepsTheRegionChoiceOfOneRegion)
{
    ProjectFixture p;
    addParcel(p, "77:05:0001234:0001");
    // Stored as 1 beforehand, so that the last check of this setting can tell a kept value from
    // one overwritten by the box, which is unchecked later.
    WriteProjectSetting(p.module->database(), "DivideXMLReg", "1");
    TfrmProgress progress;
    TfrmExportXML d(*p.module, progress);
    d.Mode = 0;
    d.show();
    EXPECT_FALSE(d.cbDivXMLReg->isEnabled()); // one region
    EXPECT_TRUE(d.cbDivXMLReg->isChecked());
    EXPECT_TRUE(d.rbNotDivideBlock->isChecked());
    EXPECT_FALSE(d.dtpDocumentDate_Doc->isEnabled());
    // Entering a document number enables its date. The blanks around the 5 have to be gone when it
    // is stored.
    d.edDocumentN_doc->setText(" 5 ");
    EXPECT_TRUE(d.dtpDocumentDate_Doc->isEnabled());
    // Only the valuation date moves to the start of its year; the document's date set next keeps
    // 15 March.
    d.dtpDocumentDate->setDate(QDate(2021, 3, 15));
    EXPECT_EQ(d.dtpDocumentDate->date(), QDate(2021, 1, 1));
    d.dtpDocumentDate_Doc->setDate(QDate(2021, 3, 15));
    EXPECT_EQ(d.dtpDocumentDate_Doc->date(), QDate(2021, 3, 15));
    fill(d);
    // Changes a disabled box from code, which a user could not do, to show that its state does not
    // reach the project.
    d.cbDivXMLReg->setChecked(false);
    // Hiding the dialog is what stores the requisites, so the settings are read after it.
    d.hide();
    EXPECT_EQ(setting(p, "RecipientKod"), "123456789012");
    EXPECT_EQ(setting(p, "SenderName"), "Роса/Юг:1");
    EXPECT_EQ(setting(p, "DocumentN_doc"), "5");
    EXPECT_EQ(setting(p, "DocumentDate"), "2024-01-01");
    EXPECT_EQ(setting(p, "DocumentDate_Doc"), "2021-03-15");
    EXPECT_EQ(setting(p, "DivideXMLBlock"), "0");
    EXPECT_EQ(setting(p, "DivideXMLReg"), "1"); // its box was disabled

    // The number begins with 50 where the first parcel has 77, so the project now has two regions.
    // The box follows when the dialog is shown again.
    addParcel(p, "50:05:0001234:0001");
    d.show();
    EXPECT_TRUE(d.cbDivXMLReg->isEnabled());
}

TEST(ExportDialog, RefusesBadRequisitesAndExportsIntoTheChosenFolder)
{
    ProjectFixture p;
    WriteProjectSetting(p.module->database(), "TypeCost6", "0");
    WriteProjectSetting(p.module->database(), "EnterCost6", "0");
    WriteProjectSetting(p.module->database(), "XMLDateFmt", "ГГГГ-ММ-ДД");
    WriteProjectSetting(p.module->database(), "KLADR", "5000000000000");
    addParcel(p, "77:05:0001234:0001");
    addParcel(p, "77:05:0001234:0002", 0, 1); // kind 1 without a specific value
    QTemporaryDir out;
    TfrmProgress progress;
    TfrmExportXML d(*p.module, progress);
    QStringList proposals;
    // This export has to ask for a folder, so any call for a file name is a failure in itself.
    d.chooseFile = [&](const QString& proposed) {
        ADD_FAILURE() << "a file name asked for " << proposed.toStdString();
        return QString();
    };
    // Records the folder offered as a start; an empty list below means that the run stopped before
    // the question.
    d.chooseFolder = [&](const QString& start) {
        proposals << start;
        return out.path();
    };
    d.show();
    fill(d);
    d.edRecipientKod->setText("12345");
    // Yes would let the run go on past a question, so the single message below shows that the bad
    // code alone stopped it.
    p.answer = IDYES;
    d.bbExport->click();
    // The code is checked before any question on the parcels.
    EXPECT_EQ(p.messages, QStringList({"Введите правильно код организации получателя (12 знаков)."}));
    EXPECT_TRUE(proposals.isEmpty());
    EXPECT_TRUE(setting(p, "RecipientKod").isEmpty()); // nothing stored before the checks pass

    p.messages.clear();
    // The requisites are good now, so the one message is the question about the parcel without a
    // value. Answering No ends the run before a folder is asked for.
    p.answer = IDNO;
    fill(d);
    d.bbExport->click();
    EXPECT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(proposals.isEmpty());

    // A requisite longer than the register accepts is named before the run.
    p.messages.clear();
    p.answer = IDYES;
    // 46 digits against a limit of 45, while the other requisites stay good.
    d.edDocumentN_doc->setText(QString(46, u'7'));
    d.bbExport->click();
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(p.messages[0].startsWith("Поле \"Номер документа\" длиннее")) << p.messages[0].toStdString();
    EXPECT_TRUE(proposals.isEmpty());
    // Neither the No to the question nor this refusal has stored the code.
    EXPECT_TRUE(setting(p, "RecipientKod").isEmpty());
    d.edDocumentN_doc->clear();
    p.answer = IDNO;

    // A folder that is not there: the run ends with its error, the progress
    // window closed.
    p.messages.clear();
    p.answer = IDYES;
    // This folder is never made. The choice still matters later, when it is offered as the start
    // of the next one.
    d.chooseFolder = [&](const QString&) { return QDir(out.path()).filePath("нет"); };
    d.bbExport->click();
    // The first message is the question about the parcel, answered Yes; the second is the error of
    // the run.
    ASSERT_EQ(p.messages.size(), 2);
    EXPECT_TRUE(p.messages[1].startsWith("Не удалось создать файл")) << p.messages[1].toStdString();
    EXPECT_TRUE(p.messages[1].endsWith("Файлы не записаны."));
    EXPECT_FALSE(progress.isVisible());
    EXPECT_TRUE(d.LastResult().Failed());

    // The folder is asked for (from the last one chosen); the files carry
    // the register's names, and the run ends saying what it wrote.
    d.chooseFolder = [&](const QString& start) {
        proposals << start;
        return out.path();
    };
    p.messages.clear();
    d.rbDivideBlock->setChecked(true);
    d.bbExport->click();
    ASSERT_EQ(proposals.size(), 1);
    // The folder of the failed run is offered first, so the choice was remembered although nothing
    // was written there.
    EXPECT_EQ(QDir(proposals[0]), QDir(QDir(out.path()).filePath("нет")));
    // The mode follows the radio button checked before the run.
    EXPECT_EQ(d.Mode, 1);
    ASSERT_FALSE(d.LastResult().Failed()) << d.LastResult().error.toStdString();
    // The region 77 is that of the parcels; the project's own KLADR setting begins with 50. The
    // slash and the colon of the sender are gone, and the blanks around the code as well.
    const QString file = "COST_РосаЮг1_123456789012_77_" + QDate::currentDate().toString("ddMMyyyy") + "_0001.xml";
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{file});
    ASSERT_EQ(p.messages.size(), 2);
    // The parcel without its value is left out, not published as 0.
    EXPECT_EQ(p.messages[1], "Выгружено участков: 1. Пропущено участков: 1.\nЗаписаны файлы (1):\n"
                                 + QDir::toNativeSeparators(QDir(out.path()).filePath(file)));
    EXPECT_EQ(p.value("SELECT L.\"Count\" FROM Logs L JOIN Operations O ON O.ID = L.OperationID "
                      "WHERE O.ProgName = 'tbSaveXML'")
                  .toInt(),
              1);
    EXPECT_FALSE(progress.isVisible());

    // The required code is marked, and the dialog closes by its button.
    const auto labels = d.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel* l) { return l->text() == "Код получателя *"; }));
    ASSERT_TRUE(d.bbClose);
    EXPECT_EQ(d.bbClose->text(), "Закрыть");
    d.bbClose->click();
    EXPECT_FALSE(d.isVisible());
    // Closing by the button counts as a rejection even after a successful export.
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// Every parcel left out: the message sends the user to the protocol, and the
// protocol, one line per parcel, is shown before it.
TEST(ExportDialog, AllParcelsSkippedShowsTheProtocolTheMessageNames)
{
    ProjectFixture p;
    WriteProjectSetting(p.module->database(), "TypeCost6", "0");
    WriteProjectSetting(p.module->database(), "EnterCost6", "0");
    WriteProjectSetting(p.module->database(), "KLADR", "5000000000000");
    addParcel(p, "77:05:0001234:0001", 0, 1); // kind 1 without a specific value
    // The X makes the third part of the number unreadable, so this parcel is skipped for another
    // reason than the first one.
    addParcel(p, "77:05:00012X4:0002");
    QTemporaryDir out;
    TfrmProgress progress;
    TfrmExportXML d(*p.module, progress);
    d.chooseFolder = [&](const QString&) { return out.path(); };
    QStringList events;
    // Records the caption, the lines and then how many messages had been shown by that time. The
    // last figure is what proves the order of protocol and message.
    p.module->jobs().setProtocolView([&](const QString& caption, const QStringList& lines) {
        events << caption << lines;
        events << QString::number(p.messages.size());
    });
    d.show();
    fill(d);
    p.answer = IDYES;
    d.bbExport->click();
    ASSERT_FALSE(p.messages.isEmpty());
    EXPECT_TRUE(p.messages.last().startsWith("Нет участков для выгрузки: все участки пропущены (см. протокол)."))
        << p.messages.last().toStdString();
    // All messages except the final one come before the protocol. Had the final one been shown
    // first, the recorded figure would be higher by one.
    const int asked = int(p.messages.size()) - 1; // the questions on unvalued parcels
    EXPECT_EQ(events,
              (QStringList{"Выгрузка в папку: " + QDir::toNativeSeparators(out.path()),
                           "Участок 77:05:0001234:0001 пропущен: не определена кадастровая стоимость (вид расчета 1)",
                           "Участок 77:05:00012X4:0002 пропущен: кадастровый номер \"77:05:00012X4:0002\" не "
                           "читается как четыре числа",
                           QString::number(asked)}));
}

TEST(ExportIerDialog, ShowsTheStoredDateWritesItOnlyOnExportAndUsesAGuidFolder)
{
    ProjectFixture p;
    WriteProjectSetting(p.module->database(), "TypeCost6", "0");
    WriteProjectSetting(p.module->database(), "EnterCost6", "0");
    WriteSettingDate(p.module->database(), "DocumentDate", QDate(2024, 1, 1));
    addParcel(p, "77:05:0001234:0001");
    TfrmProgress progress;
    TfrmExportIerXml d(*p.module, progress);
    d.show();
    EXPECT_EQ(d.dtpDocumentDate->date(), QDate(2024, 1, 1));
    d.hide();
    EXPECT_EQ(setting(p, "DocumentDate"), "2024-01-01");

    QTemporaryDir out;
    // A fixed value takes the place of a generated one, so that the names below can be written out
    // in full.
    d.newGuid = [] { return QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"); };
    QString proposal;
    // Keeps the proposed name for the check and returns the same name inside the test's folder.
    d.chooseFile = [&](const QString& proposed) {
        proposal = proposed;
        return QDir(out.path()).filePath(QFileInfo(proposed).fileName());
    };
    d.show();
    d.dtpDocumentDate->setDate(QDate(2025, 6, 30));
    // The date moves to the start of its year as in the register dialog, and the moved date has to
    // appear in both the setting and the file.
    EXPECT_EQ(d.dtpDocumentDate->date(), QDate(2025, 1, 1));
    d.btExport->click();
    EXPECT_EQ(QFileInfo(proposal).fileName(), "interact_entry_realty_0f8fad5b-d9cb-469f-a165-70867728950e.xml");
    ASSERT_FALSE(d.LastResult().Failed()) << d.LastResult().error.toStdString();
    EXPECT_EQ(setting(p, "DocumentDate"), "2025-01-01");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The file lies one level below the chosen place, in a folder named by the guid, and gets the
    // number _0001 before its extension.
    const QString file = QDir(out.path())
                             .filePath("0f8fad5b-d9cb-469f-a165-70867728950e/"
                                       "interact_entry_realty_0f8fad5b-d9cb-469f-a165-70867728950e_0001.xml");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("<determination_date>2025-01-01</determination_date>"));

    // A chosen folder gone meanwhile is never made again: only the entry's own folder in it.
    d.chooseFile = [&](const QString& proposed) {
        return QDir(out.path()).filePath("нет/" + QFileInfo(proposed).fileName());
    };
    p.messages.clear();
    d.show();
    d.btExport->click();
    // The folder that could not be made is the one named by the guid, because its parent is
    // missing.
    EXPECT_EQ(p.messages, QStringList{"Не удалось создать папку \""
                                      + QDir::toNativeSeparators(out.filePath("нет/0f8fad5b-d9cb-469f-a165-70867728950e"))
                                      + "\"."});
    // Making the folder together with its missing parents would have left this one behind.
    EXPECT_FALSE(QFileInfo::exists(out.filePath("нет")));
}

TEST(ExportDialog, AUserWhoMayNotChangeTheProjectStoresNoRequisites)
{
    ProjectFixture p;
    addParcel(p, "77:05:0001234:0001");
    addParcel(p, "50:05:0001234:0001"); // two regions: the region box is enabled
    // The rights are taken away before the dialog is built, so it meets a user without them from
    // the start.
    p.session().isAdmin = false;
    p.session().programUserName = QStringLiteral("user");
    // Joins all settings, sorted by name, into one text, so that a single comparison notices any
    // added, changed or removed one. Without coalesce a NULL value would drop its setting from the
    // text.
    const auto settings = [&] {
        return p.value("SELECT group_concat(VarName || '=' || coalesce(VarValue, ''), '|') FROM "
                       "(SELECT * FROM ProjectData2 ORDER BY VarName)")
            .toString();
    };
    const QString before = settings();
    TfrmProgress progress;
    TfrmExportXML d(*p.module, progress);
    d.Mode = 0;
    d.show();
    fill(d);
    d.edDocumentN_doc->setText("5");
    // Has to hold before the click: a disabled box ignores it, and the test would then prove
    // nothing about the region setting.
    ASSERT_TRUE(d.cbDivXMLReg->isEnabled());
    d.cbDivXMLReg->click();
    // For a user with rights this is the moment when the requisites are stored, so the comparison
    // comes after it.
    d.hide();
    EXPECT_EQ(settings().toStdString(), before.toStdString());
}
