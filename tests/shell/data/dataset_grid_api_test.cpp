// What the grid asks of the dataset layer: the lookup definition of a field,
// the edit text of any row, and an order by index field names with a
// direction, on tables and on SELECTs (paged or read whole).
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

namespace {

struct GridApiDb {
    QTemporaryDir dir;
    QString name = QStringLiteral("dsgridapi");
    sqlite3* h = nullptr;
    GridApiDb()
    {
        QSqlDatabase db = OpenConnection(dir.filePath("t.nuva"), name, OpenMode::Create);
        h = SqliteHandle(db);
        ExecSql(h, "CREATE TABLE Soils (ID INTEGER PRIMARY KEY, Code TEXT(10))");
        ExecSql(h, "CREATE TABLE Items (ID INTEGER PRIMARY KEY, Name TEXT(20), Price REAL, SoilID INTEGER)");
        ExecSql(h, "INSERT INTO Soils VALUES (3, 'A01'), (7, 'B02')");
        ExecSql(h,
                "INSERT INTO Items VALUES (1, 'Дуб', 2.5, 3), (2, 'Берёза', 1.25, 7), (3, 'Ясень', 2.5, 3), "
                "(4, 'Липа', 0.5, NULL)");
    }
    ~GridApiDb() { CloseConnection(name); }
};

QStringList Names(DataSet& ds)
{
    QStringList names;
    for (int r = 0; r < ds.recordCount(); ++r)
        names << ds.valueAt(r, ds.fieldByName("Name")).toString();
    return names;
}

} // namespace

TEST(DataSetGridApi, LookupDefinitionAndEditTextOfAnyRow)
{
    GridApiDb db;
    DataSet soils("adsSoils");
    soils.setConnection(db.name);
    soils.setTableName("Soils");
    soils.open();
    DataSet items("adsItems");
    items.setConnection(db.name);
    items.setTableName("Items");
    Field* soil = items.addField("SoilCode", FieldType::Text, FieldKind::Lookup);
    soil->setLookup(&soils, "SoilID", "ID", "Code");
    items.open();
    EXPECT_EQ(soil->lookupDataSet(), &soils);
    EXPECT_EQ(soil->keyFields(), "SoilID");
    EXPECT_EQ(soil->lookupKeyFields(), "ID");
    EXPECT_EQ(soil->lookupResultField(), "Code");
    EXPECT_EQ(items.fieldByName("Name")->lookupDataSet(), nullptr);
    // The edit text of a row that is not the current one, as Field::text.
    Field* price = items.fieldByName("Price");
    items.setRecNo(2);
    const QString current = price->text();
    items.first();
    EXPECT_EQ(items.textAt(1, price), current);
    EXPECT_EQ(items.textAt(1, price), "1,25");
    EXPECT_EQ(items.textAt(1, soil), "B02");
    EXPECT_EQ(items.textAt(99, price), "");
}

TEST(DataSetGridApi, IndexFieldNamesWithDirection)
{
    GridApiDb db;
    const QStringList byNameAsc = {"Берёза", "Дуб", "Липа", "Ясень"};
    const QStringList byNameDesc = {"Ясень", "Липа", "Дуб", "Берёза"};
    DataSet table("tblItems");
    table.setConnection(db.name);
    table.setTableName("Items");
    DataSet paged("adsItems");
    paged.setConnection(db.name);
    paged.setSql("SELECT * FROM Items ORDER BY ID");
    paged.setKeyField("ID");
    DataSet whole("qryItems");
    whole.setConnection(db.name);
    whole.setSql("SELECT Name, Price FROM Items ORDER BY Name");
    struct Case {
        const char* names;
        QStringList expected;
    };
    const Case cases[] = {
        {"Name ASC", byNameAsc},
        {"Name desc", byNameDesc},
        {"Name", byNameAsc},
        {"Price DESC;Name ASC", {"Дуб", "Ясень", "Берёза", "Липа"}},
        {"Price;Name DESC", {"Липа", "Берёза", "Ясень", "Дуб"}},
    };
    for (DataSet* ds : {&table, &paged, &whole}) {
        for (const Case& c : cases) {
            ds->setIndexFieldNames(c.names);
            ds->close();
            ds->open();
            EXPECT_EQ(Names(*ds), c.expected) << ds->name().toStdString() << " " << c.names;
        }
    }
    // Without index field names a SELECT keeps its own order.
    paged.setIndexFieldNames(QString());
    paged.requery();
    EXPECT_EQ(Names(paged), QStringList({"Дуб", "Берёза", "Ясень", "Липа"}));
    // The filter and the order together; a paged dataset finds a row by key.
    paged.setIndexFieldNames("Name DESC");
    paged.setFilter("Price > 1");
    paged.setFiltered(true);
    paged.requery();
    EXPECT_EQ(Names(paged), QStringList({"Ясень", "Дуб", "Берёза"}));
    EXPECT_TRUE(paged.locate("ID", {1}));
    EXPECT_EQ(paged.recNo(), 2);
}
