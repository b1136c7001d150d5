// The five reference pages offscreen over a small project: their grids, the
// add and delete commands with the questions answered by the prompt, the
// refusals before any question, and the rights checked by the commands.
#include "RefFixture.h"
#include "grid/PexDBGrid.h"
#include "grid/PexInplaceEdit.h"
#include "parcels/ParcelsData.h"
#include "shell/app/PageIdleRules.h"
#include "shell/data/DataSet.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/KladrTree.h"
#include "shell/kladr/formTreeKLADR.h"
#include "soil_valuation/refdata/AgroZonesPage.h"
#include "soil_valuation/refdata/CostSetsPage.h"
#include "soil_valuation/refdata/CropPricesPage.h"
#include "soil_valuation/refdata/LandUnitsPage.h"
#include "soil_valuation/refdata/RefPageParts.h"
#include "soil_valuation/refdata/SoilRegisterPage.h"
#include "soil_valuation/SoilValuationData.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Soils A, B and C get types 26, 181 and 261, so a filter on type has something to keep and
// something to drop. Unit 1 has two parcels and a soil variety, unit 2 has neither. The delete
// tests rely on this contrast between used and unused rows, and on these exact counts.
void seedPages(sqlite3* h)
{
    SeedReferenceProject(h);
    AddSoil(h, 1, QStringLiteral("A"), 26);
    AddSoil(h, 2, QStringLiteral("B"), 181);
    AddSoil(h, 3, QStringLiteral("C"), 261);
    AddUnit(h, 1, QStringLiteral("Колхоз"), 2);
    AddSoilVariety(h, 1, 1, 1, 2);
    AddUnit(h, 2, QStringLiteral("Пустое"), 0);
}

// Holds a seeded project and one page built on it. The member order matters: p is constructed
// before page, which takes its module, and is destroyed after it, so the module outlives the page.
template <class Page> struct PageOn {
    ProjectFixture p{seedPages};
    Page page;
    // Arguments after the module go straight to the page constructor, so PageOn<TfrmZors>
    // f(nullptr) builds TfrmZors(*p.module, nullptr), while pages without further arguments use a
    // plain f.
    template <class... Args> explicit PageOn(Args&&... args) : page(*p.module, std::forward<Args>(args)...)
    {
        p.session().currentOperation.ObjectName = QStringLiteral("aRegPochvy");
        page.CreateGrid();
        page.resize(900, 400);
        page.show();
    }
    // Asks the project database, not the page's data set, so a test can tell what is stored from
    // what the grid shows. A result that is not a number reads as 0.
    int rows(const char* sql) const { return p.value(QString::fromUtf8(sql)).toInt(); }
};

QString caption(TPexDBGrid* grid, int column)
{
    return grid->GetColumn(column).Field.Caption;
}

} // namespace

