// The grid on a small SQLite project: editing through each kind of editor,
// sorting by header clicks, the record-driven rows, the page-like layout with
// a two-row header, frozen column and footer, and the column chooser.
#include "grid/ColumnChooser.h"
#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "grid/PexEditRules.h"
#include "grid/PexGridParts.h"
#include "shell/Database.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/DataSet.h"
#include "shell/data/DataSetWindows.h"
#include "shell/data/SqlStatement.h"

#include <QAction>
#include <QHelpEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Types text the way a keyboard does (any alphabet).
void Type(QWidget* widget, const QString& text)
{
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// A page's grid: the decisions a page may take, set by the test.
class PageGrid : public TPexDBGrid {
public:
    std::function<QString(int column, int row, QPoint& offset)> hint;
    std::function<bool(int column, QString& name, bool& ascending, bool proceed)> sort;
    std::function<bool(int column, int row)> selecting;

protected:
    bool CellSelecting(int column, int row) override { return selecting ? selecting(column, row) : true; }
    QString PageCellHint(int column, int row, QPoint& offset) override
    {
        return hint ? hint(column, row, offset) : QString();
    }
    bool SortRequest(int column, QString& name, bool& ascending, bool proceed) override
    {
        return sort ? sort(column, name, ascending, proceed) : proceed;
    }
};

class GridFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSqlDatabase db = OpenConnection(dir.filePath("grid.nuva"), name, OpenMode::Create);
        h = SqliteHandle(db);
        ExecSql(h, "CREATE TABLE Soils (ID INTEGER PRIMARY KEY, Code TEXT(10), Name TEXT(40))");
        ExecSql(h,
                "CREATE TABLE Items (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT(13), Qty INTEGER, "
                "Price REAL, SoilID INTEGER, SoilCode TEXT(10), SoilName TEXT(40), Note TEXT(20))");
        ExecSql(h, "INSERT INTO Soils VALUES (3, 'A01', 'Чернозём'), (7, 'B02', 'Суглинок'), (9, 'C03', 'Торф')");
        const char* names[] = {"Дуб", "Берёза", "Ясень", "Липа", "Клён"};
        for (int i = 0; i < 5; ++i)
            ExecSql(h,
                    "INSERT INTO Items (Name, Qty, Price, SoilID, SoilCode, SoilName) VALUES (?, ?, ?, 3, 'A01', "
                    "'Чернозём')",
                    {QString::fromUtf8(names[i]), 10 * (i + 1), 1.5 * (5 - i)});
        ds = std::make_unique<DataSet>("adsItems");
        ds->setConnection(name);
        ds->setSql("SELECT * FROM Items ORDER BY ID");
        ds->setKeyField("ID");
        ds->setUpdateTable("Items", {"ID"});
        ds->open();
        ds->fieldByName("Qty")->setEditFormat("+###");
    }
    void TearDown() override
    {
        grid.reset();
        ds.reset();
        CloseConnection(name);
    }

    // A grid built the way the pages build theirs.
    PageGrid& Build()
    {
        grid = std::make_unique<PageGrid>();
        grid->setObjectName("DBItems");
        grid->SetColCount(8);
        grid->SetDefaultRowHeight(18);
        grid->SetFixedRows(2);
        grid->SetFixedCols(1);
        grid->Header.CaptionRow = 1;
        grid->SetOptions((grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing | goEditing)
                         & ~goRangeSelect);
        grid->GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
        grid->GetColumn(0).Field.SetCaption("№ п/п");
        const char* fields[] = {"Name", "Qty", "Price", "SoilCode", "SoilName", "Note"};
        for (int c = 1; c <= 6; ++c)
            grid->GetColumn(c).Field.BindField(ds->fieldByName(fields[c - 1]));
        for (int c : {4, 5}) {
            TPexDataColumn& column = grid->GetColumn(c);
            column.KeyFieldName = "SoilID";
            column.CreatePickList();
        }
        grid->GetColumn(4).PickListSQL = "SELECT ID, Code FROM Soils ORDER BY Code";
        grid->GetColumn(5).PickListSQL = "SELECT ID, Name FROM Soils ORDER BY Name";
        grid->GetColumn(6).ButtonStyle = 1;
        grid->GetColumn(7).Field.BindDoubleArray(&extra);
        grid->GetColumn(7).Field.SetStride(2);
        grid->GetColumn(7).Field.SetDisplayFormat("0.00;-0.00;#");
        grid->Header.MergeCells(1, 0, 2, 0);
        grid->GetHeaderCell(1, 0).Text = "Дерево";
        grid->Header.MergeCells(0, 1, 0, 1);
        for (int c = 0; c < 8; ++c)
            grid->SetColWidth(c, 60);
        grid->SetDataSource(ds.get());
        grid->Footer.SetRowCount(1);
        grid->Footer.MergeCells(1, 0, 2, 0);
        grid->Footer.Cell(1, 0).Text = "Итого";
        QObject::connect(grid.get(), &TPexDBGrid::errorOccurred, [this](const QString& text) { errors << text; });
        grid->resize(640, 300);
        grid->show();
        return *grid;
    }

    TPexInplaceEdit* OpenEditor(int row, int column)
    {
        const QModelIndex index = grid->model()->index(row, column);
        grid->setCurrentIndex(index);
        grid->edit(index);
        return grid->Editor.data();
    }

    QVariant Stored(const QString& sql) { return QueryValue(h, sql); }

    QTemporaryDir dir;
    QString name = "gridtest";
    sqlite3* h = nullptr;
    std::unique_ptr<DataSet> ds;
    std::unique_ptr<PageGrid> grid;
    std::vector<double> extra{0.0, 11.0, 2.5, 22.0, 0.0, 33.0, 4.0, 44.0, 5.25, 55.0};
    QStringList errors;
};

} // namespace

