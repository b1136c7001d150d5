// The import buttons of the soil pages and of the kind-1 list, offscreen:
// each opens the import dialog with its kind, asks what its launch asks, loads
// a small workbook and shows what was loaded.
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include "parcels/ParcelsData.h"
#include "ImportFixture.h"
#include "WrittenTables.h"
#include "WorkbookFixtures.h"
#include "excel_import/WorkbookImportLaunch.h"
#include "excel_import/formImportExcel.h"
#include "excel_import/formRelationExcel.h"
#include "parcels/kind1/formType1.h"
#include "shell/forms/formProgress.h"
#include "shell/kladr/KladrCodes.h"
#include "soil_valuation/refdata/CropPricesPage.h"
#include "soil_valuation/refdata/SoilRegisterPage.h"
#include "soil_valuation/varieties/SoilVarietiesPage.h"

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Seeds what the pages have to show and refer to: one soil A1, two units under 7701000000000 and
// 7702000000000, one variety of the first unit and one kind-1 parcel with Cost 500. The tests read
// Cost without a WHERE, so a second parcel here would make those reads ambiguous.
struct PagesFixture : ImportFixture {
    PagesFixture()
        : ImportFixture([](sqlite3* h) {
              // The statements follow the references: the classifiers come first, then the soil
              // that names them, then the variety that names unit, soil and subzone, and the
              // parcel before its Type1 row.
              for (const char* sql :
                   {"INSERT INTO Pochvy (ID, \"Name\") VALUES (1, 'Чернозем')",
                    "INSERT INTO Litology (ID, Stroenie) VALUES (1, 'Суглинок')",
                    "INSERT INTO AgroZones (\"No\") VALUES (1), (2)",
                    "INSERT INTO Zors (ID, \"Name\", KLADR) VALUES (1, 'Колхоз', '7701000000000'), "
                    "(2, 'Совхоз', '7702000000000')",
                    "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) VALUES (1, 'A1', 1, 1, "
                    "1)",
                    "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area) VALUES (1, 1, 1, 10)",
                    "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, Area, CalcNo, Cost, SCCost) "
                    "VALUES (1, '01:02:0000003:0004', '1:2:3:4', '7701000000000', 10, 1, 500, 50)",
                    "INSERT INTO Type1 (ParcelID) VALUES (1)"})
                  ExecSql(h, QString::fromUtf8(sql));
          })
    {
        session().currentOperation.ObjectName = QStringLiteral("aParcels");
    }

    // Presses the page's import button with a workbook of the rows; the map
    // pairs each workbook title with the field whose caption starts with the
    // text given. Gives the protocol; `asked` tells whether add-or-replace was asked.
    QStringList load(TTablePage& page, const QList<QVariantList>& rows,
                     const std::vector<std::pair<QString, QString>>& pairs)
    {
        // The file name is part of what the tests compare, since the protocol's line ends with it.
        const QString workbook = dir.filePath(QStringLiteral("sheet.xlsx"));
        WriteSheetXlsx(workbook, rows);
        TfrmProgress progress;
        // The progress form is declared before the dialog that is given it, so it is destroyed
        // after it.
        TfrmImportExcel dialog(*module, progress);
        AttachWorkbookImport(page, dialog);
        EXPECT_TRUE(page.RunImport);
        // Cleared on each load, so a test that loads twice reads the answer of its latest load.
        asked = false;
        dialog.AskLoadChoice = [this] {
            asked = true;
            return LoadChoice::Add;
        };
        QStringList protocol;
        // Takes the place of running the dialogs modally, where nobody would close them. It is
        // entered for the import dialog and again, from inside the click on btFormLoad, for the
        // column map. A dialog other than the import dialog is taken for the map, so a load that
        // shows a third one needs its own branch here.
        dialog.RunDialog = [&](QDialog& shown) {
            if (&shown == &dialog) {
                EXPECT_TRUE(dialog.OpenPreview(workbook));
                dialog.btFormLoad->click();
                // The lines are copied right after the click, which counts on the load having
                // finished inside it.
                for (int i = 0; i < dialog.lbProtocol->count(); ++i)
                    protocol << dialog.lbProtocol->item(i)->text();
                // The import dialog ends as rejected even after a good load, so the tests also
                // show that the page takes in the new rows without an accepting result.
                return int(QDialog::Rejected);
            }
            auto& map = static_cast<TfrmRelationExcel&>(shown);
            map.show();
            for (const auto& [title, field] : pairs) {
                ChooseListItem(map.lbExcel, title);
                ChooseListItem(map.lbBase, field);
                map.btAdd->click();
            }
            // The pairs must be enough to enable OK. A click on a disabled button does nothing in
            // Qt, and the map would then give back its initial result, which equals Rejected.
            EXPECT_TRUE(map.bbOk->isEnabled());
            map.bbOk->click();
            return map.result();
        };
        // The press starts the whole chain, so the callbacks above have to be in place before it.
        page.tbLoadExcel->click();
        return protocol;
    }
    bool asked = false;
};

} // namespace

