/*
 * Shows the calculation protocol and, for the current soil of the shared list, its humus balance
 * and economic indicators. The two soil windows share a base that moves the list and calls
 * Calculate, which each of them fills in: it reads the current row, takes that row's soil and
 * yields from the matrices, computes, and writes the figures into column arrays bound to the grid.
 * Redrawing the grid is then enough to show them. The balance grid also edits the crop
 * coefficients in their table, so it is built only once a connection exists.
 */
#include "soil_valuation/values/ValueWindows.h"
#include "grid/DialogFolders.h"
#include "grid/PlainText.h"
#include "grid/ProtocolFile.h"

#include "grid/PexDBGrid.h"
#include "platform/NumberFormat.h"
#include "platform/TextFile.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"
#include "soil_valuation/refdata/ReferenceData.h"
#include "soil_valuation/values/SoilValues.h"

#include "grid/FileDialogs.h"
#include "soil_valuation/SoilValuationData.h"
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace soilvalues;

// ---- protocol -----------------------------------------------------------------

TfrmKoefData::TfrmKoefData(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKoefData"));
    setWindowTitle(QStringLiteral("Данные, использовавшиеся для расчета урожайности культур"));
    resize(472, 561);
    auto* layout = new QVBoxLayout(this);
    mLog = new QPlainTextEdit(this);
    mLog->setReadOnly(true);
    mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(mLog, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Сохранить..."), this);
    BitBtn1 = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(bbSave);
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);
    // Closing only hides the dialog, so the same object can be shown again.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::hide);
    connect(bbSave, &QPushButton::clicked, this, &TfrmKoefData::bbSaveClick);
}

void TfrmKoefData::SaveTo(const QString& path) const
{
    WriteTextFile(path, mLog->toPlainText());
}

// A set AskFileName hook answers in place of the file dialog. SaveProtocolFile receives the path
// and the writer, so the text is written through SaveTo in both cases.
void TfrmKoefData::bbSaveClick()
{
    const QString proposed = QStringLiteral("Расчетные данные.txt");
    const QString path = AskFileName ? AskFileName(proposed) : AskProtocolFile(this, QString(), proposed);
    SaveProtocolFile(path, [this](const QString& file) { SaveTo(file); });
}

// ---- a window over the current soil ------------------------------------------

SoilWindow::SoilWindow(SoilValues& values, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), values_(values)
{
    setWindowTitle(title);
    // The base puts only the toolbar into this layout; the derived windows add their grid and
    // status bar below it.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    toolBar_ = new QToolBar(this);
    layout_->addWidget(toolBar_);
    toolBar_->addWidget(PlainLabel(QStringLiteral(" Код ПР "), toolBar_));
    DBEdit1 = new QLineEdit(toolBar_);
    DBEdit1->setReadOnly(true);
    DBEdit1->setToolTip(QStringLiteral("Код почвы"));
    DBEdit1->setMaximumWidth(90);
    toolBar_->addWidget(DBEdit1);
    toolBar_->addWidget(PlainLabel(QStringLiteral(" Описание ПР "), toolBar_));
    DBEdit2 = new QLineEdit(toolBar_);
    DBEdit2->setReadOnly(true);
    DBEdit2->setToolTip(QStringLiteral("Описание почвы"));
    DBEdit2->setMinimumWidth(260);
    toolBar_->addWidget(DBEdit2);
    // Takes the member pointer by reference, so the one call both creates the button and stores it
    // in its field.
    const auto button = [this](QToolButton*& b, const QString& name, const QString& hint, QStyle::StandardPixmap icon) {
        b = new QToolButton(toolBar_);
        b->setObjectName(name);
        b->setToolTip(PlainTip(hint));
        b->setIcon(style()->standardIcon(icon));
        toolBar_->addWidget(b);
    };
    button(tbHome, QStringLiteral("tbHome"), QStringLiteral("Первая почвенная разность"), QStyle::SP_MediaSkipBackward);
    button(tbPrew, QStringLiteral("tbPrew"), QStringLiteral("Предыдущая почвенная разность"),
           QStyle::SP_MediaSeekBackward);
    button(tbNext, QStringLiteral("tbNext"), QStringLiteral("Следующая почвенная разность"),
           QStyle::SP_MediaSeekForward);
    button(tbEnd, QStringLiteral("tbEnd"), QStringLiteral("Последняя почвенная разность"), QStyle::SP_MediaSkipForward);
    button(tbExportExcel, QStringLiteral("tbExportExcel"), QStringLiteral("Выгрузить данные в Excel"),
           QStyle::SP_DialogSaveButton);
    DataSet* ds = SoilData(values_.Module()).adsCalcPochvy;
    // One handler for four buttons: the step is passed as a pointer to a DataSet method. Calculate
    // runs even when the list is closed or empty and no step was made, so the window then drops
    // its old figures.
    const auto move = [this, ds](void (DataSet::*step)()) {
        if (ds->isActive() && !ds->isEmpty())
            (ds->*step)();
        Calculate();
    };
    connect(tbHome, &QToolButton::clicked, this, [move] { move(&DataSet::first); });
    connect(tbPrew, &QToolButton::clicked, this, [move] { move(&DataSet::prior); });
    connect(tbNext, &QToolButton::clicked, this, [move] { move(&DataSet::next); });
    connect(tbEnd, &QToolButton::clicked, this, [move] { move(&DataSet::last); });
    // The Export callback is tested at the click and not here, since it is assigned after the
    // window has been constructed.
    connect(tbExportExcel, &QToolButton::clicked, this, [this] {
        if (Export)
            Export(*this);
    });
}

