// The page "Определение стоимости" offscreen on the small market project:
// a reference parcel chosen and stored with its history row and tree mark,
// a model fitted and stored, a factor switched out of the model, an analog
// excluded from the group's list while the analogs page's filter hides it.
#include "market_model/MarketModelData.h"
#include "../MarketFixture.h"
#include "grid/PexDBGrid.h"
#include "market_model/GroupValuation.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/groups/GroupTreeView.h"
#include "market_model/model/GroupAnalogsPage.h"
#include "market_model/model/ModelCharts.h"
#include "market_model/model/ReferenceParcelPage.h"
#include "shell/data/DataSet.h"
#include "shell/forms/formMsgLog.h"

#include "WorkbookReader.h"
#include "grid/ExportToExcel.h"
#include "market_model/ModelTexts.h"
#include "platform/Registry.h"
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScatterSeries>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct PageFixture {
    ProjectFixture p{AddMarketProject};
    TfrmParcels3St page{*p.module};

    PageFixture()
    {
        p.session().currentOperation.ObjectName = QStringLiteral("aParcelsSt3");
        page.resize(1300, 700);
        page.CreateGrid();
        page.show();
        page.cbGroups->setCurrentIndex(0);
        page.cbGroupsSelect();
        EXPECT_TRUE(page.tv->SelectGroupNode(2)); // "Малые"
    }
    QString history() const
    {
        return p
            .value("SELECT group_concat(o.ProgName || ':' || p.ProgName || ':' || l.Count, ' ') FROM Logs l "
                   "JOIN Objects o ON o.ID = l.ObjectID JOIN Operations p ON p.ID = l.OperationID")
            .toString();
    }
    Parcels3StRow row() const { return *ReadParcels3St(p.h(), 2); }
};

} // namespace

TEST(ModelPage, ReferenceParcelChosenAndStored)
{
    PageFixture t;
    EXPECT_EQ(t.page.cbGroups->currentText(), "Все");
    // The group's factors offered for modelling only while the page is shown.
    DataSet* factors = MarketData(*t.p.module).adsGroupFactors;
    EXPECT_TRUE(factors->filtered());
    EXPECT_EQ(factors->filter(), "ForModeling = TRUE");
    EXPECT_EQ(t.page.CurrentGroupID, 2);
    EXPECT_TRUE(t.page.PageControl->isEnabled());
    EXPECT_EQ(t.page.parcelItems->stringList(),
              (QStringList{"01:01:0000001:1", "01:01:0000001:2", "01:01:0000001:3", "01:01:0000001:4"}));
    EXPECT_TRUE(t.page.GroupBox1->title().endsWith("(Всего: 4)"));
    EXPECT_TRUE(t.page.cbEtalon->isEnabled());
    EXPECT_FALSE(t.page.tv->IsSet(2));

    t.page.cbEtalon->setChecked(true);
    t.page.cbEtalonClick();
    EXPECT_EQ(t.row().AspCode, 0);
    t.page.lbParcelsDblClick(2);
    EXPECT_EQ(t.row().CadastralNo, "01:01:0000001:3");
    EXPECT_DOUBLE_EQ(t.row().Area.toDouble(), 10);
    EXPECT_EQ(t.page.vle->rowCount(), 3); // the parcel's factor values
    // The group's means of values whose sum overflows are their values.
    t.p.exec("UPDATE Type3 SET FF13 = 1.5e308");
    t.page.ShowEtalonFactorValues(0);
    QStringList means;
    for (int r = 0; r < t.page.vle->rowCount(); ++r)
        means << t.page.vle->item(r, 0)->text() + u'=' + t.page.vle->item(r, 1)->text();
    EXPECT_TRUE(means.contains(QStringLiteral("Удалённость=1.5e+308"))) << means.join(' ').toStdString();
    t.page.lbParcelsDblClick(2);
    // A market value is a finite number: nothing else is stored, and the
    // group stays without a value.
    for (const char* typed : {"inf", "nan", "1e999", "0x10"}) {
        t.page.DBCost->setText(QString::fromLatin1(typed));
        t.page.DBCost->setModified(true);
        emit t.page.DBCost->returnPressed();
        EXPECT_TRUE(t.row().MarketCost.isNull()) << typed;
        EXPECT_FALSE(t.page.tv->IsSet(2)) << typed;
        EXPECT_EQ(t.p.messages.count(QStringLiteral("Рыночная стоимость должна быть числом.")), 1) << typed;
        t.p.messages.clear();
    }
    t.page.DBCost->setText(QStringLiteral("150000"));
    t.page.DBCost->setModified(true);
    emit t.page.DBCost->returnPressed();
    EXPECT_DOUBLE_EQ(t.row().MarketCost.toDouble(), 150000);
    EXPECT_TRUE(t.page.tv->IsSet(2)); // re-marked after the post
    EXPECT_EQ(t.history().toStdString(), "aParcelsSt3:cbEtalon:1");
    // A group with children: nothing to value.
    t.page.tv->SelectGroupNode(1);
    EXPECT_EQ(t.page.CurrentGroupID, 0);
    EXPECT_FALSE(t.page.PageControl->isEnabled());
    EXPECT_FALSE(t.page.cbEtalon->isEnabled());
    t.page.hide();
    EXPECT_FALSE(factors->filtered());
}

