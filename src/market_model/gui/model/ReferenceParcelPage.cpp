/*
 * Runs the page on which a leaf group is valued by a reference parcel or by a regression model. A
 * selection in the tree leads to tvChange, which loads the group's factors and candidate parcels
 * into Modelling, fits the models, sets the controls from the group's row and stores the choice
 * again. A change of factors or analogs is written, then refitted by CalculateModels, redrawn by
 * ShowModelInfo and stored by SaveGroupValuation. The flag displaying_ keeps tvChange from
 * starting again within itself, and suspendClicks_ keeps the click handlers quiet while code sets
 * the controls.
 */
#include "market_model/model/ReferenceParcelPage.h"
#include "grid/PlainText.h"
#include "grid/ViewFollow.h"
#include "shell/TableWrites.h"
#include <QScopeGuard>

#include "grid/ExcelExport.h"
#include "grid/ExportFileNames.h"
#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "market_model/GroupAnalogs.h"
#include "market_model/GroupValuation.h"
#include "market_model/MarketModelData.h"
#include "market_model/ModelChartData.h"
#include "market_model/ModelTexts.h"
#include "market_model/ModellingReport.h"
#include "market_model/analogs/AnalogRules.h"
#include "market_model/groups/GroupClause.h"
#include "market_model/groups/GroupTree.h"
#include "market_model/groups/GroupTreeView.h"
#include "market_model/model/GroupAnalogsPage.h"
#include "market_model/model/ModelCharts.h"
#include "shell/Database.h"
#include "parcels/ParcelList.h"
#include "shell/Functions.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"
#include "shell/data/Tdm.h"
#include "shell/forms/formMsgLog.h"

#include "grid/FileDialogs.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QStringListModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include "platform/NumberFormat.h"

namespace {

// A figure to the hundredth; one past 2^53 holds no fractions to round (and
// times 100 it could overflow).
double hundredths(double v)
{
    // 1234.567 becomes 1234.57. Values from 1e15 on, infinities and NaN come back as they are,
    // since the comparison fails for them.
    return std::fabs(v) < 1e15 ? std::round(v * 100) / 100 : v;
}

// Six significant digits with trailing zeros dropped: 0.5 stays 0.5 and 1234567 turns into
// 1.23457E+06.
QString g(double v)
{
    return QString::asprintf("%G", v);
}

// A holder of a part the idle pass enables (the user's rights); the page
// enables the control inside it by its own rules.
QWidget* holder(QWidget* control, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(control);
    return w;
}

// The sixth column of the factor grid: bound to FactorID, but painted as an information icon
// instead of its value.
constexpr int kInfoColumn = 5;

// Serves both the painting and the mouse test in eventFilter, so the sensitive area is the drawn
// one. A cell whose corner is at 100, 40 has its icon at 108, 42.
QRect iconRect(const QRect& cell)
{
    return QRect(cell.left() + 8, cell.top() + 2, 15, 16);
}

} // namespace

// The frame comes first because the tabs are built into its PageControl, and the controls must
// exist before connectControls and bindEdits attach to them. Both choices start disabled, as no
// group is selected yet.
TfrmParcels3St::TfrmParcels3St(Tdm& module, QWidget* parent) : QWidget(parent), module_(module)
{
    setObjectName(QStringLiteral("frmParcels3St"));
    buildFrame();
    buildReferenceTab();
    buildModelTab();
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    cbEtalon->setEnabled(false);
    cbStatModeling->setEnabled(false);
    EnableEtalonControls(false);
    EnableStatModelingControls(false);
    connectControls();
    // Shows the group again through tvChange when somebody else writes a table that its display
    // read; tvChange itself reports which tables those are.
    follow_ = new ViewFollow(this, [this] { return module_.isConnected() ? module_.handle() : nullptr; },
                             [this](bool) { tvChange(); });
    // What the page writes as it shows a group (the group's choice again) and
    // the edits of its record are its own.
    follow_->Concerns = [this](const TableWriteNews& news) {
        // A write without an origin is taken as foreign. Writes by this page or by the dataset of
        // the group's row are ignored, as otherwise the choice stored within tvChange would call
        // for the next tvChange.
        return (!news.origin || (news.origin != this && news.origin != MarketData(module_).adtParcels3St))
            && follow_->WroteTableRead(news);
    };
    // Holds the refresh back while a group is being displayed or its row has an unposted edit,
    // which showing the group again would disturb.
    follow_->Holds = [this] {
        const DataSet* row = MarketData(module_).adtParcels3St;
        return displaying_ || (row->isActive() && row->state() != DataSetState::Browse);
    };
    bindEdits();
    // Answers with a factor's correlation and significance for a row position in the factor grid,
    // counted from 0. A row without a factor, or a group without figures, gets no value.
    MarketData(module_).factorStatistics = [this](int position) -> std::optional<std::pair<double, double>> {
        const int i = FactorOfRow(position);
        if (i < 0 || !Modelling.HasFigures())
            return std::nullopt;
        const FACTOR& f = Modelling.Factors[std::size_t(i)];
        return std::make_pair(f.Correlation, f.Significance);
    };
}

// The grouping's choice above, the tree at the left and the two tabs at the right.
void TfrmParcels3St::buildFrame()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QToolBar(this);
    top->addWidget(PlainLabel(QStringLiteral(" Группировка "), top));
    cbGroups = new QComboBox(top);
    cbGroups->setObjectName(QStringLiteral("cbGroups"));
    cbGroups->setMinimumWidth(250);
    top->addWidget(cbGroups);
    layout->addWidget(top);
    auto* splitter = new QSplitter(this);
    layout->addWidget(splitter, 1);
    tv = new TGroupTree(true, splitter);
    tv->setObjectName(QStringLiteral("tv"));
    splitter->addWidget(tv);
    PageControl = new QTabWidget(splitter);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    splitter->addWidget(PageControl);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 900});
    // The names under which Part and SetPartVisible find a widget. Where a control sits in a
    // holder, the holder is registered, so switching the part from outside does not touch the
    // state the page gives the control itself.
    registerPart(QStringLiteral("PageControl"), PageControl);
    registerPart(QStringLiteral("cbGroups"), cbGroups);
    registerPart(QStringLiteral("tv"), tv);
}

// The tab of the reference parcel: the group's parcels to choose from with
// the chosen one's factor values, and the record of its market value.
void TfrmParcels3St::buildReferenceTab()
{
    auto* tabMarket = new QWidget(PageControl);
    tabMarket->setObjectName(QStringLiteral("TabMarketValue"));
    auto* marketLayout = new QHBoxLayout(tabMarket);
    // The leading blanks keep the title clear of the check box, which is placed over the box's top
    // edge by hand and not by the layout. LoadCandidateParcels sets a title with the same blanks.
    GroupBox1 = new QGroupBox(QStringLiteral("        Задание эталонного участка"), tabMarket);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* box1 = new QVBoxLayout(GroupBox1);
    box1->setContentsMargins(6, 18, 6, 6);
    cbEtalon = new QCheckBox(GroupBox1);
    cbEtalon->setObjectName(QStringLiteral("cbEtalon"));
    QWidget* etalonHolder = holder(cbEtalon, GroupBox1);
    etalonHolder->move(8, 0);
    etalonHolder->resize(20, 18);
    registerPart(QStringLiteral("cbEtalon"), etalonHolder);
    lbParcels = new QListView(GroupBox1);
    lbParcels->setObjectName(QStringLiteral("lbParcels"));
    // Lets the view take one item's size for the rest, which keeps a long list of parcels quick to
    // lay out.
    lbParcels->setUniformItemSizes(true);
    lbParcels->setEditTriggers(QAbstractItemView::NoEditTriggers);
    parcelItems = new QStringListModel(this);
    lbParcels->setModel(parcelItems);
    box1->addWidget(lbParcels, 2);
    box1->addWidget(PlainLabel(QStringLiteral("Факторы стоимости эталонного участка"), GroupBox1));
    vle = new QTableWidget(0, 2, GroupBox1);
    vle->setObjectName(QStringLiteral("vle"));
    vle->setHorizontalHeaderLabels({QStringLiteral("Наименование фактора"), QStringLiteral("Значение фактора")});
    vle->horizontalHeader()->setStretchLastSection(true);
    vle->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    vle->verticalHeader()->hide();
    vle->setEditTriggers(QAbstractItemView::NoEditTriggers); // shown only
    box1->addWidget(vle, 1);
    marketLayout->addWidget(GroupBox1, 1);
    marketLayout->addWidget(buildMarketCostBox(tabMarket), 1);
    PageControl->addTab(tabMarket, QStringLiteral("Эталонный участок"));
}

