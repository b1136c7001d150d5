/*
 * Runs DataSet against a real SQLite file: paged and whole reads, tables and joined SELECTs, then
 * edits, filters, finds and bulk posts. The shared fixture makes the schema and fills it by a
 * formula, so expected record numbers, areas and costs can be worked out by hand. Tests set a
 * dataset up while it is closed, open it, act through its fields, and compare what it shows with
 * what the file holds, read over the raw handle. The dataset writes on the connection of that
 * handle, so statements run there join its transactions.
 */
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

namespace {

// The destructor body closes the connection before the members go, so the temporary directory is
// removed only after its file is closed. A dataset must be declared after the Db it uses: it is
// then destroyed first, while the connection is still open.
struct Db {
    QTemporaryDir dir;
    QString name = QStringLiteral("dstest");
    // Borrowed from the named connection and valid until the destructor closes it; the tests use
    // it to look at the file behind the dataset's back.
    sqlite3* h = nullptr;
    Db()
    {
        QSqlDatabase db = OpenConnection(dir.filePath("t.nuva"), name, OpenMode::Create);
        h = SqliteHandle(db);
        ExecSql(h, "CREATE TABLE Segments (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT(10), SegmentNo INTEGER)");
        ExecSql(h,
                "CREATE TABLE Parcels (ID INTEGER PRIMARY KEY AUTOINCREMENT, CadastralNo TEXT(40), Area REAL, "
                "SegmentID INTEGER REFERENCES Segments(ID), CurCost REAL, Note MEMO, Checked BOOLEAN)");
        ExecSql(h, "CREATE INDEX ParcelsNo ON Parcels(CadastralNo)");
    }
    ~Db() { CloseConnection(name); }
    // Gives n parcels with the numbers 0 to n-1, each once: 7919 is prime, so i * 7919 % n repeats
    // nothing unless n is a multiple of 7919. With n = 10 the second row (i = 1) gets k = 9, Area
    // 109 and CurCost 10000. Sorted by CadastralNo, record r therefore has k = r - 1, whatever its
    // ID. The product is an int and stays in range for the 100000 rows used here.
    void fillParcels(int n)
    {
        ExecSql(h, "BEGIN");
        // The first segment of a new table gets ID 1, the value the odd rows below refer to; even
        // rows have no segment, so the join is met both with and without a match.
        ExecSql(h, "INSERT INTO Segments (Name, SegmentNo) VALUES ('Сегмент', 1)");
        SqlStatement ins(h, "INSERT INTO Parcels (CadastralNo, Area, SegmentID, CurCost) VALUES (?, ?, ?, ?)");
        for (int i = 0; i < n; ++i) {
            // Numbers in an order other than the IDs.
            const int k = (i * 7919) % n;
            ins.bindAll({QStringLiteral("01:01:%1:0001").arg(k, 7, 10, QChar('0')), 100.0 + k,
                         i % 2 ? QVariant(1) : QVariant(), 1000.0 * (k + 1)});
            ins.exec();
        }
        ExecSql(h, "COMMIT");
    }
    // Hands back a closed dataset, so that a test can attach handlers, signals or labels before it
    // opens it. The default statement joins Segments and computes a column, but posts go to
    // Parcels alone, by ID. A statement passed in must still yield ID.
    std::unique_ptr<DataSet> parcels(const QString& sql = QString())
    {
        auto ds = std::make_unique<DataSet>("adsParcels");
        ds->setConnection(name);
        ds->setSql(sql.isEmpty()
                       ? QStringLiteral("SELECT Parcels.*, CurCost/Area AS CurSCCost, Segments.Name AS SegmentName "
                                        "FROM Parcels LEFT JOIN Segments ON Segments.ID = Parcels.SegmentID "
                                        "WHERE Parcels.ID > 0 ORDER BY CadastralNo")
                       : sql);
        ds->setKeyField("ID");
        ds->setUpdateTable("Parcels", {"ID"});
        return ds;
    }
};

} // namespace

