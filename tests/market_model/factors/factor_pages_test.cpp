// The factor page, the kind-3 list page and the analogs page offscreen on
// the small kind-3 project: the factor commands rebuild the other pages'
// columns, the questions and history rows are the program's, a picked value
// stores its ID and code, the analogs' maintenance.
#include "../PageHost.h"
#include "FactorFixture.h"
#include "excel_import/ImportTarget.h"
#include "grid/PexDBGrid.h"
#include "market_model/FactorHelpers.h"
#include "market_model/FactorPages.h"
#include "market_model/MarketModelData.h"
#include "market_model/analogs/formAnalogs.h"
#include "market_model/factors/formAddFactor.h"
#include "market_model/factors/formFactors.h"
#include "market_model/kind3/formType3.h"
#include "market_model/factors/FactorChange.h"
#include "shell/TableWrites.h"
#include "shell/data/SqlStatement.h"
#include "shell/app/PageModes.h"
#include "shell/data/DataSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

struct PagesFixture {
    FactorFixture fx;
    TfrmFactors factors{*fx.module};
    TfrmType3 type3{*fx.module, nullptr};
    TfrmAnalogs analogs{*fx.module};
    PageHost host{{{"frmFactors", &factors}, {"frmType3", &type3}, {"frmAnalogs", &analogs}}, *fx.module};
    // What the next dialog answers.
    std::optional<TfrmFactors::DialogResult> answer;
    QStringList dialogs; // "add"/"change" and whether cbUse was shown

    PagesFixture()
    {
        BindFactorValueTexts(*fx.module);
        JoinFactorPages({&factors, &type3, &analogs});
        factors.RunDialog = [this](bool adding, const FactorRecord&, const std::vector<FactorValue>&, bool use) {
            dialogs << QStringLiteral("%1 %2").arg(adding ? "add" : "change").arg(use ? "use" : "-");
            return answer;
        };
        for (TTablePage* page : {static_cast<TTablePage*>(&factors), static_cast<TTablePage*>(&type3),
                                 static_cast<TTablePage*>(&analogs)}) {
            page->resize(3000, 400);
            page->CreateGrid();
        }
    }
    void command(const char* action, TTablePage& page)
    {
        for (TTablePage* p :
             {static_cast<TTablePage*>(&factors), static_cast<TTablePage*>(&type3), static_cast<TTablePage*>(&analogs)})
            if (p != &page)
                p->hide();
        fx.session().currentOperation.ObjectName = QString::fromLatin1(action);
        ASSERT_TRUE(ExecutePageMode(QString::fromLatin1(action), host));
    }
    void add(const QString& name, bool numeric, std::vector<FactorValue> values = {})
    {
        TfrmFactors::DialogResult r;
        r.factor.name = name;
        r.factor.numeric = numeric;
        r.values = std::move(values);
        answer = r;
        factors.tbAddFactorClick();
    }
    QStringList gridFields(TTablePage& page) const
    {
        QStringList names;
        for (int c = 1; c < page.Grid->GetColCount(); ++c)
            if (const Field* f = page.Grid->GetColumn(c).Field.GetField(); f && FactorColumnId(f->fieldName()) >= 0)
                names << f->fieldName() + (page.Grid->GetHeaderCell(c, 0).FontColor == Qt::red ? "*" : "");
        return names;
    }
    QString history() const
    {
        return fx
            .value("SELECT group_concat(o.ProgName || ':' || p.ProgName || ':' || l.Count, ' ') FROM Logs l "
                   "JOIN Objects o ON o.ID = l.ObjectID JOIN Operations p ON p.ID = l.OperationID")
            .toString();
    }
};

// The shown factor columns stored in Type3 (the codes FI are hidden), in the table's order.
QStringList FactorColumnsOf(sqlite3* db)
{
    QStringList columns;
    SqlStatement st(db, QStringLiteral("SELECT name FROM pragma_table_info('Type3')"));
    while (st.step()) {
        QString prefix;
        if (FactorColumnId(st.value(0).toString(), &prefix) >= 0 && prefix != QLatin1String("FI"))
            columns << st.value(0).toString();
    }
    return columns;
}

} // namespace