// At a 1366-pixel screen's size the captions of the factor grid and of the
// reference parcel's factor values show whole.
TEST(ModelPage, FactorCaptionsShowWhole)
{
    PageFixture t;
    t.page.resize(1366, 700);
    t.page.lbParcelsDblClick(2);
    QCoreApplication::processEvents();
    TPexDBGrid& grid = *t.page.DBFKorel;
    const QFontMetrics metrics(grid.font());
    for (int c = 1; c <= 4; ++c) {
        const QStringList lines = HeaderBlockText(grid, c, 0).split(QRegularExpression("\r?\n"));
        EXPECT_GE(grid.GetRowHeight(0), lines.size() * metrics.height()) << c;
        for (const QString& line : lines)
            EXPECT_GE(grid.GetColWidth(c), metrics.horizontalAdvance(line)) << line.toStdString();
    }
    const QHeaderView* header = t.page.vle->horizontalHeader();
    EXPECT_GE(header->sectionSize(0), header->fontMetrics().horizontalAdvance("Наименование фактора"));
}

TEST(ModelPage, ModelFittedStoredAndFactorSwitched)
{
    PageFixture t;
    ASSERT_TRUE(t.page.cbStatModeling->isEnabled());
    // The model choice waits for statistical modelling.
    EXPECT_FALSE(t.page.rbLinModel->isEnabled());
    t.page.cbStatModeling->setChecked(true);
    t.page.cbStatModelingClick();
    EXPECT_EQ(t.row().AspCode, AspNoModel);
    ASSERT_TRUE(t.page.rbLinModel->isEnabled());
    t.page.rbLinModel->setChecked(true);
    t.page.cbStatModelingClick();
    EXPECT_EQ(t.row().AspCode, AspLinear);
    EXPECT_EQ(t.row().ModelFactors.toString(), "FF12");
    // The modelling box alone is named by the last radio button, as the choice rows are.
    EXPECT_EQ(t.history().toStdString(), "aParcelsSt3:rbExpModel:1 aParcelsSt3:rbLinModel:1");
    EXPECT_TRUE(t.page.pbLin->text().startsWith("УПКС = "));
    EXPECT_EQ(t.page.DBModelInfo->GetColCount(), 8); // one model factor
    EXPECT_EQ(t.page.sg2Korel->columnCount(), 3);

    // F13 (Удалённость) switched into the model: refitted and stored again.
    DataSet* factors = MarketData(*t.p.module).adsGroupFactors;
    ASSERT_TRUE(factors->locate(QStringLiteral("FactorID"), {13}));
    t.page.DBFKorel->SetCol(0);
    t.page.FactorGridClick();
    EXPECT_EQ(t.p.value("SELECT Modeling FROM GroupFactors WHERE GroupID = 2 AND FactorID = 13").toInt(), 1);
    EXPECT_EQ(t.page.DBModelInfo->GetColCount(), 9);
    const QString stored = t.row().ModelFactors.toString();
    EXPECT_TRUE(stored == "FF12;FF13" || stored == "FF13;FF12") << stored.toStdString();

    // The report of the group: the chosen model's formula in bold; a folder that cannot be written is said.
    QTemporaryDir out;
    QString proposed;
    t.page.AskReportFile = [&](const QString& name, const QString&) {
        proposed = name;
        return QDir(out.path()).filePath(QStringLiteral("Отчёт.xlsx"));
    };
    t.page.ModeChanged(QStringLiteral("aParcelsSt3"), QStringLiteral("3 ВР - Определение стоимости"));
    t.page.tbExportExcelClick();
    EXPECT_EQ(proposed.toStdString(), "3 ВР - Определение стоимости (Малые - Параметры статистического моделирования)");
    const Workbook wb = ReadWorkbook(QDir(out.path()).filePath(QStringLiteral("Отчёт.xlsx")));
    EXPECT_TRUE(wb.Bold("A4"));
    EXPECT_EQ(wb.Text("A4"),
              QStringLiteral("Линейная: ")
                  + FormatModelFormula(1, t.page.Modelling.Models[0], t.page.Modelling.LinearCoefs,
                                       t.page.Modelling.Factors, t.page.Modelling.ModelFactorIndex));
    t.p.messages.clear();
    t.page.AskReportFile = [](const QString&, const QString&) { return QStringLiteral("/нет/такой/папки/отчёт.xlsx"); };
    t.page.tbExportExcelClick();
    ASSERT_EQ(t.p.messages.size(), 1);
    EXPECT_TRUE(t.p.messages[0].contains(QStringLiteral("отчёт.xlsx"))) << t.p.messages[0].toStdString();

    // The model chart's click excludes an analog and refits.
    EXPECT_TRUE(t.page.ToggleAnalog(1));
    EXPECT_EQ(t.p.value("SELECT \"Exclude\" FROM Analogs WHERE ID = 1").toInt(), 1);
    EXPECT_EQ(t.page.Modelling.TrainingCount, 3);
}