// Runs in stages on one page, each leaving the state the next one needs: the filter is off again
// and the fixed columns are restored before the deletes, and soil A must still exist when soil B
// is deleted.
TEST(SoilRegisterPage, GridFiltersAndDelete)
{
    PageOn<TfrmRegPochvy> f;
    TPexDBGrid* g = f.page.Grid;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetColCount(), 26);
    EXPECT_EQ(caption(g, 1), QStringLiteral("Код почвы"));
    EXPECT_EQ(caption(g, 25), QStringLiteral("Затраты на\r\nэксплуатацию\r\nосушительных\r\nсистем (руб./га)"));
    EXPECT_EQ(g->GetColumn(4).KeyFieldName, QStringLiteral("PochvaID"));
    EXPECT_EQ(g->GetColumn(23).KeyFieldName, QStringLiteral("PriznID6"));
    EXPECT_TRUE(g->GetHeaderCell(1, 0).Vertical);
    // The second header row numbers the columns from one while the grid counts them from zero, so
    // column 25 shows 26.
    EXPECT_EQ(g->GetHeaderCell(25, 1).Text, QStringLiteral("26"));
    EXPECT_EQ(f.page.RecordCount(), 3);

    // Soil C with type 261 is the row that the filter drops, leaving two of three.
    f.page.tbZI->click();
    EXPECT_EQ(f.page.RecordCount(), 2); // types 26 and 181
    EXPECT_TRUE(f.page.tbFilter->isChecked());
    f.page.mFilterOff->trigger();
    EXPECT_EQ(f.page.RecordCount(), 3);

    // With the description shown, columns 0 to 2 are fixed, so the cursor has to stand on column
    // 3, the first that can scroll. The second click brings back the single fixed column.
    f.page.cbDescription->click();
    EXPECT_EQ(g->GetFixedCols(), 3);
    EXPECT_EQ(g->GetCol(), 3);
    f.page.cbDescription->click();
    EXPECT_EQ(g->GetFixedCols(), 1);

    // Soil A is used by a soil variety: refused with the count, no question.
    f.page.PageDataSet()->first();
    f.page.tbDelete->click();
    // ASSERT rather than EXPECT, because the next line reads messages[0] and must not run on an
    // empty list. The same guard stands before the other indexed reads of the messages.
    ASSERT_EQ(f.p.messages.size(), 1);
    EXPECT_TRUE(f.p.messages[0].contains(QStringLiteral("(1 запись)"))) << f.p.messages[0].toStdString();
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM RegPochvy"), 3);
    // Soil B is not: the question, then the delete.
    f.p.messages.clear();
    f.page.PageDataSet()->locate(QStringLiteral("Code"), {QStringLiteral("B")});
    f.page.tbDelete->click();
    // Comparing the whole list proves that the question was the one message shown. The fixture's
    // answer is left as it was, and the delete goes through with it.
    EXPECT_EQ(f.p.messages, QStringList{QStringLiteral("Вы действительно хотите удалить выделенную запись?")});
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM RegPochvy WHERE Code = 'B'"), 0);
}

// The add command stores the row at once: the table already counts 4 while the user has typed
// nothing. The data set is therefore in Edit, not in an insert state, and Code and PochvaID stay
// null until filled in.
TEST(SoilRegisterPage, AddLeavesTheRowForTheUserToFill)
{
    PageOn<TfrmRegPochvy> f;
    f.page.tbAdd->click();
    DataSet* ds = f.page.PageDataSet();
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM RegPochvy"), 4);
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("Code"))->isNull());
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("PochvaID"))->isNull());
    EXPECT_EQ(f.page.Grid->GetCol(), 1);
    // Esc on the new row: the row goes again.
    ds->cancel();
    // Cancelling an edit by itself would only bring back the old field values. As the new row is
    // already in the table, it has to be deleted as well to get from 4 back to 3.
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM RegPochvy"), 3);
}

// Moving off an edited row is a post followed by a fresh read, which could lose the place the user
// was heading for. TargetRecNo and TargetCol carry that place across the read, here from row 1 to
// row 2, column 7.
TEST(SoilRegisterPage, WrittenRowIsReadAgainAndTheTargetRowBecomesCurrent)
{
    PageOn<TfrmRegPochvy> f;
    DataSet* ds = f.page.PageDataSet();
    ds->first(); // A, type 26
    f.page.Grid->TargetRecNo = 2; // the user pressed Down
    f.page.Grid->TargetCol = 7;
    ds->edit();
    ds->fieldByName(QStringLiteral("PochvaID"))->setValue(181);
    ds->post();
    // Lets queued events run before the position is checked, so the test also holds when the move
    // is made after post() has returned.
    QCoreApplication::processEvents();
    EXPECT_EQ(ds->recNo(), 2);
    EXPECT_EQ(f.page.Grid->GetCol(), 7);
    ds->first();
    // Only PochvaID was written, so the name of type 181 can appear here only if the row was read
    // again after the post.
    EXPECT_EQ(ds->fieldByName(QStringLiteral("PochvaName"))->asString(), QStringLiteral("Тип 181"));
}

