/*
 * Checks the data side of the factors without showing a page: posting to the kind-3 and analog
 * datasets, the kind-3 list's statement, and the naming and deletion of analogs. Factors are added
 * with ApplyFactorChange first, because the datasets' fields and the list's columns depend on what
 * is stored. Results are then read from the fields or by SQL on the same connection.
 */
#include "FactorFixture.h"
#include "grid/FilterCondition.h"
#include "market_model/FactorHelpers.h"
#include "market_model/MarketModelData.h"
#include "market_model/analogs/AnalogRules.h"
#include "market_model/factors/FactorChange.h"
#include "market_model/kind3/Kind3ListPage.h"
#include "parcels/CostChain.h"

#include <gtest/gtest.h>

namespace {

// The standart stays at the record's default, under which the factor gets its columns at once; the
// tests below use them straight away.
qint64 addQualitative(FactorFixture& fx, std::vector<FactorValue> values)
{
    FactorRecord f;
    f.name = QStringLiteral("Газ");
    f.numeric = false;
    return ApplyFactorChange(fx.h(), {FactorChangeRequest::Kind::Add, f, std::move(values)}).factorId;
}

// Collects the first column of each row as text, in the order the statement returns them.
QStringList column(FactorFixture& fx, const QString& sql, const std::map<QString, QVariant>& params = {})
{
    SqlStatement st(fx.h(), sql);
    for (const auto& [n, v] : params)
        st.bind(n, v);
    QStringList out;
    while (st.step())
        out << st.value(0).toString();
    return out;
}

} // namespace

// The code of a qualitative value follows its ID on every post of the
// kind-3 and analog datasets, whether picked, typed or cleared.
TEST(FactorValues, CodeFollowsTheValueOnPost)
{
    FactorFixture fx;
    const qint64 id = addQualitative(fx, {{0, "Есть", 3}, {0, "Нет", 7}});
    BindFactorValueTexts(*fx.module);
    for (DataSet* ds : {MarketData(*fx.module).adsAnalogs, MarketData(*fx.module).adsType3}) {
        // The factor's columns came with the addition above, so their fields have to be created
        // before the dataset is opened and asked for them.
        CreateFactorFields(*fx.module, ds);
        if (ds == MarketData(*fx.module).adsType3)
            ds->setSql(QStringLiteral("SELECT Parcels.*, Type3.* FROM Type3 LEFT JOIN Parcels ON "
                                      "Type3.ParcelID = Parcels.ID ORDER BY Type3.ParcelID"));
        ds->open();
        Field* vid = ds->fieldByName(QStringLiteral("VID%1").arg(id));
        Field* fi = ds->fieldByName(QStringLiteral("FI%1").arg(id));
        ds->first();
        ds->edit();
        vid->setText(QStringLiteral("Нет")); // the pick list's text
        ds->post();
        EXPECT_EQ(fi->asLargeInt(), 7) << ds->name().toStdString();
        EXPECT_EQ(vid->displayText(), QStringLiteral("Нет"));
        ds->edit();
        // The first value has code 3, so the code must follow when only the ID is set.
        vid->setValue(QVariant(ReadFactorValues(fx.h(), id)[0].id)); // set by ID (group modification)
        ds->post();
        EXPECT_EQ(fi->asLargeInt(), 3);
        ds->edit();
        vid->clear();
        ds->post();
        EXPECT_TRUE(fi->isNull());
        ds->edit();
        // No value has this ID, so the row is refused; cancel() then drops the edit before the
        // dataset is closed.
        vid->setValue(99999);
        EXPECT_TRUE(ProjectFixture::refusal(ds).has_value());
        ds->cancel();
        ds->close();
    }
}

