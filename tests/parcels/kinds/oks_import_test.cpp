// The load of capital construction objects: the readers of the objects'
// files (Jet through libmdb, SQLite read only) and the rules that make a
// parcel's names, purposes and area of its objects.
#include "KindsFixture.h"
#include "parcels/oks/ForeignTable.h"
#include "parcels/oks/OksImport.h"
#include "platform/Feedback.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <clocale>
#include <gtest/gtest.h>

namespace {

struct Building {
    int id;
    const char* number;
    QVariant name, purpose, area;
};

// An SQLite objects' file with table Buildings (without the column left out;
// the area of the type given, none keeping each value's own).
QString writeOks(const QTemporaryDir& dir, const std::vector<Building>& buildings,
                 const QString& leftOut = QString(), const QString& areaType = "REAL")
{
    const QString path = dir.filePath(QStringLiteral("objects.oks"));
    QFile::remove(path);
    sqlite3* h = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &h);
    QStringList columns{"ID INTEGER", "CadastralNo TEXT", "BuildingName TEXT", "Assignation TEXT", ("Area " + areaType).trimmed()};
    columns.removeIf([&](const QString& c) { return !leftOut.isEmpty() && c.startsWith(leftOut); });
    ExecSql(h, QStringLiteral("CREATE TABLE Buildings (") + columns.join(", ") + u')');
    ExecSql(h, "BEGIN");
    for (const Building& b : buildings)
        if (leftOut.isEmpty())
            ExecSql(h, "INSERT INTO Buildings VALUES (?, ?, ?, ?, ?)",
                    {b.id, QString::fromUtf8(b.number), b.name, b.purpose, b.area});
    ExecSql(h, "COMMIT");
    sqlite3_close(h);
    return path;
}

// Every object of the file, as when every one is named by a parcel.
bool readAll(ForeignTableReader& reader, OksBuildings& buildings)
{
    OksNumbers all;
    reader.ReadTable("Buildings", {"CadastralNo"}, [&](const QVariantList& row) {
        all.insert(row[0].toString());
        return true;
    });
    QStringList notes;
    return ReadOksBuildings(reader, all, buildings, notes);
}

// The message of the DatabaseError that reading the file's Buildings throws.
QString readError(const QString& path)
{
    try {
        auto reader = OpenForeignDatabase(path);
        OksBuildings buildings;
        readAll(*reader, buildings);
    } catch (const DatabaseError& e) {
        return e.text;
    }
    return {};
}

QByteArray digestOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

const std::vector<Building> kBuildings = {
    {1, "11:22:0333333:0044", "Дом", "Жилое", 120.5},
    {2, "11:22:0333333:0045", "Сарай", "Хозяйственное", 20},
    {3, "11:22:0333333:0044", "Дубль", "Второй", 999}, // the same number: the first one counts
    {4, "11:22:0333333:0046", QVariant(), QVariant(), 35},
    {5, "Без номера", "Навес", "", QVariant()},
};

} // namespace