TEST(SoilImportPages, TheRegisterAsksToReplaceWhenItHoldsSoilsAndShowsTheLoadedOnes)
{
    PagesFixture f;
    TfrmRegPochvy page(*f.module);
    page.CreateGrid();
    page.show();
    const int before = page.RecordCount();
    // Both codes 1 refer to the seeded classifiers, and N1 differs from the seeded A1. As the
    // fixture answers Add, the old soil stays and the count grows by one.
    const QStringList protocol = f.load(
        page, {{S("Код"), S("Тип"), S("Литология")}, {S("N1"), 1, 1}},
        {{S("Код"), S("Код почвы")}, {S("Тип"), S("Код типа почвы")}, {S("Литология"), S("Код литологического")}});
    EXPECT_TRUE(f.asked);
    EXPECT_EQ(protocol, QStringList{S("*** Загрузка файла: sheet.xlsx")});
    EXPECT_EQ(page.RecordCount(), before + 1);
    EXPECT_TRUE(page.ImportDataExists());
}

TEST(SoilImportPages, TheVarietiesCountTheWholeAreaAndShowTheLoadedRows)
{
    PagesFixture f;
    TfrmZorPochvy page(*f.module);
    // The region's code covers both seeded units, so the variety of unit 1 counts as data of the
    // area while unit 2 is the one shown.
    QString code = QStringLiteral("7700000000000");
    TTablePage::AreaFrame frame;
    frame.code = [&code] { return code; };
    frame.addressText = [] { return QStringLiteral("Город"); };
    frame.likePattern = [&code] { return KLADRToLikePattern(code); };
    page.SetAreaFrame(frame);
    page.CreateGrid();
    page.show();
    page.ChooseUnit(2); // a unit without varieties: the area has some all the same
    EXPECT_EQ(page.RecordCount(), 0);
    EXPECT_TRUE(page.ImportDataExists());
    // The row names unit 2 by name and code, the seeded soil A1 and subzone 2, so it becomes a
    // variety of the unit on show.
    const QStringList protocol = f.load(page,
                                        {{S("Землепользование"), S("КЛАДР"), S("Почва"), S("Подзона"), S("Площадь")},
                                         {S("Совхоз"), S("7702000000000"), S("A1"), 2, 4.5}},
                                        {{S("Землепользование"), S("Название землепользования")},
                                         {S("КЛАДР"), S("КЛАДР")},
                                         {S("Почва"), S("Код почвы")},
                                         {S("Подзона"), S("Агропод")},
                                         {S("Площадь"), S("Площадь")}});
    EXPECT_TRUE(f.asked);
    EXPECT_EQ(protocol, QStringList{S("*** Загрузка файла: sheet.xlsx")});
    EXPECT_EQ(page.RecordCount(), 1); // the chosen unit's new variety
}

TEST(SoilImportPages, KindOneUnitsAndCropPricesClearTheKindOneValuesInTheirLoad)
{
    PagesFixture f;
    f.storeResults(kKind1ParcelResults);
    {
        TfrmType1 page(*f.module, nullptr);
        page.CreateGrid();
        page.show();
        WrittenTables written;
        f.answer = IDNO; // the values stay: nothing is loaded
        f.messages.clear();
        // load() has not run for this page yet: the press brings up the one question, and the
        // answer no ends it there.
        page.tbLoadExcel->click();
        EXPECT_EQ(f.messages.size(), 1);
        EXPECT_EQ(f.value("SELECT Cost FROM Parcels").toInt(), 500);
        f.answer = IDYES;
        // The short number 1:2:3:4 finds the parcel stored as 01:02:0000003:0004.
        const QStringList protocol
            = f.load(page, {{S("КН"), S("Землепользование")}, {S("1:2:3:4"), S("Совхоз")}},
                     {{S("КН"), S("Кадастровый номер")}, {S("Землепользование"), S("Наименование")}});
        EXPECT_FALSE(f.asked);
        EXPECT_EQ(protocol, QStringList{S("*** Загрузка файла: sheet.xlsx")});
        EXPECT_TRUE(f.value("SELECT Cost FROM Parcels").isNull()); // cleared in the load's own transaction
        EXPECT_FALSE(f.resultsStored(kKind1ParcelResults));
        // Nothing is left for a later reset, because the load itself cleared the values.
        EXPECT_FALSE(f.module->pendingReset().any());
        EXPECT_TRUE(written.wrote(S("Parcels"))); // the parcel list reads again
        // The join compares names alone, so it does not tell the seeded unit under 7702000000000
        // from one added for the parcel's own area 7701000000000.
        EXPECT_EQ(f.value("SELECT \"Name\" FROM Zors JOIN Type1 ON Type1.ZorID = Zors.ID").toString(), S("Совхоз"));
    }
    // The first half emptied Cost and the stored results, so both are put back; otherwise the
    // checks below would pass without the price load doing anything.
    f.exec(QStringLiteral("UPDATE Parcels SET Cost = 600"));
    f.storeResults(kKind1ParcelResults);
    TfrmVegetableCost page(*f.module);
    page.CreateGrid();
    page.show();
    const int before = page.RecordCount();
    // Subzone 1 is seeded above, while the crop comes with the fixture's database. The pair had no
    // price yet, so the page gains a row.
    const QStringList protocol = f.load(
        page, {{S("Агрозона"), S("Культура"), S("Цена")}, {1, S("Ячмень"), 310}},
        {{S("Агрозона"), S("Агрозона")}, {S("Культура"), S("Сельскохозяйственная")}, {S("Цена"), S("Цена на продук")}});
    EXPECT_FALSE(f.asked); // prices are never replaced
    EXPECT_EQ(protocol, QStringList{S("*** Загрузка файла: sheet.xlsx")});
    EXPECT_TRUE(f.value("SELECT Cost FROM Parcels").isNull());
    EXPECT_EQ(page.RecordCount(), before + 1);
}
