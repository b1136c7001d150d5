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

// An SQLite objects' file with table Buildings (without the column left out).
QString writeOks(const QTemporaryDir& dir, const std::vector<Building>& buildings,
                 const QString& leftOut = QString())
{
    const QString path = dir.filePath(QStringLiteral("objects.oks"));
    QFile::remove(path);
    sqlite3* h = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &h);
    QStringList columns{"ID INTEGER", "CadastralNo TEXT", "BuildingName TEXT", "Assignation TEXT", "Area REAL"};
    columns.removeIf([&](const QString& c) { return !leftOut.isEmpty() && c.startsWith(leftOut); });
    ExecSql(h, QStringLiteral("CREATE TABLE Buildings (") + columns.join(", ") + u')');
    for (const Building& b : buildings)
        if (leftOut.isEmpty())
            ExecSql(h, "INSERT INTO Buildings VALUES (?, ?, ?, ?, ?)",
                    {b.id, QString::fromUtf8(b.number), b.name, b.purpose, b.area});
    sqlite3_close(h);
    return path;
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
    ASSERT_TRUE(ReadOksBuildings(*reader, buildings));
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
        const OksParcelResult r = AssembleOksParcel(QString::fromUtf8(c.entries), buildings);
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
        EXPECT_EQ(out.lines, (QStringList{"11:22:333333:45: + названия + назначения + площадь", "Изменено 1 участков"}));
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
    ASSERT_TRUE(ReadOksBuildings(*reader, buildings));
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