TEST_F(GridFixture, RowsFollowTheDataset)
{
    TPexDBGrid& g = Build();
    EXPECT_EQ(g.GetRowCount(), 2 + 5 + 1);
    EXPECT_TRUE(g.Footer.IsBuilt());
    // Record numbers: the row-number column counts, the array column reads
    // element (record number - 1) x stride.
    EXPECT_EQ(g.CellDisplayText(0, 2 + 3), "4");
    EXPECT_EQ(g.CellDisplayText(7, 2 + 0), "");
    EXPECT_EQ(g.CellDisplayText(7, 2 + 4), "5,25");
    EXPECT_EQ(g.CellDisplayText(1, 2 + 1), "Берёза");
    // The edit text of any record is the field's, as on the current one.
    EXPECT_EQ(g.GetColumn(3).Field.GetText(2), "4,5");
    EXPECT_EQ(g.GetColumn(3).Field.GetText(0), ds->fieldByName("Price")->text());
    // The dataset moves, the current row follows; the view moves, the dataset follows.
    ds->setRecNo(4);
    EXPECT_EQ(g.currentIndex().row(), 3);
    EXPECT_EQ(g.ActiveRecordIndex, 3);
    g.setCurrentIndex(g.model()->index(1, 2));
    EXPECT_EQ(ds->recNo(), 2);
    // Down at the last record does not append; Tab at the last column stays.
    ds->last();
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(ds->recordCount(), 5);
    EXPECT_EQ(g.TargetRecNo, 6);
    g.setCurrentIndex(g.model()->index(4, 7));
    QTest::keyClick(&g, Qt::Key_Tab);
    EXPECT_EQ(g.GetCol(), 7);
    QTest::keyClick(&g, Qt::Key_Backtab);
    EXPECT_EQ(g.GetCol(), 6);
    // Reopened behind disabled controls: the fields made at open are found again.
    ds->disableControls();
    ds->requery();
    QApplication::processEvents();
    ds->enableControls();
    EXPECT_EQ(g.CellDisplayText(1, 2 + 2), "Ясень");
    // An empty dataset: one empty data row, no editing.
    ds->setSql("SELECT * FROM Items WHERE ID < 0");
    ds->requery();
    EXPECT_EQ(g.GetRowCount(), 2 + 1 + 1);
    EXPECT_EQ(g.model()->rowCount(), 1); // one empty row, painted without texts
    for (int c : {0, 1, 7})
        EXPECT_EQ(g.CellDisplayText(c, 2), "") << c;
    EXPECT_FALSE(g.model()->index(0, 1).flags() & Qt::ItemIsEditable);
    EXPECT_EQ(g.editTriggers(), QAbstractItemView::NoEditTriggers);
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_F2); // no editor without editing
    EXPECT_EQ(g.Editor, nullptr);
    // The first record takes the empty row's place; without it the row is back.
    QTest::keyClick(&g, Qt::Key_Insert);
    EXPECT_EQ(ds->state(), DataSetState::Insert);
    EXPECT_EQ(g.model()->rowCount(), 1);
    EXPECT_EQ(g.CellDisplayText(0, 2), "1");
    EXPECT_NE(g.editTriggers(), QAbstractItemView::NoEditTriggers);
    QTest::keyClick(&g, Qt::Key_Escape);
    EXPECT_EQ(ds->recordCount(), 0);
    EXPECT_EQ(g.model()->rowCount(), 1);
    EXPECT_EQ(g.CellDisplayText(0, 2), "");
}

TEST_F(GridFixture, PlainEditorChecksTypedKeysAndWrites)
{
    TPexDBGrid& g = Build();
    TPexInplaceEdit* editor = OpenEditor(0, 1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetStyle(), TPexInplaceEdit::Style::Simple);
    EXPECT_EQ(editor->text(), "Дуб");
    editor->selectAll();
    Type(editor, "Очень длинное имя"); // 13 characters at most
    EXPECT_EQ(editor->text(), "Очень длинное");
    QTest::keyClick(editor, Qt::Key_Return);
    g.NextRecord();
    EXPECT_EQ(Stored("SELECT Name FROM Items WHERE ID = 1").toString(), "Очень длинное");

    editor = OpenEditor(1, 2);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    Type(editor, "+12345"); // "+###": no lone plus, three digits
    EXPECT_EQ(editor->text(), "123");
    QTest::keyClick(editor, Qt::Key_Return);
    g.PriorRecord();
    EXPECT_EQ(Stored("SELECT Qty FROM Items WHERE ID = 2").toInt(), 123);
    EXPECT_TRUE(errors.isEmpty());

    // Text the field cannot take (pasted past the key check) is reported,
    // never dropped in silence; the stored value stays.
    editor = OpenEditor(1, 3);
    ASSERT_NE(editor, nullptr);
    editor->setText("abc");
    editor->SetModified(true);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("abc"));
    EXPECT_DOUBLE_EQ(ds->fieldByName("Price")->asFloat(), 6.0);
}

