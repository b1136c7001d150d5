// The statements of the pages of kinds 2, 4, 5, 6 and 7 (their rows, cost
// columns and conditions), the Cost2 column written to the parcel's cost,
// and the split of a chosen document's path.
#include "KindsFixture.h"
#include "grid/FilterCondition.h"
#include "parcels/CostChain.h"
#include "parcels/kinds/KindPages.h"
#include "shell/data/DataSet.h"

#include <gtest/gtest.h>

namespace {

CostChainSettings settingsOf(ProjectFixture& p)
{
    QString warning;
    return ReadCostChainSettings(p.module->database(), warning);
}

// The page's rows as (ParcelID -> column value).
std::map<qint64, QVariant> rowsOf(ProjectFixture& p, int kind, const QString& column, const QString& condition = {},
                                  const QString& filter = {}, const QString& sort = {})
{
    PageQuery query;
    query.baseSql = KindPageSelect(kind, settingsOf(p));
    query.ownCondition = condition;
    query.filter = filter;
    query.sortField = sort;
    SqlStatement st(p.h(), QStringLiteral("SELECT ParcelID, ") + QuoteIdent(column) + QStringLiteral(" FROM (")
                               + AssemblePageQuery(query) + u')');
    std::map<qint64, QVariant> rows;
    while (st.step())
        rows[st.int64(0)] = st.value(1);
    return rows;
}

} // namespace

TEST(KindPages, EachKindListsItsParcelsWithTheirCostColumns)
{
    ProjectFixture p{AddKindParcels};
    const struct {
        int kind;
        const char* column;
        std::map<qint64, QVariant> expected;
    } cases[] = {
        // From the cost: 1234.5678 -> 1234.57 and 1.2346 per m2; no cost, no value.
        {2, "Cost2", {{1, 1234.57}, {2, QVariant()}}},
        {2, "SCCost2", {{1, 1.2346}, {2, QVariant()}}},
        {4, "SCCost2", {{3, 12.3457}}},
        {4, "Note", {{3, QVariant()}}},
        // From the specific value.
        {5, "Cost2", {{4, 1500.0}, {5, 1000.0}}},
        {5, "BorderPerimetrs", {{4, "40;60"}, {5, "50"}}},
        // Rule 0: from the cost.
        {6, "SCCost2", {{6, 0.03}}},
        // Kind 7: a parcel without a cost has no cost columns, whatever its index.
        {7, "TotalCost", {{7, QVariant()}, {8, 5000.0}}},
        {7, "Index", {{7, 100.0}, {8, QVariant()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("kind %1 %2").arg(c.kind).arg(QString::fromLatin1(c.column)).toStdString());
        const auto rows = rowsOf(p, c.kind, QString::fromLatin1(c.column));
        ASSERT_EQ(rows.size(), c.expected.size());
        for (const auto& [id, value] : c.expected) {
            ASSERT_TRUE(rows.count(id));
            if (value.isNull())
                EXPECT_TRUE(rows.at(id).isNull()) << rows.at(id).toString().toStdString();
            else if (value.typeId() == QMetaType::Double)
                EXPECT_DOUBLE_EQ(rows.at(id).toDouble(), value.toDouble());
            else
                EXPECT_EQ(rows.at(id), value);
        }
    }
    // Rule 1: kind 6 from its specific value.
    p.exec("UPDATE ProjectData2 SET VarValue = '1' WHERE VarName = 'TypeCost6'");
    EXPECT_DOUBLE_EQ(rowsOf(p, 6, "Cost2").at(6).toDouble(), 600.0);
    p.exec("UPDATE Parcels SET SCCost = 0.05 WHERE ID = 6");
    EXPECT_DOUBLE_EQ(rowsOf(p, 6, "Cost2").at(6).toDouble(), 1000.0);
}

TEST(KindPages, AreaFilterAndOrderNameTheDerivedTablesColumns)
{
    ProjectFixture p{AddKindParcels};
    EXPECT_EQ(rowsOf(p, 7, "ParcelID", "KLADR LIKE '01002%'").size(), 1u);
    EXPECT_EQ(rowsOf(p, 2, "ParcelID", {}, "TotalCost > 1000").size(), 1u);
    // "Index" is a reserved word: the order and the filter quote it.
    EXPECT_EQ(rowsOf(p, 7, "ParcelID", {}, "\"Index\" > 50", "Index").size(), 1u);
    EXPECT_EQ(rowsOf(p, 7, "ParcelID", {}, {}, "Index").size(), 2u);
}

TEST(KindPages, ATypedCostReachesTheParcelOnEveryPageThatEditsIt)
{
    ProjectFixture p{AddKindParcels};
    p.exec("UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'TypeCost6'");
    const struct {
        int kind;
        qint64 parcel;
    } cases[] = {{2, 2}, {4, 3}, {6, 6}, {7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        DataSet* ds = p.module->adsType(c.kind);
        const CostChainSettings settings = settingsOf(p);
        ds->close();
        ds->setSql(KindPageSelect(c.kind, settings) + QStringLiteral(" WHERE ParcelID = ") + QString::number(c.parcel));
        ds->open();
        MapKindCostColumn(*ds, c.kind, settings);
        ASSERT_EQ(ds->recordCount(), 1);
        ds->edit();
        ds->fieldByName("Cost2")->setValue(4321.0);
        ds->post();
        EXPECT_DOUBLE_EQ(p.value("SELECT Cost FROM Parcels WHERE ID = ?", {c.parcel}).toDouble(), 4321.0);
        // The row shows the costs of the new value.
        ds->reopen();
        EXPECT_DOUBLE_EQ(ds->fieldByName("Cost2")->asFloat(), 4321.0);
        EXPECT_DOUBLE_EQ(ds->fieldByName("TotalCost")->asFloat(), 4321.0);
    }
    // Another rule: kind 6 takes its cost from the settings, the column is read-only.
    p.exec("UPDATE ProjectData2 SET VarValue = '0' WHERE VarName = 'TypeCost6'");
    const CostChainSettings rule0 = settingsOf(p);
    EXPECT_FALSE(KindCostEditable(6, rule0));
    MapKindCostColumn(*p.module->adsType(6), 6, rule0);
    EXPECT_TRUE(p.module->adsType(6)->fieldByName("Cost2")->readOnly());
    EXPECT_FALSE(KindCostEditable(5, rule0));
}

TEST(KindPages, DocumentPathSplitsIntoFolderAndName)
{
    const struct {
        const char *path, *folder, *name;
    } cases[] = {
        {"/data/Docs/Report 12.pdf", "/data/Docs/", "Report 12.pdf"},
        {"D:\\Docs\\Report 12.pdf", "D:\\Docs\\", "Report 12.pdf"},
        {"/Report.pdf", "/", "Report.pdf"},
        {"Report.pdf", "", "Report.pdf"},
    };
    for (const auto& c : cases) {
        const DocumentPath d = SplitDocumentPath(QString::fromUtf8(c.path));
        EXPECT_EQ(d.folder, QString::fromUtf8(c.folder));
        EXPECT_EQ(d.fileName, QString::fromUtf8(c.name));
    }
}