TEST(OksImport, ParcelsGetTheNamesPurposesAndAreaOfTheirObjects)
{
    OksBuildings buildings;
    QTemporaryDir dir;
    auto reader = OpenForeignDatabase(writeOks(dir, kBuildings));
    ASSERT_TRUE(readAll(*reader, buildings));
    const struct {
        const char* entries;
        bool changes;
        QVariant names, dests, area;
        const char* line;
    } cases[] = {
        // Both forms of the number find one object.
        {"11:22:333333:44", true, "Дом", "Жилое", 120.5, "11:22:333333:44: + названия + назначения + площадь"},
        {" 11:22:0333333:0044 ;\n11:22:333333:45", true, "Дом; Сарай", "Жилое; Хозяйственное", 140.5,
         "11:22:333333:45: + названия + назначения + площадь"},
        // The second not found keeps its separator; the line names the last entry.
        {"11:22:333333:44;11:22:333333:99", true, "Дом; ", "Жилое; ", 120.5,
         "11:22:333333:99: + названия + назначения + площадь"},
        // Empty names with an area.
        {"11:22:333333:46", true, QVariant(), QVariant(), 35.0, "11:22:333333:46: + площадь"},
        // An entry that is no number is looked up as it stands.
        {"Без номера", true, "Навес", QVariant(), QVariant(), "Без номера: + названия"},
        {"11:22:333333:99", false, {}, {}, {}, ""},
        {" ; \n", false, {}, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        const OksParcelResult r = AssembleOksParcel("01:02:0000001:1", QString::fromUtf8(c.entries), buildings);
        EXPECT_EQ(r.changes, c.changes);
        if (!c.changes)
            continue;
        EXPECT_EQ(r.names.isNull(), c.names.isNull());
        EXPECT_EQ(r.names.toString(), c.names.toString());
        EXPECT_EQ(r.dests.toString(), c.dests.toString());
        EXPECT_EQ(r.area.isNull(), c.area.isNull());
        EXPECT_DOUBLE_EQ(r.area.toDouble(), c.area.toDouble());
        EXPECT_EQ(r.protocolLine, QString::fromUtf8(c.line));
    }
    EXPECT_EQ(EmptyIfOnlySeparators(" ; ;"), QString());
    EXPECT_EQ(EmptyIfOnlySeparators("a; "), QStringLiteral("a; "));
}

TEST(OksImport, LoadReplacesTheColumnsInOneRunAndARerunGivesTheSame)
{
    ProjectFixture p{AddKindParcels};
    p.exec("UPDATE Parcels SET InnerCadastralNos = '11:22:333333:44;11:22:333333:45' WHERE ID = 1");
    p.exec("UPDATE Parcels SET InnerCadastralNos = '11:22:333333:99', InnerNames = 'старое' WHERE ID = 2");
    p.exec("UPDATE Parcels SET InnerNames = 'было', InnerArea = 5 WHERE ID = 3");
    QTemporaryDir dir;
    const QString file = writeOks(dir, kBuildings);
    const QByteArray before = digestOf(file);
    for (int run = 0; run < 2; ++run) {
        auto reader = OpenForeignDatabase(file);
        Feedback feedback;
        const OksImportOutcome out = ImportOksFile(p.h(), *reader, &feedback);
        ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        EXPECT_EQ(out.changed, 1);
        EXPECT_EQ(out.lines, (QStringList{"11:22:333333:45: + названия + назначения + площадь", "Изменено 1 участок"}));
        EXPECT_EQ(p.value("SELECT InnerNames FROM Parcels WHERE ID = 1").toString(), "Дом; Сарай");
        EXPECT_DOUBLE_EQ(p.value("SELECT InnerArea FROM Parcels WHERE ID = 1").toDouble(), 140.5);
        // None found, no entries: unchanged.
        EXPECT_EQ(p.value("SELECT InnerNames FROM Parcels WHERE ID = 2").toString(), "старое");
        EXPECT_EQ(p.value("SELECT InnerNames FROM Parcels WHERE ID = 3").toString(), "было");
    }
    // The objects' file is read, never written.
    EXPECT_EQ(digestOf(file), before);
    EXPECT_FALSE(QFile::exists(file + "-wal"));
}

TEST(OksImport, AFileWithoutAColumnOrNoDatabaseChangesNothing)
{
    ProjectFixture p{AddKindParcels};
    p.exec("UPDATE Parcels SET InnerCadastralNos = '11:22:333333:44' WHERE ID = 1");
    QTemporaryDir dir;
    {
        auto reader = OpenForeignDatabase(writeOks(dir, kBuildings, "Assignation"));
        const OksImportOutcome out = ImportOksFile(p.h(), *reader, nullptr);
        EXPECT_TRUE(out.error.contains("Assignation")) << out.error.toStdString();
        EXPECT_TRUE(out.lines.isEmpty());
    }
    EXPECT_TRUE(p.value("SELECT InnerNames FROM Parcels WHERE ID = 1").isNull());

    const QString text = dir.filePath("text.oks");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a database at all, just some text");
    f.close();
    try {
        OpenForeignDatabase(text);
        FAIL() << "a text file was opened";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains("text.oks")) << e.text.toStdString();
    }
}

TEST(OksImport, ACancelledLoadChangesNothing)
{
    ProjectFixture p{AddKindParcels};
    p.exec("UPDATE Parcels SET InnerCadastralNos = '11:22:333333:44' WHERE ID = 1");
    QTemporaryDir dir;
    OksBuildings buildings;
    auto reader = OpenForeignDatabase(writeOks(dir, kBuildings));
    ASSERT_TRUE(readAll(*reader, buildings));
    Feedback feedback;
    feedback.Cancel();
    const OksImportOutcome out = ImportOksObjects(p.h(), buildings, &feedback);
    EXPECT_TRUE(out.canceled);
    EXPECT_EQ(out.changed, 0);
    EXPECT_TRUE(p.value("SELECT InnerNames FROM Parcels WHERE ID = 1").isNull());
}