TEST(FactorPages, FactorCommandsRebuildTheColumnsOfBothPages)
{
    PagesFixture t;
    t.command("aFactorsData", t.type3); // the kind-3 page shown, sorted by a column
    t.type3.Grid->SortFieldName = QStringLiteral("Area");
    t.command("aFactors", t.factors);
    t.add(QStringLiteral("Удаленность"), true);
    t.add(QStringLiteral("Газ"), false, {{0, "Есть", 1}, {0, "Нет", 2}});
    EXPECT_EQ(t.dialogs, (QStringList{"add -", "add -"}));
    const qint64 dist = t.fx.value("SELECT ID FROM Factors WHERE Name = 'Удаленность'").toLongLong();
    const qint64 gas = t.fx.value("SELECT ID FROM Factors WHERE Name = 'Газ'").toLongLong();
    const QStringList expected{QStringLiteral("FF%1*").arg(dist), QStringLiteral("VID%1*").arg(gas)};
    EXPECT_EQ(t.gridFields(t.analogs), expected);
    // The hidden kind-3 page builds its columns when shown again; the sort is dropped.
    t.command("aFactorsData", t.type3);
    EXPECT_EQ(t.gridFields(t.type3), expected);
    EXPECT_TRUE(t.type3.Grid->SortFieldName.isEmpty());
    EXPECT_EQ(t.type3.RecordCount(), 6);
    // The mode's columns stay as the command set them.
    for (int c = 1; c < t.type3.Grid->GetColCount(); ++c)
        if (t.type3.Grid->GetColumn(c).Field.FieldName == QLatin1String("TotalCost")) {
            EXPECT_FALSE(t.type3.Grid->IsColumnVisible(c));
        }

    // A delete while the kind-3 page is on show (the command's object is
    // the page's): its columns change at once.
    t.factors.Grid->GetDataSource()->locate(QStringLiteral("ID"), {dist});
    t.fx.answer = IDYES;
    t.factors.tbDelFactorClick();
    EXPECT_EQ(t.gridFields(t.type3), QStringList{QStringLiteral("VID%1*").arg(gas)});
    EXPECT_EQ(t.fx.messages.last(), QStringLiteral("Вы действительно хотите удалить выделенную запись?"));
    EXPECT_EQ(t.history(), QStringLiteral("aFactors:tbAdd:1 aFactors:tbAdd:1 aFactorsData:tbDelete:1"));
}

TEST(FactorPages, TypicalFactorViewUseAndQuestion)
{
    PagesFixture t;
    t.command("aFactors", t.factors);
    t.factors.tbAddSt->setChecked(true);
    t.factors.tbAddStClick();
    QCoreApplication::processEvents(); // the tool bar lays its buttons out
    EXPECT_TRUE(t.factors.Part(QStringLiteral("tbLoadExcel"))->isVisibleTo(&t.factors));
    t.add(QStringLiteral("Типовой"), true); // cbUse not ticked
    EXPECT_EQ(t.dialogs.last(), QStringLiteral("add use"));
    const qint64 id = t.fx.value("SELECT ID FROM Factors WHERE Name = 'Типовой'").toLongLong();
    EXPECT_EQ(t.fx.value("SELECT Standart FROM Factors WHERE ID = ?", {id}).toInt(), 0);
    EXPECT_FALSE(t.fx.hasColumn("Type3", QStringLiteral("FF%1").arg(id)));

    // Taken into use by a change: the columns come.
    TfrmFactors::DialogResult r;
    r.factor.name = QStringLiteral("Типовой");
    r.use = true;
    t.answer = r;
    ASSERT_TRUE(t.factors.Grid->GetDataSource()->locate(QStringLiteral("ID"), {id}));
    t.factors.tbEditFactorClick();
    EXPECT_EQ(t.fx.value("SELECT Standart FROM Factors WHERE ID = ?", {id}).toInt(), 1);
    EXPECT_TRUE(t.fx.hasColumn("Analogs", QStringLiteral("FF%1").arg(id)));

    // A typical factor in use: its own question; No keeps it.
    t.fx.answer = IDNO;
    ASSERT_TRUE(t.factors.Grid->GetDataSource()->locate(QStringLiteral("ID"), {id}));
    t.factors.tbDelFactorClick();
    EXPECT_EQ(t.fx.messages.last(), QStringLiteral("Это типовой фактор!!! Вы действительно хотите удалить его?"));
    EXPECT_TRUE(t.fx.hasColumn("Type3", QStringLiteral("FF%1").arg(id)));

    // Hiding the page returns to the factors in use.
    t.factors.hide();
    EXPECT_FALSE(t.factors.tbAddSt->isChecked());
    EXPECT_EQ(t.factors.PageDataSet()->filter(), QStringLiteral("Standart > 0"));
}

