/*
 * Tests finding, opening and reading the address classifier, and the tool that builds it. The
 * search takes the folder named in the registry, or else the program folder and its nearest
 * ancestors, and the data module then opens the file and loads the regions. A missing file asks
 * the program to end, a file that is no database throws, and a database without the expected table
 * only shows a message. The registry folders and the message handler are process-wide, so the
 * scoped objects that set them must be created before the module and outlive its construction.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "KladrFixture.h"
#include "shell/Database.h"
#include "shell/kladr/KladrCodes.h"

TEST(KladrCodes, LikePatternOfEachKindOfCode)
{
    // A code has 2 digits for the region, 3 each for district, town and settlement, and 2 for
    // actuality. For 01 004 000 000 00 the pattern keeps the first three groups, 01004000%, which
    // takes in the district and the settlements directly in it but not those under its towns. A
    // settlement has nothing below it, so its full code is used without a wildcard.
    const struct {
        const char* code;
        const char* pattern;
    } cases[] = {
        {"", ""},
        {"0100000000000", "01%"}, // region
        {"0100400000000", "01004000%"}, // district
        {"0100000100000", "01000001%"}, // town directly under the region
        {"0100200000100", "0100200000100"}, // settlement of a district
        {"0100000100200", "0100000100200"}, // settlement of a town
        {"01004000000", "01004000%"}, // without actuality
    };
    for (const auto& c : cases)
        EXPECT_EQ(KLADRToLikePattern(QString::fromLatin1(c.code)), QString::fromLatin1(c.pattern)) << c.code;
}

namespace {

// program folder five levels deep: root/l1/l2/l3/l4/bin
struct Folders {
    // Each object has its own tree, removed with it, so a file placed for one case cannot be found
    // in the next.
    QTemporaryDir root;
    QString bin;
    Folders()
    {
        // Deep enough that four steps up from bin end at l1, still inside the temporary tree.
        bin = root.filePath(QStringLiteral("l1/l2/l3/l4/bin"));
        QDir().mkpath(bin);
    }
    // The folder the given number of steps above bin; 0 is bin itself.
    QString up(int levels) const
    {
        QDir d(bin);
        for (int i = 0; i < levels; ++i)
            d.cdUp();
        return d.path();
    }
    // Places an empty classifier in the folder and returns its absolute path, the form in which
    // the search reports it. Empty is enough where only the search is tested, not the opening.
    static QString put(const QString& folder)
    {
        QFile f(QDir(folder).filePath(QStringLiteral("KLADR.mdb")));
        f.open(QIODevice::WriteOnly);
        return QFileInfo(f).absoluteFilePath();
    }
};

} // namespace

TEST(KladrCodes, ProgramFolderAndThreeAncestorsAreSearched)
{
    // Step 3 is l2 and is still searched; step 4 is l1, where the file must no longer be found.
    for (int levels = 0; levels <= 4; ++levels) {
        Folders f;
        const QString file = Folders::put(f.up(levels));
        EXPECT_EQ(FindKLADRFile(QString(), f.bin), levels <= 3 ? file : QString()) << levels;
    }
    // The nearest one wins.
    Folders f;
    Folders::put(f.up(3));
    const QString near = Folders::put(f.up(1));
    EXPECT_EQ(FindKLADRFile(QString(), f.bin), near);
}

TEST(KladrCodes, SettingFolderIsTheOnlyOneTried)
{
    Folders f;
    const QString folder = f.root.filePath(QStringLiteral("classifier"));
    QDir().mkpath(folder);
    // A file the search would find without the setting, to prove that the setting rules it out.
    Folders::put(f.bin);
    // Named folder without the file: the program folder is not tried.
    EXPECT_EQ(FindKLADRFile(folder, f.bin), QString());
    const QString file = Folders::put(folder);
    // A trailing slash or backslash in the setting leads to the same file.
    for (const QString& setting : {folder, folder + u'/', folder + u'\\'})
        EXPECT_EQ(FindKLADRFile(setting, f.bin), file) << setting.toStdString();
}

TEST(KladrData, MissingFileIsReportedAndEndsTheProgram)
{
    Folders f;
    ScopedKladrPath none{QString()};
    ScopedMessages messages;
    // The constructor does not throw here: it shows one message and leaves an object that answers
    // each request with an empty list.
    Tdmk kladr(f.bin);
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Отсутствует файл KLADR.mdb")});
    EXPECT_TRUE(kladr.TerminateRequested());
    EXPECT_FALSE(kladr.IsConnected());
    EXPECT_TRUE(kladr.adqRegions().isEmpty());
    EXPECT_TRUE(kladr.OpenLevel2(QStringLiteral("01")).isEmpty());
}

TEST(KladrData, RegistryFolderIsUsedWithOrWithoutSeparator)
{
    Folders f;
    const QString folder = f.root.filePath(QStringLiteral("classifier"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("KLADR.mdb"));
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/KLADR.mdb"), file);
    // A folder the program may not write to.
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(file, readOnly);
    // The execute bits stay, as without them nothing inside the folder could be opened.
    QFile::setPermissions(folder, readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    for (const QString& value : {folder, folder + u'/'}) {
        ScopedKladrPath setting(value);
        ScopedMessages messages;
        // The program folder holds no classifier, so the one that is opened can only come from the
        // setting.
        Tdmk kladr(f.bin);
        EXPECT_TRUE(messages.texts.isEmpty());
        EXPECT_EQ(kladr.FilePath(), QFileInfo(file).absoluteFilePath());
        EXPECT_EQ(kladr.adqRegions().size(), 1);
        EXPECT_EQ(kladr.OpenLevel2(QStringLiteral("01")).size(), 9);
    }
    // Gives back write permission, or the temporary folder could not be removed at the end.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(KladrData, ProgramFindsTheBuiltClassifier)
{
    // Relies on the build having placed the classifier where the search from the test program's
    // folder reaches it.
    const QString found = FindKLADRFile(QString(), QCoreApplication::applicationDirPath());
    EXPECT_FALSE(found.isEmpty());
}

TEST(KladrData, FileThatIsNoDatabaseReachesTheStartUpNamingTheClassifier)
{
    // The length 16 takes in the literal's closing zero byte, which is part of the SQLite
    // signature. The third file therefore has a correct signature followed by 4080 bytes of 0xFF,
    // 4096 in all, and must be told apart from a file with no signature.
    const struct {
        QByteArray bytes;
        const char* cause;
    } cases[] = {
        {QByteArray(4096, 'x'), "в файле нет базы данных SQLite"},
        {QByteArray(), "файл пуст"},
        {QByteArray("SQLite format 3", 16) + QByteArray(4080, '\xff'), "заголовок базы данных неполон или испорчен"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("KLADR.mdb")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closing writes the bytes out before the module opens the file.
        file.close();
        ScopedKladrPath none{QString()};
        ScopedMessages messages;
        QString error;
        try {
            Tdmk kladr(dir.path());
        } catch (const DatabaseError& e) {
            // If nothing is thrown the text stays empty and the comparison below fails.
            error = e.text;
        }
        EXPECT_EQ(error, QStringLiteral("Ошибка при соединении с базой КЛАДР: адресный классификатор %1 не "
                                        "открывается (%2).")
                             .arg(QDir::toNativeSeparators(file.fileName()), QString::fromUtf8(c.cause)));
        // The message must speak of the classifier and not of a project file.
        EXPECT_FALSE(error.contains(QStringLiteral("проект")));
        // The exception is the only report; a box as well would tell the user twice.
        EXPECT_TRUE(messages.texts.isEmpty());
    }
}

// The classifier is only read: a second installation whose classifier is a
// hard link of the one a running data module reads starts as with a plain
// copy, reads the same regions, and nothing is made beside either name.
TEST(KladrData, HardLinkOfAClassifierInUseStarts)
{
    // Stays alive to the end of the test, so the file is in use while the second module opens it.
    AdygeaKladr first;
    ASSERT_FALSE(first.kladr->TerminateRequested());
    QTemporaryDir second;
    // A hard link works only within one file system; both folders are temporary ones, made in the
    // same place.
    ASSERT_EQ(::link(QFile::encodeName(first.dir.filePath(QStringLiteral("KLADR.mdb"))).constData(),
                     QFile::encodeName(second.filePath(QStringLiteral("KLADR.mdb"))).constData()),
              0);
    // Declared outside the macro, which runs its statement in a block of its own.
    std::unique_ptr<Tdmk> other;
    EXPECT_NO_THROW(other = std::make_unique<Tdmk>(second.path()));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->TerminateRequested());
    EXPECT_EQ(other->adqRegions().size(), first.kladr->adqRegions().size());
    EXPECT_FALSE(other->adqRegions().isEmpty());
    EXPECT_TRUE(first.messages.texts.isEmpty()) << first.messages.texts.join(u'|').toStdString();
    // Hidden entries are listed too, so a journal or lock file left under either name would be
    // seen.
    for (const QTemporaryDir* folder : {&first.dir, &second})
        EXPECT_EQ(QDir(folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("KLADR.mdb")});
}

TEST(KladrData, UnreadableClassifierLeavesTheRegionListEmpty)
{
    QTemporaryDir dir;
    {
        QSqlDatabase db
            = OpenConnection(dir.filePath(QStringLiteral("KLADR.mdb")), QStringLiteral("kladr-bad"), OpenMode::Create);
        // The file is a valid database, only without the table the module reads. The query is a
        // temporary, gone before the connection is closed below.
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Other (X)"));
    }
    CloseConnection(QStringLiteral("kladr-bad"));
    ScopedKladrPath none{QString()};
    ScopedMessages messages;
    Tdmk kladr(dir.path());
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Ошибка при соединении с базой КЛАДР.")});
    // Unlike a missing file, this does not end the program: it goes on with an empty list of
    // regions.
    EXPECT_FALSE(kladr.TerminateRequested());
    EXPECT_TRUE(kladr.adqRegions().isEmpty());
}

TEST(KladrData, RegionsAndLevelsOfAdygea)
{
    AdygeaKladr a;
    ASSERT_TRUE(a.messages.texts.isEmpty());
    ASSERT_EQ(a.kladr->adqRegions().size(), 1);
    EXPECT_EQ(a.kladr->adqRegions()[0].RNAME, QStringLiteral("Адыгея Респ"));
    EXPECT_EQ(a.kladr->adqRegions()[0].CODE, QStringLiteral("0100000000000"));
    EXPECT_EQ(a.kladr->LocateRegion(QStringLiteral("0100000000000")), QStringLiteral("Адыгея Респ"));
    // A region the classifier does not have gives no value.
    EXPECT_FALSE(a.kladr->LocateRegion(QStringLiteral("7700000000000")));

    // No row of the extract marks a regional centre: the region alone.
    const auto& level1 = a.kladr->OpenLevel1(QStringLiteral("01"));
    ASSERT_EQ(level1.size(), 1);
    EXPECT_EQ(level1[0].CODE, QStringLiteral("0100000000000"));

    QStringList names, codes;
    for (const KladrRow& r : a.kladr->OpenLevel2(QStringLiteral("01"))) {
        names << r.NAMESCR;
        codes << r.CODE;
    }
    EXPECT_EQ(names, AdygeaLevel2Names());
    // The region's own row belongs to level 1 and must not be repeated among its districts and
    // towns.
    EXPECT_FALSE(codes.contains(QStringLiteral("0100000000000")));
    EXPECT_TRUE(a.kladr->OpenLevel2(QStringLiteral("77")).isEmpty());

    // The classifier is only read (its folder may be read-only or shared):
    // the connection is read-only, the file stays as built and no journal
    // appears beside it.
    EXPECT_EQ(sqlite3_db_readonly(SqliteHandle(QSqlDatabase::database(a.kladr->ConnectionName(), false)), "main"), 1);
    const QString path = a.dir.filePath(QStringLiteral("KLADR.mdb"));
    const auto bytes = [](const QString& p) {
        QFile file(p);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(bytes(path), bytes(QCoreApplication::applicationDirPath() + QStringLiteral("/KLADR.mdb")));
    // Byte 18 of an SQLite header is the write version of the format; 2 would mean a write-ahead
    // log, which needs extra files beside the database.
    EXPECT_EQ(bytes(path)[18], 1); // rollback-journal mode
    EXPECT_EQ(QDir(a.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("KLADR.mdb")});
}

TEST(KladrData, LevelsOnASmallClassifier)
{
    // Regional centres (STATUS 2 or 3) directly under the region join the
    // region in level 1; settlements and other regions never appear; names
    // are ordered without regard to case.
    QTemporaryDir dir;
    {
        QSqlDatabase db = OpenConnection(dir.filePath(QStringLiteral("KLADR.mdb")), QStringLiteral("kladr-small"),
                                         OpenMode::Create);
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE KLADR (NAME, SOCR, CODE, \"INDEX\", OCATD, STATUS)"));
        // The centre with status 2 has town code 001 and no district, so it appears in both
        // levels. The district with status 3 stays out of level 1, since it is not a town. The row
        // ending in 51 has a non-zero actuality and appears in neither level.
        const char* rows[][4] = {
            {"Юг", "обл", "7700000000000", "0"},   {"центр", "г", "7700000100000", "2"},
            {"Бор", "г", "7700000200000", "0"},    {"Елкинский", "р-н", "7700300000000", "0"},
            {"Аул", "п", "7700300000100", "0"},    {"Березовский", "р-н", "7700100000000", "3"},
            {"Старое", "г", "7700000300051", "0"}, {"Соседний", "р-н", "7800100000000", "0"},
        };
        q.prepare(QStringLiteral("INSERT INTO KLADR (NAME, SOCR, CODE, STATUS) VALUES (?, ?, ?, ?)"));
        for (const auto& r : rows) {
            for (int i = 0; i < 4; ++i)
                q.bindValue(i, QString::fromUtf8(r[i]));
            ASSERT_TRUE(q.exec());
        }
    }
    CloseConnection(QStringLiteral("kladr-small"));
    ScopedKladrPath none{QString()};
    ScopedMessages messages;
    Tdmk kladr(dir.path());
    QStringList level1, level2;
    for (const KladrRow& r : kladr.OpenLevel1(QStringLiteral("77")))
        level1 << r.NAMESCR;
    for (const KladrRow& r : kladr.OpenLevel2(QStringLiteral("77")))
        level2 << r.NAMESCR;
    // By plain character codes the capital letter would sort first; without regard to case the
    // centre precedes the region.
    EXPECT_EQ(level1, (QStringList{QStringLiteral("центр г"), QStringLiteral("Юг обл")}));
    EXPECT_EQ(level2,
              (QStringList{QStringLiteral("Березовский р-н"), QStringLiteral("Бор г"), QStringLiteral("Елкинский р-н"),
                           QStringLiteral("центр г")}));
}

// The classifier builder: the kinds that follow from an extract, and no file
// at all from a bad one.
TEST(KladrBuilder, KindsFollowFromLevelAndName)
{
    QTemporaryDir dir;
    // Writes an extract with the header line added, runs the builder as a separate process and
    // returns its exit code. The output path is the first argument, the extract the second.
    const auto build = [&](const QByteArray& csv) {
        QFile in(dir.filePath(QStringLiteral("extract.csv")));
        EXPECT_TRUE(in.open(QIODevice::WriteOnly));
        in.write("level,type,code,name\n" + csv);
        in.close();
        QProcess p;
        p.start(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tools/make_kladr")),
                {dir.filePath(QStringLiteral("KLADR.mdb")), in.fileName()});
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    };
    // The kinds are not in the extract as such: "Республика Адыгея" has to become "Адыгея Респ", a
    // district gets "р-н" and a city "г".
    ASSERT_EQ(build("1,region,0100000000000,Республика Адыгея\n"
                    "1,region,2300000000000,Краснодарский край\n"
                    "2,district,0100200000000,Кошехабльский\n"
                    "3,city,0100000100000,Майкоп\n"
                    "4,settlement,0100200000100,Кошехабль\n"),
              0);
    {
        ScopedKladrPath none{QString()};
        ScopedMessages messages;
        Tdmk kladr(dir.path());
        QStringList regions;
        for (const KladrRegion& r : kladr.adqRegions())
            regions << r.RNAME;
        EXPECT_EQ(regions, (QStringList{QStringLiteral("Адыгея Респ"), QStringLiteral("Краснодарский край")}));
        QStringList level2;
        for (const KladrRow& r : kladr.OpenLevel2(QStringLiteral("01")))
            level2 << r.NAMESCR;
        // The settlement from the extract is missing here because it lies inside a district.
        EXPECT_EQ(level2, (QStringList{QStringLiteral("Кошехабльский р-н"), QStringLiteral("Майкоп г")}));
    }
    // Removes the result of the good run, so that a classifier found afterwards could only come
    // from the bad one.
    QFile::remove(dir.filePath(QStringLiteral("KLADR.mdb")));
    // The code has 12 digits instead of 13.
    EXPECT_NE(build("2,district,010020000000,Кошехабльский\n"), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("extract.csv")});
}

// The classifier builder refuses a line it cannot read whole, naming the line.
TEST(KladrBuilder, UnreadableLinesAreRefusedWithTheirNumber)
{
    // The bad line is the third of the file, after the header and a valid region, hence ":3:" in
    // each message. In the first case an unquoted comma inside the name makes five fields out of
    // four.
    const struct {
        QByteArray line;
        const char* message;
    } refused[] = {
        {"2,district,0100200000000,Кошехабльский, Адыгея", ":3: полей 5, а должно быть четыре"},
        {"2,district,0100200000000,\"Кошехабльский", ":3: кавычка не закрыта"},
        {"2,district,0100200000000,\xca\xee\xf8\xe5\xf5\xe0\xe1\xeb\xfc", ":3: текст не в кодировке UTF-8"},
        {"2,district,0100200000000", ":3: полей 3, а должно быть четыре"},
    };
    for (const auto& c : refused) {
        // A new folder for each case, so the listing at the end shows only what this run left.
        QTemporaryDir dir;
        QFile in(dir.filePath(QStringLiteral("extract.csv")));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        in.write("level,type,code,name\n1,region,0100000000000,Адыгея\n" + c.line + "\n");
        in.close();
        QProcess p;
        p.start(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tools/make_kladr")),
                {dir.filePath(QStringLiteral("KLADR.mdb")), in.fileName()});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_NE(p.exitCode(), 0) << c.line.toStdString();
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        // The message starts with the path as it was given to the builder, followed by the line
        // number.
        EXPECT_TRUE(errors.contains(in.fileName() + QString::fromUtf8(c.message))) << errors.toStdString();
        // The valid second line must not leave a partly filled classifier behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("extract.csv")});
    }
}