QGroupBox* TfrmParcels3St::buildMarketCostBox(QWidget* parent)
{
    gbMarketCost = new QGroupBox(QStringLiteral("Эталонный участок"), parent);
    gbMarketCost->setObjectName(QStringLiteral("gbMarketCost"));
    auto* form = new QFormLayout(gbMarketCost);
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(gbMarketCost);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    DBCost = edit("DBCost");
    DBArea = edit("DBArea");
    // The area is not typed in: lbParcelsDblClick takes it from the chosen parcel, and bindEdits
    // leaves this box out.
    DBArea->setReadOnly(true);
    DBDocNo = edit("DBDocNo");
    DBDocDate = edit("DBDocDate");
    DBAppraisersFIO = edit("DBAppraisersFIO");
    DBAppraisersAddr = edit("DBAppraisersAddr");
    DBFile = edit("DBFile");
    DBFileName = edit("DBFileName");
    DateTimePicker2 = new QDateEdit(gbMarketCost);
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    DateTimePicker2->setCalendarPopup(true);
    btGetFile = new QToolButton(gbMarketCost);
    btGetFile->setObjectName(QStringLiteral("btGetFile"));
    btGetFile->setText(QStringLiteral("..."));
    btGetFile->setToolTip(QStringLiteral("Выбрать файл отчета"));
    auto row = [this](QWidget* a, QWidget* b) {
        auto* w = new QWidget(gbMarketCost);
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(a, 1);
        l->addWidget(b);
        return w;
    };
    form->addRow(QStringLiteral("Рыночная стоимость (руб.)"), DBCost);
    form->addRow(QStringLiteral("Площадь (м2)"), DBArea);
    form->addRow(QStringLiteral("Номер отчета"), DBDocNo);
    form->addRow(QStringLiteral("Дата отчета"), row(DBDocDate, DateTimePicker2));
    form->addRow(QStringLiteral("Фамилии, имена и отчества оценщиков"), DBAppraisersFIO);
    form->addRow(QStringLiteral("Адреса оценщиков"), DBAppraisersAddr);
    form->addRow(QStringLiteral("Полный путь к файлу отчета"), row(DBFile, btGetFile));
    form->addRow(QStringLiteral("Имя файла отчета"), DBFileName);
    return gbMarketCost;
}

// The tab of the statistical modelling: the regression models of the group
// and its analogs.
void TfrmParcels3St::buildModelTab()
{
    auto* tabModel = new QWidget(PageControl);
    tabModel->setObjectName(QStringLiteral("TabStatModeling"));
    auto* modelLayout = new QVBoxLayout(tabModel);
    modelLayout->setContentsMargins(0, 0, 0, 0);
    PageControl2 = new QTabWidget(tabModel);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    registerPart(QStringLiteral("PageControl2"), PageControl2);
    modelLayout->addWidget(PageControl2);
    auto* sheet5 = new QWidget(PageControl2);
    sheet5->setObjectName(QStringLiteral("TabSheet5"));
    auto* sheetLayout = new QVBoxLayout(sheet5);
    sheetLayout->addWidget(buildModelBar(sheet5));
    lbNoFigures = PlainLabel(sheet5);
    lbNoFigures->setObjectName(QStringLiteral("lbNoFigures"));
    lbNoFigures->setWordWrap(true);
    lbNoFigures->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold"));
    lbNoFigures->hide();
    sheetLayout->addWidget(lbNoFigures);
    sheetLayout->addWidget(buildModelPanes(sheet5), 1);
    PageControl2->addTab(sheet5, QStringLiteral("Регрессионные модели"));
    auto* tabAnalogs = new QWidget(PageControl2);
    tabAnalogs->setObjectName(QStringLiteral("TabAnalogs"));
    auto* analogsLayout = new QVBoxLayout(tabAnalogs);
    analogsLayout->setContentsMargins(0, 0, 0, 0);
    frmAnalogs2 = new TfrmAnalogs2(module_, tabAnalogs);
    analogsLayout->addWidget(frmAnalogs2);
    // The analogs page asks for the group at each load instead of being told, so it finds the
    // value tvChange has set by the time tvChange calls its CreateGrid.
    frmAnalogs2->CurrentGroupID = [this] { return CurrentGroupID; };
    frmAnalogs2->GroupNodeText = [this] { return tv->SelectedText(); };
    // The order of the tabs counts: RecordCount and connectControls take index 1 of PageControl2
    // for the analogs and index 1 of PageControl for the modelling tab.
    PageControl2->addTab(tabAnalogs, QStringLiteral("Объекты-аналоги"));
    PageControl->addTab(tabModel, QStringLiteral("Статистическое моделирование"));
}

// The models' tool bar: the choice of statistical modelling, the chart, the
// report and the warning of a short sample.
QToolBar* TfrmParcels3St::buildModelBar(QWidget* parent)
{
    auto* bar2 = new QToolBar(parent);
    bar2->setObjectName(QStringLiteral("ToolBar2"));
    cbStatModeling = new QCheckBox(QStringLiteral("Статистическое моделирование"), bar2);
    cbStatModeling->setObjectName(QStringLiteral("cbStatModeling"));
    QWidget* statHolder = holder(cbStatModeling, bar2);
    registerPart(QStringLiteral("cbStatModeling"), statHolder);
    bar2->addWidget(statHolder);
    bar2->addSeparator();
    tbModelGraph = new QToolButton(bar2);
    tbModelGraph->setObjectName(QStringLiteral("tbModelGraph"));
    tbModelGraph->setToolTip(QStringLiteral("График отклонения моделей"));
    bar2->addWidget(tbModelGraph);
    tbExportExcel = new QToolButton(bar2);
    tbExportExcel->setObjectName(QStringLiteral("tbExportExcel"));
    tbExportExcel->setToolTip(QStringLiteral("Выгрузка данных в Excel"));
    tbExportExcel->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    bar2->addWidget(tbExportExcel);
    lbErr = PlainLabel(QStringLiteral("  Увеличьте количество аналогов"), bar2);
    lbErr->setObjectName(QStringLiteral("lbErr"));
    lbErr->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    // In a holder of its own: the label blinks, not the tool bar's action.
    auto* errHolder = new QWidget(bar2);
    auto* errLayout = new QHBoxLayout(errHolder);
    errLayout->setContentsMargins(0, 0, 0, 0);
    errLayout->addWidget(lbErr);
    // Keeps the label's place while it is hidden, so the bar does not shift with the blinking.
    errHolder->setMinimumWidth(lbErr->sizeHint().width());
    bar2->addWidget(errHolder);
    lbErr->hide();
    return bar2;
}

// The factors and their correlations, the three model formulas with their
// choice, and the models' figures.
QSplitter* TfrmParcels3St::buildModelPanes(QWidget* parent)
{
    auto* vertical = new QSplitter(Qt::Vertical, parent);
    auto* panelAnalogs = new QSplitter(vertical);
    // buildFactorGrid finds this splitter again by its object name and puts the factor grid in
    // front of the correlations.
    panelAnalogs->setObjectName(QStringLiteral("PanelAnalogs"));
    sg2Korel = new QTableWidget(panelAnalogs);
    sg2Korel->setObjectName(QStringLiteral("sg2Korel"));
    sg2Korel->setEditTriggers(QAbstractItemView::NoEditTriggers);
    panelAnalogs->addWidget(sg2Korel);
    vertical->addWidget(panelAnalogs);
    auto* models = new QGroupBox(QStringLiteral("Расчетные модели"), vertical);
    auto* modelsLayout = new QFormLayout(models);
    // Makes one row of the model choice: the button in a holder registered under the button's
    // name, and a rich text label for the formula. A click on the button goes through
    // cbStatModelingClick, as a click on the modelling check box does, and so stores the choice.
    auto radio = [this, models, modelsLayout](QRadioButton*& button, QLabel*& box, const char* name,
                                              const QString& text, const char* boxName) {
        button = new QRadioButton(text, models);
        button->setObjectName(QString::fromLatin1(name));
        box = new QLabel(models);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setTextFormat(Qt::RichText);
        box->setMinimumWidth(400);
        QWidget* h = holder(button, models);
        registerPart(QString::fromLatin1(name), h);
        modelsLayout->addRow(h, box);
        connect(button, &QRadioButton::clicked, this, [this] { cbStatModelingClick(); });
    };
    radio(rbLinModel, pbLin, "rbLinModel", QStringLiteral("Линейная"), "pbLin");
    radio(rbMulModel, pbMul, "rbMulModel", QStringLiteral("Мультипликативная"), "pbMul");
    radio(rbExpModel, pbExp, "rbExpModel", QStringLiteral("Экспоненциальная"), "pbExp");
    vertical->addWidget(models);
    auto* paneModelData = new QWidget(vertical);
    // ShowModelInfo looks this pane up by name and puts the grid of the models' figures into its
    // layout, so the name and the layout made here are both needed.
    paneModelData->setObjectName(QStringLiteral("PaneModelData"));
    new QVBoxLayout(paneModelData);
    paneModelData->layout()->setContentsMargins(0, 0, 0, 0);
    vertical->addWidget(paneModelData);
    paneModelData->setMinimumHeight(135);
    vertical->setSizes({220, 110, 150});
    return vertical;
}

// For the combo box and the check boxes the signals of user action are taken. Qt does not send
// clicked or activated for setChecked or setCurrentIndex, so FormShow and tvChange can set these
// controls without running the handlers.
void TfrmParcels3St::connectControls()
{
    connect(cbGroups, &QComboBox::activated, this, [this] { cbGroupsSelect(); });
    connect(tv, &TGroupTree::groupSelected, this, [this] { tvChange(); });
    connect(lbParcels, &QListView::doubleClicked, this, [this](const QModelIndex& i) { lbParcelsDblClick(i.row()); });
    connect(cbEtalon, &QCheckBox::clicked, this, [this] { cbEtalonClick(); });
    connect(cbStatModeling, &QCheckBox::clicked, this, [this] { cbStatModelingClick(); });
    connect(tbModelGraph, &QToolButton::clicked, this, [this] { tbModelGraphClick(); });
    connect(tbExportExcel, &QToolButton::clicked, this, [this] { tbExportExcelClick(); });
    connect(btGetFile, &QToolButton::clicked, this, [this] { btGetFileClick(); });
    // Switches the short-sample warning once per tick, so it blinks one second on and one second
    // off.
    connect(Timer, &QTimer::timeout, this, [this] { lbErr->setVisible(!lbErr->isVisible()); });
    // Opening the modelling tab brings the models to the front, even if the analogs were there
    // when it was left.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1 && PageControl2->currentIndex() == 1)
            PageControl2->setCurrentIndex(0);
    });
    // Put off to the event loop, so the mark is read after the code that sent the signal has
    // returned. The group's ID is copied into the lambda for that reason.
    connect(&MarketData(module_), &MarketModelData::referenceParcelChanged, this,
            [this](qint64 groupId, bool) { QTimer::singleShot(0, this, [this, groupId] { remarkGroup(groupId); }); });
}