TEST_F(GridFixture, PickListWritesKeyFieldAndSiblings)
{
    TPexDBGrid& g = Build();
    TPexInplaceEdit* editor = OpenEditor(2, 4);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetStyle(), TPexInplaceEdit::Style::PickList);
    Type(editor, "xyz"); // no typing, silently
    EXPECT_EQ(editor->text(), "A01");
    editor->DropDown();
    ASSERT_TRUE(editor->ListVisible());
    EXPECT_EQ(editor->LookupList->count(), 3);
    editor->LookupList->setCurrentRow(1); // B02, identifier 7
    editor->CloseUp(true);
    EXPECT_EQ(editor->text(), "B02");
    // The sibling column's list is filled when it is needed.
    g.setCurrentIndex(g.model()->index(2, 5));
    g.FillPickList();
    g.setCurrentIndex(g.model()->index(2, 4));
    ASSERT_EQ(ds->recNo(), 3);
    editor = OpenEditor(2, 4);
    editor->DropDown();
    editor->LookupList->setCurrentRow(1);
    editor->CloseUp(true);
    ds->post();
    EXPECT_EQ(Stored("SELECT SoilID FROM Items WHERE ID = 3").toInt(), 7);
    EXPECT_EQ(Stored("SELECT SoilCode FROM Items WHERE ID = 3").toString(), "B02");
    EXPECT_EQ(Stored("SELECT SoilName FROM Items WHERE ID = 3").toString(), "Суглинок");

    // A text that is no item clears the field, the key and the sibling.
    editor = OpenEditor(2, 4);
    editor->setText("ZZZ");
    editor->SetModified(true);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    ds->post();
    EXPECT_TRUE(Stored("SELECT SoilID FROM Items WHERE ID = 3").isNull());
    EXPECT_TRUE(Stored("SELECT SoilCode FROM Items WHERE ID = 3").isNull());
    EXPECT_TRUE(Stored("SELECT SoilName FROM Items WHERE ID = 3").isNull());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(GridFixture, EllipsisButtonAndReadOnlyColumns)
{
    TPexDBGrid& g = Build();
    int clicks = 0;
    QObject::connect(&g, &TPexDBGrid::editButtonClicked, [&] { ++clicks; });
    TPexInplaceEdit* editor = OpenEditor(0, 6);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetStyle(), TPexInplaceEdit::Style::Ellipsis);
    ASSERT_FALSE(editor->actions().isEmpty());
    editor->actions().constFirst()->trigger();
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(editor, Qt::Key_Escape);
    // A read-only column turns editing off while it is current.
    g.GetColumn(3).Field.SetReadOnly(true);
    g.setCurrentIndex(g.model()->index(0, 3));
    EXPECT_EQ(g.editTriggers(), QAbstractItemView::NoEditTriggers);
    g.setCurrentIndex(g.model()->index(0, 1));
    EXPECT_NE(g.editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(GridFixture, InsertEscapeAndLeavingAnUntouchedRow)
{
    TPexDBGrid& g = Build();
    g.setFocus();
    // Esc in the editor drops the typed text and the record's edit.
    TPexInplaceEdit* editor = OpenEditor(1, 1);
    ASSERT_NE(editor, nullptr);
    Type(editor, "Ива");
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(Stored("SELECT Name FROM Items WHERE ID = 2").toString(), "Берёза");
    // In edit mode the editor is always shown: after Esc it is back, with the
    // field's own text.
    BASE_OPERATION operation;
    SetGridEditMode(&g, true, &operation);
    editor = OpenEditor(1, 1);
    ASSERT_NE(editor, nullptr);
    Type(editor, "Ива");
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    ASSERT_NE(g.Editor, nullptr);
    EXPECT_EQ(g.Editor->text(), "Берёза");
    SetGridEditMode(&g, false, &operation);
    g.SetOptions(g.RequestedOptions | goEditing);
    // Insert adds a row; Down from an untouched new row drops it again.
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_Insert);
    EXPECT_EQ(ds->state(), DataSetState::Insert);
    EXPECT_EQ(g.model()->rowCount(), 6);
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(ds->recordCount(), 5);
    EXPECT_EQ(g.model()->rowCount(), 5);
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM Items").toInt(), 5);
}

TEST_F(GridFixture, RefusedPostKeepsTheTargetAndTheCell)
{
    PageGrid& g = Build();
    g.setFocus();
    ds->beforePost = [](DataSet& d) {
        if (d.fieldByName("Qty")->asInteger() > 100)
            throw DatabaseError("Слишком много", "Qty");
    };
    ds->setRecNo(5);
    ds->edit();
    ds->fieldByName("Qty")->setValue(500);
    // Down from record 5 heads for record 6 before the move, whatever comes of it.
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(g.TargetRecNo, 6);
    EXPECT_EQ(ds->recNo(), 5);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Слишком много");
    EXPECT_EQ(g.GetCol(), 2); // the column of the refused field
    // A click on another row: the post fails, the cell stays, the message shows.
    g.setCurrentIndex(g.model()->index(1, 1));
    EXPECT_EQ(ds->recNo(), 5);
    EXPECT_EQ(g.currentIndex().row(), 4);
    EXPECT_EQ(errors.size(), 2);
    ds->cancel();
    g.setCurrentIndex(g.model()->index(1, 1));
    EXPECT_EQ(ds->recNo(), 2);
    // A page that refuses a cell keeps the current one and the record.
    g.selecting = [](int column, int row) { return !(column == 2 && row == 2 + 3); };
    g.setCurrentIndex(g.model()->index(3, 2));
    EXPECT_EQ(g.currentIndex(), g.model()->index(1, 1));
    EXPECT_EQ(ds->recNo(), 2);
    g.setCurrentIndex(g.model()->index(3, 1));
    EXPECT_EQ(ds->recNo(), 4);
    g.selecting = nullptr;
    EXPECT_TRUE(g.FocusField("Price"));
    EXPECT_EQ(g.GetCol(), 3);
    EXPECT_FALSE(g.FocusField("Nothing"));
}