void SoilWindow::addToolWidget(QWidget* widget)
{
    toolBar_->addWidget(widget);
}

// Gives -1 for a closed list. The matrices are asked for a soil with this number as it is, and
// callers handle a null answer.
int SoilWindow::currentRow() const
{
    const DataSet* ds = SoilData(values_.Module()).adsCalcPochvy;
    return ds->isActive() ? ds->currentRow() : -1;
}

// Enables the move buttons by position: with 5 rows, row 0 disables the two backward buttons and
// row 4 the two forward ones. The code and description come from the matrices, not from the list,
// and are emptied when the row has no soil there.
void SoilWindow::updateMoves()
{
    const DataSet* ds = SoilData(values_.Module()).adsCalcPochvy;
    const bool open = ds->isActive() && !ds->isEmpty();
    const int row = currentRow();
    tbHome->setEnabled(open && row > 0);
    tbPrew->setEnabled(open && row > 0);
    tbNext->setEnabled(open && row < ds->recordCount() - 1);
    tbEnd->setEnabled(open && row < ds->recordCount() - 1);
    const kind1::SoilRow* soil = values_.Matrices().Soil(row);
    DBEdit1->setText(soil ? soil->code : QString());
    DBEdit2->setText(soil ? soil->description : QString());
}

// Calculates on every showing, because changes made while the window was hidden may not have been
// followed. The signal comes last, when the window is up to date.
void SoilWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Calculate();
    emit visibilityChanged(true);
}

void SoilWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit visibilityChanged(false);
}

