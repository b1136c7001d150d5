// The modelling report read back from its workbook, the analogs of a group
// by sample and their sort, and the points of the model chart against the
// model formula, on the small market project.
#include "../MarketFixture.h"
#include "ModelReportFixture.h"
#include "WorkbookReader.h"
#include "market_model/GroupAnalogs.h"
#include "market_model/ModelChartData.h"
#include "market_model/ModelFormula.h"
#include "market_model/Modelling.h"
#include "market_model/ModellingReport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cmath>

TEST(ModellingReport, WorkbookReadBackWithTextsCoefficientsAndTheChosenModelInBold)
{
    QTemporaryDir dir;
    // A name with characters outside any single-byte code page.
    const QString path = dir.filePath(QStringLiteral("Отчёт «группа» ∑ 𝔽.xlsx"));
    QString error;
    ASSERT_TRUE(WriteModellingReport(path, ReportWithFactors(3), error)) << error.toStdString();
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary file left
    const Workbook wb = ReadWorkbook(path);
    EXPECT_EQ(wb.Text("A1"), "Результаты моделирования");
    EXPECT_EQ(wb.Text("A4"), "Линейная: УПКС = 1+2*F1");
    EXPECT_EQ(wb.Text("A5"), "Мультипликативная: УПКС = ОШИБКА");
    EXPECT_FALSE(wb.Bold("A4"));
    EXPECT_TRUE(wb.Bold("A5")); // the chosen model
    EXPECT_FALSE(wb.Bold("A6"));
    // n = 3: the coefficients in rows 12 to 15, empty for the failed model.
    EXPECT_EQ(wb.Text("C12"), "Свободный член");
    EXPECT_EQ(wb.Text("D12"), "1.23457E+06");
    EXPECT_EQ(wb.Text("E12"), "");
    EXPECT_EQ(wb.Text("A15"), "4");
    EXPECT_EQ(wb.Text("B15"), "F3");
    EXPECT_EQ(wb.Text("C15"), "Фактор 3");
    EXPECT_EQ(wb.Text("F15"), "3.7037E+06");
    // The parameters: title in row 18, table rows 19 to 23.
    EXPECT_EQ(wb.Text("A18"), "Параметры моделей");
    EXPECT_EQ(wb.Text("B21"), "Линейная");
    EXPECT_EQ(wb.Text("C21"), "12.35");
    EXPECT_EQ(wb.Text("D21"), "0.88");
    EXPECT_EQ(wb.Text("G21"), "13");
    EXPECT_EQ(wb.Text("B22"), "Мультипликативная"); // written for a failed model too
    for (const char* merge : {"A9:F9", "A10:A11", "B10:C10", "D10:F10", "A18:G18", "A19:A20", "D19:E19", "F19:G19"})
        EXPECT_TRUE(wb.merges.contains(QString::fromLatin1(merge))) << merge;
}

