// The grid's table model alone, over a small SQLite project: no view is made.
// QAbstractItemModelTester watches every change (a broken promise aborts the
// run): open, reading every row, insert, cancel, delete, filter, requery,
// emptying; then the texts, flags and writes the model answers by itself.
#include "grid/PexDataColumn.h"
#include "grid/PexField.h"
#include "grid/PexHeader.h"
#include "grid/PexTableModel.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class TableModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSqlDatabase db = OpenConnection(dir.filePath("model.nuva"), name, OpenMode::Create);
        h = SqliteHandle(db);
        ExecSql(h, "CREATE TABLE Items (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT(13), Qty INTEGER)");
        const char* names[] = {"Дуб", "Берёза", "Ясень", "Липа", "Клён"};
        for (int i = 0; i < 5; ++i)
            ExecSql(h, "INSERT INTO Items (Name, Qty) VALUES (?, ?)", {QString::fromUtf8(names[i]), 10 * (i + 1)});
        ds = std::make_unique<DataSet>("adsItems");
        ds->setConnection(name);
        ds->setSql("SELECT * FROM Items ORDER BY ID");
        ds->setKeyField("ID");
        ds->setUpdateTable("Items", {"ID"});
        ds->open();
        // Column 0 a field (the tester compares its texts around each
        // insertion and removal), then the row number, then Qty.
        columns.Build(1, 3);
        columns.Column(0).Field.BindField(ds->fieldByName("Name"));
        columns.Column(1).Field.SetKind(TPexField::KindRowNumber);
        columns.Column(2).Field.BindField(ds->fieldByName("Qty"));
        model = std::make_unique<TPexTableModel>(columns);
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        model->SetDataSet(ds.get());
    }
    void TearDown() override
    {
        tester.reset();
        model.reset();
        ds.reset();
        CloseConnection(name);
    }

    QString Text(int row, int column) const { return model->index(row, column).data().toString(); }
    QStringList Names() const
    {
        QStringList names;
        for (int r = 0; r < model->rowCount(); ++r)
            names << Text(r, 0);
        return names;
    }
    QVariant Stored(const QString& sql) { return QueryValue(h, sql); }

    QTemporaryDir dir;
    QString name = "modeltest";
    sqlite3* h = nullptr;
    std::unique_ptr<DataSet> ds;
    TPexHeader columns{nullptr};
    std::unique_ptr<TPexTableModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