namespace {

// A grid over arrays in memory: `rows` data rows, the captions in header row
// `captionRow`, the column numbers in the last header row.
TPexDBGrid* arrayGrid(QWidget* parent, const QString& name, int columns, int headerRows, int rows, int footerRows)
{
    auto* grid = new TPexDBGrid(parent);
    grid->setObjectName(name);
    grid->Footer.SetRowCount(footerRows);
    grid->SetFixedRows(headerRows);
    grid->SetColCount(columns);
    grid->SetDefaultRowHeight(18);
    // The last header row is kept for the column numbers, so captions go into the one before it:
    // with 2 header rows that is row 0.
    grid->Header.CaptionRow = headerRows - 2;
    grid->SetOptions((grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);
    // The grid's row count includes header and footer rows: 2 header rows, n data rows and 1
    // footer row make n + 3.
    grid->SetRowCount(headerRows + rows + footerRows);
    // Printed numbers start at 01 while grid columns start at 0, so column 0 is headed "01".
    for (int c = 0; c < columns; ++c)
        grid->GetHeaderCell(c, headerRows - 1).Text = QString::asprintf("%02d", c + 1);
    return grid;
}

// The field receives a pointer to the vector, so the vector must live as long as the grid. The
// windows keep their columns as members, size them before binding and later only overwrite the
// elements.
void bindColumn(TPexDBGrid* grid, int column, std::vector<double>* values, const QString& caption, int width,
                const QString& format)
{
    TPexField& f = grid->GetColumn(column).Field;
    f.BindDoubleArray(values);
    f.SetStride(1);
    // A double bar in a caption stands for a line break.
    f.Setup(QString(caption).replace(QStringLiteral("||"), QStringLiteral("\r\n")), width, format, 2, true);
    grid->SetColWidth(column, grid->ZeroWidth() * width);
}

// Crops count from 1 and data rows follow the header: with 2 header rows crop 1 goes to grid row 2
// and crop 3 to row 4. The names come from the calculation inputs and stay empty until those are
// loaded, so the column has to be filled again later.
void nameColumn(TPexDBGrid* grid, int column, const SoilValues& values, int crops, int headerRows)
{
    TPexField& f = grid->GetColumn(column).Field;
    f.SetKind(TPexField::KindPlain);
    f.Setup(QStringLiteral("Оценочная культура"), 25, QString(), 0, true);
    grid->SetColWidth(column, grid->ZeroWidth() * 25);
    const kind1::CalcInputs* in = values.Matrices().Inputs();
    for (int crop = 1; crop <= crops; ++crop)
        grid->SetCell(column, headerRows + crop - 1, in ? in->cropName(crop) : QString());
}

} // namespace

// ---- humus balance ------------------------------------------------------------

namespace {

// One column of the balance grid. The number is the printed one, counted from 1, so the grid
// column is number - 1, while columns_ is indexed by the number itself.
struct BalanceColumn {
    int number;
    const char* caption;
    int width;
    const char* format;
};

// Column 1, the crop name, is not in the table because it is bound separately. The captions quote
// other columns by number, so renumbering a column means changing those formulas too. The three
// parts of a format serve positive, negative and zero values.
const BalanceColumn kBalanceColumns[] = {
    {2, "Коэффициент долевого участия||культуры в структуре посевов", 6, "0.000;-0.000;#"},
    {3, "основная продукция (зерно,||корнеплоды, сено и т.д.)", 7, "0.00;-0.00;#"},
    {4, "побочная продукция||(солома, листья и т.д.)", 6, "0.00;-0.00;#"},
    {5, "поверхностные остатки||(стерня, растительный опад)", 6, "0.00;-0.00;#"},
    {6, "корни", 6, "0.00;-0.00;#"},
    {7, "количество растительных||остатков, поступающих в||почву (корни, стерня и др.)", 8, "0.00;-0.00;#"},
    {8, "Содержание азота в основной продукции, %", 8, "0.00;-0.00;#"},
    {9, "Содержание азота в побочной продукции, %", 8, "0.00;-0.00;#"},
    {10, "Содержание азота в поверхностных остатках, %", 8, "0.00;-0.00;#"},
    {11, "Содержание азота в корнях, %", 8, "0.00;-0.00;#"},
    {12, "в основной продукции||(зерно, корнеплоды, сено и т.д.)||(гр.3 х 8/100)", 8, "0.000;-0.000;#"},
    {13, "в побочной продукции||(солома, листья и.т.д.)||(гр.4 х 9/100)", 8, "0.000;-0.000;#"},
    {14, "в поверхностных остатках||(стерня, растительный опад)||(гр.5 х 10/100)", 8, "0.000;-0.000;#"},
    {15, "в корнях (гр.6 х гр.11/100)", 6, "0.000;-0.000;#"},
    {16, "Всего азота содержится в фитомассе||растений (биологический вынос),||ц/га (гр.12+13+14+15)", 8,
     "0.000;-0.000;#"},
    {17, "Коэффициент использования азота", 8, "0.00;-0.00;#"},
    {18, "Всего азота содержится в фитомассе||растений без азота минеральных||удобрений (гр.16 х 17)", 8,
     "0.000;-0.000;#"},
    {19, "количество азота в расти-||тельных остатках (стерня +||корни), ц/га (гр.14 + 15)", 8, "0.000;-0.000;#"},
    {20, "Коэффициент потребления азота из остатков", 8, "0.00;-0.00;#"},
    {21, "количество азота, потребляе-||мого растениями из расти-||тельных остатков,||ц/га (гр.19 х 20)", 10,
     "0.000;-0.000;#"},
    {22, "Доля атмосферного азота, %", 8, "0.00;-0.00;#"},
    {23, "количество атмосферного||азота в фитомассе растений,||ц/га (гр.16 х 22/100)", 8, "0.000;-0.000;#"},
    {24, "Вынос азота из почвы||гр.18 - (21 + 23)", 8, "0.000;-0.000;#"},
    {25, "Поправочный коэффициент на культуру", 8, "0.00;-0.00;#"},
    {26, "результат расчета, ц/га||(гр.24 х 25)", 9, "0.000;-0.000;#"},
    {27, "коэффициент", 9, "0.0;-0.0;#"},
    {28, "результат расчета, ц/га||(гр.26 х 27)", 9, "0.000;-0.000;#"},
    {29, "Всего выносится азота за счет гумуса||почвы, ц/га", 8, "0.000;-0.000;#"},
    {30, "Потери гумуса почвы на минерализацию,||ц/га (гр.29 / 0,05)", 8, "0.000;-0.000;#"},
    {31, "Коэффициент гумификации", 8, "0.00;-0.00;#"},
    {32, "образуется гумуса, ц/га||(гр.7 х 31)", 8, "0.000;-0.000;#"},
    {33, "Баланс гумуса, ц/га||(гр.32 - 30)", 8, "0.000;-0.000;#"},
    {34, "Баланс гумуса с учетом доли культур,||ц/га (гр.33 х 2)", 10, "0.000;-0.000;#"},
};

// The columns of the coefficients of Vegetables (G8 .. G31).
const int kCoefficientColumns[] = {8, 9, 10, 11, 17, 20, 22, 25, 31};

// The order must match the `results` array in TfrmBalansG::Calculate, which fills the same footer
// rows by index.
const char* const kBalanceFooter[] = {
    "Баланс гумуса в целом по структуре, ц/га (итоги по гр. 34)",
    "Содержание гумуса, ц в 1 т навоза",
    "Количество навоза для восполнения потерь гумуса, т/га",
    "Стоимость 1 тонны навоза, руб",
    "Стоимость затрат на поддержание бездифицитного баланса гумуса, руб./га",
};

} // namespace

// The grid is not made here, as it needs the open crop table; buildGrid makes it at the first
// showing or calculation.
TfrmBalansG::TfrmBalansG(SoilValues& values, QWidget* parent)
    : SoilWindow(values, QStringLiteral("Затраты на поддержание плодородия почвы"), parent)
{
    setObjectName(QStringLiteral("frmBalansG"));
    resize(1100, 640);
    cbAgroZoneCrops = new QCheckBox(QStringLiteral("Опорный севооборот"), this);
    cbAgroZoneCrops->setChecked(true);
    cbAgroZoneCrops->setToolTip(QStringLiteral("Отображение баланса гумуса по опорному или расчетному севообороту"));
    addToolWidget(cbAgroZoneCrops);
    connect(cbAgroZoneCrops, &QCheckBox::toggled, this, [this] { Calculate(); });

    StatusBar = new QStatusBar(this);
    layout_->addWidget(StatusBar);
    // A hidden window skips the work, since showing it calculates anyway.
    connect(&values_, &SoilValues::calculated, this, [this] {
        if (isVisible())
            Calculate();
    });
    // The balance follows the current soil of the list while the window is shown.
    connect(SoilData(values_.Module()).adsCalcPochvy, &DataSet::currentChanged, this, [this] {
        // Moves made while the list's controls are disabled are passed over, so a loop stepping
        // through the list doesn't recalculate the balance at each row.
        if (isVisible() && !SoilData(values_.Module()).adsCalcPochvy->controlsDisabled())
            Calculate();
    });
}

// Does its work once. Without a connection it returns and leaves Grid null, so callers test Grid
// afterwards, and the next call tries again.
void TfrmBalansG::buildGrid()
{
    if (Grid || !values_.Module().isConnected())
        return;
    // Rows: the crops 1..14 of Vegetables, whose coefficient columns are edited
    // here; the computed columns are arrays in the same row order.
    DataSet* crops = SoilData(values_.Module()).adtVegetables;
    // The arrays are indexed by printed column number, 2 to 34. They are sized before the binding
    // below and keep that size.
    for (auto& c : columns_)
        c.assign(kind1::kCropCount, 0.0);
    Grid = new TPexDBGrid(this);
    Grid->setObjectName(QStringLiteral("DBBalansG"));
    // Three header rows: 0 holds the captions of column groups, 1 the captions of single columns,
    // 2 the column numbers.
    Grid->SetFixedRows(3);
    Grid->SetColCount(34);
    Grid->SetFixedCols(1);
    Grid->SetDefaultRowHeight(18);
    Grid->Header.CaptionRow = 1;
    Grid->SetRowHeight(0, 60);
    Grid->SetRowHeight(1, 180);
    Grid->SetOptions((Grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing | goEditing)
                     & ~goRangeSelect);
    for (int c = 0; c < 34; ++c)
        Grid->GetHeaderCell(c, 2).Text = QString::asprintf("%02d", c + 1);
    // The crop table may have been opened by another user of it already. If it is still closed
    // after this, the columns below that need its fields are left out or bound to arrays.
    if (!crops->isActive() && values_.Module().isConnected())
        crops->open();
    // Binds a column to a field of the crop table instead of an array, so an edit in the grid goes
    // to the table. The flag readOnly also picks the setting passed before it, 0 for the name and
    // 2 for numbers.
    const auto bindName = [this, crops](int column, const QString& field, const QString& caption, int width,
                                        const QString& format, bool readOnly) {
        TPexField& f = Grid->GetColumn(column).Field;
        f.BindField(crops->fieldByName(field));
        f.Setup(caption, width, format, readOnly ? 0 : 2, readOnly);
        Grid->SetColWidth(column, Grid->ZeroWidth() * width);
    };
    if (crops->isActive())
        bindName(0, QStringLiteral("Name"), QStringLiteral("Оценочная культура"), 25, QString(), true);
    for (const BalanceColumn& c : kBalanceColumns) {
        // A listed number is an editable coefficient: 8 is bound to field G8 in grid column 7. The
        // rest, such as 12, are computed and bound to columns_[12]. With the table closed the
        // coefficients fall back to arrays as well.
        const bool coefficient = std::find(std::begin(kCoefficientColumns), std::end(kCoefficientColumns), c.number)
            != std::end(kCoefficientColumns);
        if (coefficient && crops->isActive()) {
            // The caption is the field's label.
            bindName(c.number - 1, QStringLiteral("G%1").arg(c.number), QString::fromUtf8(c.caption), c.width,
                     QString::fromLatin1(c.format), false);
        } else {
            bindColumn(Grid, c.number - 1, &columns_[size_t(c.number)], QString::fromUtf8(c.caption), c.width,
                       QString::fromLatin1(c.format));
        }
        // The single-column captions are set vertically, except that of column 22.
        Grid->GetHeaderCell(c.number - 1, 1).Vertical = c.number != 22;
    }
    if (crops->isActive())
        Grid->SetDataSource(crops);
    Grid->Footer.SetRowCount(5);
    // These are the columns that belong to none of the groups below. Together with the groups they
    // cover grid columns 0 to 33 once each, so moving a column means changing both lists.
    for (int c : {0, 1, 15, 16, 17, 23, 28, 29, 32, 33})
        Grid->Header.MergeCells(c, 1, 0, 1);
    const std::tuple<int, int, const char*> blocks[] = {
        {2, 6, "Структура фитомассы растений,||ц/га"},
        {7, 10, "Содержание азота в||частях растений, %"},
        {11, 14, "Количество азота, содержащего-||ся в частях растений, ц/га"},
        {18, 20, "Потребление азота расте-||ниями из растительных||остатков"},
        {21, 22, "Симбиотичес-||кая функция||азота бобовыми||культурами"},
        {24, 25, "Вынос азота из||почвы с учетом||поправочного||коэф. на культуры"},
        {26, 27, "Вынос азота из||почвы с учетом||поправочного||коэф. на мехсостав"},
        {30, 31, "Образование||гумуса за счет||растительных||остатков"},
    };
    for (const auto& [from, to, text] : blocks) {
        // The bounds are grid columns, both included, and the merge takes the number of additional
        // columns: 2 to 6 passes 4 and spans five columns, printed as 03 to 07.
        Grid->Header.MergeCells(from, 0, to - from, 0);
        Grid->GetHeaderCell(from, 0).Text
            = QString::fromUtf8(text).replace(QStringLiteral("||"), QStringLiteral("\r\n"));
    }
    for (int row = 0; row < 5; ++row) {
        // The text spans grid columns 1 to 31, and the figure stands in grid column 33, under the
        // printed column 34 that the first footer row totals.
        Grid->Footer.MergeCells(1, row, 30, 0);
        Grid->Footer.Cell(1, row).Text = QString::fromUtf8(kBalanceFooter[row]);
        Grid->Footer.Cell(1, row).Alignment = 1;
        Grid->Footer.Cell(33, row).Text = QStringLiteral("0");
    }
    // The status bar is already the last item of the layout, so the grid is inserted just before
    // it and takes the spare height.
    layout_->insertWidget(layout_->count() - 1, Grid, 1);
    // An edit of a coefficient counts from the next computation on: at once.
    connect(crops, &DataSet::rowChanged, this, [this, crops] {
        // Waits until the table is back in browse state, so a half-typed coefficient is not used.
        // The inputs must be read again before Calculate, which takes the coefficients from them
        // and not from the grid.
        if (isVisible() && crops->state() == DataSetState::Browse) {
            values_.RefreshTables();
            Calculate();
        }
    });
}

// The order matters: buildGrid opens the crop table, the filter then limits its rows, and the base
// handler calculates over the rows that are left. The filter sits on the shared table and not on
// this grid, so hideEvent has to take it off.
void TfrmBalansG::showEvent(QShowEvent* event)
{
    buildGrid();
    // Only the crops 1..14 have a balance.
    DataSet* crops = SoilData(values_.Module()).adtVegetables;
    if (crops->isActive()) {
        crops->setFilter(QStringLiteral("ID < 15"));
        crops->setFiltered(true);
    }
    SoilWindow::showEvent(event);
}

// Lifts the crop filter so that other users of the table see all of its rows again.
void TfrmBalansG::hideEvent(QHideEvent* event)
{
    DataSet* crops = SoilData(values_.Module()).adtVegetables;
    if (crops->isActive() && crops->filtered())
        crops->setFiltered(false);
    SoilWindow::hideEvent(event);
}

// Recomputes the whole balance for the current row. It may run before the grid exists, so it tries
// to build it and gives up if that isn't possible.
void TfrmBalansG::Calculate()
{
    buildGrid();
    if (!Grid)
        return;
    // Starting from an empty balance means that a row without a soil, yields or inputs shows no
    // figures of the previous soil.
    balance_ = kind1::HumusBalance{};
    message_.clear();
    const int row = currentRow();
    const kind1::SoilRow* soil = values_.Matrices().Soil(row);
    const double* yields = values_.Matrices().Yields(row);
    const kind1::CalcInputs* inputs = values_.Matrices().Inputs();
    // The check box picks which crop rotation the balance is computed for; the message explains a
    // balance that could not be completed and goes to the status bar.
    if (soil && yields && inputs) {
        balance_ = kind1::CalculateHumusBalance(*soil, yields, *inputs, cbAgroZoneCrops->isChecked());
        message_ = balance_.message;
    }
    // Grid row r shows the crop of the r-th row of Vegetables.
    DataSet* crops = SoilData(values_.Module()).adtVegetables;
    const Field* id = crops->isActive() ? crops->findField(QStringLiteral("ID")) : nullptr;
    // Bounded by both the table and the arrays, so extra table rows are not written past the end
    // of a column.
    const int rows = id ? std::min(crops->recordCount(), kind1::kCropCount) : 0;
    // Clears in place, without resizing, because the grid is bound to these vectors.
    for (auto& c : columns_)
        std::fill(c.begin(), c.end(), 0.0);
    // Table order and crop number may differ, so each row is matched by its ID: if row 0 holds
    // crop 5, it takes balance_.rows[4]. Crops outside 1 to kBareFallow keep the zeros set above.
    for (int r = 0; r < rows; ++r) {
        const int crop = crops->valueAt(r, id).toInt();
        if (crop >= 1 && crop <= kind1::kBareFallow)
            for (int k = 2; k <= 34; ++k)
                columns_[size_t(k)][size_t(r)] = balance_.rows[size_t(crop - 1)][size_t(k)];
    }
    const QLocale locale;
    // The patterns are written with a point; the separators shown come from the user's locale.
    const auto number = [&locale](double v, const char* pattern) {
        return FormatFloat(QString::fromLatin1(pattern), v,
                           DisplaySymbols{locale.decimalPoint().front(), locale.groupSeparator().front()});
    };
    const double results[] = {balance_.totalBalance, balance_.humusPerTon, balance_.manureAmount, balance_.manurePrice,
                              balance_.manureCost};
    // The first two results are shown even if the balance failed, the other three only when it is
    // ok. The first three rows allow three decimals and the two price rows two: 1.23456 becomes
    // 1.235 or 1.23 in the user's notation.
    for (int r = 0; r < 5; ++r)
        Grid->Footer.Cell(33, r).Text
            = balance_.ok() || r < 2 ? number(results[r], r < 3 ? "0.###;-0.###; 0" : "0.##;-0.##; 0") : QString();
    StatusBar->showMessage(message_);
    // Also refreshes the soil code and description, so they change together with the figures.
    updateMoves();
    Grid->Invalidate();
}

// ---- economic indicators ------------------------------------------------------

TfrmEcoInd::TfrmEcoInd(SoilValues& values, QWidget* parent)
    : SoilWindow(values, QStringLiteral("Экономические показатели по почвенной разновидности"), parent)
{
    setObjectName(QStringLiteral("frmEcoInd"));
    resize(1000, 560);
    cbCrop = new QCheckBox(QStringLiteral("По севообороту"), this);
    cbCrop->setChecked(true);
    cbCrop->setToolTip(QStringLiteral("Отображение баланса гумуса по опорному или расчетному севообороту"));
    addToolWidget(cbCrop);
    tbShowUPZR = new QToolButton(this);
    tbShowUPZR->setObjectName(QStringLiteral("tbShowUPZR"));
    tbShowUPZR->setToolTip(QStringLiteral("Удельный показатель земельной ренты"));
    tbShowUPZR->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    addToolWidget(tbShowUPZR);
    connect(cbCrop, &QCheckBox::toggled, this, [this] { Calculate(); });
    connect(tbShowUPZR, &QToolButton::clicked, this, &TfrmEcoInd::tbShowUPZRClick);

    // Nothing here is bound to a table, so unlike the balance the grid is built at once, connected
    // or not. The arrays get their size before they are bound.
    constexpr int crops = kind1::kCropCount, headerRows = 2;
    for (auto& c : columns_)
        c.assign(crops, 0.0);
    Grid = arrayGrid(this, QStringLiteral("DBEcoInd"), 9, headerRows, crops, 1);
    Grid->SetFixedCols(2);
    Grid->Header.CaptionRow = 0;
    Grid->SetRowHeight(0, 80);
    TPexField& number = Grid->GetColumn(0).Field;
    number.SetKind(TPexField::KindRowNumber);
    number.Caption = QStringLiteral("№ п/п");
    Grid->SetColWidth(0, 40);
    nameColumn(Grid, 1, values_, crops, headerRows);
    const std::pair<const char*, int> captions[] = {
        {"Нормативная||урожайность||(ц/га)", 14},
        {"Рыночная цена||реализации||культуры||(руб./ц)", 14},
        {"Удельный||валовой||доход||(руб./га)", 14},
        {"Удельные||затраты на||возделывание||(руб./га)", 14},
        {"Затраты||на поддержание||плодородия||(руб./га)", 15},
        {"Прибыль||предпри-||нимателя||(руб./га)", 14},
        {"Удельный||показатель||земель-||ной ренты||(руб./га)", 14},
    };
    // The captions stand in the order of the indicator indexes, and indicator i goes to grid
    // column 2 + i, after the row number and the crop name. Seven indicators give the 9 columns
    // asked for above.
    for (int i = 0; i < icColumnCount; ++i)
        bindColumn(Grid, 2 + i, &columns_[size_t(i)], QString::fromUtf8(captions[i].first), captions[i].second,
                   QStringLiteral("0.00;-0.00;#"));
    // The label spans grid columns 1 to 7 and leaves column 8, that of the land rent, for the
    // total.
    Grid->Footer.MergeCells(1, 0, 6, 0);
    Grid->Footer.Cell(1, 0).Text = QStringLiteral("Удельный показатель земельной ренты (руб./га): ");
    Grid->Footer.Cell(1, 0).Alignment = 1;
    layout_->addWidget(Grid, 1);
    StatusBar = new QStatusBar(this);
    layout_->addWidget(StatusBar);
}

// Computes the indicators of the current soil from its matrix rows, its humus balance, and the
// prices and settings read from the project. If something needed is missing, the result stays
// empty apart from its message, and the grid shows that empty result.
void TfrmEcoInd::Calculate()
{
    result_ = Indicators{};
    const int row = currentRow();
    const kind1::SoilRow* soil = values_.Matrices().Soil(row);
    const kind1::CalcInputs* inputs = values_.Matrices().Inputs();
    Tdm& module = values_.Module();
    if (soil && inputs && module.isConnected()) {
        // The last argument is fixed at false, the value the balance window passes when its own
        // box is cleared. The box of this window doesn't affect the humus balance, only byRotation
        // below.
        const kind1::HumusBalance humus
            = kind1::CalculateHumusBalance(*soil, values_.Matrices().Yields(row), *inputs, false);
        // Prices and the two settings are read at each calculation, so a change to them shows the
        // next time the window calculates.
        const PriceMatrix prices = LoadPriceMatrix(module.handle());
        IndicatorInputs in;
        in.soil = soil;
        in.yields = values_.Matrices().Yields(row);
        in.incomes = values_.Matrices().Incomes(row);
        in.zone = inputs->zone(soil->agroZoneNo);
        // The inputs hold pointers to the local prices and humus balance, so CalculateIndicators
        // has to be called inside this block.
        in.prices = &prices;
        in.humus = &humus;
        const std::optional<double> pp = ReadProjectNumber(module.database(), QStringLiteral("PP"));
        const IntSetting len = ReadLenSCCostSetting(module.database());
        // Kept in a member because Summary needs the same percentage later. A missing setting is
        // stored as 0 here, but then the calculation below doesn't take place.
        pp_ = pp.value_or(0);
        in.pp = pp_;
        in.lenSCCost = len.value.value_or(0);
        in.byRotation = cbCrop->isChecked();
        // The settings are checked in turn and only the first missing one is reported: without PP
        // nothing is said about the cost setting.
        if (!pp)
            result_.message = QStringLiteral("В параметрах проекта не задан процент прибыли предпринимателя (PP).");
        else if (!len.value)
            result_.message = len.error;
        else
            result_ = CalculateIndicators(in);
    }
    // The result is indexed by crop number from 1, the column arrays from 0: crop 3 is read from
    // rows[3] and written to element 2.
    for (int i = 0; i < icColumnCount; ++i)
        for (int crop = 1; crop <= kind1::kCropCount; ++crop)
            columns_[size_t(i)][size_t(crop - 1)] = result_.rows[size_t(crop)][size_t(i)];
    const QLocale locale;
    // The total is optional; without it the cell is emptied, so the total of the previous soil
    // doesn't remain.
    Grid->Footer.Cell(8, 0).Text
        = result_.landRent ? GeneralNumber(*result_.landRent, locale.decimalPoint().front()) : QString();
    // Filled again on each run, because the inputs with the crop names may have been loaded only
    // after the window was constructed.
    nameColumn(Grid, 1, values_, kind1::kCropCount, 2);
    StatusBar->showMessage(result_.message);
    updateMoves();
    Grid->Invalidate();
}

// Uses the result and percentage stored by the last Calculate, so the text agrees with the grid
// even if the project setting has changed since.
QString TfrmEcoInd::Summary() const
{
    return IndicatorSummary(result_, pp_, QLocale().decimalPoint().front());
}

// Shows the breakdown of the land rent, or the reason why there is none when the last calculation
// did not succeed.
void TfrmEcoInd::tbShowUPZRClick()
{
    if (!result_.ok()) {
        ShowMessageBox(result_.message, MSG_ERROR);
        return;
    }
    ShowMessageBox(Summary(), MB_OK);
}