TEST(DataSet, PagedQueryReadsRowsInOrderAndKnowsItsCount)
{
    Db db;
    const int n = 100000;
    db.fillParcels(n);
    auto ds = db.parcels();
    ds->open();
    EXPECT_EQ(ds->recordCount(), n);
    EXPECT_EQ(ds->recNo(), 1);
    EXPECT_EQ(ds->fieldByName("CadastralNo")->asString(), "01:01:0000000:0001");
    ds->last();
    EXPECT_TRUE(ds->eof());
    EXPECT_EQ(ds->fieldByName("CadastralNo")->asString(),
              QStringLiteral("01:01:%1:0001").arg(n - 1, 7, 10, QChar('0')));
    // The last record has k = n - 1, so its cost is 1000 * n = 100000000 and its area 100 + 99999
    // = 100099.
    EXPECT_DOUBLE_EQ(ds->fieldByName("CurSCCost")->asFloat(), 1000.0 * n / (100.0 + n - 1));
    // Any row without moving; the field types come from the declared columns.
    const Field* no = ds->fieldByName("CadastralNo");
    EXPECT_EQ(no->dataType(), FieldType::Text);
    EXPECT_EQ(no->size(), 40);
    EXPECT_EQ(ds->fieldByName("Checked")->dataType(), FieldType::Boolean);
    // valueAt counts rows from 0 and recNo from 1: row 54321 has k = 54321 and would be record
    // 54322. The next check shows that reading it left the current record at the end.
    EXPECT_EQ(ds->valueAt(54321, no).toString(), "01:01:0054321:0001");
    EXPECT_EQ(ds->recNo(), n);
    // A walk over the whole dataset.
    int count = 0;
    double sum = 0;
    for (ds->first(); !ds->eof(); ds->next()) {
        ++count;
        sum += ds->fieldByName("Area")->asFloat();
    }
    EXPECT_EQ(count, n);
    // The areas add up to 100 * n plus the sum of 0 to n-1, here 5009950000. The cast to double
    // comes first because n * (n - 1) does not fit an int.
    EXPECT_DOUBLE_EQ(sum, 100.0 * n + double(n) * (n - 1) / 2);
}

TEST(DataSet, FilterAndLocateOnALargeTable)
{
    Db db;
    const int n = 50000;
    db.fillParcels(n);
    auto ds = db.parcels();
    ds->open();
    ASSERT_TRUE(ds->locate("CadastralNo", {"01:01:0040000:0001"}));
    EXPECT_EQ(ds->recNo(), 40001);
    // A find that fails must leave the current record where it was, which the record number
    // checked next confirms.
    EXPECT_FALSE(ds->locate("CadastralNo", {"01:01:9999999:0001"}));
    EXPECT_EQ(ds->recNo(), 40001);
    EXPECT_TRUE(ds->locate("SegmentName", {"сегмент"}, LocateCaseInsensitive));
    EXPECT_EQ(ds->fieldByName("SegmentName")->asString(), "Сегмент");
    // The prefix fits the hundred numbers 0045000 to 0045099; the find stops at the first in the
    // order shown, k = 45000, which is record 45001.
    EXPECT_TRUE(ds->locate("CadastralNo", {"01:01:00450"}, LocatePartialKey));
    EXPECT_EQ(ds->recNo(), 45001);

    // Rows that come and go are found again by key.
    ds->append();
    ds->fieldByName("CadastralNo")->setValue("99:99:9999999:9999");
    ds->post();
    const qint64 newId = ds->fieldByName("ID")->asLargeInt();
    const auto bm = ds->bookmark();
    ds->first();
    ds->deleteRecord();
    EXPECT_TRUE(ds->gotoBookmark(bm));
    // The added number sorts last and was record n + 1; deleting the first record moves it up to
    // n. The bookmark therefore cannot be a plain record number.
    EXPECT_EQ(ds->recNo(), n);
    ds->first();
    EXPECT_TRUE(ds->locate("ID", {newId}));
    EXPECT_EQ(ds->fieldByName("CadastralNo")->asString(), "99:99:9999999:9999");
    ds->requery();

    // Area is 100 + k, so the rows with k from 49000 to 49999 pass, a thousand of them. The record
    // added above has no Area, and a comparison with NULL does not let it through.
    ds->setFilter("Area >= 100 + 49000");
    ds->setFiltered(true);
    EXPECT_EQ(ds->recordCount(), 1000);
    EXPECT_EQ(ds->fieldByName("Area")->asFloat(), 49100.0);
    // This parcel is in the table, but its Area of 105 fails the filter, so the find must not
    // reach it.
    EXPECT_FALSE(ds->locate("CadastralNo", {"01:01:0000005:0001"}));
    ds->setFiltered(false);
    EXPECT_EQ(ds->recordCount(), n); // one added, one deleted
    // A condition the database refuses leaves the dataset closed with the error.
    ds->setFilter("NoSuchColumn = 1");
    EXPECT_THROW(ds->setFiltered(true), DatabaseError);
    EXPECT_FALSE(ds->isActive());
}

