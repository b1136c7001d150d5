/*
 * Shows the land parcels in a grid and runs the commands that work on the list. Grid, buttons and
 * pickers share one dataset of the module, so handlers that need a row first check that it is
 * active and not empty. A pick made in a cell starts in GridEditButtonClick and comes back through
 * TreeAddressSelected or SegmentChosen. Deleting the shown parcels and assigning a segment write
 * to the database directly, so they post the pending edit first and reopen the dataset afterwards.
 * The outside loaders are function members that stay empty until the program sets them.
 */
#include "parcels/ParcelsPage.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "parcels/CadastrToKLADR.h"
#include "parcels/CostChain.h"
#include "parcels/ListPageParts.h"
#include "parcels/ParcelList.h"
#include "parcels/ParcelsData.h"
#include "parcels/formCadastrToKLADR.h"
#include "parcels/formSegments.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/TableWrites.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/DistrictExport.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/TablePageKLADR.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace {

// Whether the project holds a parcel of the area (an empty pattern: any):
// one row looked for, never a count.
bool ParcelsOfAreaExist(sqlite3* db, const QString& pattern)
{
    // EXISTS gives 1 or 0, so the search can stop at the first match. An empty pattern needs the
    // query without a condition, because LIKE with an empty pattern would match only an empty
    // code.
    return QueryValue(db, pattern.isEmpty() ? QStringLiteral("SELECT EXISTS (SELECT 1 FROM Parcels)")
                                            : QStringLiteral("SELECT EXISTS (SELECT 1 FROM Parcels WHERE KLADR LIKE ?)"),
                      pattern.isEmpty() ? QVariantList() : QVariantList{pattern})
               .toInt()
        != 0;
}

// The grid's columns after the row number, in order.
std::vector<ListColumnDef> parcelColumns()
{
    // An entry's place decides its grid column: column 0 is the row number, so KLADRAddress, the
    // fourth entry, is column 4. BuildGrid uses such numbers for the sort key and the group
    // captions, so adding or removing one of the first thirteen entries means changing them there.
    std::vector<ListColumnDef> c = {
        {"CadastralNo2", "Кадастровый номер", 20, false},
        {"CadastralBlock", "Кадастровый||квартал", 16, false},
        {"Category", "Категория", 0, false},
        {"KLADRAddress", "Район по КЛАДР", 30, false},
        {"KLADR", "КЛАДР района,||городского||округа", 16, true},
        {"InnerCadastralNos", "Кадастровые номера ОКС", 30, false},
        {"InnerNames", "Наименования ОКС", 30, false},
        {"InnerDests", "Назначения ОКС", 30, false},
        {"InnerArea", "Площадь ОКС||(м2)", 14, false},
        {"SegmentNo", "Номер||сегмента", 10, true},
        {"NameVRI", "Наименование вида||использования", 40, false},
        {"CodeCalcVRI", "Код||расчета||вида исп.", 0, true},
        {"CodeVRI", "Код вида||использ.", 0, true},
        {"CalcNo", "Вид||расчета", 0, false},
        {"Area", "Площадь ЗУ||(м2)", 12, false},
    };
    AppendCurrentCostColumns(c, 14);
    CostColumnsLook look;
    look.specificWidth = 14;
    look.correctionNote = true;
    AppendCostColumns(c, look);
    const ListColumnDef after[] = {
        {"Address", "Адрес участка", 40, false},
        {"Elaboration", "Местоположение||(свободное описание)", 40, false},
        {"Other", "Другое", 40, false},
        {"Name", "Наименование", 30, false},
        {"DateRecord", "Дата учета", 12, false},
        {"Utilization", "Вид разрешенного||использования", 18, false},
        {"RazrIsp", "Разрешенное использование||по справочнику", 26, false},
        {"RazrIspDoc", "Разрешенное использование||по документу", 26, false},
        {"Right", "Сведения||о правах", 20, false},
        {"NameSOD", "Примечание", 40, false},
        {"Encumbrances", "Обременения", 40, false},
    };
    c.insert(c.end(), std::begin(after), std::end(after));
    return c;
}

