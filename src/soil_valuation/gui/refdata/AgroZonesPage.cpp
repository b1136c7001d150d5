/*
 * Shows the subzones in two stacked grids that are bound to one dataset: the upper grid for a
 * subzone's own data and yield ratios, the lower for its crop rotation. The constructor prepares
 * the buttons and a hidden lower panel, BuildGrid fills both grids, and CreateGrid then arranges
 * them in a splitter. The upper grid uses the base page's edit mode, while the lower has its own
 * switch, which is turned off when the page is hidden. Adding and deleting go through the
 * reference data commands, whose result says whether they were refused, declined or done.
 */
#include "soil_valuation/refdata/AgroZonesPage.h"
#include "grid/PlainText.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/refdata/RefPageParts.h"
#include "soil_valuation/refdata/ReferenceData.h"

#include <QLabel>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Leaves out the base's add button, because a new subzone is added by a command of its own; the
// constructor creates tbAddZone for it.
TTablePage::Setup zonesSetup()
{
    TTablePage::Setup s;
    s.buttons = TTablePage::btEdit | TTablePage::btDelete | TTablePage::btExportExcel;
    s.editName = QStringLiteral("tbEditAgroZone");
    s.editHint = QStringLiteral("Редактировать таблицу агроподзон");
    s.deleteName = QStringLiteral("tbDelZone");
    s.deleteHint = QStringLiteral("Удалить агроподзону");
    return s;
}

// Header: the caption of the first `spanned` columns covers rows 0 and 1;
// the rest share one block in row 0 with the group's title.
void groupHeader(TPexDBGrid* grid, int spanned, const QString& title)
{
    for (int c = 0; c < spanned; ++c)
        grid->Header.MergeCells(c, 1, 0, 1);
    // The third argument counts the columns joined to the first one. With 14 columns and 5 spanned
    // it is 14 - 5 - 1 = 8, so the block covers columns 5 to 13.
    grid->Header.MergeCells(spanned, 0, grid->GetColCount() - spanned - 1, 0);
    grid->GetHeaderCell(spanned, 0).Text = title;
}

} // namespace

// The base constructor has already made the edit and delete buttons from zonesSetup(), so they are
// only given this page's member names here. The add button and the whole lower bar are created and
// connected by this class.
TfrmAgroZone::TfrmAgroZone(Tdm& module, QWidget* parent) : TTablePage(module, zonesSetup(), parent)
{
    setObjectName(QStringLiteral("frmAgroZone"));
    tbAddZone = AddToolButton(QStringLiteral("tbAddZone"), QStringLiteral("Добавить агроподзону"),
                              QStringLiteral("tbEditAgroZone"));
    tbEditAgroZone = tbEdit;
    tbDelZone = tbDelete;
    tbAddZone->setText(QStringLiteral("+"));
    tbEditAgroZone->setText(QStringLiteral("Ред."));
    tbDelZone->setText(QStringLiteral("−"));
    connect(tbAddZone, &QToolButton::clicked, this, [this] { guarded([this] { tbAddZoneClick(); }); });

    // The lower panel: the reference rotations.
    lower_ = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower_);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar(lower_);
    RegisterPart(QStringLiteral("ToolBar1"), ToolBar1);
    tbEditCrops
        = AddBarButton(ToolBar1, QStringLiteral("tbEditCrops"), QStringLiteral("Редактировать таблицу севооборотов"));
    tbEditCrops->setText(QStringLiteral("Ред."));
    // Checkable, so that the button itself holds the edit state of the lower grid;
    // tbEditCropsClick and hideEvent both read it.
    tbEditCrops->setCheckable(true);
    tbExportExcel2
        = AddBarButton(ToolBar1, QStringLiteral("tbExportExcel2"), QStringLiteral("Выгрузить данные в Excel"));
    tbExportExcel2->setText(QStringLiteral("Excel"));
    lowerLayout->addWidget(ToolBar1);
    auto* title = PlainLabel(QStringLiteral("Базовая структура посевов"), lower_);
    title->setAlignment(Qt::AlignCenter);
    lowerLayout->addWidget(title);
    connect(tbEditCrops, &QToolButton::clicked, this, [this] { guarded([this] { tbEditCropsClick(); }); });
    connect(tbExportExcel2, &QToolButton::clicked, this, [this] { guarded([this] { ExportGrid(DBCrops); }); });
    // Stays hidden until CreateGrid places it in the splitter; until then the panel has no grid
    // and no place in the page's layout.
    lower_->hide();
}