TfrmParcels3St::~TfrmParcels3St()
{
    // The callback set in the constructor captured this page, so it has to go before the page
    // does.
    MarketData(module_).factorStatistics = nullptr;
}

void TfrmParcels3St::registerPart(const QString& name, QWidget* widget)
{
    parts_.insert(name, widget);
}

// An unknown name gives null here and is ignored by SetPartVisible.
QWidget* TfrmParcels3St::Part(const QString& name) const
{
    return parts_.value(name);
}

void TfrmParcels3St::SetPartVisible(const QString& name, bool visible)
{
    if (QWidget* w = parts_.value(name))
        w->setVisible(visible);
}

void TfrmParcels3St::ModeChanged(const QString& action, const QString& header)
{
    (void)action;
    // Kept for tbExportExcelClick, which starts the proposed file name with it.
    header_ = header;
}

// Counts what is in front: the analogs if their tab is open within the modelling tab, otherwise
// the rows of the group dataset, or -1 while that is closed.
int TfrmParcels3St::RecordCount() const
{
    if (PageControl->currentIndex() == 1 && PageControl2->currentIndex() == 1)
        return frmAnalogs2->AnalogCount;
    const DataSet* ds = MarketData(module_).adtParcels3St;
    return ds && ds->isActive() ? ds->recordCount() : -1;
}

// Brings typed text into the row first, then posts an edit that is still open. An exception from
// this last post passes to the caller; SaveGroupValuation handles it.
void TfrmParcels3St::PostPendingEdit()
{
    commitEdits();
    DataSet* ds = MarketData(module_).adtParcels3St;
    if (ds->isActive() && ds->state() != DataSetState::Browse)
        PostDataSet(*ds);
}

void TfrmParcels3St::showDialog(QDialog& dialog)
{
    if (ShowModal)
        ShowModal(dialog);
    else
        dialog.exec();
}

// ---- grids ---------------------------------------------------------------------------

void TfrmParcels3St::CreateGrid()
{
    if (!module_.isConnected())
        return;
    if (!MarketData(module_).adtParcels3St->isActive())
        MarketData(module_).adtParcels3St->open();
    // The factor grid is built once, while the two calls after it run every time and follow the
    // present factors.
    if (!DBFKorel)
        buildFactorGrid();
    ShowModelInfo();
    frmAnalogs2->CreateGrid();
}

// Puts the factor grid into the splitter made by buildModelPanes and binds its columns to fields
// of adsGroupFactors. Columns 0 and 5 are bound as well but drawn by paintFactorCell as a check
// box and an icon.
void TfrmParcels3St::buildFactorGrid()
{
    auto* panel = findChild<QSplitter*>(QStringLiteral("PanelAnalogs"));
    DBFKorel = new TPexDBGrid(panel);
    DBFKorel->setObjectName(QStringLiteral("DBFKorel"));
    panel->insertWidget(0, DBFKorel);
    panel->setStretchFactor(0, 3);
    panel->setStretchFactor(1, 2);
    DataSet* ds = MarketData(module_).adsGroupFactors;
    TPexDBGrid& g = *DBFKorel;
    g.SetColCount(6);
    g.SetDefaultRowHeight(18);
    g.SetFixedRows(1);
    g.Header.CaptionRow = 0;
    g.SetFixedCols(0);
    g.SetOptions((g.RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);
    const char* fields[6] = {"Modeling", "FNo", "Name", "KoefKorel", "KoefZnach", "FactorID"};
    for (int c = 0; c < 6; ++c) {
        TPexField& f = g.GetColumn(c).Field;
        if (Field* field = ds->findField(QString::fromLatin1(fields[c])))
            f.BindField(field);
        // The grid itself edits nothing; the Modeling flag is switched by FactorGridClick, which
        // also refits the models.
        f.SetReadOnly(true);
        static const int widths[6] = {6, 8, 30, 14, 14, 4};
        static const char* const captions[6]
            = {"", "Обозн.", "Наименование фактора", "Коэффициент\r\nкорреляции", "Коэффициент\r\nзначимости", ""};
        f.SetWidth(widths[c]);
        if (captions[c])
            f.SetCaption(QString::fromUtf8(captions[c]));
        g.SetColWidth(c, g.ZeroWidth() * f.GetWidth());
    }
    g.SetDataSource(ds);
    FitHeaderCaptions(&g);
    // Without tracking, Qt reports mouse moves only while a button is held, and eventFilter could
    // not follow the pointer over the icons.
    g.setMouseTracking(true);
    g.viewport()->setMouseTracking(true);
    g.viewport()->installEventFilter(this);
    connect(&g, &TPexDBGrid::dataCellPainted, this,
            [this](QPainter* p, const QString& text, int column, int row, const QRect& rect, bool selected) {
                paintFactorCell(p, text, column, row, rect, selected);
            });
    connect(&g, &TPexDBGrid::cellClicked, this, [this] { FactorGridClick(); });
    // A sorted grid shows the factors in another order.
    connect(&g, &TPexDBGrid::sortChanged, this, [this] {
        mapFactorRows();
        DBFKorel->Invalidate();
    });
}

// Records for every row of the factor dataset, in its present order, the factor's index in
// Modelling, or -1 if it has none there. With GroupFactorIDs 10, 20, 30 and rows sorted as 30, 10,
// 20 the result is 2, 0, 1. It must run after a sort and after a new fit, or the grid would paint
// one factor's state beside another's name.
void TfrmParcels3St::mapFactorRows()
{
    rowFactor_.clear();
    DataSet* ds = MarketData(module_).adsGroupFactors;
    if (!ds->isActive())
        return;
    // The loop moves the dataset's current record, so the bound controls are switched off
    // meanwhile and the former record is restored. Record numbers count from 1.
    const int current = ds->recNo();
    ds->disableControls();
    for (int r = 1; r <= ds->recordCount(); ++r) {
        ds->setRecNo(r);
        const qint64 id = ds->fieldByName(QStringLiteral("ID"))->value().toLongLong();
        int index = -1;
        for (std::size_t i = 0; i < Modelling.GroupFactorIDs.size(); ++i)
            if (Modelling.GroupFactorIDs[i] == id)
                index = int(i);
        rowFactor_.push_back(index);
    }
    if (current > 0 && current <= ds->recordCount())
        ds->setRecNo(current);
    ds->enableControls();
}

// Takes a data row counted from 0, so callers pass the grid row less its one header row. Returns
// -1 for a row outside the map, a row without a factor and an index that Modelling.Factors no
// longer has.
int TfrmParcels3St::FactorOfRow(int dataRow) const
{
    if (dataRow < 0 || std::size_t(dataRow) >= rowFactor_.size())
        return -1;
    const int i = rowFactor_[std::size_t(dataRow)];
    return i >= 0 && std::size_t(i) < Modelling.Factors.size() ? i : -1;
}

// Fills the background first, so a row without a factor still gets a plain cell, then draws a
// check box, the text or the icon by column. A factor whose Suitability is 0 is shown in grey with
// a disabled box.
void TfrmParcels3St::paintFactorCell(QPainter* p, const QString& text, int column, int row, const QRect& rect,
                                     bool selected)
{
    const int index = FactorOfRow(row - 1);
    const QPalette& pal = DBFKorel->palette();
    const bool current = DBFKorel->GetRow() == row;
    QColor back = pal.color(QPalette::Base), fore = pal.color(QPalette::Text);
    // The highlight covers the text columns 1 to 4; the check box and the icon keep the normal
    // background, as the icon marks its own hover state.
    if (selected && column >= 1 && column <= 4) {
        back = pal.color(QPalette::Highlight);
        fore = pal.color(QPalette::HighlightedText);
    } else if (!selected && current) {
        back = pal.color(QPalette::ToolTipBase);
    }
    p->fillRect(rect, back);
    if (index < 0)
        return;
    const FACTOR& f = Modelling.Factors[std::size_t(index)];
    const bool fit = f.Suitability != 0;
    if (column == 0) {
        QStyleOptionButton box;
        box.rect = iconRect(rect);
        box.state
            = (f.InModel ? QStyle::State_On : QStyle::State_Off) | (fit ? QStyle::State_Enabled : QStyle::State_None);
        DBFKorel->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, DBFKorel);
    } else if (column >= 1 && column <= 4) {
        if (text.isEmpty())
            return;
        p->setPen(fit ? fore : QColor(128, 128, 128));
        p->drawText(rect.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    } else if (column == kInfoColumn) {
        const QRect icon = iconRect(rect);
        const QIcon info = DBFKorel->style()->standardIcon(QStyle::SP_MessageBoxInformation);
        // The icon under the pointer gets a coloured frame, darker while pressed. Elsewhere it
        // looks disabled for a suitable numeric factor, the case in which ShowFactorInfo has
        // nothing to show for a group with figures.
        if (row == HoverRow) {
            p->fillRect(icon.adjusted(-1, -1, 1, 1),
                        IconPressed ? pal.color(QPalette::Dark) : pal.color(QPalette::Highlight));
            info.paint(p, icon);
        } else {
            info.paint(p, icon, Qt::AlignCenter, fit && f.Numeric ? QIcon::Disabled : QIcon::Normal);
        }
    }
}

// Makes a small button of the information icon, with its state in HoverRow and IconPressed. Moves
// decide the row under the pointer, a press on the icon is kept from the grid, and the release
// opens the information. Other events go on to the base class.
bool TfrmParcels3St::eventFilter(QObject* object, QEvent* event)
{
    if (!DBFKorel || object != DBFKorel->viewport())
        return QWidget::eventFilter(object, event);
    // indexAt counts data rows from 0, while HoverRow and the painting use grid rows, so the
    // header rows are added: the first data row becomes 1. Outside the cells the row is -1.
    auto cellAt = [this](const QPoint& pos, int& column, int& row, QRect& rect) {
        const QModelIndex index = DBFKorel->indexAt(pos);
        column = index.column();
        row = index.isValid() ? index.row() + DBFKorel->GetFixedRows() : -1;
        rect = DBFKorel->visualRect(index);
    };
    if (event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        int column = -1, row = -1;
        QRect rect;
        cellAt(pos, column, row, rect);
        int hover = -1;
        if (column == kInfoColumn && iconRect(rect).contains(pos)) {
            const int index = FactorOfRow(row - 1);
            if (row == HoverRow || index < 0)
                return false;
            const FACTOR& f = Modelling.Factors[std::size_t(index)];
            // A suitable numeric factor has no chart and no explanation, so its icon does not
            // react.
            hover = f.Suitability != 0 && f.Numeric ? -1 : row;
        }
        if (hover != HoverRow) {
            HoverRow = hover;
            DBFKorel->viewport()->update();
        }
    } else if (event->type() == QEvent::MouseButtonPress
               && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // HoverRow is -1 when no icon is under the pointer, so a press elsewhere clears
        // IconPressed and reaches the grid as usual.
        if (IconPressed != (HoverRow > 0)) {
            IconPressed = HoverRow > 0;
            DBFKorel->viewport()->update();
        }
        if (IconPressed)
            return true; // the icon, not the cell
    } else if (event->type() == QEvent::MouseButtonRelease
               && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && IconPressed) {
        IconPressed = false;
        DBFKorel->viewport()->update();
        // A release away from an icon cancels the click. The index is worked out now and the
        // dialog opened from the event loop, so that no modal dialog runs inside the event filter.
        if (HoverRow > 0) {
            const int index = FactorOfRow(HoverRow - 1);
            QTimer::singleShot(0, this, [this, index] { ShowFactorInfo(index); });
        }
        return true;
    }
    return QWidget::eventFilter(object, event);
}

// Switches a factor's Modeling flag by a click on column 0 and carries the change through to the
// stored valuation. A refusal by the module is reported before anything is written, and a failure
// inside Guard ends the method before the refit.
void TfrmParcels3St::FactorGridClick()
{
    DataSet* ds = MarketData(module_).adsGroupFactors;
    if (!DBFKorel || !ds->isActive() || ds->recordCount() < 1 || DBFKorel->GetCol() != 0 || DBFKorel->GetRow() < 1)
        return;
    const QString refusal = module_.changeRefusal();
    if (!refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_ERROR);
        return;
    }
    const int recNo = ds->recNo();
    if (!DBFKorel->Guard([ds] {
            if (ds->state() == DataSetState::Browse)
                ds->edit();
            Field* f = ds->fieldByName(QStringLiteral("Modeling"));
            f->setValue(!f->asBoolean());
            ds->post();
        }))
        return;
    // The fit goes first, because ShowModelInfo draws its results and SaveGroupValuation stores
    // its coefficients.
    CalculateModels();
    ShowModelInfo();
    SaveGroupValuation();
    if (recNo > 0 && recNo <= ds->recordCount())
        ds->setRecNo(recNo);
    DBFKorel->Invalidate();
}