// A yes/no field typed in: "да" or "д" in any case, "true" or "1" are yes,
// anything else no; an empty text clears it.
TEST(DataSet, YesNoFieldReadsTheWordsTypedIn)
{
    Db db;
    db.fillParcels(1);
    auto ds = db.parcels();
    ds->open();
    ds->edit();
    Field* checked = ds->fieldByName("Checked");
    const struct {
        const char* text;
        QVariant value;
    } cases[] = {{"да", true},  {"ДА", true},  {" Да ", true}, {"д", true},   {"Д", true},   {"true", true},
                 {"1", true},   {"нет", false}, {"да.", false}, {"yes", false}, {"0", false}, {"", QVariant()}};
    // One record in edit serves for the whole list, and the cancel at the end drops it, so nothing
    // is written to the file.
    for (const auto& c : cases) {
        checked->setText(QString::fromUtf8(c.text));
        // An invalid QVariant in the list marks the text that must leave the field null, which is
        // not the same as a stored no.
        if (c.value.isValid())
            EXPECT_EQ(checked->asBoolean(), c.value.toBool()) << c.text;
        else
            EXPECT_TRUE(checked->isNull()) << c.text;
    }
    ds->cancel();
}

// Follows one dataset through edit, append, a refused post, delete and a cancelled insert,
// counting its signals on the way. The counters run on from step to step, so a step added in the
// middle changes the later expectations.
TEST(DataSet, EditInsertDeleteWriteBackThroughTheJoin)
{
    Db db;
    db.fillParcels(10);
    auto ds = db.parcels();
    int changed = 0, inserted = 0, removed = 0;
    QObject::connect(ds.get(), &DataSet::rowChanged, [&](int) { ++changed; });
    QObject::connect(ds.get(), &DataSet::rowsInserted, [&](int, int) { ++inserted; });
    QObject::connect(ds.get(), &DataSet::rowsRemoved, [&](int, int) { ++removed; });
    ds->open();
    ds->setRecNo(3);
    ds->edit();
    ds->fieldByName("Area")->setText("12,5");
    // Record 3 has k = 2 and so an Area of 102. While the edit is open, oldValue still gives that
    // number although the buffer holds the 12.5 typed with a decimal comma.
    EXPECT_DOUBLE_EQ(ds->fieldByName("Area")->oldValue().toDouble(), 102.0);
    EXPECT_TRUE(ds->fieldByName("Area")->changed());
    ds->post();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_GE(changed, 1);
    EXPECT_DOUBLE_EQ(QueryValue(db.h, "SELECT Area FROM Parcels WHERE CadastralNo = '01:01:0000002:0001'").toDouble(),
                     12.5);
    // The derived column is read again after the post.
    EXPECT_DOUBLE_EQ(ds->fieldByName("CurSCCost")->asFloat(), 3000.0 / 12.5);

    ds->append();
    ds->fieldByName("CadastralNo")->setValue("01:01:0000099:0001");
    ds->fieldByName("Area")->setValue(5.0);
    ds->post();
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(ds->recordCount(), 11);
    // The ID was never set by the test: the database assigns it during the post and the dataset
    // takes it over. The ten filled rows used 1 to 10, hence the check for more than 10.
    const qint64 id = ds->fieldByName("ID")->asLargeInt();
    EXPECT_GT(id, 10);
    EXPECT_EQ(QueryValue(db.h, "SELECT count(*) FROM Parcels").toInt(), 11);

    // Text longer than the declared size is refused, nothing is written.
    ds->edit();
    ds->fieldByName("CadastralNo")->setValue(QString(41, 'x'));
    EXPECT_THROW(ds->post(), DatabaseError);
    // A refused post keeps the edit open with its values, so that they can be corrected or
    // cancelled; only the cancel brings the stored number back.
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    ds->cancel();
    EXPECT_EQ(ds->fieldByName("CadastralNo")->asString(), "01:01:0000099:0001");

    ds->deleteRecord();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(ds->recordCount(), 10);
    EXPECT_EQ(QueryValue(db.h, "SELECT count(*) FROM Parcels WHERE ID = ?", {id}).toInt(), 0);

    // Cancel of an insert removes the row again.
    ds->first();
    // The unposted row already counts as a record, 11 instead of 10. Cancelling it is reported
    // through rowsRemoved like a real delete, which makes the second removal.
    ds->insert();
    EXPECT_EQ(ds->recordCount(), 11);
    ds->cancel();
    EXPECT_EQ(ds->recordCount(), 10);
    EXPECT_EQ(removed, 2);
}

