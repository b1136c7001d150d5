// The import dialogs offscreen: the column map's buttons follow its lists and
// required fields, and the parcel register loads a small workbook through its
// import button, under the progress window, with its protocol and history.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "ImportFixture.h"
#include "WorkbookFixtures.h"
#include "excel_import/WorkbookImportLaunch.h"
#include "excel_import/XlsWorkbook.h"
#include "excel_import/formImportExcel.h"
#include "excel_import/formRelationExcel.h"
#include "parcels/ParcelsPage.h"
#include "parcels/kind1/formType1.h"
#include "shell/forms/formProgress.h"
#include "parcels/ParcelsData.h"
#include "market_model/MarketModelData.h"

namespace {

void pair(TfrmRelationExcel& d, const QString& column, const QString& field)
{
    ChooseListItem(d.lbExcel, column);
    ChooseListItem(d.lbBase, field);
    ASSERT_TRUE(d.btAdd->isEnabled());
    d.btAdd->click();
}

QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

TEST(RelationExcelDialog, ButtonsFollowTheListsAndTheRequiredFields)
{
    ImportFixture f;
    const CellBlock preview = MakeBlock(
        {{QStringLiteral("Номер"), QStringLiteral(" "), QStringLiteral("Площадь"), QStringLiteral("Наименование")}});
    ColumnMapping mapping;
    TfrmRelationExcel d(mapping);
    d.Prepare(preview, 1, ParcelsTarget(f.h(), false)); // an area chosen: KLADR not offered
    d.show();

    // The blank title is not offered; required fields are red.
    EXPECT_EQ(texts(d.lbExcel),
              (QStringList{QStringLiteral("Наименование"), QStringLiteral("Номер"), QStringLiteral("Площадь")}));
    ChooseListItem(d.lbBase, QStringLiteral("Площадь, кв. м"));
    EXPECT_EQ(d.lbBase->currentItem()->foreground().color(), QColor(Qt::red));
    ChooseListItem(d.lbBase, QStringLiteral("Наименование"));
    EXPECT_NE(d.lbBase->currentItem()->foreground().color(), QColor(Qt::red));

    // Nothing chosen on one side: no pairing; no pair: no removal, no load.
    d.lbExcel->clearSelection();
    EXPECT_FALSE(d.btAdd->isEnabled());
    EXPECT_FALSE(d.btDel->isEnabled());
    EXPECT_FALSE(d.bbOk->isEnabled());

    pair(d, QStringLiteral("Номер"), QStringLiteral("Кадастровый номер"));
    EXPECT_FALSE(d.bbOk->isEnabled()); // the area is still unpaired
    EXPECT_EQ(d.MissingRequired(), 1);
    pair(d, QStringLiteral("Площадь"), QStringLiteral("Площадь, кв. м"));
    EXPECT_TRUE(d.bbOk->isEnabled());

    // A kept column fills two fields; the box unticks itself.
    d.cbNotDelExcel->setChecked(true);
    pair(d, QStringLiteral("Наименование"), QStringLiteral("Наименование ("));
    EXPECT_FALSE(d.cbNotDelExcel->isChecked());
    pair(d, QStringLiteral("Наименование"), QStringLiteral("Адрес"));
    EXPECT_EQ(d.lbExcel->count(), 0);

    // Removing the area's pair makes loading impossible again.
    ChooseListItem(d.lbExcelBase, QStringLiteral("Площадь ->"));
    ASSERT_TRUE(d.btDel->isEnabled());
    d.btDel->click();
    EXPECT_FALSE(d.bbOk->isEnabled());
    EXPECT_EQ(texts(d.lbExcel), QStringList{QStringLiteral("Площадь")});
    pair(d, QStringLiteral("Площадь"), QStringLiteral("Площадь, кв. м"));

    // A refused confirmation keeps the dialog open with its pairs.
    int asked = 0;
    bool confirm = false;
    d.ConfirmLoad = [&] {
        ++asked;
        return confirm;
    };
    d.bbOk->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), int(QDialog::Rejected));
    EXPECT_EQ(d.lbExcelBase->count(), 4);
    confirm = true;
    d.bbOk->click();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    const std::vector<Relation> expected{{1, QStringLiteral("CadastralNo2")},
                                         {4, QStringLiteral("Name")},
                                         {4, QStringLiteral("Address")},
                                         {3, QStringLiteral("Area")}};
    EXPECT_EQ(mapping.relations(), expected);
}