void TfrmParcels3St::ShowFactorInfo(int index)
{
    // Chooses between two dialogs: a text in the message log for an unsuitable factor or a group
    // without figures, and the label chart for a suitable qualitative factor. A suitable numeric
    // factor opens nothing.
    if (index < 0 || std::size_t(index) >= Modelling.Factors.size())
        return;
    const FACTOR& f = Modelling.Factors[std::size_t(index)];
    // A group without figures says why for every factor.
    if (f.Suitability == 0 || !Modelling.HasFigures()) {
        if (!MsgLog)
            return;
        MsgLog->DefaultFileName = ValidFileName(QStringLiteral("Фактор ") + f.ShortLabel + QStringLiteral(", подгр. ")
                                                + tv->SelectedText());
        // The log window is shared with the rest of the program, so its title is put back and its
        // file name cleared once the dialog closes. This relies on showDialog returning only then.
        const QString caption = MsgLog->windowTitle();
        MsgLog->setWindowTitle(QStringLiteral("Информация по фактору"));
        MsgLog->mLog->setPlainText(Modelling.HasFigures() ? FactorInfoLines(f).join(u'\n') : Modelling.NoFigures);
        showDialog(*MsgLog);
        MsgLog->setWindowTitle(caption);
        MsgLog->DefaultFileName.clear();
        return;
    }
    if (f.Numeric)
        return;
    TfrmFactorGraph graph(this);
    graph.setWindowTitle(QStringLiteral("Приписывание меток качественному фактору"));
    graph.Factor = f;
    showDialog(graph);
}

// ---- the model information --------------------------------------------------------------