// A column of the row in edit dropped by another program (another copy
// deleting a factor): the post is refused naming the column as the page
// shows it, says it was deleted elsewhere and that Esc cancels the edit; the
// edit stays until it is cancelled.
TEST(DataSet, APostOfAColumnDroppedElsewhereSaysSoAndTheEditIsCancelled)
{
    Db db;
    db.fillParcels(3);
    // Added before the open, so that Parcels.* in the statement brings FF1 in as a field.
    ExecSql(db.h, "ALTER TABLE Parcels ADD COLUMN FF1 REAL");
    auto ds = db.parcels();
    ds->open();
    ds->fieldByName("FF1")->setDisplayLabel("Dist");
    ds->edit();
    ds->fieldByName("FF1")->setValue(5.0);
    {
        // The block ends the life of this QSqlDatabase before CloseConnection: Qt wants no copy of
        // a connection object in use when the connection is removed.
        QSqlDatabase other = OpenConnection(db.dir.filePath("t.nuva"), QStringLiteral("other"));
        ExecSql(SqliteHandle(other), "ALTER TABLE Parcels DROP COLUMN FF1");
    }
    CloseConnection(QStringLiteral("other"));
    // Caught by hand rather than with EXPECT_THROW because the text is what matters here: it must
    // name the column by its display label, Dist, and not by FF1.
    try {
        ds->post();
        ADD_FAILURE() << "posted";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.text, QStringLiteral("Изменение не сохранено: столбца «Dist» больше нет в проекте — его удалили в "
                                         "другой копии программы или другой программой (например, удалили фактор), "
                                         "пока запись редактировалась. Нажмите Esc, чтобы отменить правку: список "
                                         "будет прочитан заново."));
    }
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    ds->cancel();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
}

TEST(DataSet, HandlersAbortAndWriteHooksShareTheTransaction)
{
    Db db;
    db.fillParcels(3);
    auto ds = db.parcels();
    // Runs on the values in the edit buffer before anything is written. Its exception stops the
    // post so early that the write hook is not reached, hence the count of 0 below.
    ds->beforePost = [](DataSet& d) {
        if (d.fieldByName("Area")->asFloat() < 0.0001)
            throw DatabaseError("Введите площадь участка.");
    };
    int hookRuns = 0;
    ds->addWriteHook([&](DataSet&, UpdateKind kind) {
        ++hookRuns;
        // Written on the dataset's own connection, so this row belongs to the transaction of the
        // post and must vanish with it. The counter above is a plain variable and keeps its value
        // after the rollback.
        ExecSql(db.h, "INSERT INTO Segments (Name) VALUES ('hook')");
        if (kind == UpdateKind::Modify)
            throw DatabaseError("hook failed");
    });
    ds->open();
    ds->edit();
    ds->fieldByName("Area")->setValue(0.0);
    EXPECT_THROW(ds->post(), DatabaseError);
    EXPECT_EQ(hookRuns, 0);
    ds->fieldByName("Area")->setValue(7.0);
    EXPECT_THROW(ds->post(), DatabaseError); // the hook fails: the row is rolled back too
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(QueryValue(db.h, "SELECT count(*) FROM Parcels WHERE Area = 7").toInt(), 0);
    EXPECT_EQ(QueryValue(db.h, "SELECT count(*) FROM Segments WHERE Name = 'hook'").toInt(), 0);
    ds->cancel();
    // Abort ends the operation with AbortOperation, a different type from the DatabaseError of a
    // refused write, and the record stays.
    ds->beforeDelete = [](DataSet&) { Abort(); };
    EXPECT_THROW(ds->deleteRecord(), AbortOperation);
    EXPECT_EQ(ds->recordCount(), 3);
}