TEST(ImportDialog, TheParcelRegisterLoadsAWorkbookThroughItsButton)
{
    ImportFixture f;
    f.session().currentOperation.ObjectName = QStringLiteral("aParcels");
    // A kind-3 parcel with its value: the load asks about it.
    f.exec("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, Area, CalcNo, SCCost) "
           "VALUES (100, '01:09:0000009:0009', '1:9:9:9', '0100200000000', 10, 3, 4.5)");
    TfrmParcels page(*f.module, nullptr);
    page.RunDialog = [](QDialog&) { return int(QDialog::Rejected); };
    page.CreateGrid();
    page.show();
    TfrmProgress progress;
    TfrmImportExcel dialog(*f.module, progress);
    AttachWorkbookImport(page, dialog);

    // The register holds a parcel: the load asks whether to add to it or replace it.
    int choiceAsked = 0;
    dialog.AskLoadChoice = [&] {
        ++choiceAsked;
        return LoadChoice::Add;
    };
    QStringList protocol;
    int mapShown = 0;
    dialog.RunDialog = [&](QDialog& shown) {
        if (&shown == &dialog) {
            EXPECT_TRUE(dialog.OpenPreview(QStringLiteral(NUVA_TEST_DATA_DIR "/../excel_import/data/parcels.xlsx")));
            EXPECT_EQ(dialog.ExcelData->model()->rowCount(), 4);
            EXPECT_EQ(dialog.udRowHeader->value(), 1);
            EXPECT_EQ(dialog.udRowLoad->value(), 2);
            dialog.btFormLoad->click();
            protocol = texts(dialog.lbProtocol);
            EXPECT_TRUE(dialog.bbSaveProtocol->isEnabled());
            // The page behind the dialog, still open on its protocol, shows the rows loaded.
            EXPECT_EQ(page.RecordCount(), 3);
            // A workbook refused afterwards leaves no rows of this one on show.
            QTemporaryDir bad;
            const QString refused = bad.filePath(QStringLiteral("пустая.xls"));
            QFile file(refused);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not a workbook");
            file.close();
            EXPECT_FALSE(dialog.OpenPreview(refused));
            EXPECT_EQ(dialog.ExcelData->model()->rowCount(), 0);
            EXPECT_FALSE(dialog.btFormLoad->isEnabled());
            EXPECT_FALSE(dialog.udRowHeader->isEnabled());
            return int(QDialog::Rejected);
        }
        ++mapShown;
        auto& map = static_cast<TfrmRelationExcel&>(shown);
        map.show();
        pair(map, QStringLiteral("Кадастровый номер"), QStringLiteral("Кадастровый номер"));
        pair(map, QStringLiteral("Площадь"), QStringLiteral("Площадь, кв. м"));
        pair(map, QStringLiteral("Наименование"), QStringLiteral("Наименование"));
        pair(map, QStringLiteral("Вид расчета"), QStringLiteral("Вид расчета"));
        pair(map, QStringLiteral("КЛАДР"), QStringLiteral("Код КЛАДР"));
        // The kind-3 values would be cleared: No keeps the map open and loads nothing.
        f.answer = IDNO;
        map.bbOk->click();
        EXPECT_TRUE(map.isVisible());
        f.answer = IDYES;
        map.bbOk->click();
        return map.result();
    };
    page.tbLoadExcel->click();

    EXPECT_EQ(mapShown, 1);
    EXPECT_EQ(f.questions(), 2);
    EXPECT_EQ(choiceAsked, 1);
    ASSERT_FALSE(protocol.isEmpty());
    EXPECT_EQ(protocol.first(), QStringLiteral("*** Загрузка файла: parcels.xlsx"));
    EXPECT_TRUE(protocol.contains(
        QStringLiteral("Строка 3 пропущена, cтолбец \"Площадь\": значение \"0\" — площадь должна быть больше нуля")))
        << protocol.join(u'\n').toStdString();
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM Parcels").toInt(), 3);
    EXPECT_DOUBLE_EQ(f.parcel(QStringLiteral("Area"), QStringLiteral("01:02:0000003:0006")).toDouble(), 2500.25);
    // Kind 7 as any other kind: the parcel is in the kind-7 table and nowhere else.
    EXPECT_EQ(f.parcel(QStringLiteral("CalcNo"), QStringLiteral("01:02:0000003:0004")).toInt(), 7);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM Type7").toInt(), 1);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM Type1").toInt(), 1);
    EXPECT_EQ(f.parcel(QStringLiteral("KLADR"), QStringLiteral("01:02:0000003:0006")).toString(),
              QStringLiteral("0100200000000"));
    EXPECT_EQ(f.value("SELECT Count FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
                      "WHERE Operations.ProgName = 'tbLoadExcel'")
                  .toInt(),
              2);
    // The page shows the parcels loaded.
    EXPECT_EQ(page.RecordCount(), 3);
    // The kind-3 values went with the load, in its worker: nothing stays pending.
    EXPECT_FALSE(f.resultsStored(kKind3Results));
    EXPECT_FALSE(f.module->pendingReset().any());
}