void TfrmParcels3St::ShowModelInfo()
{
    auto* pane = findChild<QWidget*>(QStringLiteral("PaneModelData"));
    // The grid is made on the first call; later calls lay it out again, since the number of
    // columns follows the factors in the models.
    if (!DBModelInfo) {
        DBModelInfo = new TPexDBGrid(pane);
        DBModelInfo->setObjectName(QStringLiteral("DBModelInfo"));
        pane->layout()->addWidget(DBModelInfo);
        connect(DBModelInfo, &TPexDBGrid::dataCellPainted, this,
                [this](QPainter* p, const QString& text, int column, int row, const QRect& rect, bool selected) {
                    paintModelInfoCell(p, text, column, row, rect, selected);
                });
    }
    TPexDBGrid& g = *DBModelInfo;
    const int n = int(Modelling.ModelFactorIndex.size());
    if (g.GetColCount() != n + 7) {
        g.SetColCount(4);
        g.SetColCount(n + 7);
    }
    g.SetDefaultRowHeight(18);
    g.SetFixedRows(2);
    g.Header.CaptionRow = 1;
    g.SetRowHeight(0, 35);
    g.SetRowHeight(1, 22);
    g.SetFixedCols(1);
    g.SetOptions((g.RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);
    const char* captions[7] = {"", "расчетный", "табличный", "обучающая", "контрольная", "обучающая", "контрольная"};
    const int widths[7] = {25, 30, 30, 20, 20, 20, 20};
    // Seven fixed columns are followed by one per model factor: with 3 factors there are 10
    // columns, and column 8 shows the label of the factor at ModelFactorIndex[1].
    for (int c = 0; c < n + 7; ++c) {
        const QString caption = c < 7
            ? QString::fromUtf8(captions[c])
            : Modelling.Factors[std::size_t(Modelling.ModelFactorIndex[std::size_t(c - 7)])].ShortLabel;
        // The two mean errors in columns 5 and 6 are shown as whole numbers, the other figures
        // with two decimals.
        const QString format = c == 0 ? QString() : (c == 5 || c == 6) ? QStringLiteral("0") : QStringLiteral("0.00");
        g.GetColumn(c).Field.Setup(caption, c < 7 ? widths[c] : 20, format, 2, true);
    }
    g.GetColumn(0).Field.SetCaption(QStringLiteral("Модель"));
    g.Header.MergeCells(0, 1, 0, 1); // the caption over both header rows
    g.Header.MergeCells(1, 0, 1, 0);
    g.GetHeaderCell(1, 0).Text = QStringLiteral("Критерий Фишера");
    g.Header.MergeCells(3, 0, 1, 0);
    g.GetHeaderCell(3, 0).Text = QStringLiteral("Коэффициент детерминации\r\n(выборка)");
    g.Header.MergeCells(5, 0, 1, 0);
    g.GetHeaderCell(5, 0).Text = QStringLiteral("Средняя относительная погрешность, %\r\n(выборка)");
    // The third argument counts the further columns joined to the first, so 3 factors give 2.
    // Without factors column 7 does not exist, hence the test.
    if (n > 0) {
        g.Header.MergeCells(7, 0, n - 1, 0);
        g.GetHeaderCell(7, 0).Text = QStringLiteral("Критерий Стьюдента\r\nдля коэффициентов при");
    }
    for (int c = 0; c < n + 7; ++c)
        g.SetColWidth(c, g.ZeroWidth() * g.GetColumn(c).Field.GetWidth());
    bindModelInfo();
}

// Copies the figures of the three models into arrays and binds the grid to them. As the grid shows
// the copies, it has to run after a new fit; ShowModelInfo calls it at its end.
void TfrmParcels3St::bindModelInfo()
{
    TPexDBGrid& g = *DBModelInfo;
    const int n = int(Modelling.ModelFactorIndex.size());
    // The names are laid out at one fixed width, the longest plus one for a closing zero. If the
    // longest has 17 characters, the stride is 18 and the third name starts at element 36.
    int stride = 1;
    for (const MODEL_INFO& m : Modelling.Models)
        stride = std::max(stride, int(m.Name.size()) + 1);
    modelNames_.assign(std::size_t(stride) * 3, 0);
    modelColumns_.assign(std::size_t(6 + n), std::vector<double>(3, 0.0));
    for (int k = 0; k < 3; ++k) {
        const MODEL_INFO& m = Modelling.Models[std::size_t(k)];
        std::copy(m.Name.utf16(), m.Name.utf16() + m.Name.size(), modelNames_.begin() + qsizetype(k) * stride);
        // The order must be that of the captions for columns 1 to 6 in ShowModelInfo, since the
        // figure at place c goes to column c + 1.
        const double figures[6] = {m.TrainingFisher,       m.TableFisher,       m.TrainingDetermination,
                                   m.ControlDetermination, m.TrainingMeanError, m.ControlMeanError};
        for (int c = 0; c < 6; ++c)
            modelColumns_[std::size_t(c)][std::size_t(k)] = figures[c];
        // A model with fewer Student values than factors gets 0 in the remaining cells.
        for (int i = 0; i < n; ++i)
            modelColumns_[std::size_t(6 + i)][std::size_t(k)]
                = std::size_t(i) < m.StudentT.size() ? m.StudentT[std::size_t(i)] : 0.0;
    }
    // Addresses are bound after both arrays have their final size; a later assign could move the
    // data they point to.
    g.GetColumn(0).Field.BindWideCharArray(&modelNames_);
    g.GetColumn(0).Field.SetStride(stride);
    for (int c = 1; c < n + 7; ++c) {
        g.GetColumn(c).Field.BindDoubleArray(&modelColumns_[std::size_t(c - 1)]);
        g.GetColumn(c).Field.SetStride(1);
    }
    // The three models' rows only when the group's figures were computed.
    g.SetRowCount(Modelling.HasFigures() ? 5 : 2);
    g.Invalidate();
}

// Repaints the computed figures in columns 1 and 3 to 6. Header rows, the model's name, the table
// value in column 2 and the Student columns stay as the grid painted them.
void TfrmParcels3St::paintModelInfoCell(QPainter* p, const QString& text, int column, int row, const QRect& rect,
                                        bool selected)
{
    if (row < 2 || column == 0 || column == 2 || column >= 7)
        return;
    // Two header rows come first, so grid row 2 is the linear model with index 0.
    const int model = row - 2;
    if (model < 0 || model > 2)
        return;
    const QPalette& pal = DBModelInfo->palette();
    QColor back = pal.color(QPalette::Base), fore = pal.color(QPalette::Text);
    if (selected) {
        back = pal.color(QPalette::Highlight);
        fore = pal.color(QPalette::HighlightedText);
    } else if (DBModelInfo->GetRow() == row) {
        back = pal.color(QPalette::ToolTipBase);
    }
    p->fillRect(rect, back);
    if (text.isEmpty())
        return;
    // A negative result means there is no verdict and keeps the normal colour; otherwise green
    // stands for a passed criterion and red for a missed one.
    const int passes = ModelFigurePasses(Modelling.Models[std::size_t(model)], column);
    p->setPen(passes < 0 ? fore : passes ? QColor(0, 128, 0) : QColor(255, 0, 0));
    p->drawText(rect.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, text);
}

// Builds the formula of a model as rich text. Model kinds count from 1 and Models from 0, and
// coefficient 0 is the constant, so coefficient i belongs to the factor at place i - 1 of
// ModelFactorIndex. Without coefficients the text is empty.
QString TfrmParcels3St::FormulaBoxText(int kind) const
{
    const std::vector<KOEF_MODEL_DATA>& c = Modelling.Coefs(kind);
    const MODEL_INFO& info = Modelling.Models[std::size_t(kind - 1)];
    const auto& index = Modelling.ModelFactorIndex;
    if (c.empty())
        return {};
    // The label is escaped because it goes into rich text, where characters such as an ampersand
    // would be read as markup. A coefficient without a factor gets an empty label.
    auto label = [this, &index](std::size_t i) {
        return i < index.size() ? QStringLiteral("<b>")
                + Modelling.Factors[std::size_t(index[i])].ShortLabel.toHtmlEscaped() + QStringLiteral("</b>")
                                : QString();
    };
    QString t = QStringLiteral("УПКС = ");
    // The sign is written apart from the absolute value: the coefficients 100, 2.5 and -3 for
    // factors A and B give 100 + 2.5 A - 3 B.
    if (kind == LinearModel) {
        t += g(c[0].Coef);
        for (std::size_t i = 1; i < c.size(); ++i)
            t += (c[i].Coef >= 0 ? QStringLiteral(" + ") : QStringLiteral(" - ")) + g(std::abs(c[i].Coef)) + u' '
                + label(i - 1);
        return t;
    }
    if (info.Failed != 0)
        return t + QStringLiteral("ОШИБКА");
    t += g(c[0].Coef) + u' ';
    if (kind == MultiplicativeModel) {
        for (std::size_t i = 1; i < c.size(); ++i)
            t += label(i - 1) + QStringLiteral("<sup>") + g(c[i].Coef) + QStringLiteral("</sup> ");
        return t;
    }
    // The first term keeps its own sign, the following ones get it as an operator: the
    // coefficients 100, 0.5 and -2 give 100 times e to the power 0.5 A - 2 B.
    QString exponent;
    for (std::size_t i = 1; i < c.size(); ++i) {
        if (i == 1)
            exponent += g(c[i].Coef);
        else
            exponent += (c[i].Coef >= 0 ? QStringLiteral(" + ") : QStringLiteral(" - ")) + g(std::abs(c[i].Coef));
        exponent += u' ' + label(i - 1);
    }
    return t + QStringLiteral("<b>e</b><sup>") + exponent + QStringLiteral("</sup>");
}

void TfrmParcels3St::RepaintFormulaBoxes()
{
    pbLin->setText(FormulaBoxText(LinearModel));
    pbMul->setText(FormulaBoxText(MultiplicativeModel));
    pbExp->setText(FormulaBoxText(ExponentialModel));
}

// Fits the models for CurrentGroupID and brings the formulas, the reason for missing figures, the
// correlations and the row map in line with the result. The grid of figures and the stored
// valuation are left to the caller, through ShowModelInfo and SaveGroupValuation.
void TfrmParcels3St::CalculateModels()
{
    const bool ok = Modelling.CalculateModels(module_.handle(), CurrentGroupID);
    // The warning has three states: true starts the blinking, false stops it, and no value leaves
    // it as it is. It is cleared once handled, so the next call does not act on it again.
    if (Modelling.ShortSampleWarning) {
        if (*Modelling.ShortSampleWarning)
            Timer->start();
        else
            Timer->stop();
        lbErr->hide();
        Modelling.ShortSampleWarning.reset();
    }
    RepaintFormulaBoxes();
    // A group whose figures were not computed says why and shows none.
    lbNoFigures->setText(Modelling.NoFigures);
    lbNoFigures->setVisible(!Modelling.HasFigures());
    // The correlations between the factors.
    const auto& texts = Modelling.CorrelationTexts;
    // The texts form a square with the labels in row 0 and column 0, so 3 rows of text mean 2
    // factors; an empty result gives an empty table.
    const int n = texts.empty() ? 0 : int(texts.size()) - 1;
    sg2Korel->clear();
    sg2Korel->setRowCount(n);
    sg2Korel->setColumnCount(n);
    for (int i = 0; i < n; ++i) {
        sg2Korel->setHorizontalHeaderItem(i, new QTableWidgetItem(texts[0][i + 1]));
        sg2Korel->setVerticalHeaderItem(i, new QTableWidgetItem(texts[std::size_t(i) + 1][0]));
        for (int j = 0; j < n; ++j) {
            // The text in row j + 1 and column i + 1 goes to table row j and column i, which skips
            // the labels. Empty texts get no item.
            const QString t = texts[std::size_t(j) + 1][i + 1];
            if (t.isEmpty())
                continue;
            auto* item = new QTableWidgetItem(t);
            item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
            static const QColor shades[3] = {QColor(255, 220, 220), QColor(255, 150, 150), QColor(255, 80, 80)};
            // A negative shade means no background; 0 to 2 choose from light to strong red.
            if (const int shade = Modelling.CorrelationCellShade(i, j); shade >= 0)
                item->setBackground(shades[shade]);
            sg2Korel->setItem(j, i, item);
        }
    }
    sg2Korel->resizeColumnsToContents();
    // The fit may have changed the factors, so the map from grid rows to factors is renewed before
    // the grid is repainted.
    mapFactorRows();
    if (DBFKorel)
        DBFKorel->Invalidate();
    // Reported last, when the page already agrees with the new state, since the message box lets
    // the page repaint while it is open.
    if (!ok && !Modelling.LastError.isEmpty())
        ShowMessageBox(Modelling.LastError, MSG_ERROR);
}

// ---- showing and hiding ------------------------------------------------------------------

void TfrmParcels3St::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!module_.isConnected())
        return;
    // The grids wait for the first showing with an open project, as their columns are bound to its
    // datasets.
    if (!DBFKorel)
        CreateGrid();
    FormShow();
}

void TfrmParcels3St::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FormHide();
}

void TfrmParcels3St::ProjectLoaded(bool isCurrent)
{
    // While the page is hidden nothing is done here; showEvent calls FormShow when it appears.
    if (isCurrent && isVisible())
        FormShow();
}