TEST(ModellingReport, LayoutWithoutFactorsAndFailedSaves)
{
    const ReportLayout l = ModellingReportLayout(ReportWithFactors(0));
    EXPECT_EQ(l.texts.at({15, 1}), "Параметры моделей");
    EXPECT_EQ(l.texts.count({13, 1}), 0u);
    // The thick outline of the coefficient table's header and the thin inner line below it.
    EXPECT_EQ(l.styles.at({11, 1}).border[3], 2);
    EXPECT_EQ(l.styles.at({12, 2}).border[1], 2);
    EXPECT_EQ(l.styles.at({12, 2}).border[2], 1);
    // A folder that does not exist: the failure comes back, nothing is hidden.
    QString error;
    EXPECT_FALSE(WriteModellingReport(QStringLiteral("/nonexistent/папка/отчёт.xlsx"), ReportWithFactors(1), error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(GroupAnalogs, SamplesByPositionAndSort)
{
    ProjectFixture p(AddMarketProject);
    const QStringList columns = GroupAnalogFactorColumns(p.h());
    EXPECT_EQ(columns, (QStringList{"FF12", "FF13", "VID7"}));
    auto ids = [&](AnalogSample s) {
        QList<qint64> out;
        for (const AnalogRow& r : LoadGroupAnalogs(p.h(), 2, s, columns))
            out << r.ID;
        return out;
    };
    EXPECT_EQ(ids(AnalogSample::All), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ids(AnalogSample::Training), (QList<qint64>{1, 3, 5, 7}));
    EXPECT_EQ(ids(AnalogSample::Control), (QList<qint64>{2, 4, 6, 8}));
    // Equal prices by ID; an excluded analog keeps its position.
    p.exec("UPDATE Analogs SET SCCost = 20, \"Exclude\" = 1 WHERE ID = 2");
    EXPECT_EQ(ids(AnalogSample::Training), (QList<qint64>{1, 3, 5, 7}));
    EXPECT_EQ(ids(AnalogSample::Control), (QList<qint64>{2, 4, 6, 8}));
    // A new price moves the analog to its place among the others'.
    p.exec("UPDATE Analogs SET SCCost = 25, \"Exclude\" = 0 WHERE ID = 2");
    EXPECT_EQ(ids(AnalogSample::All), (QList<qint64>{1, 3, 4, 2, 5, 6, 7, 8}));
    EXPECT_EQ(ids(AnalogSample::Training), (QList<qint64>{1, 4, 5, 7}));
    p.exec("UPDATE Analogs SET SCCost = 11 WHERE ID = 2");
    EXPECT_EQ(ids(AnalogSample::All), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(LoadGroupAnalogs(p.h(), 0, AnalogSample::All, columns).empty());
    for (const auto& [n, s, rows] : {std::tuple{7, AnalogSample::All, 7}, std::tuple{7, AnalogSample::Training, 4},
                                     std::tuple{7, AnalogSample::Control, 3}, std::tuple{1, AnalogSample::Control, 1},
                                     std::tuple{0, AnalogSample::All, 1}})
        EXPECT_EQ(SampleCapacity(n, s), rows) << n;

    // Sorting: a text column descending, a qualitative factor by its value texts, equal keys in place.
    std::vector<AnalogRow> rows = LoadGroupAnalogs(p.h(), 2, AnalogSample::All, columns);
    p.exec("UPDATE Analogs SET VID7 = FI7");
    rows = LoadGroupAnalogs(p.h(), 2, AnalogSample::All, columns);
    SortAnalogs(rows, {2, {}}, false);
    EXPECT_EQ(rows.front().Name, "Аналог 8");
    AnalogSortColumn byValue{13, {{1, "Центр"}, {2, "Середина"}, {3, "Окраина"}, {4, "Пригород"}}};
    SortAnalogs(rows, byValue, true);
    QStringList order;
    for (const AnalogRow& r : rows)
        order << QString::number(r.ID);
    // Окраина (5, 6), Пригород (7, 8), Середина (3, 4), Центр (1, 2): equal texts keep the order before.
    EXPECT_EQ(order.join(' '), "6 5 8 7 4 3 2 1");
}

TEST(ModelChart, PointsFollowTheModelFormulaAndLabelPlaces)
{
    ProjectFixture p(AddMarketProject);
    p.exec("UPDATE Analogs SET \"Exclude\" = 1 WHERE ID = 3");
    GroupModelling m;
    m.LoadGroupFactors(p.h(), 2);
    m.ScanGroupParcels(p.h(), 2);
    ASSERT_TRUE(m.CalculateModels(p.h(), 2)) << m.LastError.toStdString();
    ASSERT_FALSE(m.LinearCoefs.empty());
    const std::vector<QString> names{"a", "b", "c"};
    const std::vector<ModelChartPoint> training = ModelChartPoints(m, LinearModel, true, names);
    ASSERT_EQ(training.size(), 4u); // analogs 1, 3, 5, 7: the excluded one drawn too
    EXPECT_EQ(training[1].analogId, 3);
    EXPECT_TRUE(training[1].excluded);
    EXPECT_EQ(training[1].name, "c");
    std::vector<double> a;
    for (const KOEF_MODEL_DATA& c : m.LinearCoefs)
        a.push_back(c.Coef);
    for (std::size_t i = 0; i < training.size(); ++i) {
        const int row = int(2 * i);
        std::vector<double> x;
        for (int k : m.ModelFactorIndex)
            x.push_back(m.Cell(row, k));
        EXPECT_DOUBLE_EQ(training[i].model, ModelValue(LinearModel, a.data(), x.data(), x.size()));
        EXPECT_DOUBLE_EQ(training[i].market, m.Cell(row, m.SampleColumns - 2));
    }
    EXPECT_EQ(ModelChartPoints(m, LinearModel, false, {}).size(), 4u);
    // Negative values, and values beyond the modelling's limits, are drawn as they are.
    m.LinearCoefs[0].Coef = -1e6;
    for (const ModelChartPoint& point : ModelChartPoints(m, LinearModel, true, {}))
        EXPECT_TRUE(!point.failed && point.model < 0);
    ASSERT_EQ(m.ExponentialCoefs.size(), 2u);
    ASSERT_EQ(m.Models[2].Failed, 0);
    {
        m.ExponentialCoefs[0].Coef = 1;
        m.ExponentialCoefs[1].Coef = 25; // e^125 for the first analog (F12 = 5)
        const std::vector<ModelChartPoint> large = ModelChartPoints(m, ExponentialModel, true, {});
        EXPECT_FALSE(large[0].failed);
        EXPECT_GT(large[0].model, 3e20);
        EXPECT_TRUE(large[3].failed); // e^(25 * 31) is no number
    }
    // A failed model: every point fails (drawn at 0).
    m.Models[2].Failed = 1.0;
    for (const ModelChartPoint& point : ModelChartPoints(m, ExponentialModel, true, {}))
        EXPECT_TRUE(point.failed);

    // Label places: the ends inset by half a band; one code, or one value, in the middle.
    EXPECT_EQ(LabelChartPositions({0.5, 1, 1.5}, 10, 300), (std::vector<int>{60, 160, 260}));
    EXPECT_EQ(LabelChartPositions({1}, 10, 300), (std::vector<int>{160}));
    EXPECT_EQ(LabelChartPositions({1, 1}, 10, 300), (std::vector<int>{160, 160}));
}

TEST(ModelChart, AnAnalogWithoutAValueIsNeitherDrawnNorReported)
{
    // Analog 2 (control) excluded with a code that has no label, the
    // qualitative factor in the model: its factor value is not known. One
    // more training analog, so that the labels do not fit the prices exactly.
    ProjectFixture p(AddMarketProject);
    p.exec("INSERT INTO Analogs (ID, \"Exclude\", Name, SCCost, FF12, FI7, FF13) "
           "VALUES (10, 0, 'Аналог 10', 45, 33, 1, 6)");
    p.exec("UPDATE Analogs SET \"Exclude\" = 1, FI7 = 9 WHERE ID = 2");
    p.exec("UPDATE GroupFactors SET Modeling = 1 WHERE GroupID = 2 AND FactorID = 7");
    GroupModelling m;
    m.LoadGroupFactors(p.h(), 2);
    m.ScanGroupParcels(p.h(), 2);
    ASSERT_TRUE(m.CalculateModels(p.h(), 2)) << m.LastError.toStdString();
    for (int kind : {LinearModel, MultiplicativeModel, ExponentialModel}) {
        const std::vector<ModelChartPoint> control = ModelChartPoints(m, kind, false, {});
        ASSERT_EQ(control.size(), 4u);
        EXPECT_EQ(control[0].analogId, 2);
        EXPECT_FALSE(control[0].computable) << kind;
        EXPECT_EQ(control[0].market, 11);
        for (std::size_t i = 1; i < control.size(); ++i)
            EXPECT_TRUE(control[i].computable && std::isfinite(control[i].model)) << kind << " " << i;
    }
    // The report: every cell a number or empty, a figure that is not a number empty.
    ModellingReportData d = ModellingReportOf(m, LinearModel);
    d.models[0].TrainingFisher = std::nan("");
    d.models[2].ControlMeanError = HUGE_VAL;
    d.coefs[0][1].Coef = std::nan("");
    const ReportLayout l = ModellingReportLayout(d);
    for (const auto& [cell, text] : l.texts)
        EXPECT_FALSE(text.contains("nan", Qt::CaseInsensitive) || text.contains("inf", Qt::CaseInsensitive))
            << cell.first << ":" << cell.second << " " << text.toStdString();
    const int n = int(d.factors.size());
    EXPECT_EQ(l.texts.count({18 + n, 3}), 0u);
    EXPECT_EQ(l.texts.count({20 + n, 7}), 0u);
    EXPECT_EQ(l.texts.count({13, 4}), 0u);
    EXPECT_EQ(l.texts.count({18 + n, 4}), 1u);
}