// The rights are taken away after the page is built, and click() does nothing on a disabled
// button. The message therefore shows that the command itself checks the rights and does not rely
// on its button being greyed out.
TEST(SoilRegisterPage, DuplicateRemoverRefusesTheReader)
{
    PageOn<TfrmRegPochvy> f;
    AsReader(f.p);
    f.page.ToolButton4->click();
    ASSERT_EQ(f.p.messages.size(), 1);
    EXPECT_TRUE(f.p.messages[0].startsWith(QStringLiteral("Недостаточно прав")));
}

// The order of the deletes matters: the unit without parcels goes first, which leaves unit 1 as
// the one row that tbDelete can act on. That row is then declined once and confirmed once.
TEST(LandUnitsPage, GridDeleteWithCountsAndUnitsWithoutParcels)
{
    PageOn<TfrmZors> f(nullptr);
    TPexDBGrid* g = f.page.Grid;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetColCount(), 4);
    EXPECT_EQ(caption(g, 2), QStringLiteral("Район по КЛАДР"));
    EXPECT_EQ(g->GetColumn(2).ButtonStyle, 1);
    EXPECT_EQ(f.page.RecordCount(), 2); // no area chosen: every unit

    // No unit is added before an area is chosen.
    f.page.tbAdd->setEnabled(true);
    f.page.tbAdd->click();
    ASSERT_EQ(f.p.messages.size(), 1);
    EXPECT_TRUE(f.p.messages[0].startsWith(QStringLiteral("Выберите район"))) << f.p.messages[0].toStdString();
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM Zors"), 2);
    f.p.messages.clear();

    // Units without parcels: unit 2.
    f.page.tbDelBreakLinks->click();
    // Looks at the last message only, since the result is reported after anything the command may
    // have asked.
    EXPECT_EQ(f.p.messages.last(), QStringLiteral("Удалено записей: 1."));
    EXPECT_EQ(f.page.RecordCount(), 1);

    // Unit 1 with 2 parcels and 1 soil variety; declined first.
    f.p.messages.clear();
    f.p.answer = IDNO;
    f.page.tbDelete->click();
    ASSERT_EQ(f.p.messages.size(), 1);
    EXPECT_TRUE(f.p.messages[0].contains(QStringLiteral("2 участка по 1 ВР и 1 почвенная разность")));
    // Answering no must leave the unit in place, although its counts were already gathered for the
    // question.
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM Zors"), 1);
    f.p.answer = IDYES;
    f.page.tbDelete->click();
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM Zors"), 0);
    // Confirming removes the dependent rows too: ZorPochvy and Type1 must be empty, or they would
    // point to a unit that no longer exists.
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM ZorPochvy"), 0);
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM Type1"), 0);
    EXPECT_EQ(HistoryRows(f.p, "tbDelete"), 2);
}

// Unit 2 has no parcels, so without the rights check the first click would have removed it. Two
// clicks give two refusals and both units stay.
TEST(LandUnitsPage, TheReaderCannotDeleteUnitsWithoutParcels)
{
    PageOn<TfrmZors> f(nullptr);
    AsReader(f.p);
    f.page.tbDelBreakLinks->click();
    f.page.tbDelete->click();
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM Zors"), 2);
    ASSERT_EQ(f.p.messages.size(), 2);
    for (const QString& m : f.p.messages)
        EXPECT_TRUE(m.startsWith(QStringLiteral("Недостаточно прав"))) << m.toStdString();
}