// The Jet reader on a small public Access file, in the C locale and in a
// locale whose decimal separator is a comma.
TEST(OksImport, JetReaderReadsATableByColumnNamesInEveryLocale)
{
    const QString file = QStringLiteral(NUVA_TEST_DATA_DIR "/jet/DateTestDatabase.mdb");
    ASSERT_EQ(ForeignFileKindOf(file), ForeignFileKind::Jet);
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "ru_RU.UTF-8"}) {
        SCOPED_TRACE(locale);
        std::setlocale(LC_ALL, locale);
        auto reader = OpenForeignDatabase(file);
        std::vector<QVariantList> rows;
        reader->ReadTable("DateTest", {"ShortTextCol", "IDCol", "LongTextCol", "DateTimeCol"},
                          [&](const QVariantList& row) {
                              rows.push_back(row);
                              return true;
                          });
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(rows[0][0].toString(), "Hello");
        EXPECT_EQ(rows[1][0].toString(), "Year 1999");
        EXPECT_EQ(rows[1][2].toString(), "Year 9999");
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i][1].typeId(), QMetaType::LongLong);
            EXPECT_EQ(rows[i][1].toLongLong(), qint64(i + 1));
        }
        EXPECT_EQ(rows[0][3].toDateTime().date().year(), 2021);
        try {
            reader->ReadTable("DateTest", {"Area"}, [](const QVariantList&) { return true; });
            ADD_FAILURE() << "a missing column was read";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.text.contains("Area"));
        }
        EXPECT_THROW(reader->ReadTable("Buildings", {"ID"}, [](const QVariantList&) { return true; }),
                     DatabaseError);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

// Objects' files made to hang, fill the disk or mislead: only a table with
// stored columns is read, never sorted; a damaged file is told as itself.
TEST(OksImport, HostileObjectsFilesAreRefusedByName)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        const char* schema;
        const char* error;
    } cases[] = {
        // Sorting this endless view would fill the disk before the first row.
        {"view",
         "CREATE VIEW Buildings AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
         "SELECT i AS ID, 'x' AS CadastralNo, 'a' AS BuildingName, 'b' AS Assignation, 1 AS Area FROM n",
         "Buildings — не таблица, а представление (view)"},
        {"index", "CREATE TABLE t (x); CREATE INDEX Buildings ON t (x)", "Buildings — не таблица, а индекс"},
        {"computed",
         "CREATE TABLE Buildings (ID INTEGER, CadastralNo TEXT, BuildingName TEXT, Assignation TEXT, "
         "Area REAL AS (length(BuildingName)))",
         "Столбец Area таблицы Buildings файла \"objects.oks\" вычисляется при чтении"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("objects.oks");
        QFile::remove(path);
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &h);
        ASSERT_EQ(sqlite3_exec(h, c.schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
        sqlite3_close(h);
        const QString error = readError(path);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
    }

    // A file whose table pages are damaged: the message names the objects'
    // file, not the project.
    std::vector<Building> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back({i, "11:22:0333333:0044", QString(40, u'д'), "Жилое", 1.0});
    const QString damaged = writeOks(dir, many);
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        for (qint64 at = 4096 * 3; at + 4096 <= size; at += 4096 * 4) {
            f.seek(at);
            f.write(QByteArray(4096, char(0x5A)));
        }
    }
    const QString error = readError(damaged);
    EXPECT_TRUE(error.contains("objects.oks")) << error.toStdString();
    EXPECT_TRUE(error.contains("повреждён")) << error.toStdString();
    EXPECT_FALSE(error.contains("проекта")) << error.toStdString();
}

// Отмена reaches the reading itself: it ends at once, the rows handed over
// stop, and the result says so.
TEST(OksImport, ACancelEndsTheReadingAtOnce)
{
    QTemporaryDir dir;
    std::vector<Building> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back({i, "11:22:0333333:0044", "Дом", "Жилое", 1.0});
    auto reader = OpenForeignDatabase(writeOks(dir, many));
    int rows = 0;
    bool canceled = false;
    EXPECT_FALSE(reader->ReadTable(
        "Buildings", {"ID"},
        [&](const QVariantList&) {
            canceled = ++rows == 10;
            return true;
        },
        [&] { return canceled; }));
    EXPECT_LT(rows, 200);
}

