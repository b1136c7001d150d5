/*
 * Shows the soil register as an editable grid with pick lists for its classifiers, and runs the
 * filter, duplicate and pinning commands. A new row is first stored with placeholder values and
 * then emptied in edit mode, with placeholderPosted_ linking the two steps. The data module
 * reports back by signals: a cancelled new row is deleted, a written row is read again later
 * through the event queue. Both end in reopening the dataset, so the grid shows what the database
 * holds.
 */
#include "soil_valuation/refdata/SoilRegisterPage.h"
#include "grid/GridFunctions.h"

#include "grid/PexDBGrid.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/DataSetHelpers.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/refdata/RefPageParts.h"
#include "soil_valuation/refdata/ReferenceData.h"

#include <QCheckBox>
#include <QToolButton>

namespace {

TTablePage::Setup registerSetup()
{
    TTablePage::Setup s;
    s.addHint = QStringLiteral("Добавить почвенную разновидность");
    s.deleteHint = QStringLiteral("Удалить почвенную разновидность");
    s.loadHint = QStringLiteral("Загрузить почвенные разновидности из Excel");
    s.exportName = QStringLiteral("tbImportExcel");
    s.chooser = ColumnChooserVariant::AllColumns;
    return s;
}

} // namespace

TfrmRegPochvy::TfrmRegPochvy(Tdm& module, QWidget* parent) : TTablePage(module, registerSetup(), parent)
{
    setObjectName(QStringLiteral("frmRegPochvy"));
    tbZI = AddToolButton(QStringLiteral("tbZI"), QStringLiteral("Показать почвы, нуждающиеся в известковании"));
    tbZO = AddToolButton(QStringLiteral("tbZO"), QStringLiteral("Показать осушенные почвы"));
    ToolButton4 = AddToolButton(QStringLiteral("ToolButton4"), QStringLiteral("Удалить дубликаты почвенных разностей"));
    cbDescription = new QCheckBox(QStringLiteral("Закрепить описание"), this);
    AddToolWidget(QStringLiteral("cbDescription"), cbDescription);
    tbZI->setText(QStringLiteral("ЗИ"));
    tbZO->setText(QStringLiteral("ЗО"));
    ToolButton4->setText(QStringLiteral("Дубл."));
    connect(tbZI, &QToolButton::clicked, this, [this] { guarded([this] { tbZIClick(); }); });
    connect(tbZO, &QToolButton::clicked, this, [this] { guarded([this] { tbZOClick(); }); });
    connect(ToolButton4, &QToolButton::clicked, this, [this] { guarded([this] { ToolButton4Click(); }); });
    connect(cbDescription, &QCheckBox::clicked, this, [this] { cbDescriptionClick(); });
    // Runs after the common add: the stored placeholder is cleared for the user.
    connect(tbAdd, &QToolButton::clicked, this, [this] { guarded([this] { clearPlaceholder(); }); });
    // Once the user switched editing, a cancelled edit keeps the row.
    connect(tbEdit, &QToolButton::clicked, this, [this] { SoilData(this->module()).rowJustAdded = false; });
    // A new row whose edit was cancelled goes without a question; a row the
    // module wrote back itself is read again.
    connect(&SoilData(module), &SoilValuationData::deleteRegPochvyRow, this, [this] {
        guarded([this] {
            DeleteCurrent();
            ReopenDataSet(PageDataSet());
        });
    });
    // After the post has finished: the row with its classifier names read
    // again, the same rows in view and the row the user was heading for current.
    connect(
        &SoilData(module), &SoilValuationData::reloadRegPochvy, this,
        [this] { guarded([this] { reloadWrittenRow(); }); }, Qt::QueuedConnection);
}

// EXISTS gives 0 or 1 and needs only one row to decide. The table itself is asked, not the
// dataset, so a filter on the page does not change the answer.
bool TfrmRegPochvy::ImportDataExists() const
{
    return QueryValue(module().handle(), QStringLiteral("SELECT EXISTS (SELECT 1 FROM RegPochvy)")).toInt() != 0;
}

DataSet* TfrmRegPochvy::PageDataSet() const
{
    return SoilData(module()).adsRegPochvy;
}