const std::vector<ListColumnDef>& columnDefs()
{
    // Built on first use and kept until the program ends, so the pointer that BuildGrid takes from
    // data() stays valid.
    static const std::vector<ListColumnDef> columns = parcelColumns();
    return columns;
}

TTablePage::Setup parcelsSetup()
{
    TTablePage::Setup s;
    s.addHint = QStringLiteral("Добавить новый земельный участок");
    s.editHint = QStringLiteral("Редактировать таблицу участков");
    s.deleteHint = QStringLiteral("Удалить земельный участок");
    s.loadHint = QStringLiteral("Загрузить земельные участки из Excel");
    s.gridReadErrorShown = true;
    return s;
}

} // namespace

TfrmParcels::TfrmParcels(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent)
    : TParcelListPage(tree, module, parcelsSetup(), parent)
{
    setObjectName(QStringLiteral("frmParcels"));
    setWindowTitle(QStringLiteral("Земельные участки"));
    auto add = [this](const char* name, const QString& hint, void (TfrmParcels::*handler)(), const char* before,
                      QStyle::StandardPixmap icon) {
        return AddCommandButton(
            QString::fromLatin1(name), hint, [this, handler] { (this->*handler)(); }, QString::fromLatin1(before),
            icon);
    };
    // The area picker after the segments button.
    tbDeleteAll = add("tbDeleteAll", QStringLiteral("Удалить все отображаемые земельные участки"),
                      &TfrmParcels::tbDeleteAllClick, "frmKLADR", QStyle::SP_DialogDiscardButton);
    tbSegments = add("tbSegments", QStringLiteral("Отобразить таблицу \"Сегментация объектов недвижимости\""),
                     &TfrmParcels::tbSegmentsClick, "frmKLADR", QStyle::SP_FileDialogListView);
    tbDistrictsLink = add("tbDistrictsLink", QStringLiteral("Разбиение участков по административным районам"),
                          &TfrmParcels::tbDistrictsLinkClick, "tbFind", QStyle::SP_DirLinkIcon);
    tbSaveKLADR = add("tbSaveKLADR", QStringLiteral("Выгрузить КЛАДР адресных объектов"),
                      &TfrmParcels::tbSaveKLADRClick, "tbFind", QStyle::SP_DriveFDIcon);
    tbViewMap = add("tbViewMap", QStringLiteral("Отображение участка на кадастровой карте Росреестра"),
                    &TfrmParcels::tbViewMapClick, "tbFind", QStyle::SP_DriveNetIcon);
    tbLoadOKSData = add("tbLoadOKSData",
                        QStringLiteral("Добавить информацию по объектам капитального строительства, расположенным "
                                       "на участках"),
                        &TfrmParcels::tbLoadOKSDataClick, "", QStyle::SP_FileDialogNewFolder);
    tbLoadXML = add("tbLoadXML", QStringLiteral("Загрузить земельные участки из XML"), &TfrmParcels::tbLoadXMLClick, "",
                    QStyle::SP_ArrowUp);
    if (tbExportExcel)
        tbExportExcel->setToolTip(QStringLiteral("Выгрузить земельные участки в Excel"));
    SetPartVisible(QStringLiteral("tbDistrictsLink"), false); // the list mode shows it
    frmSegments = new TfrmSegments(module, this);
    frmCadastrToKLADR = new TfrmCadastrToKLADR(module, tree, this);
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The conditions are passed as functions, not as values: while the constructor runs no
    // receiver is connected and no loader is set, so a value taken here would be false for good.
    NeedsHook(QStringLiteral("tbSaveKLADR"),
              [this] { return isSignalConnected(QMetaMethod::fromSignal(&TfrmParcels::kladrListRequested)); });
    NeedsHook(QStringLiteral("tbLoadOKSData"), [this] { return bool(LoadOKS); });
    NeedsHook(QStringLiteral("tbLoadXML"), [this] { return bool(LoadXML); });
}

TfrmParcels::~TfrmParcels() = default;

DataSet* TfrmParcels::PageDataSet() const
{
    return ParcelData(module()).adsParcels;
}

QString TfrmParcels::BaseSql() const
{
    return ParcelListSelect(module());
}

QString TfrmParcels::LoadWarning() const
{
    return ListLoadWarning(module());
}