void TfrmParcels3St::FormShow()
{
    if (!module_.isConnected())
        return;
    DataSet* factors = MarketData(module_).adsGroupFactors;
    // Limits the shared factor dataset to the factors for modelling as long as this page is shown;
    // FormHide takes the filter away again for the other users of the dataset.
    factors->setFiltered(false);
    factors->setFilter(QStringLiteral("ForModeling = TRUE"));
    factors->setFiltered(true);
    const QString remembered = cbGroups->currentText();
    cbGroups->clear();
    try {
        for (const GroupingItem& item : ReadGroupings(module_.handle()))
            cbGroups->addItem(item.name, item.id);
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
    // The grouping is found again by its name after the list was read anew. If that name is gone
    // the index becomes -1, and cbGroupsSelect then empties the tree.
    cbGroups->setCurrentIndex(remembered.isEmpty() ? -1 : cbGroups->findText(remembered));
    cbGroupsSelect();
    EnableEtalonControls(false);
    EnableStatModelingControls(false);
}

void TfrmParcels3St::FormHide()
{
    if (!module_.isConnected())
        return;
    // Typed text goes into the row before the page disappears, and an edit still open is posted
    // below. An aborted post stays silent, a database error is shown.
    commitEdits();
    DataSet* factors = MarketData(module_).adsGroupFactors;
    factors->setFiltered(false);
    factors->setFilter(QString());
    DataSet* row = MarketData(module_).adtParcels3St;
    if (row->isActive() && row->state() != DataSetState::Browse) {
        try {
            postRow();
        } catch (const AbortOperation&) {
        } catch (const DatabaseError& e) {
            ShowMessageBox(e.text, MSG_ERROR);
        }
    }
}

// Loads the tree of the chosen grouping and selects its first node. Without a grouping the tree is
// emptied and tvChange called to clear the page.
void TfrmParcels3St::cbGroupsSelect()
{
    if (cbGroups->currentIndex() < 0) {
        tv->Clear();
        tvChange();
        return;
    }
    tv->LoadGroupTree(module_.handle(), cbGroups->currentData().toLongLong());
    // A successful selection reaches tvChange through the tree's groupSelected signal, so the
    // direct call is left for a tree in which nothing could be selected.
    if (tv->IsEmpty() || !tv->SelectFirstNode())
        tvChange();
}

// Makes the group's row the current one, opening the dataset if needed. False means that the group
// has no row; code that reads or writes fields afterwards depends on the answer.
bool TfrmParcels3St::locateRow(qint64 groupId)
{
    DataSet* ds = MarketData(module_).adtParcels3St;
    if (!ds->isActive())
        ds->open();
    return ds->locate(QStringLiteral("GroupID"), {groupId});
}

// Shows the group selected in the tree. It empties the state first, then loads by one of three
// cases: no node, a node with children, or a leaf, the one kind that can be valued. The grids are
// rebuilt at the end whatever the case.
void TfrmParcels3St::tvChange()
{
    if (displaying_)
        return;
    // Must come before CurrentGroupID changes, because writeField uses it to find the row; later
    // the text typed for the old group would go to the new one.
    commitEdits();
    // What the group's display reads is what the page follows.
    const WriteOrigin own(this);
    // Collects the tables read from here on. It is declared before the guard below, so it still
    // exists when the guard runs at the end of the method and passes the tables to follow_.
    TablesReadWhile reads(module_.isConnected() ? module_.handle() : nullptr);
    const auto followed = qScopeGuard([&] {
        follow_->SetTablesRead(reads.tables());
        follow_->MarkRead();
    });
    displaying_ = true;
    // Quiets the click handlers and the date picker while the controls are set from the row.
    suspendClicks_ = true;
    cbEtalon->setEnabled(false);
    cbEtalon->setChecked(false);
    cbStatModeling->setEnabled(false);
    cbStatModeling->setChecked(false);
    // Stays 0 except for a leaf, and with 0 writeField and SaveGroupValuation return without
    // writing.
    CurrentGroupID = 0;
    Timer->stop();
    lbErr->hide();
    const qint64 node = tv->SelectedGroupId();
    DataSet* factors = MarketData(module_).adsGroupFactors;
    // The parameter is set while the dataset is closed, and opening runs the query for the new
    // group; 0 is passed where no leaf is selected.
    auto openFactors = [factors](qint64 group) {
        factors->close();
        factors->setParam(QStringLiteral("gID"), group);
        factors->open();
    };
    try {
        if (node == 0) {
            PageControl->setEnabled(false);
            openFactors(0);
            Modelling.LoadGroupFactors(module_.handle(), 0);
            LoadCandidateParcels(0);
            CalculateModels();
            vle->setRowCount(0);
        } else if (tv->SelectedHasChildren()) {
            // A node with children is not valued itself, so its tabs are disabled. CurrentGroupID
            // is 0, which makes loadEdits empty the boxes although a row may have been located.
            PageControl->setEnabled(false);
            openFactors(0);
            Modelling.LoadGroupFactors(module_.handle(), 0);
            LoadCandidateParcels(0);
            CalculateModels();
            vle->setRowCount(0);
            locateRow(node);
            loadEdits();
        } else {
            PageControl->setEnabled(true);
            CurrentGroupID = node;
            openFactors(node);
            // The order matters: LoadCandidateParcels gives an empty list while no factors are
            // loaded, and the test for suitable factors further down reads Modelling after the
            // fit.
            Modelling.LoadGroupFactors(module_.handle(), node);
            LoadCandidateParcels(node);
            CalculateModels();
            if (locateRow(node)) {
                DataSet* ds = MarketData(module_).adtParcels3St;
                const QString cadastralNo = ds->fieldByName(QStringLiteral("CadastralNo"))->asString();
                cbEtalon->setEnabled(true);
                bool suitable = false;
                // Statistical modelling can be chosen if at least one factor is suitable.
                for (const FACTOR& f : Modelling.Factors)
                    suitable = suitable || f.Suitability != 0;
                cbStatModeling->setEnabled(suitable);
                UncheckModels();
                const QVariant asp = ds->fieldByName(QStringLiteral("AspCode"))->value();
                // A row without a code leaves both boxes unchecked. The reference code checks
                // cbEtalon, another code checks cbStatModeling, and the model's button follows
                // from the codes between AspLinear and AspExponential.
                if (!asp.isNull()) {
                    cbEtalon->setChecked(asp.toInt() == AspReference);
                    cbStatModeling->setChecked(!cbEtalon->isChecked());
                }
                const int code = asp.isNull() ? -1 : asp.toInt();
                if (cbStatModeling->isChecked() && code >= AspLinear && code <= AspExponential)
                    (code == AspLinear               ? rbLinModel
                         : code == AspMultiplicative ? rbMulModel
                                                     : rbExpModel)
                        ->setChecked(true);
                // Displaying a leaf also writes: the choice is stored again together with the
                // coefficients of the fit just made, so the stored model agrees with the formulas
                // on the page.
                SaveGroupValuation();
                loadEdits();
                vle->setRowCount(0);
                // The stored parcel may be missing from the candidates; the index is then -1, the
                // selection is cleared and the factor table stays empty.
                const int item = parcelItems->stringList().indexOf(cadastralNo);
                if (!cadastralNo.isEmpty() && item >= 0) {
                    lbParcels->setCurrentIndex(parcelItems->index(item));
                    ShowEtalonFactorValues(parcelIds[std::size_t(item)]);
                } else {
                    lbParcels->clearSelection();
                }
            } else {
                LoadCandidateParcels(0);
                loadEdits();
            }
        }
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
    // Reached after a database error too, so the controls match the state of the check boxes even
    // if the loading stopped halfway.
    EnableEtalonControls(cbEtalon->isEnabled());
    EnableStatModelingControls(cbStatModeling->isEnabled());
    suspendClicks_ = false;
    // displaying_ is still set while the grids are rebuilt, so a selection signal arriving
    // meanwhile does not start a second pass.
    ShowModelInfo();
    frmAnalogs2->CreateGrid();
    displaying_ = false;
}

// Fills the list of parcels and parcelIds side by side, so that item i of the list has the ID at
// place i; the list must not be sorted on its own. Group 0 or a group without factors gives an
// empty, disabled list.
void TfrmParcels3St::LoadCandidateParcels(qint64 groupId)
{
    QStringList items;
    parcelIds.clear();
    if (groupId != 0 && !Modelling.Factors.empty()) {
        Modelling.ScanGroupParcels(module_.handle(), groupId);
        items.reserve(qsizetype(Modelling.Candidates.size()));
        parcelIds.reserve(Modelling.Candidates.size());
        for (const GroupModelling::Candidate& c : Modelling.Candidates) {
            items << c.cadastralNo;
            parcelIds.push_back(c.parcelId);
        }
        GroupBox1->setTitle(QStringLiteral("        Задание эталонного участка (Всего: %1)").arg(items.size()));
    }
    parcelItems->setStringList(items);
    lbParcels->setEnabled(!items.isEmpty());
}

// Reads one value per factor with a single query: those of the parcel, or with parcelId 0 the
// averages over the selected group. The table is filled only if exactly one row comes back,
// otherwise it stays empty.
void TfrmParcels3St::ShowEtalonFactorValues(qint64 parcelId)
{
    vle->setRowCount(0);
    const std::vector<FACTOR>& factors = Modelling.Factors;
    if (factors.empty())
        return;
    QStringList items;
    {
        SqlStatement source(module_.handle(),
                            QStringLiteral("SELECT DataSource FROM Factors WHERE ID = ? AND Standart >= 1"));
        for (const FACTOR& f : factors) {
            source.bind(1, f.FactorID.toLongLong());
            // A factor not found among those in use keeps its place in the query with NULL, so the
            // column numbers still agree with the factor indexes.
            QString column = QStringLiteral("NULL");
            if (source.step()) {
                const QString ds = source.value(0).toString();
                // The source User means the factor's own column in Type3; another source is itself
                // taken as the column expression.
                column = ds == QLatin1String("User") ? QStringLiteral("Type3.") + f.ColumnName : ds;
            }
            // The statement is used again for the next factor, which needs a reset before the new
            // bind.
            source.reset();
            items << (parcelId ? QStringLiteral("NUM(%1)").arg(column) : ScaledAverage(column))
                    + QStringLiteral(" AS AVGF") + f.FactorID;
        }
    }
    const QString sql = QStringLiteral("SELECT ") + items.join(QStringLiteral(", "))
        + QStringLiteral(" FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID ")
        + (parcelId ? QStringLiteral("WHERE Type3.ParcelID = ") + QString::number(parcelId)
                    : BuildGroupWhere(module_.handle(), tv->SelectedGroupId()));
    SqlStatement st(module_.handle(), sql);
    std::vector<double> values;
    if (!st.step())
        return;
    // Values are copied out before the second step below, which moves the statement off this row.
    // An average comes as a scaled sum and is turned back by FromScaledSum, the counterpart of
    // ScaledAverage in the query.
    for (int i = 0; i < int(factors.size()); ++i) {
        const long double v = parcelId ? st.number(i).value_or(0.0) : FromScaledSum(st.number(i));
        // A mean lies between its values, which are finite.
        const long double largest = std::numeric_limits<double>::max();
        values.push_back(double(std::clamp(v, -largest, largest)));
    }
    if (st.step())
        return; // not exactly one row
    vle->setRowCount(int(factors.size()));
    for (int i = 0; i < int(factors.size()); ++i) {
        vle->setItem(i, 0, new QTableWidgetItem(factors[std::size_t(i)].Name));
        // Fifteen significant digits keep the hundredths and drop trailing zeros: 1234.5 is shown
        // as 1234.5, not 1234.50.
        vle->setItem(i, 1,
                     new QTableWidgetItem(QString::number(hundredths(values[std::size_t(i)]), 'g', 15)));
    }
}

// ---- the record of the group ---------------------------------------------------------------

void TfrmParcels3St::bindEdits()
{
    // Pairs each typed box with its field in the group's row; commitEdits walks the same list. The
    // area is absent because it is not typed.
    edits_ = {{DBCost, QStringLiteral("MarketCost")},
              {DBDocNo, QStringLiteral("DocNo")},
              {DBDocDate, QStringLiteral("DocDate")},
              {DBAppraisersFIO, QStringLiteral("AppraisersFIO")},
              {DBAppraisersAddr, QStringLiteral("AppraisersAddr")},
              {DBFile, QStringLiteral("File")},
              {DBFileName, QStringLiteral("FileName")}};
    for (const auto& [e, name] : edits_)
        connect(e, &QLineEdit::returnPressed, this, [this, e = e, name = name] { commitEdit(e, name); });
    // loadEdits sets the picker from code, which also sends dateChanged; the flag and the focus
    // test let only a change by the user be written.
    connect(DateTimePicker2, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (!suspendClicks_ && DateTimePicker2->hasFocus())
            writeField(QStringLiteral("DocDate"), d);
    });
}

// Checks the text of one box and writes it to its field. An empty text becomes a null value and so
// clears the field. A cost that is no number or a malformed date is reported, and the stored
// values are put back into the boxes.
void TfrmParcels3St::commitEdit(QLineEdit* e, const QString& name)
{
    if (!e->isModified())
        return;
    // Cleared before a message box can open, so that the same text is not committed a second time
    // while it is shown.
    e->setModified(false);
    const QString t = e->text().trimmed();
    QVariant v;
    if (!t.isEmpty() && name == QLatin1String("MarketCost")) {
        const std::optional<double> d = ParseDisplayNumber(t);
        if (!d) {
            ShowMessageBox(QStringLiteral("Рыночная стоимость должна быть числом."), MSG_ERROR);
            loadEdits();
            return;
        }
        v = *d;
    } else if (!t.isEmpty() && name == QLatin1String("DocDate")) {
        const QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
        if (!d.isValid()) {
            ShowMessageBox(QStringLiteral("Дата отчета должна быть в виде ДД.ММ.ГГГГ."), MSG_ERROR);
            loadEdits();
            return;
        }
        v = d;
    } else if (!t.isEmpty()) {
        v = t;
    }
    writeField(name, v);
}

void TfrmParcels3St::commitEdits()
{
    // What was typed without Enter reaches the row before another group or page is shown.
    for (const auto& [e, name] : edits_)
        if (e->isModified())
            commitEdit(e, name);
}

void TfrmParcels3St::loadEdits()
{
    DataSet* ds = MarketData(module_).adtParcels3St;
    // The dataset may stand on another group's row, so the row counts only if its GroupID is the
    // current group; otherwise the boxes are emptied.
    const bool row = ds->isActive() && ds->recordCount() > 0 && CurrentGroupID != 0
        && ds->fieldByName(QStringLiteral("GroupID"))->value().toLongLong() == CurrentGroupID;
    auto text = [ds, row](const char* field) {
        return row ? ds->fieldByName(QString::fromLatin1(field))->displayText() : QString();
    };
    DBCost->setText(text("MarketCost"));
    DBArea->setText(text("Area"));
    DBDocNo->setText(text("DocNo"));
    DBDocDate->setText(text("DocDate"));
    DBAppraisersFIO->setText(text("AppraisersFIO"));
    DBAppraisersAddr->setText(text("AppraisersAddr"));
    DBFile->setText(text("File"));
    DBFileName->setText(text("FileName"));
    const QVariant date = row ? ds->fieldByName(QStringLiteral("DocDate"))->value() : QVariant();
    // The former flag is restored and not simply cleared, because tvChange calls this with the
    // flag already set and needs it afterwards.
    const bool was = suspendClicks_;
    suspendClicks_ = true;
    // The picker cannot be empty, so a missing date shows today there while the text box stays
    // blank; nothing is written by this.
    DateTimePicker2->setDate(date.isNull() ? QDate::currentDate() : date.toDate());
    suspendClicks_ = was;
}

void TfrmParcels3St::postRow()
{
    DataSet* ds = MarketData(module_).adtParcels3St;
    // The group is read from the row before posting, so the mark goes to the group that was
    // edited, wherever the dataset stands afterwards.
    const qint64 group = ds->fieldByName(QStringLiteral("GroupID"))->value().toLongLong();
    PostDataSet(*ds);
    remarkGroup(group);
}

// The way for a single field into the group's row: locate, check for a refusal, edit, post.
// Whatever the outcome after that, loadEdits shows what the row now holds. Without a current group
// or a row nothing happens.
void TfrmParcels3St::writeField(const QString& field, const QVariant& value)
{
    if (CurrentGroupID == 0 || !locateRow(CurrentGroupID))
        return;
    const QString refusal = module_.changeRefusal();
    if (!refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_ERROR);
        loadEdits();
        return;
    }
    DataSet* ds = MarketData(module_).adtParcels3St;
    try {
        if (ds->state() == DataSetState::Browse)
            ds->edit();
        ds->fieldByName(field)->setValue(value);
        postRow();
    } catch (const AbortOperation&) {
        // A failed post leaves the row in edit state; cancelling restores it, so that follow_ is
        // not held back by the open edit.
        if (ds->state() != DataSetState::Browse)
            ds->cancel();
    } catch (const DatabaseError& e) {
        if (ds->state() != DataSetState::Browse)
            ds->cancel();
        ShowMessageBox(e.text, MSG_ERROR);
    }
    loadEdits();
}

