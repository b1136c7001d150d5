// Every column of every page that holds numbers is filtered as a number: a
// computed column (a cost of the parcel's chain) as well as a stored one.
#include "ProgramPagesFixture.h"

#include "grid/FilterCondition.h"
#include "grid/PexDBGrid.h"
#include "shell/data/DataSet.h"

namespace {

class NumberColumns : public ProgramPages {
protected:
    // Parcels of every kind with every stored figure of the cost chain,
    // each parcel's own.
    QString projectWithFigures()
    {
        const QString path = project(QStringLiteral("figures.nuva"), 3);
        {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("figures"));
            ExecSql(SqliteHandle(db), QStringLiteral("UPDATE Parcels SET Area = 100 + 7 * ID, Cost = 1000 + 10 * ID, "
                                                     "SCCost = 10 + ID, CurCost = 500 * ID + 0.25, AvSCCost = 20 + ID, "
                                                     "ServitutPercent = IIF(ID % 2 = 0, 5, NULL)"));
        }
        CloseConnection(QStringLiteral("figures"));
        return path;
    }
};

} // namespace

// On every page the ribbon shows, every column of its grid whose rows hold
// numbers (and at least one) offers the filter's operations of numbers, and
// «равно», «больше» and «меньше» the middle value of its rows show the rows
// SQL counts over the page's statement.
TEST_F(NumberColumns, EveryColumnOfNumbersOfEveryPageIsFilteredAsANumber)
{
    startJoined();
    answers = {};
    open(projectWithFigures());
    QStringList wrong, checked;
    for (const QString& command : pageCommands()) {
        if (shownAfter(command).isEmpty())
            continue;
        auto* page = dynamic_cast<TTablePage*>(main()->CurrentForm);
        if (!page || !page->Grid || !page->PageDataSet() || !page->PageDataSet()->isActive() || !page->FilterApplies())
            continue; // a view whose rows its own choice selects keeps the filter for later
        DataSet& ds = *page->PageDataSet();
        TPexDBGrid& grid = *page->Grid;
        const bool ownFilter = page->BaseSql().isEmpty();
        const QString rows = ownFilter ? ds.rowsStatement() : page->PageSql();
        sqlite3* h = SqliteHandle(ds.database());
        const auto count = [&](const QString& condition, const QVariant& value) {
            return QueryValue(h, QStringLiteral("SELECT count(*) FROM (%1) WHERE %2").arg(rows, condition), {value})
                .toLongLong();
        };
        for (int c = grid.GetFixedCols(); c < grid.GetColCount(); ++c) {
            const Field* f = grid.GetColumn(c).Field.GetField();
            if (!f || f->fieldKind() != FieldKind::Data || f->dataSet() != &ds)
                continue;
            const QString column = QuoteIdent(f->fieldName());
            const QString where = command + u' ' + f->fieldName();
            qint64 values = 0;
            try {
                values = count(column + QStringLiteral(" IS NOT NULL AND ?"), 1);
                if (values == 0
                    || count(QStringLiteral("typeof(%1) IN ('integer', 'real') AND ?").arg(column), 1) != values)
                    continue; // no number, or not numbers only
            } catch (const DatabaseError&) {
                continue; // a column the page's statement does not give by its name
            }
            checked << where;
            const FilterFieldKind kind = FilterKindOf(f->dataType(), grid.GetColumn(c).PickList != nullptr);
            if (kind == FilterFieldKind::PickList || kind == FilterFieldKind::Boolean)
                continue; // codes chosen from a list, or yes and no
            if (kind != FilterFieldKind::Number) {
                wrong << where + QStringLiteral(": filtered as ") + FilterOperations(kind).join(u'/');
                continue;
            }
            const QVariant middle = QueryValue(h, QStringLiteral("SELECT %1 FROM (%2) WHERE %1 IS NOT NULL ORDER BY %1 "
                                                                 "LIMIT 1 OFFSET ?")
                                                      .arg(column, rows),
                                               {values / 2});
            const struct {
                int operation;
                const char* op;
            } operations[] = {{0, "="}, {2, ">"}, {4, "<"}};
            for (const auto& o : operations) {
                FilterFrameInput in;
                in.fieldName = f->fieldName();
                in.type = f->dataType();
                in.operation = o.operation;
                in.value = QString::number(middle.toDouble(), 'g', 17).replace(u'.', u',');
                const FilterResult condition = BuildFilterCondition(in);
                ASSERT_TRUE(condition.ok()) << condition.error.toStdString();
                messages.clear(); // the pages' own news (the template's empty tables)
                page->ApplyFilter(condition.condition);
                QCoreApplication::processEvents();
                const qint64 shown = page->PageDataSet()->recordCount();
                const qint64 counted = count(column + QLatin1Char(' ') + QLatin1String(o.op) + QStringLiteral(" ?"), middle);
                page->ApplyFilter(QString());
                if (!messages.isEmpty())
                    wrong << where + QStringLiteral(": ") + messages.join(u' ');
                if (shown != counted)
                    wrong << QStringLiteral("%1 %2 %3: %4 rows shown, %5 counted")
                                 .arg(where, QLatin1String(o.op), in.value)
                                 .arg(shown)
                                 .arg(counted);
            }
        }
    }
    // The parcels' costs among them: each a column the chain computes.
    for (const char* cost : {"CurCost", "CurSCCost", "Cost2", "ServitutCost", "ServitutCost2", "TotalCost"})
        EXPECT_TRUE(checked.contains(QStringLiteral("aParcels ") + QLatin1String(cost))) << cost;
    EXPECT_GT(checked.size(), 60);
    EXPECT_EQ(wrong, QStringList()) << wrong.join(u'\n').toStdString();
}