TEST(DataSet, TableCalculatedLookupAndGetText)
{
    Db db;
    db.fillParcels(5);
    // The lookup field below keeps a pointer to this dataset, so it is declared first and outlives
    // the table that uses it.
    DataSet segments("adtSegments");
    segments.setConnection(db.name);
    segments.setTableName("Segments");
    segments.open();

    DataSet t("adtParcels");
    t.setConnection(db.name);
    t.setTableName("Parcels");
    t.setIndexFieldNames("CadastralNo");
    Field* area = t.addField("Area", FieldType::Float);
    area->setDisplayFormat("0.00;-0.00;#");
    Field* no = t.addField("No", FieldType::Integer, FieldKind::Calculated);
    // The text comes from the record number at the moment of the call. Asked for row 2 while
    // record 1 is current, it must give "3", so recNo has to follow the row being shown.
    no->onGetText = [](Field& f, QString& text, bool) { text = QString::number(f.dataSet()->recNo()); };
    Field* seg = t.addField("SegmentName", FieldType::Text, FieldKind::Lookup);
    seg->setLookup(&segments, "SegmentID", "ID", "Name");
    Field* twice = t.addField("Twice", FieldType::Float, FieldKind::Calculated);
    // Fills the calculated field from the row at hand, also for rows read without moving to them:
    // row 4 has Area 104 and gives 208. During an edit it follows the buffer, as the check after
    // setting Area to 0 shows.
    t.onCalcFields = [](DataSet& d) { d.fieldByName("Twice")->setValue(d.fieldByName("Area")->asFloat() * 2); };
    t.open();
    // Area is both declared and one of the seven stored columns; it is counted once, which leaves
    // 10.
    EXPECT_EQ(t.fieldCount(), 4 + 7 - 1); // declared, then the other columns
    EXPECT_EQ(t.displayTextAt(2, no), "3");
    EXPECT_EQ(t.displayTextAt(1, area), "101,00");
    // With five rows k = 4 comes from i = 1, an odd row that has segment 1. Row 0 comes from i = 0
    // and has none, so its lookup is null.
    EXPECT_EQ(t.valueAt(4, seg).toString(), "Сегмент");
    EXPECT_TRUE(t.valueAt(0, seg).isNull());
    EXPECT_DOUBLE_EQ(t.valueAt(4, twice).toDouble(), 208.0);
    t.setRecNo(2);
    t.edit();
    area->setValue(0.0);
    // The third section of the display format is for zero, and its lone "#" prints no digit, so
    // the text is empty.
    EXPECT_EQ(area->displayText(), "");
    EXPECT_DOUBLE_EQ(twice->asFloat(), 0.0);
    t.post();
    EXPECT_DOUBLE_EQ(QueryValue(db.h, "SELECT Area FROM Parcels WHERE CadastralNo = '01:01:0000001:0001'").toDouble(),
                     0.0);
    // Bookmarks and reopen at the same record.
    t.setRecNo(4);
    const auto bm = t.bookmark();
    const QString number = t.fieldByName("CadastralNo")->asString();
    t.reopen();
    EXPECT_EQ(t.fieldByName("CadastralNo")->asString(), number);
    t.first();
    EXPECT_TRUE(t.gotoBookmark(bm));
    EXPECT_EQ(t.recNo(), 4);
    // Every field keeps its settings across close and open while its column is there.
    t.fieldByName("Note")->setDisplayLabel("Примечание");
    t.close();
    EXPECT_EQ(t.fieldCount(), 10);
    ReopenDataSet(&t); // closed: nothing happens
    EXPECT_FALSE(t.isActive());
    t.open();
    EXPECT_EQ(t.fieldByName("Note")->displayLabel(), "Примечание");
    EXPECT_EQ(t.fieldByName("Note")->dataType(), FieldType::Memo);
    // A field whose column is gone goes at the next open.
    t.close();
    ExecSql(db.h, "ALTER TABLE Parcels DROP COLUMN Note");
    t.open();
    EXPECT_EQ(t.findField("Note"), nullptr);
    EXPECT_EQ(t.fieldCount(), 9);
}