void TfrmParcels3St::remarkGroup(qint64 groupId)
{
    try {
        // Reads the row from the database and not from the dataset, so it works for groups other
        // than the current record. A read error leaves the mark as it was.
        const std::optional<Parcels3StRow> row = ReadParcels3St(module_.handle(), groupId);
        tv->SetLeafMark(groupId, row && GroupValuationIsSet(*row));
    } catch (const DatabaseError&) { }
}

// Makes the double-clicked candidate the group's reference parcel. Number and area are set in one
// edit and posted together, so the row does not hold one parcel's number beside another's area.
void TfrmParcels3St::lbParcelsDblClick(int item)
{
    if (item < 0 || item >= parcelItems->rowCount() || CurrentGroupID == 0 || !locateRow(CurrentGroupID))
        return;
    const QString refusal = module_.changeRefusal();
    if (!refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_ERROR);
        return;
    }
    const QString cadastralNo = parcelItems->stringList().at(item);
    DataSet* ds = MarketData(module_).adtParcels3St;
    try {
        if (ds->state() == DataSetState::Browse)
            ds->edit();
        ds->fieldByName(QStringLiteral("CadastralNo"))->setValue(cadastralNo);
        ds->fieldByName(QStringLiteral("Area"))->setValue(GetParcelArea(module_.database(), cadastralNo));
        postRow();
    } catch (const AbortOperation&) {
        if (ds->state() != DataSetState::Browse)
            ds->cancel();
        // On a failure the method ends here, before the boxes and the factor table are reloaded,
        // so they keep showing the former parcel.
        return;
    } catch (const DatabaseError& e) {
        if (ds->state() != DataSetState::Browse)
            ds->cancel();
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    loadEdits();
    vle->setRowCount(0);
    // The item number is valid for parcelIds too, as LoadCandidateParcels filled both in the same
    // order.
    ShowEtalonFactorValues(parcelIds[std::size_t(item)]);
}