// The subzone added at the start is used by the later stages: it is exported, fails its rotation
// check, and is at last deleted as the unused one. Subzone 1 serves as the used one.
TEST(AgroZonesPage, TwoGridsAddAndDelete)
{
    PageOn<TfrmAgroZone> f;
    ASSERT_NE(f.page.Grid, nullptr);
    ASSERT_NE(f.page.DBCrops, nullptr);
    EXPECT_EQ(f.page.Grid->GetColCount(), 14);
    EXPECT_EQ(f.page.DBCrops->GetColCount(), 15);
    EXPECT_EQ(f.page.Grid->Header.BlockText(7, 0), QStringLiteral("Коэффициенты отношения урожайности к зерновым"));
    EXPECT_EQ(f.page.DBCrops->Header.BlockText(14, 0), QStringLiteral("Структура севооборота"));
    EXPECT_EQ(caption(f.page.DBCrops, 14), QStringLiteral("Чистый пар"));

    f.page.tbAddZone->click();
    EXPECT_EQ(f.rows("SELECT MAX(\"No\") FROM AgroZones"), 3);
    // Each subzone owns 13 price rows, so the add command must create them together with the
    // subzone, and the delete at the end must take them away again.
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM VegetableCosts WHERE AgroZoneNo = 3"), 13);
    EXPECT_EQ(f.page.RecordCount(), 3);
    EXPECT_TRUE(f.page.tbEditAgroZone->isChecked());
    EXPECT_EQ(f.page.PageDataSet()->fieldByName(QStringLiteral("No"))->asInteger(), 3)
        << int(f.page.PageDataSet()->state()) << " " << f.page.PageDataSet()->recNo();

    // Each export writes its own grid under its own name.
    QStringList exported;
    // Stands in for the workbook writer: it notes which grid is exported and under which name,
    // writes no file, and reports success.
    f.page.WriteWorkbook = [&](TTablePage& pg, const ExportStep& step) {
        exported << pg.ExportedGrid()->objectName() + u':' + step.stem;
        return ExportStepResult{true, {}, {}};
    };
    f.page.tbExportExcel->click();
    f.page.tbExportExcel2->click();
    EXPECT_EQ(exported,
              (QStringList{QStringLiteral("DBAgroZones:Агроклиматические подзоны"),
                           QStringLiteral("DBCrops:Опорные севообороты")}));
    // Exporting the lower grid must leave Grid pointing to the upper one, as the rest of the page
    // goes on working with it.
    EXPECT_EQ(f.page.Grid->objectName(), QStringLiteral("DBAgroZones"));

    // The new subzone's rotation is incomplete: the post is refused.
    DataSet* ds = f.page.PageDataSet();
    ds->edit();
    ds->fieldByName(QStringLiteral("VP1"))->setValue(99);
    const std::optional<DatabaseError> refused = ProjectFixture::refusal(ds);
    // The refusal is optional and is dereferenced next, so a post that goes through has to end the
    // test here.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, QStringLiteral("Севооборот не полный. Сумма процентов не равна 100."));
    // Drops the 99 before the data set moves to other rows below, so the refused edit is not
    // carried along.
    ds->cancel();

    // Subzone 1 is used: refused before the question.
    f.p.messages.clear();
    ds->first();
    f.page.tbDelZone->click();
    ASSERT_EQ(f.p.messages.size(), 1);
    EXPECT_TRUE(f.p.messages[0].startsWith(QStringLiteral("Агроклиматическая подзона 1 используется")))
        << f.p.messages[0].toStdString();
    // Subzone 3 is not: it goes with its price rows.
    f.p.messages.clear();
    ds->locate(QStringLiteral("No"), {3});
    f.page.tbDelZone->click();
    EXPECT_EQ(f.p.messages.size(), 1);
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM AgroZones"), 2);
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM VegetableCosts WHERE AgroZoneNo = 3"), 0);
}

// Takes the enabled flags from the rule table instead of waiting for an idle pass. The three
// states tried are rows without the administrator, rows with the administrator, and the
// administrator without rows.
TEST(AgroZonesPage, TheLowerBarFollowsItsIdleRules)
{
    PageOn<TfrmAgroZone> f;
    const PageIdleRow* row = FindPageIdleRow(QStringLiteral("frmAgroZone"));
    ASSERT_NE(row, nullptr);
    // As the idle pass does: each rule's part by its name.
    auto apply = [&](quint32 state) {
        for (const auto& [part, on] : EvaluatePageIdle(*row, state).enabled) {
            QWidget* w = f.page.Part(part);
            // A failed ASSERT inside a lambda returns from the lambda only; the test body would
            // carry on with the checks after it.
            ASSERT_NE(w, nullptr) << part.toStdString();
            w->setEnabled(on);
        }
    };
    apply(f.page.IdleState()); // rows, not the administrator
    EXPECT_FALSE(f.page.tbEditCrops->isEnabled());
    EXPECT_TRUE(f.page.tbExportExcel2->isEnabled());
    apply(f.page.IdleState() | IdleAdmin);
    EXPECT_TRUE(f.page.tbEditCrops->isEnabled());
    // Without rows neither lower button acts.
    f.page.PageDataSet()->setFilter(QStringLiteral("\"No\" < 0"));
    f.page.PageDataSet()->setFiltered(true);
    ASSERT_EQ(f.page.RecordCount(), 0);
    apply(f.page.IdleState() | IdleAdmin);
    EXPECT_FALSE(f.page.tbEditCrops->isEnabled());
    EXPECT_FALSE(f.page.tbExportExcel2->isEnabled());
}