TEST(ModelPage, AModelWithoutCoefficientsIsNotKeptAndAFailedOneIsStored)
{
    PageFixture t;
    t.page.cbStatModeling->setChecked(true);
    t.page.cbStatModelingClick();
    t.page.rbLinModel->setChecked(true);
    t.page.cbStatModelingClick();
    ASSERT_EQ(t.row().ModelFactors.toString(), "FF12");
    EXPECT_TRUE(t.page.tv->IsSet(2));

    // The group's only model factor switched out: no coefficients, nothing
    // stored, the choice cleared on the page, the group unmarked and skipped
    // by the valuation with its message.
    ASSERT_TRUE(MarketData(*t.p.module).adsGroupFactors->locate(QStringLiteral("FactorID"), {12}));
    t.page.DBFKorel->SetCol(0);
    t.page.FactorGridClick();
    EXPECT_TRUE(t.page.Modelling.LinearCoefs.empty());
    Parcels3StRow row = t.row();
    EXPECT_EQ(row.AspCode, AspLinear);
    EXPECT_TRUE(row.ModelFactors.isNull());
    EXPECT_FALSE(row.hasFactorsData);
    EXPECT_FALSE(row.hasLabelsData);
    EXPECT_FALSE(t.page.rbLinModel->isChecked());
    EXPECT_FALSE(t.page.tv->IsSet(2));
    const Kind3RunOutcome run = ValueKind3Groups(t.p.h(), Kind3LeavesUnder(t.p.h(), 2));
    EXPECT_EQ(run.messages, QStringList{"Малые - у выбранной модели нет коэффициентов, УПКС не рассчитан!!!"});
    EXPECT_EQ(run.parcelsStored, 0);

    // Back in, with one control analog left: every model is failed (the
    // control sample has no spread), yet the chosen one has coefficients and
    // is stored as the page shows it.
    ASSERT_TRUE(MarketData(*t.p.module).adsGroupFactors->locate(QStringLiteral("FactorID"), {12}));
    t.page.FactorGridClick();
    t.p.exec("UPDATE Analogs SET \"Exclude\" = 1 WHERE ID IN (4, 6)");
    ASSERT_TRUE(t.page.ToggleAnalog(8));
    t.page.rbLinModel->setChecked(true);
    t.page.cbStatModelingClick();
    for (const MODEL_INFO& m : t.page.Modelling.Models)
        EXPECT_TRUE(m.failed());
    ASSERT_EQ(t.page.Modelling.LinearCoefs.size(), 2u);
    row = t.row();
    EXPECT_EQ(row.ModelFactors.toString(), "FF12");
    StoredModel stored;
    ASSERT_TRUE(DecodeStoredModel(row.ModelFactors.toString(), row.FactorsData, row.LabelsData, stored));
    EXPECT_EQ(stored.coefs[1], t.page.Modelling.LinearCoefs[1].Coef);
    EXPECT_TRUE(t.page.rbLinModel->isChecked());
    EXPECT_TRUE(t.page.tv->IsSet(2));
}