void TfrmParcels3St::btGetFileClick()
{
    // AskDocumentFile takes the place of the file dialog if it is set. The proposed path is joined
    // from both boxes, which works because the folder is stored with its closing separator.
    const QString file = AskDocumentFile
        ? AskDocumentFile(DBFile->text() + DBFileName->text())
        : OpenFileName(this, QString(), DBFile->text() + DBFileName->text(), QStringLiteral("Все Файлы (*.*)"));
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    // The closing slash belongs to the stored folder, so folder and name can be joined without a
    // separator.
    DBFile->setText(QDir::toNativeSeparators(info.absolutePath() + u'/'));
    DBFileName->setText(info.fileName());
    writeField(QStringLiteral("File"), DBFile->text());
    // The name comes from info and not from the box, since the loadEdits at the end of the first
    // writeField has put the row's former name back into it.
    writeField(QStringLiteral("FileName"), info.fileName());
}

// Returns the code of the checked model, or 0 when none is checked.
int TfrmParcels3St::ChosenModel() const
{
    return rbLinModel->isChecked() ? AspLinear
        : rbMulModel->isChecked()  ? AspMultiplicative
        : rbExpModel->isChecked()  ? AspExponential
                                   : 0;
}

void TfrmParcels3St::SaveGroupValuation(bool silent)
{
    if (CurrentGroupID == 0)
        return;
    // The two boxes and the model together give the code to store; if ChooseAspCode finds none,
    // the stored row is left as it is.
    const std::optional<int> code = ChooseAspCode(cbEtalon->isChecked(), cbStatModeling->isChecked(), ChosenModel());
    if (!code)
        return;
    const QString refusal = module_.changeRefusal();
    if (!refusal.isEmpty()) {
        if (!silent)
            ShowMessageBox(refusal, MSG_ERROR);
        return;
    }
    // The chosen model's coefficients as the last fit left them, also of a
    // model the fit marked failed; without coefficients nothing is stored and
    // the model choice is cleared on the page, the code staying in the row.
    std::optional<StoredModel> model;
    if (*code >= AspLinear && *code <= AspExponential && !Modelling.Coefs(*code).empty())
        model = BuildStoredModel(Modelling.Factors, Modelling.ModelFactorIndex, Modelling.Coefs(*code));
    try {
        // Typed text and an open edit are posted first, so that the row is in its browse state
        // when the statement below writes past the dataset.
        PostPendingEdit();
        ::SaveGroupValuation(module_.handle(), CurrentGroupID, *code, model ? &*model : nullptr);
        // Without a model to store, which includes the choice of the reference parcel, the model
        // buttons are cleared.
        if (!model)
            UncheckModels();
        // The write went directly to the database, so the dataset's copy of the row has to be read
        // again before the page uses it.
        if (locateRow(CurrentGroupID))
            MarketData(module_).adtParcels3St->refreshRow();
        remarkGroup(CurrentGroupID);
    } catch (const AbortOperation&) {
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
}

// Clears the three model buttons, after which ChosenModel returns 0.
void TfrmParcels3St::UncheckModels()
{
    for (QRadioButton* r : {rbLinModel, rbMulModel, rbExpModel}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
}

// Opens the parcel list, the factor table and the record only if asked to and if cbEtalon is not
// standing enabled but unchecked. With true and an unchecked box they stay disabled, with true and
// a checked box they open.
void TfrmParcels3St::EnableEtalonControls(bool enabled)
{
    const bool effective = enabled && !(cbEtalon->isEnabled() && !cbEtalon->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{lbParcels, vle, gbMarketCost})
        w->setEnabled(effective);
    // Direct children only, so the caption above the factor table follows the state while labels
    // deeper down are left alone.
    for (QLabel* l : GroupBox1->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        l->setEnabled(effective);
}

void TfrmParcels3St::EnableStatModelingControls(bool enabled)
{
    // The model choice follows the modelling box: a model can be chosen only
    // while statistical modelling can be and is chosen.
    const bool effective = enabled && cbStatModeling->isEnabled() && cbStatModeling->isChecked();
    for (QRadioButton* r : {rbLinModel, rbMulModel, rbExpModel})
        r->setEnabled(effective);
}

// Stores the switch between the reference parcel and statistical modelling, and records it as one
// operation of the history. The handler ignores clicks while tvChange or the other handler sets
// the boxes.
void TfrmParcels3St::cbEtalonClick()
{
    if (suspendClicks_ || !cbEtalon->isEnabled())
        return;
    const QString refusal = module_.changeRefusal();
    if (!refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_ERROR);
        // The click has already turned the box, so a refused change turns it back; setChecked does
        // not send clicked and the handler is not entered again.
        cbEtalon->setChecked(!cbEtalon->isChecked());
        return;
    }
    suspendClicks_ = true;
    // The two boxes are kept opposite: unchecking the reference parcel chooses statistical
    // modelling.
    cbStatModeling->setChecked(!cbEtalon->isChecked());
    BASE_OPERATION& operation = module_.session().currentOperation;
    // Start and Finish enclose the write, and the operation is named by the state of the box after
    // it.
    operation.Start(NowTDateTime());
    SaveGroupValuation(false);
    operation.Finish(QString(), cbEtalon->isChecked() ? HistoryOp::Etalon : HistoryOp::StatModeling,
                     NowTDateTime(), 0, 1);
    // Runs after the save, since the save may have cleared the model choice, and brings both
    // groups of controls in line with the boxes.
    EnableEtalonControls(true);
    EnableStatModelingControls(true);
    suspendClicks_ = false;
}

// Handles the modelling check box and the three model buttons alike: the reference box gets the
// opposite state, the choice is stored and the operation goes to the history.
void TfrmParcels3St::cbStatModelingClick()
{
    if (suspendClicks_ || !cbStatModeling->isEnabled())
        return;
    const QString refusal = module_.changeRefusal();
    if (!refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_ERROR);
        return;
    }
    suspendClicks_ = true;
    cbEtalon->setChecked(!cbStatModeling->isChecked());
    BASE_OPERATION& operation = module_.session().currentOperation;
    operation.Start(NowTDateTime());
    SaveGroupValuation(false);
    operation.Finish(QString(),
                     rbLinModel->isChecked()       ? HistoryOp::LinModel
                         : rbMulModel->isChecked() ? HistoryOp::MulModel
                                                   : HistoryOp::ExpModel,
                     NowTDateTime(), 0, 1);
    // The parcel controls close and the model buttons open, or the other way round, according to
    // the boxes as they are now.
    EnableEtalonControls(true);
    EnableStatModelingControls(true);
    suspendClicks_ = false;
}

// ---- charts and report ------------------------------------------------------------------------

bool TfrmParcels3St::ToggleAnalog(qint64 analogId)
{
    try {
        // The switch is stored first. If that fails, nothing below runs and false tells the chart
        // to keep its points.
        ToggleAnalogExclusion(module_.session(), module_.handle(), analogId);
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return false;
    }
    DataSet* analogs = MarketData(module_).adsAnalogs;
    // An open edit in the analogs dataset is left alone; otherwise the switched record is read
    // again there.
    if (analogs->isActive() && analogs->state() == DataSetState::Browse
        && analogs->locate(QStringLiteral("ID"), {analogId}))
        analogs->refreshRow();
    // The samples have changed, so the fit comes before the figures, the stored coefficients and
    // the analog list, which would otherwise show or store the former state.
    CalculateModels();
    ShowModelInfo();
    SaveGroupValuation();
    frmAnalogs2->CreateGrid();
    return true;
}

void TfrmParcels3St::tbModelGraphClick()
{
    TfrmModelGraph graph(this);
    std::vector<QString> names;
    try {
        // The names are read once, for the whole list and without factor columns, as only the
        // names are used. If the read fails, the chart goes on with the names it has.
        for (const AnalogRow& r : LoadGroupAnalogs(module_.handle(), CurrentGroupID, AnalogSample::All, {}))
            names.push_back(r.Name);
    } catch (const DatabaseError&) { }
    // The points are worked out from Modelling at each call, so after ToggleAnalog has refitted
    // the models the chart gets the new values; only the names are a copy.
    graph.PointsOf
        = [this, names](int kind, bool training) { return ModelChartPoints(Modelling, kind, training, names); };
    graph.ToggleAnalog = [this](qint64 id) { return ToggleAnalog(id); };
    // The dialog is a local object whose callbacks refer to this page, so it has to be closed when
    // showDialog returns.
    showDialog(graph);
}

void TfrmParcels3St::tbExportExcelClick()
{
    // Without a leaf group there are no models to report.
    if (CurrentGroupID == 0)
        return;
    const QString proposed = ValidFileName(header_ + QStringLiteral(" (") + tv->SelectedText()
                                           + QStringLiteral(" - Параметры статистического моделирования)"));
    QString filter = QStringLiteral("Файлы Excel 2007 (*.xlsx)");
    // The older format is offered only where a converter for it is available.
    if (SpreadsheetConverterAvailable())
        filter += QStringLiteral(";;Файлы Excel 97-2003 (*.xls)");
    QString path = AskReportFile ? AskReportFile(proposed, filter)
                                 : SaveFileName(this, QString(), proposed + QStringLiteral(".xlsx"), filter);
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Another ending is kept as part of the name: report becomes report.xlsx and report.v2 becomes
    // report.v2.xlsx.
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("xls"))
        path += QStringLiteral(".xlsx");
    // The report's content is taken from Modelling before the job starts, and the job owns it
    // together with the path.
    const JobResult result
        = module_.jobs().run(std::make_unique<ModellingReportJob>(path, ModellingReportOf(Modelling, ChosenModel())),
                     QStringLiteral("Выгрузка в Excel"));
    // A failure alone is reported; other outcomes end without a message.
    if (result.outcome == JobResult::Outcome::Failed)
        ShowMessageBox(result.error, MSG_ERROR);
}
