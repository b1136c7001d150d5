// The find, filter and group modification dialogs driven offscreen on a
// small project: what each of them does to the page's grid and dataset.
#include "ProjectFixture.h"
#include "parcels/ParcelsData.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "grid/AddressPicker.h"
#include "grid/FilterDialog.h"
#include "grid/FindDialog.h"
#include "grid/ModifyDialog.h"
#include "grid/PexDBGrid.h"
#include "grid/TableColumns.h"
#include "platform/Feedback.h"
#include "shell/SqliteBounds.h"
#include "shell/kladr/KladrTree.h"

namespace {

const char* const kColumns[] = {"CadastralNo2", "Name", "Area", "KLADRAddress"};
enum { colCadastral = 1, colName, colArea, colAddress };

void addParcels(sqlite3* h)
{
    const struct {
        const char* no;
        const char* name;
        double area;
    } rows[] = {{"01:01:0101001:1", "O'Brien", 10},
                {"01:01:0101001:2", "Лес", 20},
                {"01:01:0101001:3", "O'Brien", 2},
                {"01:01:0101001:4", "лесной участок", 30}};
    for (const auto& r : rows)
        ExecSql(h,
                "INSERT INTO Parcels (CadastralNo, CadastralNo2, Name, Area, KLADR, CalcNo) "
                "VALUES (?, ?, ?, ?, '0100000000000', 1)",
                {r.no, r.no, QString::fromUtf8(r.name), r.area});
}

// 6,000 parcels: every 500th named "Лесной …", the seventh of every
// thousand in the second district, the categories in no order of the keys.
constexpr int kManyParcels = 6000;
void addManyParcels(sqlite3* h)
{
    ExecSql(h,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO Parcels (CadastralNo, CadastralNo2, Name, Area, KLADR, CalcNo, Category) "
            "SELECT '01:01:0101001:' || i, '01:01:0101001:' || i, "
            "CASE WHEN i % 500 = 0 THEN 'Лесной ' || i ELSE 'Участок ' || i END, i, "
            "CASE WHEN i % 1000 = 7 THEN '0100000200000' ELSE '0100000100000' END, 1, (i * 7919) % 13 FROM n",
            {kManyParcels});
}

// The parcels page's grid over the module's dataset.
struct Page {
    ProjectFixture p;
    DataSet* parcels = ParcelData(*p.module).adsParcels;
    TPexDBGrid grid;

    explicit Page(const std::function<void(sqlite3*)>& prepare = addParcels) : p(prepare)
    {
        parcels->open();
        grid.setObjectName("DBParcels");
        grid.SetColCount(5);
        grid.SetFixedCols(1);
        // A group caption over the name and the area.
        grid.SetFixedRows(2);
        grid.Header.CaptionRow = 1;
        grid.Header.MergeCells(colName, 0, 1, 0);
        grid.GetHeaderCell(colName, 0).Text = "Участок";
        grid.GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
        for (int c = 1; c <= 4; ++c) {
            grid.GetColumn(c).Field.BindField(parcels->fieldByName(QString::fromLatin1(kColumns[c - 1])));
            grid.SetColWidth(c, 80);
        }
        grid.SetDataSource(parcels);
        grid.resize(500, 200);
        grid.show();
    }
    QString name() const { return parcels->fieldByName("Name")->asString(); }
};

void choose(QComboBox* box, int gridColumn)
{
    const int i = box->findData(gridColumn);
    ASSERT_GE(i, 0) << gridColumn;
    box->setCurrentIndex(i);
    emit box->activated(i);
}

TableFindResult::Status findNext(TfrmFind& dialog)
{
    TableFindResult::Status status = TableFindResult::Running;
    QObject::connect(
        &dialog, &TfrmFind::searchFinished, &dialog, [&status](TableFindResult::Status s) { status = s; },
        Qt::SingleShotConnection);
    dialog.btFind->click();
    while (status == TableFindResult::Running)
        QCoreApplication::processEvents();
    return status;
}

} // namespace