TEST(ModelPage, TheModelChartLeavesOutAPointThatCannotBeComputed)
{
    TfrmModelGraph graph;
    graph.PointsOf = [](int, bool) {
        std::vector<ModelChartPoint> points(3);
        for (int i = 0; i < 3; ++i) {
            points[std::size_t(i)].analogId = i + 1;
            points[std::size_t(i)].market = 10 + i;
            points[std::size_t(i)].model = 12 + i;
        }
        points[1].excluded = true;
        points[1].failed = true;
        points[1].computable = false;
        points[2].failed = true; // drawn at 0
        return points;
    };
    graph.FillChart();
    EXPECT_EQ(graph.Series1->count(), 3);
    ASSERT_EQ(graph.Series2->count(), 2);
    EXPECT_EQ(graph.Series2->at(0), QPointF(0, 12));
    EXPECT_EQ(graph.Series2->at(1), QPointF(2, 0));
    EXPECT_EQ(graph.PointAnalogIDs, (std::vector<qint64>{1, 2, 3}));
}

TEST(ModelPage, AnalogExcludedWhateverTheAnalogsPageShows)
{
    PageFixture t;
    TfrmAnalogs2& analogs = *t.page.frmAnalogs2;
    EXPECT_EQ(analogs.AnalogCount, 8);
    // A new factor's column: the list is read again with it.
    const int columns = analogs.DBAnalogs2->GetColCount();
    t.p.exec("INSERT INTO Factors (ID, Name, Numeric, DataSource, EdIzm, Standart, Modeling) "
             "VALUES (99, 'Газ', 1, 'User', '', 1, 1)");
    AddFactorColumn(t.p.h(), "Analogs", "FF99 REAL");
    analogs.CreateGrid();
    EXPECT_TRUE(analogs.FactorColumns.contains("FF99"));
    EXPECT_EQ(analogs.DBAnalogs2->GetColCount(), columns + 1);
    analogs.cbSelect->setCurrentIndex(1);
    analogs.cbSelectSelect();
    EXPECT_EQ(analogs.AnalogCount, 4);
    EXPECT_EQ(analogs.DBAnalogs2->GetRowCount(), 6);
    // The analogs page shows only analog 9.
    DataSet* shown = MarketData(*t.p.module).adsAnalogs;
    shown->setSql(QStringLiteral("SELECT Analogs.* FROM Analogs WHERE ID = 9"));
    shown->open();
    analogs.ToggleExclude(1); // analog 3, the second of the training sample
    EXPECT_EQ(t.p.value("SELECT \"Exclude\" FROM Analogs WHERE ID = 3").toInt(), 1);
    EXPECT_EQ(analogs.Rows[1].Exclude, 1);
    EXPECT_EQ(analogs.DBAnalogs2->CellDisplayText(1, 3), "Да");
    // The exclusion turns over from the stored value, not from the list's row read before.
    t.p.exec("UPDATE Analogs SET \"Exclude\" = 0 WHERE ID = 3");
    analogs.ToggleExclude(1);
    EXPECT_EQ(t.p.value("SELECT \"Exclude\" FROM Analogs WHERE ID = 3").toInt(), 1);
    EXPECT_EQ(analogs.Rows[1].Exclude, 1);
    t.p.exec("UPDATE Analogs SET \"Exclude\" = 1 WHERE ID = 3");
    // Sorting by name: descending on the second click, the modelling's order on the third.
    analogs.SortByColumn(2);
    analogs.SortByColumn(2);
    EXPECT_EQ(analogs.Rows[0].ID, 7);
    analogs.SortByColumn(2);
    EXPECT_EQ(analogs.Rows[0].ID, 1);
    EXPECT_TRUE(analogs.DBAnalogs2->SortFieldName.isEmpty());

    // The export names the group and its sample; its history row is the group analogs' own.
    QTemporaryDir settings, out;
    SetRegistryFolders(settings.filePath(QStringLiteral("m")), settings.filePath(QStringLiteral("u")));
    const ExcelExportWindows saved = ExcelExportUi();
    QString suggested;
    ExcelExportUi().saveFile = [&](QWidget*, const QString& name, const QStringList&) {
        suggested = name;
        return QDir(out.path()).filePath(QStringLiteral("Аналоги.xlsx"));
    };
    analogs.tbImportExcelClick();
    QCoreApplication::processEvents();
    ExcelExportUi() = saved;
    SetRegistryFolders({}, {});
    EXPECT_TRUE(suggested.contains(QStringLiteral("Объекты-аналоги (обучающая выборка) подгруппы «Малые»")))
        << suggested.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath(QStringLiteral("Аналоги.xlsx"))));
    EXPECT_EQ(t.history().toStdString(), "aAnalogs3:tbExportExcel:6");
    EXPECT_EQ(t.p.session().currentOperation.ObjectName, "aParcelsSt3");
}

