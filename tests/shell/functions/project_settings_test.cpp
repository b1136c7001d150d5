/*
 * Checks how named settings are kept as text rows of the project database and read back as text,
 * numbers, display formats or scrambled passwords. Simple readers fall back to a default on a
 * missing or bad value, while the readers of the cost settings return either a value or an error
 * naming the setting. Failures of the table itself are thrown to the caller. Most tests use the
 * scratch project; the last one works on a copy of the template project.
 */
#include "ScratchProjectTest.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using ProjectSettingsTest = ScratchProjectTest;

TEST_F(ProjectSettingsTest, MissingOrBadValuesReadAsDefaults)
{
    // The table is still empty here, so these are the defaults for absent rows.
    EXPECT_EQ(ReadTypeCost6(db), 0);
    EXPECT_EQ(ReadMinFields(db), 6);
    EXPECT_EQ(ReadMaxFields(db), 10);
    // The cost settings have no default: a project without them shows no decimals.
    auto formats = MakeCostDisplayFormats(db, false);
    EXPECT_EQ(formats.specificValue, QStringLiteral("0.0;-0.0;#"));
    EXPECT_EQ(formats.cost, QStringLiteral("0.0;-0.0;#"));

    WriteProjectSetting(db, u"TypeCost6"_qs, u"7"_qs); // out of range
    WriteProjectSetting(db, u"LenSCCost"_qs, u"два"_qs);
    WriteProjectSetting(db, u"LenCost"_qs, QString());
    WriteProjectSetting(db, u"nMinFields"_qs, QString());
    // A fraction is not cut to 12: the whole value is rejected and the default 10 comes back.
    WriteProjectSetting(db, u"nMaxFields"_qs, u"12.5"_qs);
    EXPECT_EQ(ReadTypeCost6(db), 0);
    EXPECT_EQ(ReadMinFields(db), 6);
    EXPECT_EQ(ReadMaxFields(db), 10);
    EXPECT_FALSE(ReadProjectNumber(db, u"PP"_qs));

    WriteProjectInt(db, u"TypeCost6"_qs, 3);
    // Blanks around a number are ignored, so this reads as 2.
    WriteProjectSetting(db, u"LenSCCost"_qs, u" 2 "_qs);
    WriteProjectSetting(db, u"LenCost"_qs, u"0"_qs);
    WriteProjectSetting(db, u"nMaxFields"_qs, u"8"_qs);
    EXPECT_EQ(ReadTypeCost6(db), 3);
    EXPECT_EQ(ReadMaxFields(db), 8);
    formats = MakeCostDisplayFormats(db, true);
    // The three sections are for positive, negative and zero values. The flag changes only the
    // last one: a zero shows as "-" when it is true and uses "#" when it is false.
    EXPECT_EQ(formats.specificValue, QStringLiteral("0.00;-0.00;-"));
    EXPECT_EQ(formats.cost, QStringLiteral("0.0;-0.0;-")); // 0 decimals still give one zero
}

TEST_F(ProjectSettingsTest, NumbersAreStoredWithPoint)
{
    // With the last argument true the value is treated as a number: the decimal comma becomes a
    // point when stored and a comma again when read with the same flag. Without the flag the
    // stored text comes back as it is.
    WriteProjectSetting(db, u"PP"_qs, u"12,5"_qs, true);
    EXPECT_EQ(scalar(u"SELECT VarValue FROM ProjectData2 WHERE VarName = 'PP'"_qs).toString(), u"12.5"_qs);
    EXPECT_EQ(ReadProjectSetting(db, u"PP"_qs, true), u"12,5"_qs);
    EXPECT_EQ(ReadProjectSetting(db, u"PP"_qs), u"12.5"_qs);
    EXPECT_EQ(ReadProjectDouble(db, u"PP"_qs, 0), 12.5);
    WriteProjectNumber(db, u"KK"_qs, 0.035);
    EXPECT_EQ(ReadProjectSetting(db, u"KK"_qs), u"0.035"_qs);

    WriteProjectSetting(db, u"EnterCost6"_qs, QString());
    // Read as a number, an empty stored value gives "0", but an absent row still gives empty text.
    EXPECT_EQ(ReadProjectSetting(db, u"EnterCost6"_qs, true), u"0"_qs);
    EXPECT_EQ(ReadProjectSetting(db, u"Absent"_qs, true), QString());
    EXPECT_EQ(ReadProjectSetting(db, u"Absent"_qs), QString());
}

TEST_F(ProjectSettingsTest, WriteAppendsOnceThenEdits)
{
    EXPECT_TRUE(WriteProjectSetting(db, u"SenderName"_qs, u"ООО \"Оценка\" и 'Ко'"_qs));
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM ProjectData2"_qs).toInt(), 1);
    EXPECT_TRUE(WriteProjectSetting(db, u"SenderName"_qs, u"Другое"_qs));
    // The second write changed the existing row; the count would be 2 had it added one.
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM ProjectData2"_qs).toInt(), 1);
    EXPECT_EQ(ReadProjectSetting(db, u"SenderName"_qs), u"Другое"_qs);

    // SQLite does not enforce the length in TEXT(255), so the cut to 255 has to happen in the code
    // that writes.
    WriteProjectSetting(db, u"SenderFIO"_qs, QString(300, u'ж'));
    EXPECT_EQ(ReadProjectSetting(db, u"SenderFIO"_qs), QString(255, u'ж'));
    // The cut counts characters and never leaves half of one.
    WriteProjectSetting(db, u"SenderFIO"_qs, u"😀"_qs.repeated(300));
    // Each of these characters takes two UTF-16 units, so 255 of them make a string of size 510.
    EXPECT_EQ(ReadProjectSetting(db, u"SenderFIO"_qs), u"😀"_qs.repeated(255));
}