TEST_F(GridFixture, CellHints)
{
    PageGrid& g = Build();
    QApplication::processEvents();
    g.SetColWidth(1, 20); // "Берёза" does not fit
    EXPECT_EQ(g.CellHint(g.model()->index(1, 1)), "Берёза");
    EXPECT_EQ(g.CellHint(g.model()->index(1, 3)), ""); // "6" fits
    g.hint = [](int column, int row, QPoint& offset) {
        offset.setY(5);
        return column == 3 ? QString("Цена в строке %1").arg(row) : QString();
    };
    QPoint anchor;
    EXPECT_EQ(g.CellHint(g.model()->index(1, 3), &anchor), "Цена в строке 3");
    EXPECT_EQ(anchor.y(), g.visualRect(g.model()->index(1, 3)).top() + 4);
    // The same hint along the same row is not issued again; another row's is.
    g.hint = [](int, int, QPoint&) { return QString("Одна подсказка"); };
    auto hover = [&](int row, int column) {
        const QPoint at = g.visualRect(g.model()->index(row, column)).center();
        QHelpEvent help(QEvent::ToolTip, at, g.viewport()->mapToGlobal(at));
        QApplication::sendEvent(g.viewport(), &help);
        return g.HintAnchor;
    };
    const QPoint first = hover(1, 3);
    EXPECT_EQ(hover(1, 4), first);
    EXPECT_NE(hover(2, 4), first);
}

TEST_F(GridFixture, DerivedColumnWritesItsKeyAndSortsByIt)
{
    ds->close();
    Field* label = ds->addField("SoilLabel", FieldType::Text, FieldKind::Calculated);
    ds->onCalcFields = [](DataSet& d) {
        d.fieldByName("SoilLabel")->setValue(QString("№%1").arg(d.fieldByName("SoilID")->asInteger()));
    };
    ds->open();
    TPexDBGrid& g = Build();
    TPexDataColumn& column = g.GetColumn(6);
    column.Field.BindField(label);
    column.ButtonStyle = 0;
    column.KeyFieldName = "SoilID";
    EXPECT_FALSE(g.model()->index(0, 6).flags() & Qt::ItemIsEditable); // no list, no way to change it
    column.CreatePickList().Add("№3", 3);
    column.PickList->Add("№7", 7);
    TPexInplaceEdit* editor = OpenEditor(0, 6);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetStyle(), TPexInplaceEdit::Style::PickList);
    editor->DropDown();
    editor->LookupList->setCurrentRow(1);
    editor->CloseUp(true);
    EXPECT_EQ(ds->fieldByName("SoilID")->asInteger(), 7);
    ds->post();
    EXPECT_EQ(Stored("SELECT SoilID FROM Items WHERE ID = 1").toInt(), 7);
    EXPECT_EQ(g.CellDisplayText(6, 2), "№7");
    EXPECT_TRUE(errors.isEmpty());
    // A header click on it sorts by the key field.
    g.FixedCellClick(6, 1);
    EXPECT_EQ(g.SortFieldName, "SoilID");
    EXPECT_EQ(g.CellDisplayText(1, 2 + 4), "Дуб");
}

TEST_F(GridFixture, LookupColumnDropsTheLookupDataSetAndWritesItsKey)
{
    DataSet soils("adsSoils");
    soils.setConnection(name);
    soils.setTableName("Soils");
    soils.open();
    ds->close();
    Field* lookup = ds->addField("SoilLookup", FieldType::Text, FieldKind::Lookup, 10);
    lookup->setLookup(&soils, "SoilID", "ID", "Code");
    ds->open();
    TPexDBGrid& g = Build();
    TPexDataColumn& column = g.GetColumn(6);
    column.Field.BindField(lookup);
    column.ButtonStyle = 0;
    column.DropDownRows = 2;
    EXPECT_TRUE(g.model()->index(0, 6).flags() & Qt::ItemIsEditable);
    TPexInplaceEdit* editor = OpenEditor(0, 6);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetStyle(), TPexInplaceEdit::Style::PickList);
    EXPECT_TRUE(editor->LookupMode);
    EXPECT_EQ(editor->text(), "A01");
    editor->DropDown();
    ASSERT_TRUE(editor->ListVisible());
    ASSERT_EQ(editor->LookupList->count(), 3);
    EXPECT_EQ(editor->LookupList->item(2)->text(), "C03");
    EXPECT_EQ(editor->LookupList->currentRow(), 0); // the record's own key
    editor->LookupList->setCurrentRow(1);
    editor->CloseUp(true);
    EXPECT_EQ(ds->fieldByName("SoilID")->asInteger(), 7);
    EXPECT_EQ(editor->text(), "B02");
    ds->post();
    EXPECT_EQ(Stored("SELECT SoilID FROM Items WHERE ID = 1").toInt(), 7);
    // Emptied: the key goes, unless it is required.
    auto clearLookup = [&](int row) {
        TPexInplaceEdit* e = OpenEditor(row, 6);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClick(e, Qt::Key_Return);
        QApplication::processEvents();
        ds->post();
    };
    clearLookup(0);
    EXPECT_TRUE(Stored("SELECT SoilID FROM Items WHERE ID = 1").isNull());
    ds->fieldByName("SoilID")->setRequired(true);
    clearLookup(1);
    EXPECT_EQ(Stored("SELECT SoilID FROM Items WHERE ID = 2").toInt(), 3);
    EXPECT_TRUE(errors.isEmpty());
    // A read-only dataset: the lookup column is a plain, unwritable cell.
    ds->setReadOnly(true);
    bool lookupMode = true;
    EXPECT_EQ(g.GetEditStyle(column, &lookupMode), 0);
    EXPECT_FALSE(lookupMode);
    EXPECT_FALSE(g.model()->index(0, 6).flags() & Qt::ItemIsEditable);
}