// The list holds "Все" followed by the two subzones, so index 2 is subzone 2. With 13 prices per
// subzone, the page shows 26 rows for all and 13 for one.
TEST(CropPricesPage, SubzoneChoiceAndPriceMatrix)
{
    PageOn<TfrmVegetableCost> f;
    EXPECT_EQ(f.page.Grid->GetColCount(), 7);
    EXPECT_EQ(caption(f.page.Grid, 1), QStringLiteral("Агрозона"));
    ASSERT_EQ(f.page.cbAgroZones->count(), 3);
    EXPECT_EQ(f.page.cbAgroZones->itemText(0), QStringLiteral("Все"));
    EXPECT_EQ(f.page.RecordCount(), 26);
    f.page.cbAgroZones->setCurrentIndex(2);
    // The test calls the selection handler itself after setting the index, in place of a user's
    // choice in the list.
    f.page.cbAgroZonesSelect();
    EXPECT_EQ(f.page.RecordCount(), 13);
    f.page.ModeChanged(QStringLiteral("aVegetableCost"), QStringLiteral("1 ВР - Цены на продукцию"));
    // The chosen subzone is added to the mode's title, so an exported sheet says which prices it
    // holds.
    EXPECT_EQ(f.page.AskExportChoice()->headerText, QStringLiteral("1 ВР - Цены на продукцию (агрозона 2)"));
    f.page.cbAgroZones->setCurrentIndex(0);
    f.page.cbAgroZonesSelect();
    EXPECT_EQ(f.page.RecordCount(), 26);

    EXPECT_TRUE(f.page.LoadPriceMatrix());
    EXPECT_EQ((*f.page.Prices.zone(2))[13], 213.0);
}

TEST(CostSetsPage, CropHeaderAddAndTheSetInUse)
{
    PageOn<TfrmZatraty> f;
    TPexDBGrid* g = f.page.Grid;
    EXPECT_EQ(g->GetColCount(), 34);
    // Columns 2 and 3 share one crop heading in the top header row; their own captions, such as
    // "Перем." for column 3, tell them apart.
    EXPECT_EQ(g->Header.BlockText(2, 0), QStringLiteral("Пшеница озимая"));
    EXPECT_EQ(g->Header.BlockText(3, 0), QStringLiteral("Пшеница озимая"));
    EXPECT_EQ(caption(g, 3), QStringLiteral("Перем."));

    f.page.tbAdd->click();
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM Zatraty WHERE Name = 'Затраты3'"), 1);

    // Set 2 is used by a soil variety: the information, no question, kept.
    f.page.PageDataSet()->locate(QStringLiteral("ID"), {2});
    f.p.messages.clear();
    f.page.tbDelete->click();
    ASSERT_EQ(f.p.messages.size(), 1);
    EXPECT_TRUE(f.p.messages[0].startsWith(QStringLiteral("Затраты, которые Вы хотите удалить")));
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM Zatraty WHERE ID = 2"), 1);
}