// The whole region: the KLADR code may be left out; the parcels are stored
// without one, and the region's list shows them.
TEST(ImportDialog, ARegionWorkbookWithoutKLADRLoadsAndItsParcelsAreListed)
{
    ImportFixture f;
    f.session().currentOperation.ObjectName = QStringLiteral("aParcels");
    TfrmParcels page(*f.module, nullptr);
    page.RunDialog = [](QDialog&) { return int(QDialog::Rejected); };
    page.CreateGrid();
    page.SetKLADR(QStringLiteral("0100000000000"));
    page.show();
    TfrmProgress progress;
    TfrmImportExcel dialog(*f.module, progress);
    AttachWorkbookImport(page, dialog);
    bool okWithoutKladr = false;
    dialog.RunDialog = [&](QDialog& shown) {
        if (&shown == &dialog) {
            EXPECT_TRUE(dialog.OpenPreview(QStringLiteral(NUVA_TEST_DATA_DIR "/../excel_import/data/parcels.xlsx")));
            dialog.btFormLoad->click();
            return int(QDialog::Rejected);
        }
        auto& map = static_cast<TfrmRelationExcel&>(shown);
        map.show();
        pair(map, QStringLiteral("Кадастровый номер"), QStringLiteral("Кадастровый номер"));
        pair(map, QStringLiteral("Площадь"), QStringLiteral("Площадь, кв. м"));
        okWithoutKladr = map.bbOk->isEnabled();
        map.bbOk->click();
        return map.result();
    };
    page.tbLoadExcel->click();
    EXPECT_TRUE(okWithoutKladr);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM Parcels WHERE KLADR = ''").toInt(), 2);
    EXPECT_EQ(page.RecordCount(), 2);
}

// A page whose kind the import cannot load says so before its own question:
// the kind-1 values are not cleared for a load that cannot run.
// A kind-1 list whose kind the import cannot load (no import has kind 13).
struct PageOfKindWithoutImport : TfrmType1 {
    using TfrmType1::TfrmType1;
    int ImportKind() const override { return 13; }
};