TEST(TableDialogs, FindWalksToEachMatchThenReportsNone)
{
    Page page;
    TfrmFind dialog(&page.grid, page.parcels);
    dialog.show();
    // The row number is not offered; the bound columns are.
    EXPECT_EQ(dialog.cbWhere->count(), 4);
    choose(dialog.cbWhere, colName);
    dialog.cbFind->setEditText("лес");
    EXPECT_TRUE(dialog.btFind->isEnabled());

    EXPECT_EQ(findNext(dialog), TableFindResult::Found);
    EXPECT_EQ(page.name(), "Лес"); // the case is ignored
    EXPECT_EQ(page.grid.GetCol(), colName);
    EXPECT_EQ(findNext(dialog), TableFindResult::Found);
    EXPECT_EQ(page.name(), "лесной участок");
    EXPECT_TRUE(page.p.messages.isEmpty());
    EXPECT_EQ(findNext(dialog), TableFindResult::NotFound);
    EXPECT_EQ(page.p.messages, QStringList{"Поиск закончен! Соответствие не обнаружено."});
    EXPECT_EQ(page.name(), "лесной участок"); // stays on the last match

    // With the case observed the capital word is not found; a changed
    // option starts again from the first row.
    dialog.cbCaseSens->setChecked(true);
    dialog.cbFind->setEditText("Лес");
    dialog.cbCompare->setCurrentIndex(1); // "Поля целиком"
    EXPECT_EQ(findNext(dialog), TableFindResult::Found);
    EXPECT_EQ(page.parcels->recNo(), 2);

    // A pick-list column: a typed text that is none of its choices cannot
    // be searched for.
    TPexPickList& list = page.grid.GetColumn(colName).CreatePickList();
    list.Add("Лес", 1);
    list.Add("O'Brien", 2);
    choose(dialog.cbWhere, colName);
    EXPECT_FALSE(dialog.cbLinkFind->isHidden());
    EXPECT_TRUE(dialog.cbFind->isHidden());
    dialog.cbLinkFind->setEditText("Поле");
    EXPECT_FALSE(dialog.btFind->isEnabled());
    dialog.cbLinkFind->setEditText("O'Brien");
    EXPECT_TRUE(dialog.btFind->isEnabled());
    dialog.cbWatch->setCurrentIndex(1); // "Вниз" from the current row
    EXPECT_EQ(findNext(dialog), TableFindResult::Found);
    EXPECT_EQ(page.parcels->recNo(), 3);

    // The search runs from the window's event loop: "Отмена" pressed before
    // it is through stops it, leaves the row and keeps the window open.
    page.parcels->setRecNo(1);
    choose(dialog.cbWhere, colCadastral);
    dialog.cbFind->setEditText("нет такого");
    TableFindResult::Status status = TableFindResult::Running;
    QObject::connect(&dialog, &TfrmFind::searchFinished, &dialog, [&status](TableFindResult::Status s) { status = s; });
    dialog.btFind->click();
    EXPECT_TRUE(dialog.IsSearching());
    EXPECT_FALSE(dialog.btFind->isEnabled());
    dialog.btCancel->click();
    while (status == TableFindResult::Running)
        QCoreApplication::processEvents();
    EXPECT_EQ(status, TableFindResult::Canceled);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.btFind->isEnabled());
    EXPECT_EQ(page.parcels->recNo(), 1);
}