DataSet* TfrmAgroZone::PageDataSet() const
{
    return SoilData(module()).adtAgroZones;
}

// Builds both grids over the same dataset, so each lower row is the rotation of the subzone with
// the same number above. The caption arrays are matched to the fields by position alone: moving a
// caption without its field would label another crop's numbers.
void TfrmAgroZone::BuildGrid()
{
    DataSet* ds = PageDataSet();
    const QString f2 = QStringLiteral("0.##;-0.##;#");
    Grid = MakeReferenceGrid(this, QStringLiteral("DBAgroZones"), 14, 3, 1, 40, 0);
    Grid->GetColumn(0).Field.SetKind(TPexField::KindData);
    BindReferenceColumn(Grid, 0, ds, QStringLiteral("No"), QStringLiteral("№||агро-||подзоны"), 8);
    BindReferenceColumn(Grid, 1, ds, QStringLiteral("AP"), QStringLiteral("Агро-||клима-||тический||потенциал"), 10,
                        QStringLiteral("0.#;-0.#;#"));
    BindReferenceColumn(Grid, 2, ds, QStringLiteral("G1T"), QStringLiteral("Гумус из||1 тонны||навоза"), 0, f2);
    BindReferenceColumn(Grid, 3, ds, QStringLiteral("MGP"), QStringLiteral("Минера-||лизация||гумуса"), 0, f2);
    BindReferenceColumn(Grid, 4, ds, QStringLiteral("Cena1T"), QStringLiteral("Цена||1 тонны||навоза"), 10, f2);
    const char* ratios[] = {"Картофель",          "Многолетние||травы", "Однолетние||травы",
                            "Кукуруза||на силос", "Кукуруза||на зерно", "Лен-долгунец",
                            "Сахарная||свекла",   "Подсолнечник",       "Соя"};
    // Column and field number are the same here: i = 0 puts VK5 (potatoes) in column 5 and i = 8
    // puts VK13 (soy) in column 13, the last of 14.
    for (int i = 0; i < 9; ++i)
        BindReferenceColumn(Grid, 5 + i, ds, QStringLiteral("VK%1").arg(5 + i), QString::fromUtf8(ratios[i]), 14, f2);
    groupHeader(Grid, 5, QStringLiteral("Коэффициенты отношения урожайности к зерновым"));
    FinishReferenceGrid(Grid, ds);

    DBCrops = MakeReferenceGrid(lower_, QStringLiteral("DBCrops"), 15, 3, 1, 40);
    DBCrops->GetColumn(0).Field.SetKind(TPexField::KindData);
    BindReferenceColumn(DBCrops, 0, ds, QStringLiteral("No"), QStringLiteral("№||агро-||подзоны"), 8);
    const char* crops[] = {"Пшеница||озимая",
                           "Ячмень",
                           "Пшеница||яровая",
                           "Рожь",
                           "Картофель",
                           "Многолетние||травы",
                           "Однолетние||травы",
                           "Кукуруза||на силос",
                           "Кукуруза||на зерно",
                           "Лен-долгунец",
                           "Сахарная||свекла",
                           "Подсолнечник",
                           "Соя",
                           "Чистый пар"};
    // Fourteen shares follow the number column: VP1 in column 1 up to VP14, the bare fallow, in
    // column 14. Crops 5 to 13 have the same numbers as in the VK fields above.
    for (int i = 0; i < 14; ++i)
        BindReferenceColumn(DBCrops, 1 + i, ds, QStringLiteral("VP%1").arg(1 + i), QString::fromUtf8(crops[i]), 14, f2);
    groupHeader(DBCrops, 1, QStringLiteral("Структура севооборота"));
    FinishReferenceGrid(DBCrops, ds);
    lower_->layout()->addWidget(DBCrops);
}