// A column computed by an expression has no declared type: it takes the
// type of what it computes, through inner SELECTs down to the stored column,
// so that the filter, the find and the sort treat a cost as a number.
TEST(DataSet, AComputedColumnIsOfTheTypeItComputes)
{
    Db db;
    db.fillParcels(3);
    const struct {
        const char* expression;
        FieldType type;
    } cases[] = {
        {"ROUND(Parcels.CurCost, 2)", FieldType::Float},
        {"NUM(Parcels.CurCost)", FieldType::Float},
        {"IIF(NUM(Parcels.Area) > 0, NUM(Parcels.Area), NULL)", FieldType::Float},
        {"CurCost / Area", FieldType::Float},
        {"Parcels.SegmentID + 1", FieldType::Integer},
        {"Parcels.SegmentID * 1.5", FieldType::Float},
        {"COUNT(Parcels.ID)", FieldType::Integer},
        {"CAST(Area AS INTEGER)", FieldType::Integer},
        {"CASE WHEN Area > 100 THEN NULL ELSE CurCost END", FieldType::Float},
        {"COALESCE(Segments.Name, 'нет')", FieldType::Text},
        {"CadastralNo || '!'", FieldType::Text},
        {"SUBSTR(CadastralNo, 1, 2)", FieldType::Text},
        {"Area > 100", FieldType::Integer},
        {"Checked", FieldType::Boolean},
        {"-(Area)", FieldType::Float},
        {"12", FieldType::Integer},
        {"'12'", FieldType::Text},
        {"NULL", FieldType::Unknown},
    };
    // An expression of whole numbers stays Integer, as SegmentID + 1, and one real operand makes
    // it Float, as SegmentID * 1.5. A comparison is Integer, not Boolean; only the bare Checked
    // column keeps its declared yes/no type.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        auto ds = db.parcels(QStringLiteral("SELECT Parcels.ID AS ID, %1 AS C FROM Parcels LEFT JOIN Segments ON Segments.ID = "
                                            "Parcels.SegmentID")
                                 .arg(QLatin1String(c.expression)));
        ds->open();
        EXPECT_EQ(ds->fieldByName("C")->dataType(), c.type);
    }
    // Names an inner SELECT defines, read through "*" and other levels (a
    // stored column's name given to a computed one).
    auto chain = db.parcels("SELECT * FROM (SELECT ID, NUM(CurCost) AS CurCost, Cost2 * 2 AS Twice, Note FROM (SELECT "
                            "*, ROUND(StoredCost, 2) AS Cost2 FROM (SELECT ID, NUM(Parcels.CurCost) AS StoredCost, "
                            "Parcels.CurCost AS CurCost, Note || '' AS Note FROM Parcels)))");
    chain->open();
    // Both cost columns lead down to the REAL column Parcels.CurCost. Twice gets there by Cost2,
    // ROUND and StoredCost, and the whole number 2 does not turn it into an Integer.
    EXPECT_EQ(chain->fieldByName("CurCost")->dataType(), FieldType::Float);
    EXPECT_EQ(chain->fieldByName("Twice")->dataType(), FieldType::Float);
    // The stored Note is a Memo, but the innermost SELECT gives that name to a concatenation, so
    // the field is Text.
    EXPECT_EQ(chain->fieldByName("Note")->dataType(), FieldType::Text);
}

TEST(DataSet, UnkeyedQueryIsReadWholeAndNamedParametersBind)
{
    Db db;
    db.fillParcels(20);
    DataSet q("ADOQuery");
    q.setConnection(db.name);
    q.setSql("SELECT COUNT(ID) AS CalcData FROM Parcels WHERE Area > :minArea");
    q.setParam("minArea", 110);
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
    // The areas run from 100 to 119, and 111 to 119 are above the limit: nine rows.
    EXPECT_EQ(q.fieldByName("CalcData")->asInteger(), 9);
    q.edit();
    // An edit may begin without an update table; only the post finds that there is no target, and
    // the dataset must then be cancelled.
    EXPECT_THROW(q.post(), DatabaseError); // nothing to write back to
    q.cancel();
    // A statement that is no query is read as it stands.
    q.close();
    q.setSql("PRAGMA table_info(Parcels)");
    q.open();
    EXPECT_EQ(q.recordCount(), 7);
    EXPECT_EQ(q.fieldByName("name")->asString(), "ID");
    // Reopen keeps the record number, lowered to the new count.
    DataSet list("list");
    list.setConnection(db.name);
    list.setSql("SELECT CadastralNo FROM Parcels WHERE Area < :a ORDER BY CadastralNo");
    list.setParam("a", 1000);
    list.open();
    list.setRecNo(15);
    list.setParam("a", 110);
    ReopenDataSet(&list);
    // A limit of 1000 lets all 20 rows in, so record 15 exists. With 110 only the areas 100 to 109
    // remain, and 15 is lowered to 10.
    EXPECT_EQ(list.recordCount(), 10);
    EXPECT_EQ(list.recNo(), 10);
}