TEST(ModelPage, FactorInformationAndTheShortSampleWarning)
{
    PageFixture t;
    // One model factor and four training analogs: fewer than 3 * 1 + 3.
    EXPECT_TRUE(t.page.Timer->isActive());
    // F13 has no value for parcel 2: not fit, and its information is a numbered log.
    TfrmMsgLog log;
    t.page.MsgLog = &log;
    QString shownName, shownTitle, shownText;
    t.page.ShowModal = [&](QDialog& dialog) {
        shownTitle = dialog.windowTitle();
        shownName = log.DefaultFileName;
        shownText = log.mLog->toPlainText();
    };
    int f13 = -1;
    for (std::size_t i = 0; i < t.page.Modelling.Factors.size(); ++i)
        if (t.page.Modelling.Factors[i].ShortLabel == "F13")
            f13 = int(i);
    ASSERT_GE(f13, 0);
    t.page.ShowFactorInfo(f13);
    EXPECT_EQ(shownTitle, "Информация по фактору");
    EXPECT_EQ(shownName, "Фактор F13, подгр. Малые");
    EXPECT_TRUE(shownText.startsWith("1. Фактор F13 содержит пустые значения в участках подгруппы."))
        << shownText.toStdString();
    EXPECT_TRUE(log.DefaultFileName.isEmpty()); // restored after showing
    // Another group stops the warning before it is modelled.
    t.page.tv->SelectGroupNode(3);
    EXPECT_FALSE(t.page.Timer->isActive());
}

// A group whose figures cannot be computed (not split into ranges, without
// analogs, or fewer than two of them not excluded) says why and shows no correlation, no significance and
// no diagnostics made of figures never computed.
TEST(ModelPage, AGroupWithoutFiguresSaysWhyAndShowsNone)
{
    const struct {
        const char* name;
        const char* change;
        const char* reason;
    } cases[] = {
        {"not split", "UPDATE GroupFactors SET \"Break\" = 0 WHERE GroupID = 2", "не разбита"},
        {"no analogs", "DELETE FROM Analogs WHERE ID <> 9", "нет объектов-аналогов"},
        {"one analog not excluded", "UPDATE Analogs SET \"Exclude\" = 1 WHERE ID <> 1",
         "меньше двух объектов-аналогов, не исключённых из выборки"},
    };
    for (const auto& c : cases) {
        PageFixture t;
        const QLabel* why = t.page.findChild<QLabel*>("lbNoFigures");
        ASSERT_TRUE(why);
        DataSet* factors = MarketData(*t.p.module).adsGroupFactors;
        Field* korel = factors->fieldByName("KoefKorel");
        Field* weight = factors->fieldByName("KoefZnach");
        factors->first();
        EXPECT_FALSE(korel->displayText().isEmpty()) << c.name; // computed: a figure
        EXPECT_TRUE(why->isHidden()) << c.name;
        EXPECT_EQ(t.page.DBModelInfo->GetRowCount(), 5) << c.name;

        t.p.exec(c.change);
        t.page.tv->SelectGroupNode(3);
        t.page.tv->SelectGroupNode(2);
        ASSERT_EQ(t.page.CurrentGroupID, 2) << c.name;
        ASSERT_GT(factors->recordCount(), 0) << c.name;
        for (int r = 1; r <= factors->recordCount(); ++r) {
            factors->setRecNo(r);
            EXPECT_EQ(korel->displayText(), "") << c.name << " row " << r;
            EXPECT_EQ(weight->displayText(), "") << c.name << " row " << r;
        }
        EXPECT_EQ(t.page.DBModelInfo->GetRowCount(), 2) << c.name; // the headers, no model's figures
        EXPECT_FALSE(why->isHidden()) << c.name;
        EXPECT_TRUE(why->text().contains(QString::fromUtf8(c.reason)))
            << c.name << ": " << why->text().toStdString();
        // The information of a factor is the reason, not "does not correlate".
        TfrmMsgLog log;
        t.page.MsgLog = &log;
        QString shown;
        t.page.ShowModal = [&](QDialog&) { shown = log.mLog->toPlainText(); };
        t.page.ShowFactorInfo(0);
        EXPECT_EQ(shown, why->text()) << c.name;
        EXPECT_FALSE(shown.contains("не коррелирует")) << c.name;
    }
}