// Lets the base create the upper grid first and then moves it into a splitter together with the
// lower panel. The work is done once: a missing grid means there is nothing to arrange yet, and an
// existing splitter means it has been done.
void TfrmAgroZone::CreateGrid()
{
    TTablePage::CreateGrid();
    if (!Grid || splitter_)
        return;
    // The two grids one above the other.
    splitter_ = new QSplitter(Qt::Vertical, this);
    // The grid has to leave the page's layout before the splitter becomes its parent, as the
    // splitter takes its place there.
    layout()->removeWidget(Grid);
    splitter_->addWidget(Grid);
    splitter_->addWidget(lower_);
    lower_->show();
    // Stretch 1 gives the splitter the height that the toolbar leaves free.
    static_cast<QVBoxLayout*>(layout())->addWidget(splitter_, 1);
}

QString TfrmAgroZone::DeleteRefusal() const
{
    return AgroZoneDeleteRefusal(module().handle(), PageDataSet()->fieldByName(QStringLiteral("No"))->asInteger());
}

// Translates the command's result into exceptions: a refusal carries its message in a
// DatabaseError, and a deletion that simply did not take place ends in AbortOperation without a
// text.
void TfrmAgroZone::DeleteCurrent()
{
    const RefCommandResult r = DeleteAgroZone(module(), PageDataSet()->fieldByName(QStringLiteral("No"))->asInteger());
    if (r.refused)
        throw DatabaseError(r.message);
    if (!r.done)
        throw AbortOperation();
}

// Adds a subzone through the command, then reloads the dataset, moves to the new row and starts
// editing it. Nothing happens while the dataset is closed or changes are not allowed.
void TfrmAgroZone::tbAddZoneClick()
{
    DataSet* ds = PageDataSet();
    if (!ds->isActive() || !mayChange())
        return;
    const RefCommandResult r = AddAgroZone(module());
    if (r.refused) {
        ShowMessageBox(r.message, MSG_ERROR);
        return;
    }
    if (!r.done)
        return; // the question was declined: nothing was added
    ReopenDataSet(ds);
    // After an addition, count holds the number of the new subzone, which is what the No field is
    // searched for.
    ds->locate(QStringLiteral("No"), {r.count});
    // The new subzone brings price rows with it, so an open price dataset has to be read again to
    // show them; a closed one needs nothing.
    if (SoilData(module()).adtVegetableCosts->isActive())
        ReopenDataSet(SoilData(module()).adtVegetableCosts);
    SetEditMode(true);
}

// The click has already toggled the button, so its checked state is the wish of the user. If
// changes are not allowed, the wish is turned to off and the button is set back to match the grid.
void TfrmAgroZone::tbEditCropsClick()
{
    bool on = tbEditCrops->isChecked();
    if (on && !mayChange())
        on = false;
    tbEditCrops->setChecked(on);
    SetGridEditMode(DBCrops, on, &module().session().currentOperation);
}

std::optional<ExportChoice> TfrmAgroZone::AskExportChoice()
{
    std::optional<ExportChoice> choice = TTablePage::AskExportChoice();
    // Both grids are exported through this method, so the heading is chosen by the grid being
    // exported.
    choice->headerText = ExportedGrid() == DBCrops ? QStringLiteral("Опорные севообороты")
                                                   : QStringLiteral("Агроклиматические подзоны");
    return choice;
}

// Ends editing of the lower grid when the page goes out of sight.
void TfrmAgroZone::hideEvent(QHideEvent* event)
{
    TTablePage::hideEvent(event);
    if (tbEditCrops->isChecked() && module().isConnected())
        guarded([this] {
            // setChecked does not emit clicked, so tbEditCropsClick does not run and the grid has
            // to be switched off explicitly.
            tbEditCrops->setChecked(false);
            SetGridEditMode(DBCrops, false, &module().session().currentOperation);
        });
}