TEST_F(TableModelFixture, StaysConsistentThroughEveryChangeOfTheDataset)
{
    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(Names(), QStringList({"Дуб", "Берёза", "Ясень", "Липа", "Клён"}));
    EXPECT_EQ(Text(4, 1), "5");
    EXPECT_EQ(Text(4, 2), "50");

    // A record inserted in the middle: the rows below move down, and the
    // row numbers below it are announced as changed.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    ds->setRecNo(3);
    ds->insert();
    ASSERT_EQ(model->rowCount(), 6);
    EXPECT_EQ(Names(), QStringList({"Дуб", "Берёза", "", "Ясень", "Липа", "Клён"}));
    bool numbersAnnounced = false;
    for (const auto& args : changed)
        numbersAnnounced = numbersAnnounced
            || (args[0].toModelIndex() == model->index(3, 1) && args[1].toModelIndex() == model->index(5, 1));
    EXPECT_TRUE(numbersAnnounced);
    ds->cancel();
    EXPECT_EQ(Names(), QStringList({"Дуб", "Берёза", "Ясень", "Липа", "Клён"}));

    // Appended and posted; then a record deleted in the middle.
    ds->append();
    ds->fieldByName("Name")->setText("Ива");
    ds->post();
    EXPECT_EQ(model->rowCount(), 6);
    EXPECT_EQ(Text(5, 0), "Ива");
    ds->setRecNo(2);
    ds->deleteRecord();
    EXPECT_EQ(Names(), QStringList({"Дуб", "Ясень", "Липа", "Клён", "Ива"}));
    EXPECT_EQ(Text(4, 1), "5");

    // Filtered, then the filter off; requeried.
    ds->setFilter("Qty >= 40");
    ds->setFiltered(true);
    EXPECT_EQ(Names(), QStringList({"Липа", "Клён"}));
    ds->setFiltered(false);
    ds->requery();
    EXPECT_EQ(model->rowCount(), 5);

    // Emptied: one empty row that cannot be edited; the first record takes
    // its place.
    ds->setSql("SELECT * FROM Items WHERE ID < 0");
    ds->requery();
    ASSERT_EQ(model->rowCount(), 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Text(0, c), "") << c;
        EXPECT_FALSE(model->index(0, c).flags() & Qt::ItemIsEditable) << c;
    }
    ds->insert();
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(Text(0, 1), "1");
    ds->cancel();
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(Text(0, 1), "");

    // Closed and opened behind disabled controls: the fields made at open
    // are found again.
    ds->setSql("SELECT * FROM Items ORDER BY ID");
    ds->disableControls();
    ds->close();
    ds->open();
    ds->enableControls();
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(Text(1, 0), "Ясень");

    // The dataset gone: no rows (a model without dataset has the page's
    // count, none here).
    ds.reset();
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(TableModelFixture, AnswersFromColumnsAndDataSetOnly)
{
    // Texts of any row without moving the dataset; alignment from the
    // column; no colours: those are the view's.
    ds->setRecNo(1);
    EXPECT_EQ(Text(3, 0), "Липа");
    EXPECT_EQ(ds->recNo(), 1);
    columns.Column(2).Field.SetAlignment(1);
    EXPECT_EQ(model->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_FALSE(model->index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model->index(0, 0).data(Qt::ForegroundRole).isValid());
    columns.Column(0).Field.SetCaption("Порода");
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Порода");
    EXPECT_FALSE(model->index(0, 1).flags() & Qt::ItemIsEditable); // the row number
    EXPECT_TRUE(model->index(0, 2).flags() & Qt::ItemIsEditable);

    // A write moves the dataset to the row and edits it; text the field
    // cannot take is refused with the reason, the stored value stays.
    ASSERT_TRUE(model->setData(model->index(2, 0), "Граб"));
    EXPECT_EQ(ds->recNo(), 3);
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    ds->post();
    EXPECT_EQ(Stored("SELECT Name FROM Items WHERE ID = 3").toString(), "Граб");
    EXPECT_FALSE(model->setData(model->index(1, 2), "много"));
    EXPECT_TRUE(model->LastError().contains("много")) << model->LastError().toStdString();
    ds->cancel();
    EXPECT_EQ(Stored("SELECT Qty FROM Items WHERE ID = 2").toInt(), 20);
    EXPECT_FALSE(model->setData(model->index(0, 1), "7")); // the row number is no cell to write

    // Without dataset: the page's row count over arrays.
    std::vector<double> values{1.5, 0.0, 2.25};
    model->SetDataSet(nullptr);
    columns.Column(2).Field.BindDoubleArray(&values);
    columns.Column(2).Field.SetStride(1);
    model->SetPlainRowCount(3);
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(Text(2, 1), "3");
    EXPECT_TRUE(model->setData(model->index(1, 2), "4"));
    EXPECT_DOUBLE_EQ(values[1], 4.0);
    EXPECT_FALSE(model->setData(model->index(1, 0), "x")); // a plain cell holds nothing
    model->SetPlainRowCount(1);
    EXPECT_EQ(model->rowCount(), 1);
}

TEST_F(TableModelFixture, ReadsRowsPageByPageAcrossAScroll)
{
    // Enough records for many pages of the dataset; rows are read from the
    // end, the middle and the start, and a record is inserted far down.
    ExecSql(h,
            "WITH RECURSIVE n(i) AS (SELECT 6 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
            "INSERT INTO Items (Name, Qty) SELECT 'П' || i, i FROM n");
    ds->requery();
    ASSERT_EQ(model->rowCount(), 1200);
    for (int row : {1199, 1100, 650, 0, 99, 100, 1199})
        EXPECT_EQ(Text(row, 2), row < 5 ? QString::number(10 * (row + 1)) : QString::number(row + 1)) << row;
    ds->last();
    EXPECT_EQ(Text(1199, 0), "П1200");
    ds->setRecNo(1000);
    ds->insert();
    EXPECT_EQ(model->rowCount(), 1201);
    EXPECT_EQ(Text(999, 0), ""); // the new record in the place of the current one
    EXPECT_EQ(Text(1000, 0), "П1000");
    EXPECT_EQ(Text(1200, 0), "П1200");
    ds->cancel();
    EXPECT_EQ(Text(999, 0), "П1000");
}

// Numbers stand to the right: a declared number, the row number and an
// expression of the statement with no declared type; texts to the left.
TEST_F(TableModelFixture, NumbersStandToTheRight)
{
    tester.reset();
    ds->close();
    ds->setSql("SELECT ID, Name, Qty, Qty / 4.0 AS Share, Name || '' AS Shown FROM Items ORDER BY ID");
    ds->open();
    columns.Build(1, 5);
    columns.Column(0).Field.BindField(ds->fieldByName("Name"));
    columns.Column(1).Field.SetKind(TPexField::KindRowNumber);
    columns.Column(2).Field.BindField(ds->fieldByName("Qty"));
    columns.Column(3).Field.BindField(ds->fieldByName("Share"));
    columns.Column(4).Field.BindField(ds->fieldByName("Shown"));
    model = std::make_unique<TPexTableModel>(columns);
    model->SetDataSet(ds.get());
    const bool right[] = {false, true, true, true, false};
    for (int c = 0; c < 5; ++c) {
        const auto a = Qt::Alignment(model->index(2, c).data(Qt::TextAlignmentRole).toInt());
        EXPECT_EQ(bool(a & Qt::AlignRight), right[c]) << c;
    }
}