TEST(TableDialogs, FilterChainsConditionsWithAQuotedValue)
{
    Page page;
    TfrmFilter dialog(&page.grid, page.parcels);
    QStringList announced;
    QObject::connect(&dialog, &TfrmFilter::filterChanged, [&](const QString& c) { announced << c; });
    TfrFilter* first = dialog.Frames[0];
    TfrFilter* second = dialog.Frames[1];
    EXPECT_TRUE(second->isHidden());
    EXPECT_TRUE(dialog.Frames[9]->cbNext->isHidden()); // the tenth frame joins nothing
    EXPECT_FALSE(dialog.BitBtn1->isEnabled());
    // Stored fields only, listed under their group caption.
    const QStringList entries
        = {first->cbFields->itemText(0), first->cbFields->itemText(1), first->cbFields->itemText(2)};
    EXPECT_EQ(first->cbFields->count(), 3);
    EXPECT_EQ(entries,
              (QStringList{page.parcels->fieldByName("CadastralNo2")->displayLabel(),
                           FilterColumnText("Участок", page.parcels->fieldByName("Name")->displayLabel()),
                           FilterColumnText("Участок", page.parcels->fieldByName("Area")->displayLabel())}));

    choose(first->cbFields, colName);
    EXPECT_EQ(first->cbOp->count(), 12);
    first->cbOp->setCurrentIndex(6); // "равно"
    emit first->cbOp->activated(6);
    first->cbData->setEditText("O'Brien");
    EXPECT_TRUE(dialog.BitBtn1->isEnabled());
    first->cbNext->click();
    EXPECT_FALSE(second->isHidden());
    EXPECT_TRUE(first->rbAnd->isChecked());
    EXPECT_FALSE(dialog.BitBtn1->isEnabled()); // the second frame is empty
    choose(second->cbFields, colArea);
    EXPECT_EQ(second->cbOp->count(), 6);
    second->cbOp->setCurrentIndex(2); // "больше"
    emit second->cbOp->activated(2);
    second->cbData->setEditText("5,5");
    EXPECT_TRUE(dialog.BitBtn1->isEnabled());
    dialog.BitBtn1->click();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // The page puts the condition into its query.
    PageQuery query;
    query.baseSql = "SELECT Parcels.*, Parcels.CurCost / Parcels.Area AS CurSCCost FROM Parcels WHERE ID > 0";
    query.filter = announced[0];
    page.parcels->close();
    page.parcels->setSql(AssemblePageQuery(query));
    page.parcels->open();
    ASSERT_EQ(page.parcels->recordCount(), 1) << announced[0].toStdString();
    EXPECT_EQ(page.name(), "O'Brien");
    EXPECT_DOUBLE_EQ(page.parcels->fieldByName("Area")->asFloat(), 10);

    // Clearing "Далее:" on the first frame hides the others; "Снять фильтр"
    // announces no filter.
    first->cbNext->click();
    EXPECT_TRUE(second->isHidden());
    EXPECT_FALSE(second->cbNext->isChecked());
    dialog.btClear->click();
    EXPECT_EQ(announced.last(), QString());

    // A value that is no number keeps the dialog open with a message.
    first->cbNext->click();
    second->cbData->setEditText("пять");
    page.p.messages.clear();
    dialog.setResult(QDialog::Rejected);
    dialog.BitBtn1->click();
    EXPECT_EQ(announced.size(), 2);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(page.p.messages.size(), 1);
    EXPECT_TRUE(page.p.messages[0].contains("не является числом")) << page.p.messages[0].toStdString();
}

TEST(TableDialogs, ModifyCountsOnlyTheRecordsWritten)
{
    Page page;
    // A record stored with a broken cadastral number: the page's checks
    // refuse to post it.
    page.p.exec("UPDATE Parcels SET CadastralNo2 = 'нет номера' WHERE Name = 'Лес'");
    page.parcels->reopen();
    page.p.session().currentOperation.ObjectName = "aParcels";
    page.parcels->setRecNo(3);
    TfrmModify dialog(&page.grid, page.parcels);
    QStringList protocol;
    page.p.module->jobs().setProtocolView([&](const QString&, const QStringList& lines) { protocol << lines; });
    // Neither the parcel's area nor the row number is offered.
    EXPECT_EQ(dialog.cbFields->findData(colArea), -1);
    EXPECT_EQ(dialog.cbFields->count(), 3);
    EXPECT_FALSE(dialog.bbOk->isEnabled());
    choose(dialog.cbFields, colName);
    EXPECT_TRUE(dialog.bbOk->isEnabled());
    dialog.cbValue->setEditText(" Пашня ");
    dialog.bbOk->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.LastResult.changed, 3);
    EXPECT_EQ(dialog.LastResult.refused, 1);
    // Why the record was refused is shown, one line for it.
    ASSERT_EQ(protocol.size(), 1);
    EXPECT_TRUE(protocol[0].startsWith("Запись ")) << protocol[0].toStdString();
    ASSERT_FALSE(page.p.messages.isEmpty());
    EXPECT_TRUE(page.p.messages.last().contains("изменено 3 из 4 записей")) << page.p.messages.last().toStdString();
    EXPECT_EQ(page.p.value("SELECT COUNT(*) FROM Parcels WHERE Name = 'Пашня'").toInt(), 3);
    EXPECT_EQ(page.p.value("SELECT Name FROM Parcels WHERE CadastralNo2 = 'нет номера'").toString(), "Лес");
    EXPECT_EQ(page.p
                  .value("SELECT Logs.Count FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
                         "WHERE Operations.ProgName = 'tbModify'")
                  .toInt(),
              3);
    EXPECT_EQ(page.parcels->recNo(), 3);
    EXPECT_FALSE(page.parcels->controlsDisabled());

    // The address column writes the chosen code into the field "KLADR".
    choose(dialog.cbFields, colAddress);
    EXPECT_TRUE(dialog.cbValue->isHidden());
    EXPECT_FALSE(dialog.frmKLADR->isHidden());
    dialog.frmKLADR->setCode("0200000000000");
    EXPECT_TRUE(dialog.ModifyRecords());
    EXPECT_EQ(page.p.value("SELECT COUNT(*) FROM Parcels WHERE KLADR = '0200000000000'").toInt(), 3);

    // Without the administrator's rights nothing is changed.
    page.p.session().isAdmin = false;
    page.p.messages.clear();
    dialog.cbValue->setEditText("Сад");
    EXPECT_FALSE(dialog.ModifyRecords());
    EXPECT_EQ(page.p.messages.size(), 1);
    EXPECT_EQ(page.p.value("SELECT COUNT(*) FROM Parcels WHERE Name = 'Сад'").toInt(), 0);
}