void TfrmParcels::BuildGrid()
{
    DataSet* ds = PageDataSet();
    const std::vector<ListColumnDef>& defs = columnDefs();
    const int columns = int(defs.size());
    Grid = NewListGrid(this, QStringLiteral("DBParcels"), *ds, defs.data(), columns, 3, 1);
    Grid->SetRowHeight(0, 25);
    Grid->SetRowHeight(1, 50);
    // The button in these two columns raises editButtonClicked. GridEditButtonClick answers for
    // just these fields, so a name added here needs a branch there.
    for (const char* picked : {"KLADRAddress", "NameVRI"})
        Grid->GetColumn(ListColumnOf(defs.data(), columns, picked)).ButtonStyle = 1;
    // The address column sorts by its code.
    Grid->GetColumn(4).KeyFieldName = QStringLiteral("KLADR");
    // The third argument counts the further columns: 6 + 3 makes the group span columns 6 to 9,
    // InnerCadastralNos to InnerArea. The next group spans 10 to 13, SegmentNo to CodeVRI.
    Grid->Header.MergeCells(6, 0, 3, 0);
    Grid->GetHeaderCell(6, 0).Text = QStringLiteral("Объекты недвижимости в пределах участка");
    Grid->Header.MergeCells(10, 0, 3, 0);
    Grid->GetHeaderCell(10, 0).Text = QStringLiteral("Сегментация объектов недвижимости");
    NumberGridColumns(Grid, 2);
    Grid->SetDataSource(ds);
    connect(Grid, &TPexDBGrid::editButtonClicked, this, [this] { guarded([this] { GridEditButtonClick(); }); });
}

void TfrmParcels::ReloadKeepingParcel()
{
    DataSet* ds = PageDataSet();
    // The key has to be read before the reload, which may move the cursor; 0 means that the list
    // was closed or empty.
    const qint64 id = ds->isActive() && !ds->isEmpty() ? ds->currentKey() : 0;
    CheckCostScaleForList(module(), *ds);
    Reload();
    // With parcel 57 current before, the cursor returns to 57; if 57 is gone, locate fails and the
    // first row is taken. With no parcel before, the cursor stays where Reload left it.
    if (id > 0 && ds->isActive() && !ds->locate(QStringLiteral("ID"), {id}) && !ds->isEmpty())
        ds->first();
}

void TfrmParcels::ReloadOnShow()
{
    ReloadKeepingParcel();
}

bool TfrmParcels::ImportDataExists() const
{
    // With only the region chosen the workbook may carry the KLADR codes.
    return ParcelsOfAreaExist(module().handle(), KLADRToLikePattern(ImportAreaCode(AreaCode())));
}

void TfrmParcels::ImportDone()
{
    TTablePage::ImportDone();
}

int TfrmParcels::runDialog(QDialog& dialog)
{
    return RunDialog ? RunDialog(dialog) : dialog.exec();
}

void TfrmParcels::tbDeleteAllClick()
{
    DataSet* ds = PageDataSet();
    if (!module().isConnected() || !ds->isActive() || ds->isEmpty() || !mayChange())
        return;
    if (!module().ask(QStringLiteral("Вы действительно хотите удалить все отображаемые земельные участки?")))
        return;
    PostPendingEdit();
    ds->disableControls();
    QString error;
    try {
        // PageSql is the query of the list itself, so the parcels to delete are chosen by the same
        // conditions as those shown. The job runner is handed in as a callback, which lets the
        // deletion start its job when it is ready.
        DeleteShownParcels(module(), PageSql(), HistoryOp::DeleteAll,
                           [this](std::unique_ptr<Job> job) {
                               return RunJob(std::move(job), QStringLiteral("Удаление земельных участков"));
                           });
    } catch (const DatabaseError& e) {
        // The text is kept and thrown again only at the end, so that after a failed deletion too
        // the list is reread and the controls are switched on before the error goes out.
        error = e.text;
    }
    try {
        ReopenDataSet(ds);
    } catch (...) {
        ds->enableControls();
        throw;
    }
    ds->enableControls();
    if (!error.isEmpty())
        throw DatabaseError(error);
    focusGrid();
}