TEST_F(ProjectSettingsTest, ScrambledPasswordsRoundTrip)
{
    // The last sample has U+D7FF and U+E000, the neighbours of the surrogate range, together with
    // values near both ends of the 16-bit range; these must survive being stored as text too.
    const QString samples[] = {
        u"admin"_qs,
        u"Пароль-Ёж 123"_qs,
        QString(),
        u"😀x"_qs,
        QString(QChar(0xD7FF)) + QChar(0xFFFF) + QChar(0xE000) + QChar(1) + u"~"_qs,
    };
    for (const QString& password : samples) {
        WriteScrambledSetting(db, u"admin"_qs, password);
        const QString stored = ReadProjectSetting(db, u"admin"_qs);
        // Scrambling keeps the length, and the loop below relies on it when it indexes both
        // strings.
        ASSERT_EQ(stored.size(), password.size());
        // No unit may be stored as typed, not even one that happens to stand at the same place.
        for (qsizetype i = 0; i < stored.size(); ++i)
            EXPECT_NE(stored[i], password[i]) << i;
        EXPECT_EQ(ReadScrambledSetting(db, u"admin"_qs), password);
    }
    EXPECT_EQ(ReadScrambledSetting(db, u"user"_qs), QString());
}

TEST_F(ProjectSettingsTest, TableErrorsReachTheCaller)
{
    // Without the table a read must throw and not fall back to a default, which would hide a
    // damaged project.
    exec(u"DROP TABLE ProjectData2"_qs);
    EXPECT_THROW(ReadProjectSetting(db, u"KLADR"_qs), DatabaseError);
    EXPECT_THROW(WriteProjectSetting(db, u"KLADR"_qs, u"0100000000000"_qs), DatabaseError);
}

// The cost settings: one rule for every reader, and a message naming the
// setting for a value that cannot be read.
TEST_F(ProjectSettingsTest, CostSettingsThatCannotBeReadAreNamed)
{
    const struct {
        const char* stored; // nullptr: no row
        std::optional<int> value;
        const char* message;
    } cases[] = {
        {nullptr, std::nullopt, "\"LenCost\" (знаков в дробной части КС участков) не задана"},
        {"", std::nullopt, "не задана"},
        {"abc", std::nullopt, "задана неверно: \"abc\""},
        {"400", std::nullopt, "задана неверно: \"400\" (допустимо целое число от 0 до 15)"},
        {"-3", std::nullopt, "задана неверно: \"-3\""},
        {"2.5", std::nullopt, "задана неверно"},
        {" 2 ", 2, ""},
        {"0", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        // Removes the row of the previous case; otherwise the case without a row would read the
        // old value.
        exec(u"DELETE FROM ProjectData2 WHERE VarName = 'LenCost'"_qs);
        if (c.stored)
            WriteProjectSetting(db, u"LenCost"_qs, QString::fromUtf8(c.stored));
        const IntSetting r = ReadLenCostSetting(db);
        EXPECT_EQ(r.value, c.value);
        // An empty expected message is contained in any text, so for good values it is the next
        // check that proves there is no error.
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.message))) << r.error.toStdString();
        // Exactly one of the two is given: a value without an error, or an error without a value.
        EXPECT_EQ(r.error.isEmpty(), c.value.has_value());
    }
    WriteProjectSetting(db, u"TypeCost6"_qs, u"7"_qs);
    EXPECT_TRUE(ReadTypeCost6Setting(db).error.contains(u"\"TypeCost6\""_qs));
    WriteProjectSetting(db, u"LenSCCost"_qs, u"x"_qs);
    EXPECT_TRUE(ReadLenSCCostSetting(db).error.contains(u"\"LenSCCost\""_qs));
}

// The template project as the build makes it: the store reads and writes its
// settings rows.
TEST(ProjectSettingsTemplate, ReadsAndWritesTheTemplateRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"new.nuva"_qs);
    // Beside the test program, as the program keeps it beside itself,
    // wherever the test is run from.
    const QString templ = QDir(QCoreApplication::applicationDirPath()).filePath(u"Kadastr.mdb"_qs);
    // Works on a copy, so the writes below do not change the template that other runs start from.
    ASSERT_TRUE(QFile::copy(templ, path)) << templ.toStdString();
    {
        QSqlDatabase db = OpenConnection(path, u"template-settings"_qs);
        // Compares with the raw text, so a stored number that the reader rejects as out of range
        // would show here.
        EXPECT_EQ(ReadTypeCost6(db), ReadProjectSetting(db, u"TypeCost6"_qs).toInt());
        const CostDisplayFormats formats = MakeCostDisplayFormats(db, false);
        // Takes the value without a check, so the template has to hold a readable LenSCCost.
        EXPECT_EQ(formats.specificValue, MakeCostDisplayFormat(*ReadLenSCCostSetting(db).value, false));
        WriteProjectSetting(db, u"KLADR"_qs, u"0100000000000"_qs);
        WriteProjectSetting(db, u"KLADR"_qs, u"0200000000000"_qs);
        EXPECT_EQ(ReadProjectSetting(db, u"KLADR"_qs), u"0200000000000"_qs);
        WriteScrambledSetting(db, u"admin"_qs, u"секрет"_qs);
        EXPECT_EQ(ReadScrambledSetting(db, u"admin"_qs), u"секрет"_qs);
        // The template has no units in region 01.
        EXPECT_TRUE(LoadZors(db, u"01%"_qs).isEmpty());
    }
    CloseConnection(u"template-settings"_qs);
}