// On a list sorted by a column with no index, and in the address column (a
// text made of the KLADR code), the window thread reads no more than the
// window of rows it moves to: the column is read by a job. "Найти далее"
// goes on after the last match; "Отмена" ends the search.
TEST(TableDialogs, FindReadsTheColumnOffTheWindowThread)
{
    Page page(addManyParcels);
    // The address tree: the texts of the address column and of the picker.
    struct Tree {
        Tree()
        {
            const int region = ProgramKladrTree().AddNode("0100000000000", "Регион", -1);
            ProgramKladrTree().AddNode("0100000100000", "Первый район", region);
            ProgramKladrTree().AddNode("0100000200000", "Второй район", region);
        }
        ~Tree() { ProgramKladrTree().Clear(); }
    } tree;
    page.p.module->addressByCode = [](const QString& code) { return ProgramKladrTree().GetAddressByCode(code); };
    page.parcels->setIndexFieldNames("Category");
    page.parcels->requery();
    // What reading the window of a far row costs the window thread.
    page.parcels->refreshRows();
    quint64 steps = SqliteStepsOnThisThread();
    page.parcels->displayTextAt(kManyParcels / 2, page.parcels->fieldByName("Name"));
    const quint64 window = SqliteStepsOnThisThread() - steps;
    ASSERT_GT(window, 0u);

    TfrmFind dialog(&page.grid, page.parcels);
    dialog.show();
    const auto matchingRows = [&](int column, const QString& text) {
        std::vector<int> rows;
        const Field* field = page.grid.GetColumn(column).Field.GetField();
        for (int row = 0; row < page.parcels->recordCount(); ++row)
            if (page.parcels->displayTextAt(row, field).contains(text))
                rows.push_back(row);
        return rows;
    };
    const struct {
        int column;
        const char* text;
    } searches[] = {{colName, "Лесной"}, {colAddress, "0100000200000"}};
    for (const auto& search : searches) {
        SCOPED_TRACE(search.text);
        choose(dialog.cbWhere, search.column);
        if (search.column == colAddress) {
            ASSERT_FALSE(dialog.frmKLADRFind->isHidden());
            dialog.frmKLADRFind->setCode(search.text);
        } else {
            dialog.cbFind->setEditText(search.text);
        }
        const std::vector<int> expected
            = matchingRows(search.column, search.column == colAddress ? "Второй район" : search.text);
        ASSERT_GE(expected.size(), 3u);
        page.parcels->setRecNo(1);
        page.parcels->refreshRows();
        for (const int row : expected) {
            steps = SqliteStepsOnThisThread();
            ASSERT_EQ(findNext(dialog), TableFindResult::Found);
            EXPECT_LE(SqliteStepsOnThisThread() - steps, 3 * window); // the windows shown around the row
            EXPECT_EQ(page.parcels->currentRow(), row);
        }
        EXPECT_EQ(findNext(dialog), TableFindResult::NotFound);
    }

    // "Отмена" while the job reads: the search ends, the record stays.
    choose(dialog.cbWhere, colName);
    dialog.cbFind->setEditText("нет такого");
    page.parcels->setRecNo(5);
    TableFindResult::Status status = TableFindResult::Running;
    QObject::connect(&dialog, &TfrmFind::searchFinished, &dialog, [&status](TableFindResult::Status s) { status = s; });
    dialog.btFind->click();
    ASSERT_TRUE(dialog.IsSearching());
    dialog.btCancel->click();
    while (status == TableFindResult::Running)
        QCoreApplication::processEvents();
    EXPECT_EQ(status, TableFindResult::Canceled);
    EXPECT_FALSE(dialog.IsSearching());
    EXPECT_EQ(page.parcels->recNo(), 5);
}