TEST_F(GridFixture, FixedColumnsAreNeverCurrent)
{
    TPexDBGrid& g = Build();
    int clicks = 0;
    QObject::connect(&g, &TPexDBGrid::cellClicked, [&] { ++clicks; });
    g.setCurrentIndex(g.model()->index(3, 1));
    g.SetFixedCols(2); // the name column stays in view, and the current column moves out of it
    QApplication::processEvents();
    EXPECT_EQ(g.GetCol(), 2);
    EXPECT_EQ(ds->recNo(), 4);
    // A press on a fixed column moves nothing and is no click.
    const QRect cell = g.FrozenView()->visualRect(g.model()->index(1, 1));
    QTest::mouseClick(g.FrozenView()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(ds->recNo(), 4);
    EXPECT_EQ(g.GetCol(), 2);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(g.Editor, nullptr);
    // Neither keys nor the page make a fixed column current.
    g.SetCol(1);
    EXPECT_EQ(g.GetCol(), 2);
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_Left);
    EXPECT_EQ(g.GetCol(), 2);
    g.edit(g.model()->index(3, 1));
    EXPECT_EQ(g.Editor, nullptr);
    EXPECT_FALSE(g.FocusField("Name"));
    EXPECT_EQ(g.GetCol(), 2);
    // A click on a data cell is one.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(g.model()->index(1, 3)).center());
    EXPECT_EQ(ds->recNo(), 2);
    EXPECT_EQ(clicks, 1);
}

TEST_F(GridFixture, TabFromTheEditorStaysInTheRecord)
{
    TPexDBGrid& g = Build();
    TPexInplaceEdit* editor = OpenEditor(2, 6);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(g.GetCol(), 7);
    EXPECT_EQ(ds->recNo(), 3);
    if (g.Editor)
        QTest::keyClick(g.Editor.data(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(g.GetCol(), 7); // the last column: no wrap to the next record
    EXPECT_EQ(ds->recNo(), 3);
    // Without goTabs the grid takes no Tab.
    g.CloseEditor();
    g.SetOptions(g.RequestedOptions & ~goTabs);
    g.setCurrentIndex(g.model()->index(2, 3));
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_Tab);
    EXPECT_EQ(g.GetCol(), 3);
}

TEST(PexDBGridWithoutData, ArraysRowsAndPageSort)
{
    PageGrid g;
    g.SetColCount(4);
    g.SetFixedRows(1);
    std::vector<double> values{3.0, 1.0, 2.0};
    g.GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    g.GetColumn(3).Field.BindDoubleArray(&values);
    g.GetColumn(3).Field.SetStride(1);
    g.GetColumn(3).Field.SetDisplayFormat("0.0");
    g.SetRowCount(1 + 3);
    EXPECT_EQ(g.model()->rowCount(), 3);
    EXPECT_EQ(g.CellDisplayText(3, 2), "1,0");
    g.SetRow(3);
    EXPECT_EQ(g.GetRow(), 3);
    g.SetRow(0); // a header row is no data row
    EXPECT_EQ(g.GetRow(), 3);
    // The string grid's own keys: Tab goes on in the next row (the first one
    // after the last), never into the fixed column; Home is the first
    // column that is not fixed.
    g.SetOptions(g.RequestedOptions | goTabs);
    g.SetCol(3);
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_Tab);
    EXPECT_EQ(g.GetRow(), 1);
    EXPECT_EQ(g.GetCol(), 1);
    QTest::keyClick(&g, Qt::Key_Backtab);
    EXPECT_EQ(g.GetRow(), 3);
    EXPECT_EQ(g.GetCol(), 3);
    QTest::keyClick(&g, Qt::Key_Home);
    EXPECT_EQ(g.GetCol(), 1);
    QTest::keyClick(&g, Qt::Key_Left);
    EXPECT_EQ(g.GetCol(), 1);
    // Hints: the plain cells' own texts only (arrays of a grid without data
    // source give none of their own).
    g.SetColWidth(2, 10);
    g.SetColWidth(3, 10);
    g.SetCell(2, 2, "Длинный текст ячейки");
    EXPECT_EQ(g.CellHint(g.model()->index(1, 2)), "Длинный текст ячейки");
    values[0] = 123456789.0;
    EXPECT_EQ(g.CellHint(g.model()->index(0, 3)), "");
    values[0] = 3.0;
    // Without a handler a header click sorts nothing and marks nothing.
    g.FixedCellClick(3, 0);
    EXPECT_TRUE(g.SortFieldName.isEmpty());
    // The page runs the cycle on the column number and sorts its arrays.
    g.sort = [&](int, QString& name, bool&, bool proceed) {
        EXPECT_FALSE(proceed);
        pexrules::AdvanceSortCycle(name, g.SortFieldName, g.SortAscending);
        std::sort(values.begin(), values.end());
        if (!g.SortAscending)
            std::reverse(values.begin(), values.end());
        return false;
    };
    g.FixedCellClick(3, 0);
    EXPECT_EQ(g.SortFieldName, "3");
    EXPECT_TRUE(g.HasSortMark(3));
    EXPECT_FALSE(g.HasSortMark(2));
    EXPECT_EQ(g.CellDisplayText(3, 1), "1,0");
    g.FixedCellClick(3, 0);
    EXPECT_EQ(g.CellDisplayText(3, 1), "3,0");
}

TEST_F(GridFixture, CtrlDeleteGoesThroughThePageCommand)
{
    TPexDBGrid& g = Build();
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ds->recordCount(), 5); // no command, no deletion
    int asked = 0;
    QObject::connect(&g, &TPexDBGrid::deleteRequested, [&] {
        ++asked;
        g.GetDataSource()->deleteRecord();
    });
    QTest::keyClick(&g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ds->recordCount(), 4);
    EXPECT_EQ(g.GetRowCount(), 2 + 4 + 1);
    // A command that refuses: its message is shown, nothing is deleted.
    QObject::disconnect(&g, &TPexDBGrid::deleteRequested, nullptr, nullptr);
    QObject::connect(&g, &TPexDBGrid::deleteRequested, [] { throw DatabaseError("Нет прав на удаление"); });
    QTest::keyClick(&g, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.last(), "Нет прав на удаление");
    EXPECT_EQ(ds->recordCount(), 4);
}