void TfrmParcels::tbSegmentsClick()
{
    frmSegments->SetPicker(false);
    runDialog(*frmSegments);
}

void TfrmParcels::tbDistrictsLinkClick()
{
    frmCadastrToKLADR->CreateGrid();
    runDialog(*frmCadastrToKLADR);
}

void TfrmParcels::tbSaveKLADRClick()
{
    emit kladrListRequested();
}

void TfrmParcels::tbLoadOKSDataClick()
{
    if (!mayChange())
        return;
    if (LoadOKS)
        LoadOKS();
}

void TfrmParcels::tbViewMapClick()
{
    DataSet* ds = PageDataSet();
    if (!ds->isActive() || ds->isEmpty())
        return;
    // An empty address means that the number has no map link: 77:01:0001001:12 has the four
    // numbers the message asks for, 77:01:0001001 only three.
    const QString url = ParcelMapUrl(ds->fieldByName(QStringLiteral("CadastralNo2"))->asString());
    if (url.isEmpty()) {
        ShowMessageBox(QStringLiteral("Кадастровый номер участка не состоит из четырех чисел через двоеточие: "
                                      "участок нельзя показать на карте."),
                       MSG_INFO);
        return;
    }
    if (OpenUrl)
        OpenUrl(QUrl(url, QUrl::StrictMode));
}

void TfrmParcels::tbLoadXMLClick()
{
    if (!module().isConnected() || !mayChange())
        return;
    SetEditMode(false);
    // Without a chosen area every parcel counts.
    const QString pattern = KLADRToLikePattern(AreaCode());
    // Whether parcels exist is looked up before the load starts, as the loaded ones would count
    // too. The list is read again only if the load reports that something came in.
    if (LoadXML && LoadXML(ParcelsOfAreaExist(module().handle(), pattern), pattern))
        Reload();
}

void TfrmParcels::GridEditButtonClick()
{
    DataSet* ds = PageDataSet();
    if (!Grid || !ds->isActive() || ds->isEmpty())
        return;
    const Field* field = Grid->GetColumn(Grid->GetCol()).Field.GetField();
    if (!field)
        return;
    if (field->fieldName() == QLatin1String("NameVRI")) {
        // The dialog is shared with tbSegmentsClick, so each caller sets the mode before opening
        // it. Closing it without a choice leaves the parcel as it was.
        frmSegments->SetPicker(true);
        if (runDialog(*frmSegments) == QDialog::Accepted)
            SegmentChosen(frmSegments->CurrentSegment());
        return;
    }
    if (field->fieldName() != QLatin1String("KLADRAddress") || !Tree())
        return;
    DropAddressTree(*Grid, *Tree(), ds->fieldByName(QStringLiteral("KLADR"))->asString(),
                    [this](const QString& code) { guarded([this, code] { TreeAddressSelected(code); }); });
}

void TfrmParcels::TreeAddressSelected(const QString& code)
{
    DataSet* ds = PageDataSet();
    if (!ds->isActive() || ds->isEmpty() || !mayChange())
        return;
    // A row already being edited or inserted keeps its other unsaved values, so edit() is called
    // only from Browse. The code is set but not posted here: it is stored when the row is posted.
    if (ds->state() == DataSetState::Browse)
        ds->edit();
    ds->fieldByName(QStringLiteral("KLADR"))->setValue(code);
}

void TfrmParcels::SegmentChosen(qint64 segmentId)
{
    DataSet* ds = PageDataSet();
    if (!ds->isActive() || ds->isEmpty() || !mayChange())
        return;
    const int row = ds->recNo();
    PostPendingEdit();
    // The key is read after the post, because a new record may get its key only when it is stored.
    const qint64 parcelId = ds->currentKey();
    // This writes by key and not through the dataset, so the grid can show the new segment only
    // after the reopening below.
    AssignSegment(module(), parcelId, segmentId);
    ds->disableControls();
    try {
        ReopenDataSet(ds);
        // The place is restored by row number, not by key: from row 12 the cursor goes back to row
        // 12, but if only 11 rows came back it stays where the reopening put it.
        if (row > 0 && row <= ds->recordCount())
            ds->setRecNo(row);
    } catch (...) {
        ds->enableControls();
        throw;
    }
    ds->enableControls();
}
