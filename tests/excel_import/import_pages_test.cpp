// The import buttons of the market-model and kind pages offscreen: each page
// opens the one import dialog with its kind, the column map offers the
// page's target, the workbook is loaded, and the page does what follows a
// load (its rows again, the stale lists, the kind-3 values cleared).
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "parcels/ParcelsData.h"
#include "market_model/MarketModelData.h"
#include "ImportFixture.h"
#include "WrittenTables.h"
#include "WorkbookFixtures.h"
#include "excel_import/WorkbookImportLaunch.h"
#include "excel_import/formImportExcel.h"
#include "excel_import/formRelationExcel.h"
#include "market_model/FactorHelpers.h"
#include "market_model/MarketModelData.h"
#include "market_model/analogs/formAnalogs.h"
#include "market_model/factors/formFactors.h"
#include "market_model/kind3/formType3.h"
#include "parcels/kinds/formKindPages.h"
#include "shell/forms/formProgress.h"

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

void choose(QListWidget* list, const QString& start)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(start)) {
            list->setCurrentRow(i);
            return;
        }
    ADD_FAILURE() << "no item " << start.toStdString();
}

// Two kind-3 parcels with values, factor 1 (numeric) and 2 (qualitative)
// in use, a kind-2 parcel, one analog.
void preparePages(sqlite3* h)
{
    ExecSql(h,
            S("INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('LenCost', '2'), "
              "('LenSCCost', '4'), ('TypeCost6', '0'), ('EnterCost6', '0'), ('EnterSCCost6', '0'), "
              "('KLADR', '0100000000000')"));
    ExecSql(h,
            S("INSERT INTO Factors (ID, Name, Numeric, EdIzm, Standart) VALUES (1, 'Высота', 1, 'м', 2), "
              "(2, 'Качество', 0, NULL, 2)"));
    ExecSql(h, S("INSERT INTO FQValues (ID, FactorID, FValue, FCode) VALUES (10, 2, 'Высокий', 3)"));
    for (const char* table : {"Type3", "Analogs"})
        for (const char* column : {"FF1 REAL", "FI2 INTEGER", "VID2 INTEGER"})
            AddFactorColumn(h, QLatin1String(table), QLatin1String(column));
    ExecSql(h,
            S("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, Area, CalcNo, Cost, SCCost) VALUES "
              "(1, '01:02:0000003:0001', '1:2:3:1', '0100200000000', 10, 3, 500, 50), "
              "(2, '01:02:0000003:0002', '1:2:3:2', '0100200000000', 10, 2, 600, 60)"));
    ExecSql(h, S("INSERT INTO Type3 (ParcelID) VALUES (1)"));
    ExecSql(h, S("INSERT INTO Type2 (ParcelID) VALUES (2)"));
    ExecSql(h, S("INSERT INTO Analogs (ID, Name, Area) VALUES (1, 'Аналог 0001', 100)"));
}

struct PageImport : ImportFixture {
    QTemporaryDir files;
    TfrmProgress progress;
    TfrmImportExcel dialog{*module, progress};
    int dialogs = 0; // the import dialog shown
    QStringList protocol;

    PageImport() : ImportFixture(preparePages) { BindFactorValueTexts(*module); }

    // Clicks the page's button; the dialog loads the rows, pairing each
    // workbook title with the field whose caption starts as given.
    void load(TTablePage& page, const QList<QVariantList>& rows, const QList<QPair<QString, QString>>& pairs)
    {
        const QString workbook = files.filePath(QStringLiteral("page.xlsx"));
        WriteSheetXlsx(workbook, rows);
        AttachWorkbookImport(page, dialog);
        dialog.RunDialog = [this, workbook, pairs](QDialog& shown) {
            if (&shown == &dialog) {
                ++dialogs;
                EXPECT_TRUE(dialog.OpenPreview(workbook));
                dialog.btFormLoad->click();
                protocol.clear();
                for (int i = 0; i < dialog.lbProtocol->count(); ++i)
                    protocol << dialog.lbProtocol->item(i)->text();
                return int(QDialog::Rejected);
            }
            auto& map = static_cast<TfrmRelationExcel&>(shown);
            map.show();
            for (const auto& p : pairs) {
                choose(map.lbExcel, p.first);
                choose(map.lbBase, p.second);
                map.btAdd->click();
            }
            map.bbOk->click();
            return map.result();
        };
        page.tbLoadExcel->click();
    }
};

} // namespace