TEST(FactorPages, FailedCommandShowsTheReasonAndKeepsThePagesWorking)
{
    PagesFixture t;
    t.command("aFactors", t.factors);
    t.add(QStringLiteral("Площадь застройки"), true);
    const qint64 id = t.fx.value("SELECT ID FROM Factors").toLongLong();
    t.fx.exec(QStringLiteral("CREATE INDEX Analogs_FF ON Analogs (FF%1)").arg(id));
    t.fx.answer = IDYES;
    t.factors.tbDelFactorClick();
    EXPECT_TRUE(t.fx.messages.last().contains(QStringLiteral("FF%1").arg(id))) << t.fx.messages.last().toStdString();
    EXPECT_EQ(t.gridFields(t.analogs), QStringList{QStringLiteral("FF%1*").arg(id)});
    EXPECT_EQ(t.analogs.RecordCount(), 3);
}

TEST(FactorPages, PickedValueStoresItsIdAndCode)
{
    PagesFixture t;
    t.command("aFactors", t.factors);
    t.add(QStringLiteral("Газ"), false, {{0, "Есть", 4}, {0, "Нет", 9}});
    const qint64 gas = t.fx.value("SELECT ID FROM Factors").toLongLong();
    const qint64 no = t.fx.value("SELECT ID FROM FQValues WHERE FValue = 'Нет'").toLongLong();
    for (TTablePage* page : {static_cast<TTablePage*>(&t.type3), static_cast<TTablePage*>(&t.analogs)}) {
        t.command(page == &t.type3 ? "aFactorsData" : "aAnalogs", *page);
        ASSERT_TRUE(page->Grid->FocusField(QStringLiteral("VID%1").arg(gas)));
        page->SetEditMode(true);
        page->Grid->FillPickList();
        ASSERT_EQ(page->Grid->GetSelectedPickList()->Count(), 2);
        page->Grid->ApplyPickListChoice(1); // the 2nd value, "Нет"
        page->PostPendingEdit();
        page->SetEditMode(false);
        const QString table = page == &t.type3 ? "Type3" : "Analogs";
        const QString key = page == &t.type3 ? "ParcelID" : "ID";
        EXPECT_EQ(
            t.fx.value(
                    QStringLiteral("SELECT VID%1 || '/' || FI%1 FROM %2 ORDER BY %3 LIMIT 1").arg(gas).arg(table, key))
                .toString(),
            QStringLiteral("%1/9").arg(no))
            << table.toStdString();
        EXPECT_EQ(page->Grid->CellDisplayText(page->Grid->GetCol(), page->Grid->GetFixedRows()), QStringLiteral("Нет"));
    }
}

TEST(FactorPages, AnalogsMaintenance)
{
    PagesFixture t;
    t.command("aAnalogs", t.analogs);
    DataSet* ds = t.analogs.PageDataSet();
    t.analogs.tbAddClick();
    EXPECT_EQ(ds->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Аналог 0004"));
    t.analogs.PostPendingEdit();
    // A name another analog has: the message names it, nothing stored.
    t.analogs.tbAddClick();
    ds->fieldByName(QStringLiteral("Name"))->setValue(QStringLiteral("Аналог 0001"));
    const std::optional<DatabaseError> refused = ProjectFixture::refusal(ds);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text,
              QStringLiteral("Объект-аналог с наименованием \"Аналог 0001\" уже есть. Введите другое наименование."));
    ds->cancel();
    EXPECT_EQ(t.fx.value("SELECT COUNT(*) FROM Analogs").toInt(), 4);

    // A double click on Exclude inverts it at once.
    t.analogs.SetEditMode(false);
    ds->first();
    ASSERT_TRUE(t.analogs.Grid->FocusField(QStringLiteral("Exclude")));
    t.analogs.GridDblClick();
    EXPECT_EQ(t.fx.value("SELECT \"Exclude\" FROM Analogs WHERE Name = 'Аналог 0001'").toInt(), 1);
    EXPECT_EQ(t.analogs.Grid->CellDisplayText(t.analogs.Grid->GetCol(), t.analogs.Grid->GetFixedRows()),
              QStringLiteral("Да"));

    // Delete all shown: under a filter only those.
    t.analogs.ApplyFilter(QStringLiteral("SCCost > 5"));
    t.fx.answer = IDYES;
    t.analogs.tbDeleteAllClick();
    EXPECT_EQ(t.fx.value("SELECT group_concat(Name, ',') FROM (SELECT Name FROM Analogs ORDER BY Name)").toString(),
              QStringLiteral("Аналог 0001,Аналог 0004"));
    EXPECT_TRUE(t.history().endsWith(QStringLiteral("aAnalogs:tbDeleteAll:2")));
}