TEST_F(GridFixture, HeaderClicksCycleTheSort)
{
    PageGrid& g = Build();
    int changed = 0;
    QObject::connect(&g, &TPexDBGrid::sortChanged, [&] { ++changed; });
    auto firstName = [&] { return g.CellDisplayText(1, 2); };
    g.FixedCellClick(1, 1);
    EXPECT_EQ(g.SortFieldName, "Name");
    EXPECT_TRUE(g.SortAscending);
    EXPECT_EQ(firstName(), "Берёза");
    EXPECT_TRUE(g.HasSortMark(1));
    g.FixedCellClick(1, 1);
    EXPECT_FALSE(g.SortAscending);
    EXPECT_EQ(firstName(), "Ясень");
    g.FixedCellClick(1, 0); // any header row of the column
    EXPECT_TRUE(g.SortFieldName.isEmpty());
    EXPECT_EQ(firstName(), "Дуб");
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(ds->sql(), "SELECT * FROM Items ORDER BY ID"); // the page's statement stays its own
    // Another column starts ascending; a page may take the request over.
    bool asked = false;
    g.sort = [&](int column, QString& field, bool& ascending, bool) {
        asked = column == 3 && field == "Price" && ascending;
        return false;
    };
    g.FixedCellClick(3, 1);
    EXPECT_TRUE(asked);
    EXPECT_EQ(firstName(), "Дуб"); // the page did not reorder
    EXPECT_EQ(changed, 3);
    EXPECT_FALSE(g.HasSortMark(1));
    EXPECT_TRUE(g.HasSortMark(3));
    // Array columns have no field and do not sort.
    g.FixedCellClick(7, 1);
    EXPECT_EQ(g.SortFieldName, "Price");
    // A table dataset sorts both ways through its index field names, and the
    // record after a sort is the first.
    g.sort = nullptr;
    ds->close();
    ds->setTableName("Items");
    ds->open();
    ds->setRecNo(3);
    g.FixedCellClick(1, 1);
    EXPECT_EQ(ds->indexFieldNames(), "Name ASC");
    EXPECT_EQ(firstName(), "Берёза");
    EXPECT_EQ(ds->recNo(), 1);
    g.FixedCellClick(1, 1);
    EXPECT_EQ(ds->indexFieldNames(), "Name DESC");
    EXPECT_EQ(firstName(), "Ясень");
    g.FixedCellClick(1, 1);
    EXPECT_EQ(ds->indexFieldNames(), "");
    EXPECT_EQ(firstName(), "Дуб");
}

TEST_F(GridFixture, PageLikeLayout)
{
    TPexDBGrid& g = Build();
    QApplication::processEvents();
    auto* header = static_cast<TPexHeaderView*>(g.horizontalHeader());
    EXPECT_EQ(header->height(), 36);
    // The merged block spans its three columns, whichever cell is asked.
    const QRect block = header->BlockRect(1, 0, 3, 0);
    EXPECT_EQ(block.width(), 180);
    EXPECT_EQ(block.height(), 18);
    EXPECT_EQ(HeaderBlockText(g, 2, 0), "Дерево");
    EXPECT_EQ(HeaderBlockText(g, 3, 1), "Price"); // the caption row falls back to the caption
    EXPECT_EQ(HeaderBlockText(g, 0, 0), "№ п/п");
    // The footer sits under the rows, the frozen column over their left edge.
    const QRect viewport = g.viewport()->geometry();
    auto* footer = g.findChild<TPexFooterView*>();
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->isVisible());
    EXPECT_EQ(footer->geometry().top(), viewport.top() + 5 * 18); // under the last of the five rows
    EXPECT_EQ(footer->height(), 18);
    EXPECT_EQ(footer->BlockRect(1, 0, 3, 0).width(), 180);
    ASSERT_TRUE(g.FrozenView()->isVisible());
    EXPECT_EQ(g.FrozenView()->width(), 60);
    // Scrolled to the right, a block partly under the frozen column starts
    // where the frozen column ends, and the frozen column stays put.
    g.horizontalScrollBar()->setValue(90);
    EXPECT_EQ(g.ColumnLeft(0), 0);
    EXPECT_EQ(header->BlockRect(1, 0, 3, 0).left(), 60);
    // Scrolled, the frozen column is sized at its own border (a drag is no
    // click: nothing sorts); column 1's border is under it and not taken;
    // a scrolled column is sized at the border where it is shown.
    auto drag = [&](int from, int to) {
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(from, 20));
        QTest::mouseMove(header->viewport(), QPoint(to, 20));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(to, 20));
    };
    drag(60, 80);
    EXPECT_EQ(g.GetColWidth(0), 80);
    EXPECT_EQ(g.FrozenView()->width(), 80);
    EXPECT_EQ(g.GetColWidth(1), 60);
    EXPECT_TRUE(g.SortFieldName.isEmpty());
    const int border2 = g.ColumnLeft(2) + 60;
    drag(border2, border2 + 10);
    EXPECT_EQ(g.GetColWidth(2), 70);
    drag(80, 60);
    EXPECT_EQ(g.GetColWidth(0), 60);
    const QImage picture = g.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    if (!qEnvironmentVariableIsEmpty("GRID_SHOT"))
        picture.save(qEnvironmentVariable("GRID_SHOT"));
    // Footer rows and header rows are no cells to select.
    EXPECT_EQ(g.model()->rowCount(), 5);
}