// The layout is fixed by number: column 0 is the row number, 1 to 11 come from the table below, 12
// to 23 are six pairs of code and name, 24 and 25 are the costs, 26 in all. The pick lists and
// formats further down address columns by these numbers, so a column that is inserted or moved
// means changing them too.
void TfrmRegPochvy::BuildGrid()
{
    DataSet* ds = PageDataSet();
    // Two header rows: the captions stand in row 0, which is 110 high, and row 1 receives the
    // column numbers when the grid is finished.
    Grid = MakeReferenceGrid(this, QStringLiteral("DBRegPochvy"), 26, 2, 0, 110);
    const QString number = QStringLiteral("0.#;-0.#;#");
    struct Column {
        const char* field;
        const char* caption;
        bool vertical;
        bool centred;
    };
    const Column columns[] = {
        {"Code", "Код почвы", true, true},
        {"Description", "Описание почвы", false, false},
        {"PochvaID", "Код типа почвы", true, false},
        {"PochvaName", "Тип почвы", false, false},
        {"LitologyID", "Код литологичес-||кого строения", true, false},
        {"LitologyName", "Литологическое строение", false, false},
        {"PercentG", "Содержание гумуса||(%)", true, true},
        {"HeightG", "Мощность гумусо-||вого горизонта (см)", true, true},
        {"PercentGl", "Содержание||глины (%)", true, true},
        {"PriznakPrigodnID", "Код пригодности", true, false},
        {"PriznakPrigodnName", "Пригодность", false, false},
    };
    int c = 1;
    for (const Column& col : columns) {
        BindReferenceColumn(Grid, c, ds, QString::fromLatin1(col.field), QString::fromUtf8(col.caption));
        Grid->GetHeaderCell(c, 0).Vertical = col.vertical;
        Grid->GetHeaderCell(c, 0).Alignment = col.centred ? 2 : 0;
        ++c;
    }
    // Each pass fills two columns, the code and its name. For i = 3 the code PriznID3 is in column
    // 16 and Prizn3Name in 17, and a pick in column 17 stores its ID in PriznID3.
    for (int i = 1; i <= 6; ++i, c += 2) {
        BindReferenceColumn(Grid, c, ds, QStringLiteral("PriznID%1").arg(i),
                            QStringLiteral("Код дополнитель-||ного признака %1").arg(i));
        Grid->GetHeaderCell(c, 0).Vertical = true;
        BindReferenceColumn(Grid, c + 1, ds, QStringLiteral("Prizn%1Name").arg(i),
                            QStringLiteral("Дополнительный||признак %1").arg(i));
        MakePickColumn(Grid, c + 1, QStringLiteral("PriznID%1").arg(i),
                       QStringLiteral("SELECT ID, Priznak FROM PriznakiDop ORDER BY Priznak"));
    }
    BindReferenceColumn(Grid, 24, ds, QStringLiteral("ZI"), QStringLiteral("Затраты на||известкование||руб./га"));
    BindReferenceColumn(Grid, 25, ds, QStringLiteral("ZO"),
                        QStringLiteral("Затраты на||эксплуатацию||осушительных||систем (руб./га)"));
    // The field is looked up through the name held by the column, so both columns must be bound
    // before this loop.
    for (int z : {24, 25}) {
        Grid->GetHeaderCell(z, 0).Vertical = true;
        ds->fieldByName(Grid->GetColumn(z).Field.FieldName)->setEditFormat(QStringLiteral("+######.##"));
    }
    FitVerticalCaptions(Grid);
    // The lists hang on the name columns 4, 6 and 11, but a pick goes into the code fields shown
    // in 3, 5 and 10.
    MakePickColumn(Grid, 4, QStringLiteral("PochvaID"), QStringLiteral("SELECT ID, Name FROM Pochvy ORDER BY Name"));
    MakePickColumn(Grid, 6, QStringLiteral("LitologyID"),
                   QStringLiteral("SELECT ID, Stroenie FROM Litology ORDER BY Stroenie"));
    MakePickColumn(Grid, 11, QStringLiteral("PriznakPrigodnID"),
                   QStringLiteral("SELECT ID, Priznak FROM PriznakiPrigodn"));
    const std::pair<const char*, const char*> formats[]
        = {{"PercentG", "+#.#"}, {"HeightG", "+###"}, {"PercentGl", "+##"}};
    for (const auto& [field, edit] : formats) {
        Field* f = ds->fieldByName(QString::fromLatin1(field));
        f->setDisplayFormat(number);
        f->setEditFormat(QString::fromLatin1(edit));
    }
    // These are the soil code, the three classifier codes and the first column of each of the six
    // feature pairs.
    for (int col : {1, 3, 5, 10, 12, 14, 16, 18, 20, 22})
        Grid->GetColumn(col).Field.DisplayFormat = QStringLiteral("#");
    FinishReferenceGrid(Grid, ds);
}