// What the workbook import may load once the factors are in use (10: the
// field must be mapped, 1: it may be), read from the project as the import
// of each page starts.
TEST(FactorPages, ImportTargetsOfBothPagesFollowTheFactors)
{
    PagesFixture t;
    t.command("aFactors", t.factors);
    t.add(QStringLiteral("Удаленность"), true);
    t.add(QStringLiteral("Газ"), false, {{0, "Есть", 1}});
    t.command("aFactorsData", t.type3);
    t.command("aAnalogs", t.analogs);
    auto offered = [&t](int kind) {
        QStringList out;
        for (const TargetField& f : TargetForKind(kind, t.fx.module->handle()).fields)
            out << f.name + u':' + QString::number(f.mustMap ? 10 : 1);
        out.sort();
        return out;
    };
    EXPECT_EQ(offered(5), (QStringList{"CadastralNo:10", "FF1:1", "VID2:1"}));
    EXPECT_EQ(offered(7),
              (QStringList{"Area:1", "CadastralNo:1", "Category:1", "Cost:1", "Elaboration:1", "Exclude:1", "FF1:1",
                           "Name:10", "PromoText:1", "SCCost:1", "Source:1", "VID2:1"}));
}

TEST(FactorDialog, LayoutSourceAndCheckAtOk)
{
    FactorFixture fx;
    TfrmAddFactor dialog;
    FactorRecord f;
    f.id = 7;
    f.name = QStringLiteral("Газ");
    f.numeric = false;
    f.standart = StandartTypicalUsed;
    dialog.Adding = false;
    dialog.FormShow(f, {{11, QStringLiteral("Есть"), 1}, {12, QStringLiteral("Нет"), 2}});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Изменить типовой фактор"));
    EXPECT_FALSE(dialog.GroupBox1->isHidden());
    EXPECT_FALSE(dialog.edDimention->isEnabled());
    EXPECT_EQ(dialog.height(), 404);

    // A duplicate text (letter case ignored): the message, the dialog stays.
    dialog.DBFQValues->item(1, 0)->setText(QStringLiteral(" есть "));
    dialog.accept();
    EXPECT_EQ(fx.messages.last(), QStringLiteral("Введите разные значения факторов!!!"));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.DBFQValues->item(1, 0)->setText(QStringLiteral("Нет"));
    dialog.btAddClick();
    dialog.DBFQValues->item(2, 0)->setText(QStringLiteral("Баллон"));
    dialog.DBFQValues->item(2, 1)->setText(QStringLiteral("3"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::vector<FactorValue> values = dialog.Values();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1].id, 12);
    EXPECT_EQ(values[2].id, 0);
    EXPECT_EQ(values[2].code, 3);

    // Numeric: the data source names the factor and is kept.
    dialog.cbNumeric->setChecked(true);
    EXPECT_EQ(dialog.height(), 220);
    EXPECT_TRUE(dialog.GroupBox1->isHidden());
    // The name's label stays just above its field in either kind.
    for (bool numeric : {true, false, true}) {
        dialog.cbNumeric->setChecked(numeric);
        dialog.show();
        QCoreApplication::processEvents();
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Название фактора стоимости")) {
                // Its text just above the field: the label no taller than its line.
                EXPECT_LE(label->height(), label->sizeHint().height() + 2) << numeric;
                EXPECT_LE(dialog.edName->geometry().top() - label->geometry().bottom(), 12) << numeric;
            }
        }
    }
    dialog.hide();
    dialog.cbDataSource->setCurrentIndex(1);
    dialog.cbDataSourceSelect();
    EXPECT_EQ(dialog.edName->text(), QStringLiteral("Площадь участка (м2)"));
    EXPECT_EQ(dialog.Factor().dataSource, QStringLiteral("Area"));
    dialog.cbNumeric->setChecked(false); // a qualitative factor's values are its own
    EXPECT_EQ(dialog.Factor().dataSource, QStringLiteral("User"));
}