TEST(ImportDialog, APageWithoutAnImportAsksNothing)
{
    ImportFixture f([](sqlite3* h) {
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, Area, CalcNo, Cost) "
                "VALUES (1, '01:02:0000003:0004', '1:2:3:4', '0100200000000', 10, 1, 500)");
        ExecSql(h, "INSERT INTO Type1 (ParcelID) VALUES (1)");
    });
    f.storeResults(kKind1ParcelResults);
    PageOfKindWithoutImport page(*f.module, nullptr);
    page.CreateGrid();
    page.show();
    TfrmProgress progress;
    TfrmImportExcel dialog(*f.module, progress);
    AttachWorkbookImport(page, dialog);
    EXPECT_FALSE(page.RunImport);

    f.messages.clear(); // the template's empty survey-cost table, said as the page loads
    page.tbLoadExcelClick();
    EXPECT_EQ(f.messages, QStringList{QStringLiteral("Загрузка этих данных из Excel не предусмотрена.")})
        << f.messages.join(u'\n').toStdString();
    EXPECT_EQ(f.value("SELECT Cost FROM Parcels WHERE ID = 1").toInt(), 500);
}

// A second workbook loaded in the same dialog, its columns in another order:
// each pair follows its title, a pair whose title the workbook lacks is taken
// apart, and the lists show what is left to pair.
TEST(ImportDialog, ASecondWorkbookOfAnotherOrderIsReadByItsTitles)
{
    ImportFixture f;
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.xlsx"));
    const QString second = dir.filePath(QStringLiteral("second.xlsx"));
    const QString number = QStringLiteral("Кадастровый номер"), area = QStringLiteral("Площадь");
    const QString address = QStringLiteral("Адрес"), name = QStringLiteral("Наименование");
    WriteSheetXlsx(first, {{number, area, address, name, QStringLiteral("Примечание")},
                           {QStringLiteral("1:2:3:1"), 100, QStringLiteral("АДРЕС 1"), QStringLiteral("ИМЯ 1")}});
    WriteSheetXlsx(second, {{number, area, QStringLiteral("КЛАДР"), QStringLiteral("Код"), name, address},
                            {QStringLiteral("1:2:3:2"), 200, QStringLiteral("0100200000000"), 7,
                             QStringLiteral("ИМЯ 2"), QStringLiteral("АДРЕС 2")}});
    TfrmProgress progress;
    TfrmImportExcel dialog(*f.module, progress);
    QStringList columnsLeft, pairsShown, protocol;
    int mapShown = 0;
    dialog.RunDialog = [&](QDialog& shown) {
        if (&shown == &dialog) {
            for (const QString& path : {first, second}) {
                EXPECT_TRUE(dialog.OpenPreview(path));
                dialog.btFormLoad->click();
            }
            protocol = texts(dialog.lbProtocol);
            return int(QDialog::Rejected);
        }
        auto& map = static_cast<TfrmRelationExcel&>(shown);
        map.show();
        if (++mapShown == 1) {
            pair(map, number, number);
            pair(map, area, QStringLiteral("Площадь, кв. м"));
            pair(map, address, address);
            pair(map, name, name);
            pair(map, QStringLiteral("Примечание"), QStringLiteral("Прочее"));
        } else {
            columnsLeft = texts(map.lbExcel);
            pairsShown = texts(map.lbExcelBase);
        }
        map.bbOk->click();
        return map.result();
    };
    TfrmImportExcel::Launch launch;
    launch.kind = 1;
    dialog.Execute(launch);

    ASSERT_EQ(mapShown, 2);
    EXPECT_EQ(columnsLeft, (QStringList{QStringLiteral("КЛАДР"), QStringLiteral("Код")}));
    ASSERT_EQ(pairsShown.size(), 4) << pairsShown.join(u'\n').toStdString();
    EXPECT_TRUE(pairsShown[2].startsWith(address + QStringLiteral(" -> ") + address)) << pairsShown[2].toStdString();
    EXPECT_EQ(dialog.ColumnMap().relations()[2], (Relation{6, QStringLiteral("Address")}));
    EXPECT_EQ(dialog.ColumnMap().relations()[3], (Relation{5, QStringLiteral("Name")}));
    // The note's pair went: its field is offered again.
    const auto offered = [&](const char* field) {
        const std::vector<TargetField>& fields = dialog.ColumnMap().fields();
        return std::any_of(fields.begin(), fields.end(), [&](const TargetField& t) { return t.name == QLatin1String(field); });
    };
    EXPECT_TRUE(offered("Other"));
    EXPECT_FALSE(offered("Address"));
    for (int i : {1, 2}) {
        const QString parcel = QStringLiteral("01:02:0000003:000%1").arg(i);
        EXPECT_EQ(f.parcel(QStringLiteral("Address"), parcel).toString(), QStringLiteral("АДРЕС %1").arg(i));
        EXPECT_EQ(f.parcel(QStringLiteral("Name"), parcel).toString(), QStringLiteral("ИМЯ %1").arg(i));
    }
    EXPECT_EQ(protocol, QStringList{QStringLiteral("*** Загрузка файла: second.xlsx")});
}