// The kind-3 page asks the kind-3 question before the dialog: No loads
// nothing; Yes loads the factor values and clears the kind-3 values in the
// load's own transaction.
TEST(ImportPages, Kind3PageLoadsFactorValuesAfterTheKind3Question)
{
    PageImport f;
    f.storeResults(kKind3Results);
    TfrmType3 page(*f.module, nullptr);
    page.CreateGrid();
    page.show();
    const QList<QVariantList> rows{{S("КН"), S("Высота"), S("Качество")}, {S("1:2:3:1"), 12.5, S("высокий")}};
    const QList<QPair<QString, QString>> pairs{
        {S("КН"), S("Кадастровый номер")}, {S("Высота"), S("Высота (м)")}, {S("Качество"), S("Качество")}};

    f.answer = IDNO;
    f.load(page, rows, pairs);
    EXPECT_EQ(f.dialogs, 0);
    EXPECT_EQ(f.questions(), 1);
    EXPECT_FALSE(f.module->pendingReset().any());

    f.answer = IDYES;
    WrittenTables written;
    f.load(page, rows, pairs);
    EXPECT_EQ(f.dialogs, 1);
    EXPECT_EQ(f.protocol, QStringList{S("*** Загрузка файла: page.xlsx")});
    EXPECT_DOUBLE_EQ(f.value(S("SELECT FF1 FROM Type3")).toDouble(), 12.5);
    EXPECT_EQ(f.value(S("SELECT FI2 FROM Type3")).toInt(), 3);
    EXPECT_TRUE(f.value(S("SELECT Cost FROM Parcels WHERE ID = 1")).isNull());
    EXPECT_DOUBLE_EQ(f.value(S("SELECT Cost FROM Parcels WHERE ID = 2")).toDouble(), 600);
    EXPECT_FALSE(f.resultsStored(kKind3Results));
    EXPECT_FALSE(f.module->pendingReset().any());
    EXPECT_TRUE(written.wrote(S("Parcels"))); // the parcel list is told
}

// The analogs page adds by name and shows the analogs loaded; it never asks
// whether to replace them.
TEST(ImportPages, AnalogsPageShowsTheLoadedAnalogs)
{
    PageImport f;
    TfrmAnalogs page(*f.module);
    page.CreateGrid();
    page.show();
    EXPECT_EQ(page.RecordCount(), 1);
    f.load(page, {{S("Имя"), S("Площадь")}, {S("Аналог 0001"), 7}, {S("Аналог 0002"), 8}},
           {{S("Имя"), S("Наименование")}, {S("Площадь"), S("Площадь")}});
    EXPECT_EQ(f.dialogs, 1);
    EXPECT_EQ(f.questions(), 0);
    EXPECT_EQ(page.RecordCount(), 2);
    EXPECT_DOUBLE_EQ(f.value(S("SELECT Area FROM Analogs WHERE ID = 1")).toDouble(), 7);

    // The list is read again after the dialog closes even when nothing was loaded.
    ExecSql(f.module->handle(), S("INSERT INTO Analogs (Name, Area) VALUES ('Аналог 0003', 9)"));
    f.dialog.RunDialog = [](QDialog&) { return int(QDialog::Rejected); };
    page.tbLoadExcel->click();
    EXPECT_EQ(page.RecordCount(), 3);
}

// The kind-2 page loads its documents and the parcel's value; the parcel
// list is told.
TEST(ImportPages, KindPageLoadsItsRowsAndTellsTheParcelList)
{
    PageImport f;
    TfrmAppraisalPage page(*f.module, nullptr, 2);
    page.CreateGrid();
    page.show();
    WrittenTables written;
    f.load(page, {{S("КН"), S("Номер"), S("КС")}, {S("1:2:3:2"), S("Д-1"), 700}},
           {{S("КН"), S("Кадастровый номер")}, {S("Номер"), S("Номер документа")}, {S("КС"), S("КС")}});
    EXPECT_EQ(f.dialogs, 1);
    EXPECT_EQ(f.value(S("SELECT DocNo FROM Type2 WHERE ParcelID = 2")).toString(), S("Д-1"));
    EXPECT_DOUBLE_EQ(f.value(S("SELECT Cost FROM Parcels WHERE ID = 2")).toDouble(), 700);
    EXPECT_TRUE(written.wrote(S("Parcels")));
    EXPECT_FALSE(page.RowsStale()); // the page read its rows again
}

// The factors page loads typical factors while its typical view is shown and
// reads its factors again.
TEST(ImportPages, FactorsPageLoadsTypicalFactors)
{
    PageImport f;
    TfrmFactors page(*f.module);
    page.CreateGrid();
    page.show();
    page.tbAddSt->click();
    ASSERT_TRUE(page.TypicalView());
    const int before = page.RecordCount();
    f.load(page, {{S("Фактор"), S("Колич.")}, {S("Этажность"), S("да")}, {S("высота"), S("да")}},
           {{S("Фактор"), S("Название фактора")}, {S("Колич."), S("Количественный")}});
    EXPECT_EQ(f.dialogs, 1);
    EXPECT_EQ(f.protocol, QStringList{S("*** Загрузка файла: page.xlsx")});
    EXPECT_EQ(page.RecordCount(), before + 1); // the new one, a typical factor not in use
    EXPECT_EQ(f.value(S("SELECT COUNT(*) FROM Factors")).toInt(), 3);
}