TEST(FactorPages, Kind3PageKeepsItsRowAndColumnAcrossShowings)
{
    PagesFixture t;
    t.command("aFactors", t.factors);
    t.add(QStringLiteral("Удаленность"), true);
    t.command("aFactorsData", t.type3);
    DataSet* ds = t.type3.PageDataSet();
    ASSERT_TRUE(ds->locate(QStringLiteral("ParcelID"), {4}));
    ASSERT_TRUE(t.type3.Grid->FocusField(QStringLiteral("Area")));
    t.command("aFactors", t.factors); // the kind-3 page hidden
    ds->first();
    t.command("aFactorsData", t.type3);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ParcelID"))->asLargeInt(), 4);
    EXPECT_EQ(t.type3.Grid->GetColumn(t.type3.Grid->GetCol()).Field.FieldName, QStringLiteral("Area"));
}

// A factor deleted and another added by another copy of the program (its
// own connection to the file) while the kind-3 list is on show: within the
// program's look the list has the columns of the factors stored, at the row
// it was on, every parcel listed, and no message box; the hidden analogs'
// page has them once shown.
TEST(FactorPages, FactorsChangedByAnotherCopyRebuildTheColumnsAtTheRowWithoutABox)
{
    PagesFixture t;
    t.command("aFactors", t.factors);
    t.add(QStringLiteral("Удаленность"), true);
    t.add(QStringLiteral("Газ"), false, {{0, "Есть", 1}, {0, "Нет", 2}});
    const qint64 dist = t.fx.value("SELECT ID FROM Factors WHERE Name = 'Удаленность'").toLongLong();
    const qint64 gas = t.fx.value("SELECT ID FROM Factors WHERE Name = 'Газ'").toLongLong();
    t.command("aFactorsData", t.type3);
    DataSet* ds = t.type3.PageDataSet();
    ASSERT_TRUE(ds->locate(QStringLiteral("ParcelID"), {4}));
    const qsizetype boxes = t.fx.messages.size();

    const auto byOtherCopy = [&](const FactorChangeRequest& request) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(t.fx.path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(other, 10000);
        ApplyFactorChange(other, request);
        sqlite3_close(other);
        LookForOtherWriters(t.fx.h()); // the main window's idle look
        QCoreApplication::processEvents();
    };
    FactorChangeRequest removal;
    removal.kind = FactorChangeRequest::Kind::Delete;
    removal.factor = *ReadFactor(t.fx.h(), dist);
    FactorChangeRequest addition;
    addition.factor.name = QStringLiteral("Дорога");
    const struct {
        const char* change;
        const FactorChangeRequest& request;
    } cases[] = {{"deleted", removal}, {"added", addition}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        byOtherCopy(c.request);
        QStringList expected;
        for (const QString& column : FactorColumnsOf(t.fx.h()))
            expected << column + u'*';
        EXPECT_EQ(t.gridFields(t.type3), expected);
        EXPECT_EQ(t.fx.messages.size(), boxes) << t.fx.messages.join(u'\n').toStdString();
        EXPECT_EQ(t.type3.RecordCount(), 6);
        EXPECT_EQ(ds->fieldByName(QStringLiteral("ParcelID"))->asLargeInt(), 4);
        EXPECT_FALSE(t.type3.RowsStale());
    }
    const qint64 road = t.fx.value("SELECT ID FROM Factors WHERE Name = 'Дорога'").toLongLong();
    const QStringList expected{QStringLiteral("VID%1*").arg(gas), QStringLiteral("FF%1*").arg(road)};
    EXPECT_EQ(t.gridFields(t.type3), expected);
    t.command("aAnalogs", t.analogs);
    EXPECT_EQ(t.gridFields(t.analogs), expected);
    EXPECT_EQ(t.fx.messages.size(), boxes);
}