TEST(Kind3ListPage, StatementWithAndWithoutAreaAndFilter)
{
    FactorFixture fx;
    const qint64 id = addQualitative(fx, {{0, "Есть", 1}});
    const QStringList factors = Kind3FactorColumns(fx.h());
    EXPECT_EQ(factors, (QStringList{QStringLiteral("FI%1").arg(id), QStringLiteral("VID%1").arg(id)}));
    QString warning;
    const CostChainSettings settings = ReadCostChainSettings(fx.module->database(), warning);
    // The joined rows are wrapped in a named subquery, so that conditions and filters placed
    // around it can use its column names.
    const QString base = Kind3PageSelect(settings, factors);
    EXPECT_TRUE(base.startsWith(QLatin1String("SELECT * FROM (")));
    EXPECT_TRUE(base.endsWith(QLatin1String(") AS Type3Rows")));
    // Parcels 2 and 5 lie in different districts, so area and filter together must leave parcel 2
    // alone.
    fx.exec(QStringLiteral("UPDATE Type3 SET FI%1 = 1 WHERE ParcelID IN (2, 5)").arg(id));

    const Kind3Condition none = Kind3PageCondition(QString());
    EXPECT_TRUE(none.text.isEmpty());
    const Kind3Condition area = Kind3PageCondition(QStringLiteral("01002%"));
    // The pattern itself travels as a parameter and is not written into the condition.
    EXPECT_EQ(area.text, QStringLiteral("KLADR LIKE :KLADRPattern"));
    std::map<QString, QVariant> params;
    for (const auto& [n, v] : area.parameters)
        params[n] = v;

    const struct {
        QString condition, filter;
        QStringList rows;
    } cases[] = {
        {QString(), QString(), {"1", "2", "3", "4", "5", "6"}},
        {area.text, QString(), {"1", "2", "3", "4"}},
        {QString(), QStringLiteral("FI%1 = 1").arg(id), {"2", "5"}},
        {area.text, QStringLiteral("FI%1 = 1").arg(id), {"2"}},
    };
    for (const auto& c : cases) {
        PageQuery q;
        q.baseSql = base;
        q.ownCondition = c.condition;
        q.filter = c.filter;
        // Area grows with the ID, so ascending order gives the parcels in ID order.
        q.sortField = QStringLiteral("Area");
        q.sortAscending = true;
        const QString sql = QStringLiteral("SELECT ParcelID FROM (") + AssemblePageQuery(q) + u')';
        // The same parameters go with all four cases, including the two whose statement has no
        // :KLADRPattern.
        EXPECT_EQ(column(fx, sql, params), c.rows) << sql.toStdString();
    }
    // The cost columns are there, computed from the specific value.
    EXPECT_EQ(column(fx, QStringLiteral("SELECT Cost2 FROM (%1) WHERE ParcelID = 2").arg(base)), QStringList{"40000"});
}

TEST(Analogs, NamesOfNewAnalogs)
{
    FactorFixture fx;
    fx.exec("DELETE FROM Analogs");
    fx.exec("INSERT INTO Analogs (Name) VALUES ('Аналог 0006'), ('Аналог 0007'), ('Аналог 0008'), ('Аналог 0009'), "
            "('Аналог 0010'), ('аналог 0011')");
    // After 5 the names 0006 to 0010 are taken, and 0011 is free because the stored one starts
    // with a small letter.
    EXPECT_EQ(NextAnalogName(fx.h(), 5), QStringLiteral("Аналог 0011"));
    fx.exec("INSERT INTO Analogs (Name) WITH RECURSIVE n(i) AS (SELECT 12 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
            "SELECT printf('Аналог %04d', i) FROM n");
    EXPECT_EQ(NextAnalogName(fx.h(), 10), QStringLiteral("Аналог 0011")); // letter case counts
    // From 0012 on the names up to 0200 are taken, and the answer is an empty string: the search
    // does not go back to lower free numbers such as 0001.
    EXPECT_EQ(NextAnalogName(fx.h(), 11), QString());
}

TEST(Analogs, NameIsUniqueWithAClearMessage)
{
    FactorFixture fx;
    // ID 0 stands for an analog not stored yet, which has no name of its own to be excepted.
    EXPECT_EQ(AnalogNameRefusal(fx.h(), 0, QStringLiteral("Аналог 0004")), QString());
    EXPECT_EQ(AnalogNameRefusal(fx.h(), 1, QStringLiteral("Аналог 0001")), QString()); // its own name
    EXPECT_EQ(AnalogNameRefusal(fx.h(), 1, QStringLiteral("Аналог 0002")),
              QStringLiteral("Объект-аналог с наименованием \"Аналог 0002\" уже есть. Введите другое наименование."));
    fx.exec("INSERT INTO Analogs (Name) VALUES ('')");
    // A null name counts as equal to the stored empty one and gets its own message, as there is no
    // name to quote.
    EXPECT_EQ(AnalogNameRefusal(fx.h(), 0, QVariant()),
              QStringLiteral("Объект-аналог без наименования уже есть. Введите наименование объекта-аналога."));
}

TEST(Analogs, DeleteShownTakesOnlyTheShownOnesAtOnce)
{
    FactorFixture fx;
    // Costs 6 and 7 exceed 5, so two analogs go and the first, at exactly 5, stays.
    EXPECT_EQ(DeleteShownAnalogs(fx.session(), fx.h(), QStringLiteral("SELECT * FROM Analogs WHERE SCCost > :v"),
                                 {{QStringLiteral("v"), 5}}),
              2);
    EXPECT_EQ(column(fx, QStringLiteral("SELECT Name FROM Analogs")), QStringList{"Аналог 0001"});
    // A statement that shows nothing deletes nothing and reports 0 instead of failing.
    EXPECT_EQ(DeleteShownAnalogs(fx.session(), fx.h(), QStringLiteral("SELECT * FROM Analogs WHERE 0"), {}), 0);
}