// Only the objects the project's parcels name are kept; a name or purpose
// longer than a text column is cut, and an area that is no finite number
// (also a sum of two that overflows) is never stored: the protocol names
// the object and the value.
TEST(OksImport, LongTextsAndAreasThatAreNoFiniteNumbers)
{
    ProjectFixture p{AddKindParcels};
    p.exec("UPDATE Parcels SET InnerCadastralNos = '11:22:333333:1;11:22:333333:2;11:22:333333:3' WHERE ID = 1");
    p.exec("UPDATE Parcels SET InnerCadastralNos = '11:22:333333:4;11:22:333333:5;11:22:333333:7' WHERE ID = 2");
    QTemporaryDir dir;
    const QString file = writeOks(dir, {{1, "11:22:0333333:0001", QString(300, u'д'), "Жилое", 10.0},
                                        {2, "11:22:0333333:0002", "Сарай", QString(256, u'x'), "1e400"},
                                        {3, "11:22:0333333:0003", "Навес", "", QVariant()},
                                        {4, "11:22:0333333:0004", "Склад", "", 1e308},
                                        {5, "11:22:0333333:0005", "Склад", "", 1e308},
                                        {6, "11:22:0333333:0009", "Ничей", "", 5.0}},
                                   QString(), QString());
    {
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(file).constData(), &h);
        ExecSql(h, "UPDATE Buildings SET Area = 9e999 WHERE ID = 3");
        // An area stored as a blob with a NUL byte.
        ExecSql(h, "INSERT INTO Buildings VALUES (7, '11:22:0333333:0007', 'Будка', '', x'31003278')");
        sqlite3_close(h);
    }
    auto reader = OpenForeignDatabase(file);
    OksBuildings buildings;
    QStringList notes;
    ASSERT_TRUE(ReadOksBuildings(*reader, OksNumbersOfParcels(p.h()), buildings, notes));
    EXPECT_EQ(buildings.size(), 6);
    EXPECT_FALSE(buildings.contains("11:22:0333333:0009"));

    reader = OpenForeignDatabase(file);
    const OksImportOutcome out = ImportOksFile(p.h(), *reader);
    ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    EXPECT_EQ(out.changed, 2);
    EXPECT_EQ(out.lines,
              (QStringList{"Объект 11:22:0333333:0001: наименование длиннее 255 знаков, записаны первые 255",
                           "Объект 11:22:0333333:0002: назначение длиннее 255 знаков, записаны первые 255",
                           "Объект 11:22:0333333:0002: площадь «1e400» не является конечным числом и не учтена",
                           "Объект 11:22:0333333:0003: площадь «inf» не является конечным числом и не учтена",
                           "Объект 11:22:0333333:0007: площадь «1\\x002x» не является конечным числом и не учтена",
                           "11:22:333333:3: + названия + назначения + площадь",
                           "Участок 01:03:0000001:2: сумма площадей объектов не является конечным числом, площадь "
                           "не записана",
                           "11:22:333333:7: + названия", "Изменено 2 участка"}));
    for (const QString& line : out.lines)
        for (const QChar c : line)
            EXPECT_GE(c.unicode(), 0x20) << line.toStdString();
    EXPECT_EQ(p.value("SELECT InnerNames FROM Parcels WHERE ID = 1").toString(),
              QString(255, u'д') + "; Сарай; Навес");
    EXPECT_DOUBLE_EQ(p.value("SELECT InnerArea FROM Parcels WHERE ID = 1").toDouble(), 10.0);
    EXPECT_TRUE(p.value("SELECT InnerArea FROM Parcels WHERE ID = 2").isNull());
    EXPECT_EQ(p.value("SELECT count(*) FROM Parcels WHERE InnerArea > 1e308").toInt(), 0);
}

// One value longer than 64 MB ends the reading with its message: a file
// cannot make the load take the memory of a value up to SQLite's own limit.
TEST(OksImport, AValueLongerThan64MegabytesEndsTheReading)
{
    QTemporaryDir dir;
    const QString path = writeOks(dir, kBuildings);
    {
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &h);
        ExecSql(h, "UPDATE Buildings SET BuildingName = CAST(zeroblob(65 * 1024 * 1024) AS TEXT) WHERE ID = 2");
        sqlite3_close(h);
    }
    const QString error = readError(path);
    EXPECT_TRUE(error.contains("В файле ОКС \"objects.oks\" есть значение длиннее 64 МБ")) << error.toStdString();
}

// A picture (OLE) column of a Jet file holds no text: it is refused by
// name, never read as invented text. The column of long texts of the public
// file is made an OLE column here.
TEST(OksImport, JetReaderRefusesAPictureColumn)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("pictures.mdb");
    ASSERT_TRUE(QFile::copy(QStringLiteral(NUVA_TEST_DATA_DIR "/jet/DateTestDatabase.mdb"), file));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        constexpr qint64 kLongTextColumnType = 18 * 4096 + 163; // the column's entry in the table's definition
        f.seek(kLongTextColumnType);
        ASSERT_EQ(f.read(1), QByteArray(1, char(0x0C))); // memo
        f.seek(kLongTextColumnType);
        f.write(QByteArray(1, char(0x0B))); // OLE object
    }
    auto reader = OpenForeignDatabase(file);
    try {
        reader->ReadTable("DateTest", {"IDCol", "LongTextCol"}, [](const QVariantList&) { return true; });
        ADD_FAILURE() << "a picture column was read as text";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains("LongTextCol")) << e.text.toStdString();
        EXPECT_TRUE(e.text.contains("OLE")) << e.text.toStdString();
    }
    // The other columns are read as before.
    int rows = 0;
    reader->ReadTable("DateTest", {"IDCol", "ShortTextCol"}, [&](const QVariantList&) { return ++rows; });
    EXPECT_GE(rows, 4);
}