namespace {

// Columns of an image (within rows top..bottom) that hold text-dark pixels.
std::vector<int> InkColumns(const QImage& image, int top, int bottom)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = top; y <= bottom && y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 80) {
                columns.push_back(x);
                break;
            }
    return columns;
}

} // namespace

TEST_F(GridFixture, HeaderBlockIsPaintedOnceAcrossItsColumns)
{
    TPexDBGrid& g = Build();
    g.GetColumn(1).Field.SetCaption("Нормативная\r\nурожайность\r\n(ц/га)");
    g.SetRowHeight(1, 60);
    TPexHeaderColumn& vertical = g.GetHeaderCell(5, 1);
    vertical.Text = "Вертикально";
    vertical.Vertical = true;
    vertical.Alignment = 0;
    QApplication::processEvents();
    auto* header = static_cast<TPexHeaderView*>(g.horizontalHeader());
    const QImage image = header->viewport()->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("GRID_SHOT"))
        image.save(qEnvironmentVariable("GRID_SHOT"));
    // "Дерево" over columns 1..3 (x 60..239): centred on the block, not on a column.
    const std::vector<int> ink = InkColumns(image, 3, 14);
    std::vector<int> inBlock;
    for (int x : ink)
        if (x > 62 && x < 237)
            inBlock.push_back(x);
    ASSERT_FALSE(inBlock.empty());
    const int middle = (inBlock.front() + inBlock.back()) / 2;
    EXPECT_NEAR(middle, 150, 4);
    // The three-line caption of column 1 in the 60-pixel caption row.
    const QFontMetrics fm = g.fontMetrics();
    int linesWithInk = 0;
    for (int line = 0; line < 3; ++line) {
        const int top = 18 + (60 - 3 * fm.height()) / 2 + line * fm.height();
        bool any = false;
        for (int x = 62; x < 118 && !any; ++x)
            for (int y = top + 2; y < top + fm.height() - 2 && !any; ++y)
                any = qGray(image.pixel(x, y)) < 80;
        linesWithInk += any;
    }
    EXPECT_EQ(linesWithInk, 3);
    // The vertical text runs upwards from 6 pixels above the cell's bottom.
    int lowest = -1;
    for (int y = 18; y < 78; ++y)
        for (int x = 302; x < 358; ++x)
            if (qGray(image.pixel(x, y)) < 80)
                lowest = std::max(lowest, y);
    EXPECT_GE(lowest, 78 - 6 - 3);
    EXPECT_LE(lowest, 78 - 6);
}

TEST_F(GridFixture, EditModeAndColumnSets)
{
    TPexDBGrid& g = Build();
    g.SetOptions(g.RequestedOptions & ~goEditing);
    BASE_OPERATION operation;
    SetGridEditMode(&g, true, &operation);
    EXPECT_TRUE(g.RequestedOptions & goEditing);
    EXPECT_TRUE(g.RequestedOptions & goAlwaysShowEditor);
    EXPECT_GT(operation.StartTime, 0);
    TPexInplaceEdit* editor = OpenEditor(0, 1);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    Type(editor, "Граб");
    SetGridEditMode(&g, false, &operation);
    EXPECT_FALSE(g.RequestedOptions & goEditing);
    EXPECT_EQ(g.Editor, nullptr);
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(Stored("SELECT Name FROM Items WHERE ID = 1").toString(), "Граб");

    for (int c = 0; c < 8; ++c)
        g.GetColumn(c).Field.SetWidth(4);
    HideGridColumns(&g, {"Qty", "Price"});
    EXPECT_EQ(g.GetColWidth(2), -1);
    EXPECT_EQ(g.GetColWidth(3), -1);
    EXPECT_EQ(g.GetColWidth(1), 60); // shown already: untouched
    ShowGridColumns(&g, {"Price"});
    EXPECT_EQ(g.GetColWidth(3), 4 * g.ZeroWidth());
    HideGridColumnsFrom(&g, 5);
    EXPECT_EQ(g.GetColWidth(7), -1);
    NumberGridColumns(&g, 1);
    EXPECT_EQ(g.GetHeaderCell(1, 1).Text, "02");
    EXPECT_EQ(g.GetHeaderCell(3, 1).Text, "03"); // the hidden column 2 uses no number
    EXPECT_EQ(g.GetHeaderCell(4, 1).Text, "04");
    EXPECT_TRUE(g.GetHeaderCell(5, 1).Text.isEmpty());
    ShowGridColumnsFrom(&g, 0);
    EXPECT_EQ(g.GetColWidth(2), 4 * g.ZeroWidth());
}

TEST_F(GridFixture, ColumnChooser)
{
    TPexDBGrid& g = Build();
    g.GetColumn(2).Field.SetCaption("Площадь\r\nучастка");
    g.GetColumn(3).Field.SetVisible(false);
    g.SetColWidth(5, 0);
    for (int c = 1; c < 8; ++c)
        g.GetColumn(c).Field.SetWidth(5);
    auto offered = ColumnChoices(g, ColumnChooserVariant::VisibleFields);
    ASSERT_EQ(offered.size(), 6u); // column 0 and the hidden field are not offered
    EXPECT_EQ(offered[1].text, "Площадь участка");
    EXPECT_TRUE(offered[3].checked); // width 0 counts as shown
    EXPECT_EQ(ColumnChoices(g, ColumnChooserVariant::AllColumns).size(), 7u);

    int after = 0;
    ShowColumnChooser(
        nullptr, &g, ColumnChooserVariant::VisibleFields,
        [](TfrmTableView& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Выбор столбцов в таблице");
            dialog.clbColumns->item(0)->setCheckState(Qt::Unchecked);
            return false;
        },
        [&] { ++after; });
    EXPECT_EQ(g.GetColWidth(1), 60); // cancelled: nothing changes
    EXPECT_EQ(after, 1);
    ShowColumnChooser(nullptr, &g, ColumnChooserVariant::AllColumns, [](TfrmTableView& dialog) {
        for (int i = 0; i < dialog.clbColumns->count(); ++i)
            dialog.clbColumns->item(i)->setCheckState(Qt::Unchecked);
        return true;
    });
    for (int c = 1; c < 8; ++c)
        EXPECT_EQ(g.GetColWidth(c), -1);
    EXPECT_EQ(g.GetColWidth(0), 60);
    ShowColumnChooser(nullptr, &g, ColumnChooserVariant::AllColumns, [](TfrmTableView& dialog) {
        dialog.clbColumns->item(0)->setCheckState(Qt::Checked);
        return true;
    });
    EXPECT_EQ(g.GetColWidth(1), 5 * g.ZeroWidth());
}