// The preview reads the workbook as a job under the progress window: the
// window thread serves its events all the while, a named pipe or a looping
// .xls is refused at once (within seconds, not a
// read of 4 GB) naming its cause, and Отмена in the
// progress window ends a read at once, the preview shown before staying.
TEST(ImportDialog, ThePreviewIsReadOffTheWindowThreadAndCanBeCancelled)
{
    ImportFixture f;
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.xls"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString looping = dir.filePath(QStringLiteral("looping.xls"));
    XlsFixture loop{1, 10, 30};
    loop.declaredSize = 0xFFFFFFFF;
    loop.lastSectorLoops = true;
    WriteXlsFixture(looping, loop);
    const QString large = dir.filePath(QStringLiteral("large.xls"));
    WriteXlsFixture(large, {2, 65536, 64});
    const QString small = dir.filePath(QStringLiteral("small.xlsx"));
    WriteSheetXlsx(small, {{QStringLiteral("Номер")}, {1}});

    TfrmProgress progress;
    TfrmImportExcel dialog(*f.module, progress);
    QElapsedTimer clock;
    qint64 lastTick = 0, longestStall = 0;
    int cancelAtMs = -1;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
        if (cancelAtMs >= 0 && clock.elapsed() >= cancelAtMs && progress.isVisible() && progress.bt->isEnabled())
            progress.bt->click();
    });
    watchdog.start(5);
    const auto preview = [&](const QString& path, int cancelAfterMs) {
        f.messages.clear();
        cancelAtMs = cancelAfterMs;
        clock.restart();
        lastTick = 0;
        longestStall = 0;
        const bool shown = dialog.OpenPreview(path);
        EXPECT_LT(longestStall, 1000) << path.toStdString();
        return shown;
    };
    ASSERT_TRUE(preview(small, -1));
    EXPECT_EQ(dialog.edPath->text(), small);

    EXPECT_FALSE(preview(pipe, -1));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(f.messages, QStringList(QStringLiteral("Файл \"%1\" — именованный канал, а не обычный файл. Выберите "
                                                     "другой файл.")
                                          .arg(pipe)));
    EXPECT_FALSE(preview(looping, -1));
    EXPECT_LT(clock.elapsed(), 3000);
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_TRUE(f.messages[0].contains(QStringLiteral("поток объявляет 4294967295 байт"))) << f.messages[0].toStdString();

    EXPECT_EQ(dialog.ExcelData->model()->rowCount(), 0); // a refused workbook leaves no rows of another on show

    // A preview cancelled keeps the workbook shown before. The read is held
    // once its reading program has started until Отмена reaches it (within a
    // bound that only catches a hang), so the cancel never races the read.
    ASSERT_TRUE(preview(small, -1));
    XlsReadStartedHook() = [](const std::function<bool()>& canceled) {
        QElapsedTimer held;
        held.start();
        while (!canceled() && !held.hasExpired(20000))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const bool largeShown = preview(large, 20);
    XlsReadStartedHook() = {};
    EXPECT_FALSE(largeShown);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join(u'\n').toStdString();
    EXPECT_EQ(dialog.edPath->text(), small);
    EXPECT_EQ(dialog.ExcelData->model()->rowCount(), 2);
    EXPECT_TRUE(preview(large, -1));
}