// The accessor hands out the same dialog each time, so a choice lasts between exports. Accepting
// with item 2 changes the kept index from 0 to 2, and a later cancel must leave it at 2.
TEST(ExportChoiceDialogs, KeepTheirLastChoice)
{
    ProjectFixture p;
    TfrmWhatToExcel* pr = frmWhatPRToExcel();
    TfrmWhatToExcel* district = frmWhatDistrictToExcel();
    EXPECT_EQ(pr->ItemIndex(), 0);
    EXPECT_EQ(district->ItemIndex(), 0);
    pr->RunModal = [](TfrmWhatToExcel& d) {
        d.SetItemIndex(2);
        return true;
    };
    EXPECT_TRUE(pr->Choose());
    EXPECT_EQ(frmWhatPRToExcel()->ItemIndex(), 2); // the same dialog, its choice kept
    pr->RunModal = [](TfrmWhatToExcel&) { return false; };
    EXPECT_FALSE(pr->Choose());
    EXPECT_EQ(pr->ItemIndex(), 2);
    delete pr;
    delete district;
}

// New prices make stored parcel values out of date, so the load asks before it runs. The test goes
// through a no, a yes, and a page that has no import, checking that no reset stays pending after
// the last two.
TEST(CropPricesPage, ImportAsksAboutTheParcelValuesFirst)
{
    PageOn<TfrmVegetableCost> f;
    int imports = 0;
    int kind = 0;
    DependentReset reset;
    // Records the request and returns false, meaning the load did not run. That is the case in
    // which the user's consent must not linger for a later change.
    f.page.RunImport = [&](TTablePage&, const TTablePage::ImportRequest& r) {
        ++imports;
        kind = r.kind;
        reset = r.dependentReset;
        return false;
    };
    // The parcels' part declares the kind-1 parcel values.
    ASSERT_NO_THROW(ParcelData(*f.p.module));
    ASSERT_TRUE(f.p.module->findResults(kParcelResultsOfSoils));
    // Gives the parcels calculated values and marks that result as stored, so there is something
    // for the question to be about.
    f.p.exec("UPDATE Parcels SET CalcNo = 1");
    f.p.storeResults(kParcelResultsOfSoils);
    f.p.answer = IDNO;
    f.page.tbLoadExcel->click();
    // A no stops the load before the import is called at all.
    EXPECT_EQ(imports, 0);
    ASSERT_EQ(f.p.messages.size(), 1);
    EXPECT_TRUE(f.p.messages[0].contains(QStringLiteral("УПКС участков по 1 ВР")));
    f.p.answer = IDYES;
    f.page.tbLoadExcel->click();
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(kind, 18);
    EXPECT_TRUE(reset.contains(kParcelResultsOfSoils)); // the import deletes them with the prices it stores
    // The answer went with that load (which did not run): a later change owes nothing to it.
    EXPECT_FALSE(f.p.module->pendingReset().any());

    // Without an import the load says so before asking anything.
    f.page.RunImport = nullptr;
    f.p.messages.clear();
    f.page.tbLoadExcel->click();
    ASSERT_EQ(f.p.messages.size(), 1);
    EXPECT_EQ(f.p.messages[0], QStringLiteral("Загрузка этих данных из Excel не предусмотрена."));
    EXPECT_FALSE(f.p.module->pendingReset().any());
}