TEST_F(GridFixture, DelegateMarksTheCurrentRowAndShowsTheGridsOwnTexts)
{
    PageGrid& g = Build();
    QPalette palette = g.palette();
    palette.setColor(QPalette::ToolTipBase, QColor(0, 200, 0));
    g.setPalette(palette);
    g.SetCell(2, 2 + 3, "своё"); // over the quantity of record 4
    QMap<QPair<int, int>, QString> painted;
    QObject::connect(&g, &TPexDBGrid::dataCellPainted,
                     [&](QPainter*, const QString& text, int column, int row, const QRect&, bool) {
                         painted[{column, row}] = text;
                     });
    g.setCurrentIndex(g.model()->index(1, 1));
    QApplication::processEvents();
    const QImage image = g.viewport()->grab().toImage();
    // The current row in the hint colour (its current cell is selected);
    // the other rows not.
    auto background = [&](int row, int column) {
        const QRect cell = g.visualRect(g.model()->index(row, column));
        return image.pixelColor(cell.left() + 2, cell.top() + 2);
    };
    EXPECT_EQ(background(1, 3), QColor(0, 200, 0));
    EXPECT_EQ(background(1, 6), QColor(0, 200, 0));
    EXPECT_NE(background(2, 3), QColor(0, 200, 0));
    // The grid's own text stands over the field's; the model keeps its own.
    EXPECT_EQ(painted.value({2, 2 + 3}), "своё");
    EXPECT_EQ(painted.value({2, 2 + 2}), "30");
    EXPECT_EQ(g.model()->index(3, 2).data().toString(), "40");
    EXPECT_EQ(g.CellDisplayText(2, 2 + 3), "своё");
}

namespace {

QStringList* caughtMessages = nullptr;
void catchMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (caughtMessages)
        *caughtMessages << text;
}

} // namespace

// The view commits an open editor when the current cell moves; when it moved
// to another column, the text still goes into the editor's own cell, and the
// grid never commits or reopens an editor the view has closed.
TEST_F(GridFixture, EditIsWrittenToItsOwnCellWhenTheCurrentCellMovedFirst)
{
    TPexDBGrid& g = Build();
    g.GetColumn(3).Field.SetReadOnly(true);
    g.SetOptions(g.RequestedOptions | goEditing | goAlwaysShowEditor);
    g.setFocus();
    ASSERT_TRUE(OpenEditor(1, 2));
    QStringList messages;
    caughtMessages = &messages;
    qInstallMessageHandler(catchMessage);
    g.Editor->selectAll();
    Type(g.Editor.data(), "77");
    g.setCurrentIndex(g.model()->index(1, 3)); // a read-only column: no editor of its own
    QApplication::processEvents();
    EXPECT_EQ(g.Editor, nullptr);
    g.NextRecord();
    QApplication::processEvents();
    g.setCurrentIndex(g.model()->index(2, 3));
    QTest::keyClick(&g, Qt::Key_F2); // nothing to edit here, and nothing said
    QTest::keyClick(&g, Qt::Key_Return);
    qInstallMessageHandler(nullptr);
    caughtMessages = nullptr;
    EXPECT_EQ(Stored("SELECT Qty FROM Items WHERE ID = 2").toInt(), 77);
    EXPECT_EQ(Stored("SELECT Price FROM Items WHERE ID = 2").toDouble(), 6.0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// A character typed on a cell that opens no editor does nothing: no search by
// first letters walks the rows to one that starts with it; the record, its
// values and the dataset's state stay.
TEST_F(GridFixture, ACharacterOnACellThatOpensNoEditorDoesNothing)
{
    PageGrid& g = Build();
    const struct {
        const char* why;
        std::function<void()> set;
    } cells[] = {
        {"a read-only column", [&] { g.GetColumn(1).Field.SetReadOnly(true); }},
        {"a grid without editing",
         [&] {
             g.GetColumn(1).Field.SetReadOnly(false);
             g.SetOptions(g.RequestedOptions & ~goEditing);
         }},
    };
    for (const auto& cell : cells) {
        SCOPED_TRACE(cell.why);
        cell.set();
        g.setCurrentIndex(g.model()->index(0, 1));
        g.setFocus();
        const quint64 windows = DataSetWindowsRead();
        for (const char* typed : {"Л", "к", "z"}) { // "Липа", "Клён" further down; no name starts with z
            Type(&g, QString::fromUtf8(typed));
            EXPECT_EQ(g.Editor, nullptr);
            EXPECT_EQ(g.currentIndex().row(), 0);
            EXPECT_EQ(ds->recNo(), 1);
            EXPECT_EQ(ds->state(), DataSetState::Browse);
        }
        EXPECT_EQ(DataSetWindowsRead(), windows);
    }
    EXPECT_EQ(Stored("SELECT group_concat(Name, ',') FROM (SELECT Name FROM Items ORDER BY ID)").toString(),
              QString::fromUtf8("Дуб,Берёза,Ясень,Липа,Клён"));
}