QString TfrmRegPochvy::DeleteRefusal() const
{
    return SoilDeleteRefusal(module().handle(), PageDataSet()->currentKey());
}

void TfrmRegPochvy::InitNewRecord(DataSet& ds)
{
    // Placeholders that let the row be stored; the user replaces them at once.
    ds.fieldByName(QStringLiteral("Code"))->setValue(QStringLiteral("a123454321f"));
    ds.fieldByName(QStringLiteral("PochvaID"))->setValue(171);
    ds.fieldByName(QStringLiteral("LitologyID"))->setValue(2);
    ds.fieldByName(QStringLiteral("PriznakPrigodnID"))->setValue(1);
    // Tells clearPlaceholder, which runs later on the same button click, that there is a
    // placeholder row to empty.
    placeholderPosted_ = true;
}

// Second half of adding a row: the stored row is put into edit mode and the fields that
// InitNewRecord filled are emptied. The two field lists must stay the same, or a placeholder would
// remain in the row.
void TfrmRegPochvy::clearPlaceholder()
{
    if (!placeholderPosted_)
        return;
    // The flag is dropped before the state checks, so an add that left the dataset closed or
    // outside browsing is not followed by clearing some other row on a later click.
    placeholderPosted_ = false;
    DataSet* ds = PageDataSet();
    if (!ds->isActive() || ds->state() != DataSetState::Browse)
        return;
    ds->edit();
    for (const char* field : {"Code", "PochvaID", "LitologyID", "PriznakPrigodnID"})
        ds->fieldByName(QString::fromLatin1(field))->clear();
    // Column 1 is the soil code, the first value to enter.
    if (Grid)
        Grid->SetCol(1);
}

// Puts the cursor where the user was heading when the row was written. The grid keeps that goal in
// TargetRecNo and TargetCol, which are used here only after the dataset has been reopened.
void TfrmRegPochvy::reloadWrittenRow()
{
    DataSet* ds = PageDataSet();
    if (!ds->isActive())
        return;
    // An edit still open at this point is given up, since the rows are about to be read afresh.
    if (ds->state() == DataSetState::Edit)
        ds->cancel();
    ReopenDataSet(ds); // keeps the record number
    if (!Grid)
        return;
    const int target = Grid->TargetRecNo;
    // Record numbers start at 1. A target outside the reloaded rows, such as 12 when 11 are left,
    // is ignored and the record stays where reopening put it.
    if (target >= 1 && target <= ds->recordCount()) {
        // Fixed columns are refused as a goal: with the description pinned there are 3 of them, so
        // a target column of 2 leaves the column unchanged while the record still moves.
        if (Grid->TargetCol >= Grid->GetFixedCols() && Grid->TargetCol < Grid->GetColCount())
            Grid->SetCol(Grid->TargetCol);
        ds->setRecNo(target);
    }
}

void TfrmRegPochvy::tbZIClick()
{
    ApplyFilter(LimingFilter());
    focusGrid();
}

void TfrmRegPochvy::tbZOClick()
{
    ApplyFilter(DrainageFilter());
    focusGrid();
}

// Editing is switched off before rows are removed. The dataset is reopened only if the removal was
// done, while a message is shown in either case when there is one, with the information style for
// a refusal.
void TfrmRegPochvy::ToolButton4Click()
{
    SetEditMode(false);
    const RefCommandResult r = RemoveDuplicateSoils(module());
    if (r.done)
        ReopenDataSet(PageDataSet());
    if (!r.message.isEmpty())
        ShowMessageBox(r.message, r.refused ? MSG_INFO : 0);
    focusGrid();
}

// Pins or releases the code and description columns by changing the number of fixed columns. Row
// and column are read before that change and set again after it, so the cursor keeps its cell
// where possible.
void TfrmRegPochvy::cbDescriptionClick()
{
    if (!Grid)
        return;
    const int row = Grid->GetRow();
    int col = Grid->GetCol();
    if (cbDescription->isChecked()) {
        // Columns 0 to 2 become fixed, and the cursor must stand to the right of them: from column
        // 1 it goes to 3, from column 7 it stays.
        if (col < 3)
            col = 3;
        Grid->SetFixedCols(3);
    } else {
        Grid->SetFixedCols(1);
    }
    Grid->MoveColRow(col, row);
    focusGrid();
}