TEST(DataSet, NoReadTransactionStaysOpenBetweenFetches)
{
    Db db;
    db.fillParcels(5000);
    auto ds = db.parcels();
    ds->open();
    ds->setRecNo(2500);
    EXPECT_FALSE(ds->fieldByName("CadastralNo")->isNull());
    // Autocommit tells only that no BEGIN is in force. A SELECT left half read would still hold
    // its snapshot, and that is what the checkpoint below finds out.
    EXPECT_EQ(sqlite3_get_autocommit(db.h), 1);
    // A worker's own connection writes and the log is checkpointed completely.
    {
        QSqlDatabase other = OpenConnection(db.dir.filePath("t.nuva"), "worker");
        sqlite3* w = SqliteHandle(other);
        ExecSql(w, "UPDATE Parcels SET Area = 1 WHERE ID = 1");
        SqlStatement cp(w, "PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_TRUE(cp.step());
        EXPECT_EQ(cp.value(0).toInt(), 0); // not busy: no reader holds a snapshot
    }
    CloseConnection("worker");
    ds->reopen();
    // The reopen returns to record 2500 and reads the worker's change: ID 1 had Area 100 and now
    // shows 1.
    EXPECT_EQ(ds->recNo(), 2500);
    EXPECT_TRUE(ds->locate("ID", {1}));
    EXPECT_DOUBLE_EQ(ds->fieldByName("Area")->asFloat(), 1.0);
}

TEST(DataSet, BulkRunReusesItsStatementsAndLeavesNoneBehind)
{
    Db db;
    db.fillParcels(3000);
    // Refuses one row of the run by its ID, so that a failure in the middle of the transaction is
    // met.
    ExecSql(db.h,
            "CREATE TRIGGER NoChange7 BEFORE UPDATE ON Parcels WHEN NEW.ID = 7 "
            "BEGIN SELECT RAISE(ABORT, 'участок 7 заблокирован'); END");
    auto ds = db.parcels();
    ds->open();
    // Counts the statements on this connection that are prepared and not yet finalized, whether or
    // not they are being stepped.
    auto prepared = [&] {
        int n = 0;
        for (sqlite3_stmt* s = sqlite3_next_stmt(db.h, nullptr); s; s = sqlite3_next_stmt(db.h, s))
            ++n;
        return n;
    };
    int refused = 0;
    {
        // The statements kept for the run live as long as this object. At the end of the block
        // they are finalized, which the count of 0 after it depends on.
        DataSet::BulkRun bulk(*ds);
        ExecSql(db.h, "BEGIN");
        ds->first();
        for (int i = 0; i < ds->recordCount(); ++i, ds->next()) {
            ds->edit();
            ds->fieldByName("Area")->setValue(5.0);
            try {
                ds->post();
            } catch (const DatabaseError&) {
                ds->cancel(); // the row's savepoint is rolled back, the run goes on
                ++refused;
            }
        }
        ExecSql(db.h, "COMMIT");
        // A few statements kept for 3000 rows, none of them holding a read.
        EXPECT_LE(prepared(), 6);
        EXPECT_EQ(sqlite3_get_autocommit(db.h), 1);

        // A statement of the cache still stepping is not taken over by a
        // second use of its text.
        StatementCache cache(db.h);
        // The cache is declared before the statements that borrow from it, so it outlives them.
        SqlStatement first(&cache, db.h, "SELECT ID FROM Parcels WHERE ID <= 3 ORDER BY ID");
        ASSERT_TRUE(first.step());
        {
            SqlStatement second(&cache, db.h, "SELECT ID FROM Parcels WHERE ID <= 3 ORDER BY ID");
            int rows = 0;
            while (second.step())
                ++rows;
            EXPECT_EQ(rows, 3);
        }
        // Had the second statement taken over this one, its run to the end would have moved the
        // position; the next row here must still be ID 2.
        ASSERT_TRUE(first.step());
        EXPECT_EQ(first.int64(0), 2);
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(prepared(), 0);
    EXPECT_EQ(QueryValue(db.h, "SELECT count(*) FROM Parcels WHERE Area = 5").toInt(), 2999);
    // Edits after the run prepare their statements as before.
    ds->setRecNo(10);
    ds->edit();
    // Record 10 is not the locked parcel: ID 7 comes from i = 6, and 6 * 7919 % 3000 = 2514 makes
    // it record 2515.
    ds->fieldByName("Area")->setValue(6.0);
    ds->post();
    EXPECT_EQ(prepared(), 0);
    EXPECT_EQ(QueryValue(db.h, "SELECT count(*) FROM Parcels WHERE Area = 6").toInt(), 1);
}

TEST(DataSet, RowsOfEveryKindOfOrderAreReadByTheirKeys)
{
    Db db;
    db.fillParcels(500);
    // The order picks the rows (LIMIT), orders inside brackets and names,
    // and a plain outer order: each row shows its own values.
    const char* statements[] = {
        "SELECT ID, CadastralNo, Area FROM Parcels ORDER BY Area DESC LIMIT 150",
        "SELECT ID, CadastralNo, Area FROM Parcels ORDER BY Area DESC LIMIT 150 OFFSET 7",
        "SELECT ID, CadastralNo, Area, (SELECT max(ID) FROM Parcels p ORDER BY 1) AS \"ORDER BY\" FROM Parcels "
        "WHERE ID > 0 ORDER   BY Area DESC",
        "SELECT ID, CadastralNo, Area FROM Parcels WHERE CadastralNo <> 'ORDER BY' ORDER BY Area DESC -- a note",
    };
    for (const char* sql : statements) {
        auto ds = db.parcels(QString::fromUtf8(sql));
        ds->open();
        // Row 142 is the highest one asked for below, so at least 143 rows are needed.
        ASSERT_GE(ds->recordCount(), 143) << sql;
        const int skip = QByteArray(sql).contains("OFFSET") ? 7 : 0;
        for (int row : {0, 99, 100, 142}) {
            ds->setRecNo(row + 1);
            // By falling area, row 0 has 599, less the rows skipped by OFFSET. With OFFSET 7, row
            // 142 has 599 - 7 - 142 = 450, which belongs to number 0000350.
            const double area = 100.0 + 499 - skip - row;
            EXPECT_DOUBLE_EQ(ds->fieldByName("Area")->asFloat(), area) << sql << " row " << row;
            EXPECT_EQ(ds->fieldByName("CadastralNo")->asString(),
                      QStringLiteral("01:01:%1:0001").arg(int(area - 100), 7, 10, QChar('0')))
                << sql;
        }
    }
}

// A character outside the Basic Multilingual Plane ("𝔸", an emoji) is one
// character, two UTF-16 units, in every kind of dataset: in a partial locate
// and in the declared size of a text column.
TEST(DataSet, CharactersOutsideTheBasicPlaneCountOnceInEveryKind)
{
    const QString a = QString::fromUtf8("𝔸"), smile = QString::fromUtf8("😀");
    struct Kind {
        const char* name;
        std::function<void(DataSet&)> setUp;
    };
    const Kind kinds[] = {
        {"keyed",
         [](DataSet& ds) {
             ds.setSql("SELECT * FROM Segments ORDER BY SegmentNo");
             ds.setKeyField("ID");
             ds.setUpdateTable("Segments", {"ID"});
         }},
        {"table",
         [](DataSet& ds) {
             ds.setTableName("Segments");
             ds.setIndexFieldNames("SegmentNo");
         }},
        {"whole-read",
         [](DataSet& ds) {
             // No key field is set, so the rows are read whole; the update table alone makes the
             // posts below possible.
             ds.setSql("SELECT * FROM Segments ORDER BY SegmentNo");
             ds.setUpdateTable("Segments", {"ID"});
         }},
    };
    struct Find {
        QString key;
        int options;
        int segmentNo; // 0: not found
    };
    // The second name is "𝔸бв" and the third two emoji. "𝔸Б" fits the start of the second only
    // when case is ignored; "𝔸бвг" and three emoji are longer than the stored names, so even a
    // partial find must fail.
    const Find finds[] = {
        {a, LocatePartialKey, 2},
        {a + QString::fromUtf8("Б"), LocatePartialKey | LocateCaseInsensitive, 2},
        {a + QString::fromUtf8("бв"), 0, 2},
        {a + QString::fromUtf8("бвг"), LocatePartialKey, 0},
        {smile, LocatePartialKey, 3},
        {smile.repeated(3), LocatePartialKey, 0},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // A new file for each kind, because the posts below overwrite the first name.
        Db db;
        ExecSql(db.h, "INSERT INTO Segments (Name, SegmentNo) VALUES ('Б', 1), (?, 2), (?, 3)",
                {a + QString::fromUtf8("бв"), smile.repeated(2)});
        DataSet ds("ds");
        ds.setConnection(db.name);
        k.setUp(ds);
        ds.open();
        for (const Find& f : finds) {
            ds.first();
            const bool found = ds.locate("Name", {f.key}, f.options);
            EXPECT_EQ(found ? ds.fieldByName("SegmentNo")->asInteger() : 0, f.segmentNo) << f.key.toStdString();
        }
        // Name is TEXT(10): ten such characters fit, eleven do not.
        ds.first();
        ds.edit();
        // Ten emoji are 20 UTF-16 units and 40 bytes of UTF-8, so a check by either measure would
        // refuse a text that fits.
        ds.fieldByName("Name")->setValue(smile.repeated(10));
        EXPECT_NO_THROW(ds.post());
        EXPECT_EQ(QueryValue(db.h, "SELECT Name FROM Segments WHERE SegmentNo = 1").toString(), smile.repeated(10));
        ds.edit();
        ds.fieldByName("Name")->setValue(a.repeated(11));
        EXPECT_THROW(ds.post(), DatabaseError);
        ds.cancel();
    }
}