// Built without PageOn because it needs its own units and a tree. The first half exports from the
// current district onwards, the second changes the area to the whole region and exports again.
TEST(LandUnitsPage, ExportWritesOneWorkbookPerDistrictWithUnits)
{
    // The region with three districts; the units lie in districts 1 and 3.
    KladrAddressTree model;
    AddRegionWithThreeDistricts(model);
    TfrmTreeKLADR tree(nullptr, &model);
    ProjectFixture p{[](sqlite3* h) {
        SeedReferenceProject(h);
        ExecSql(h,
                "INSERT INTO Zors (Name, KLADR) VALUES ('А', '0100100000000'), ('Б', '0100300000000'), "
                "('В', '0100300000000')");
    }};
    TfrmZors page(*p.module, &tree);
    page.CreateGrid();
    QString code = QStringLiteral("0100100000000");
    TTablePage::AreaFrame frame;
    // The callbacks hold code by reference. Assigning a new code and calling AreaChosen() is thus
    // enough to move the page to another area, as is done below for the region.
    frame.code = [&] { return code; };
    frame.addressText = [&] { return model.GetAddressByCode(code); };
    frame.likePattern = [&] { return KLADRToLikePattern(code); };
    page.SetAreaFrame(frame);
    page.AreaChosen();
    ASSERT_EQ(page.RecordCount(), 1);

    TfrmWhatToExcel dialog(QStringLiteral("frmWhatDistrictToExcel"),
                           {QStringLiteral("Текущий район"), QStringLiteral("Все, начиная с текущего района")});
    dialog.RunModal = [](TfrmWhatToExcel& d) {
        d.SetItemIndex(1);
        return true;
    };
    page.whatToExcel = &dialog;
    QStringList written;
    std::vector<int> rows;
    std::vector<bool> correctionShown;
    // Called once per workbook while the page is narrowed to that workbook's district, so
    // RecordCount() is the district's own count: 1 for district 1 and 2 for district 3.
    page.WriteWorkbook = [&](TTablePage& pg, const ExportStep& step) {
        written << step.stem;
        rows.push_back(pg.RecordCount());
        correctionShown.push_back(pg.Grid->IsColumnVisible(3));
        return ExportStepResult{true, QStringLiteral("/tmp/") + step.stem + QStringLiteral(".xlsx"), {}};
    };
    page.tbExportExcel->click();
    ASSERT_EQ(written.size(), 2) << written.join(u'|').toStdString(); // district 2 has no units
    EXPECT_EQ(rows, (std::vector<int>{1, 2}));
    EXPECT_EQ(correctionShown, (std::vector<bool>{false, false}));
    // Column 3 is hidden only while the workbooks are written and must be visible again
    // afterwards, just as the page must return to its own district.
    EXPECT_TRUE(page.Grid->IsColumnVisible(3));
    EXPECT_EQ(page.RecordCount(), 1); // its own district again

    // The region chosen: one workbook of all its units, no question.
    code = QStringLiteral("0100000000000");
    page.AreaChosen();
    int questions = 0;
    // Replaces the earlier handler with a counter, so that opening the dialog at all would show up
    // as a question.
    dialog.RunModal = [&](TfrmWhatToExcel&) {
        ++questions;
        return true;
    };
    written.clear();
    rows.clear();
    page.tbExportExcel->click();
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(written.size(), 1);
    EXPECT_EQ(rows, std::vector<int>{3});
}

// Follows the whole path of an address: edit mode, the cell's editor, its ellipsis button, the
// picker, the picker's callback, and the post that stores the code in the table.
TEST(LandUnitsPage, AddressCellOpensThePickerAndTakesThePickedDistrict)
{
    KladrAddressTree model;
    AddRegionWithThreeDistricts(model);
    TfrmTreeKLADR tree(nullptr, &model);
    PageOn<TfrmZors> f(&tree);
    TPexDBGrid* g = f.page.Grid;
    f.page.tbEdit->click();
    ASSERT_TRUE(f.page.tbEdit->isChecked());
    g->SetCol(2);
    // Runs the queued events first, so an editor that opens only after the column change has been
    // handled exists by the next check.
    QCoreApplication::processEvents();
    ASSERT_TRUE(g->Editor) << "the address cell opens no editor";
    EXPECT_EQ(g->Editor->GetStyle(), TPexInplaceEdit::Style::Ellipsis);
    ASSERT_FALSE(g->Editor->actions().isEmpty());
    g->Editor->actions().first()->trigger(); // the ellipsis button
    EXPECT_TRUE(tree.isVisible());
    // Opening the picker is what sets this callback. Calling an empty one would throw, hence the
    // ASSERT before the test plays the user's choice of district 3.
    ASSERT_TRUE(tree.OnSelectAddress);
    tree.OnSelectAddress(QStringLiteral("0100300000000"), QStringLiteral("Район 3"));
    tree.hide();
    f.page.tbEdit->click(); // posts
    // The page stood on its first unit, so the lowest ID must now carry the picked code.
    EXPECT_EQ(f.p.value("SELECT KLADR FROM Zors ORDER BY ID LIMIT 1").toString(), QStringLiteral("0100300000000"));
}
