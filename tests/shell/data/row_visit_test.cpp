// Reading the rows of a select by one call per row (VisitRows): the values of
// every row and column as a plain read gives them, whether the columns fit
// the one function or not, and a failure of the visit comes out of the read.
#include "ProjectFixture.h"
#include "shell/data/RowVisit.h"
#include "shell/data/StoredNumber.h"

#include <QSet>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// The statement the connection is stepping while a row is visited.
QString runningStatement(sqlite3* h)
{
    for (sqlite3_stmt* st = sqlite3_next_stmt(h, nullptr); st; st = sqlite3_next_stmt(h, st))
        if (sqlite3_stmt_busy(st))
            return QString::fromUtf8(sqlite3_sql(st));
    return {};
}

} // namespace

TEST(RowVisit, EveryRowAndColumnAsAPlainReadAlsoPastTheFunctionsArgumentsAndAFailureComesOut)
{
    ProjectFixture p;
    p.exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, X DOUBLE, S TEXT)");
    for (int i = 1; i <= 50; ++i)
        p.exec("INSERT INTO T (ID, X, S) VALUES (?, ?, ?)",
               {i, i % 7 == 0 ? QVariant() : QVariant(i * 0.5), QStringLiteral("код %1").arg(i)});
    // A few columns; the most the one function takes with the visit (127
    // arguments), one more, and many more: each read by the aggregate up to
    // that bound and row by row past it. Every FROM part gives its rows in
    // the order and within the limit the plain select gives.
    const int most = sqlite3_limit(p.h(), SQLITE_LIMIT_FUNCTION_ARG, -1) - 1;
    const char* const fromParts[] = {"T WHERE ID > 10", "T WHERE ID > 10 ORDER BY ID DESC",
                                     "T ORDER BY S LIMIT 7 OFFSET 3", "T WHERE X IS NULL ORDER BY -ID LIMIT 4"};
    for (const int count : {3, most, most + 1, 300}) {
        for (const char* fromPart : fromParts) {
            SCOPED_TRACE(std::to_string(count) + " columns from " + fromPart);
            QStringList columns = {QStringLiteral("ID"), QStringLiteral("X"), QStringLiteral("S")};
            while (columns.size() < count)
                columns << QStringLiteral("X * %1").arg(columns.size());
            QStringList seen, expected;
            QSet<bool> byAggregate;
            VisitRows(p.h(), columns, QLatin1String(fromPart), [&](sqlite3_value* const* v) {
                byAggregate << runningStatement(p.h()).contains(QLatin1String("nuva_visit_rows"));
                const std::optional<double> last = StoredNumber(v[count - 1]);
                seen << QStringLiteral("%1 %2 %3 %4")
                            .arg(sqlite3_value_int64(v[0]))
                            .arg(StoredNumber(v[1]) ? QString::number(*StoredNumber(v[1])) : QStringLiteral("-"))
                            .arg(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v[2]))))
                            .arg(last ? QString::number(*last) : QStringLiteral("-"));
            });
            SqlStatement st(p.h(), QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" FROM ")
                                       + QLatin1String(fromPart));
            while (st.step())
                expected << QStringLiteral("%1 %2 %3 %4")
                                .arg(st.int64(0))
                                .arg(st.number(1) ? QString::number(*st.number(1)) : QStringLiteral("-"))
                                .arg(st.value(2).toString())
                                .arg(st.number(count - 1) ? QString::number(*st.number(count - 1)) : QStringLiteral("-"));
            ASSERT_FALSE(expected.isEmpty());
            EXPECT_EQ(seen, expected);
            EXPECT_EQ(byAggregate, QSet<bool>{count <= most});
        }
    }

    // The visit's own exception ends the read and comes out as it was; the
    // connection reads on.
    int rows = 0;
    EXPECT_THROW(VisitRows(p.h(), {QStringLiteral("ID")}, QStringLiteral("T"),
                           [&](sqlite3_value* const*) {
                               if (++rows == 5)
                                   throw std::logic_error("fifth");
                           }),
                 std::logic_error);
    EXPECT_EQ(rows, 5);
    EXPECT_THROW(VisitRows(p.h(), {QStringLiteral("NoSuchColumn")}, QStringLiteral("T"), [](sqlite3_value* const*) {}),
                 DatabaseError);
    EXPECT_EQ(p.value("SELECT count(*) FROM T").toInt(), 50);
    // The function takes no visit from SQL text, nor any use from the
    // project's own schema (a view or trigger of a hostile file): such a
    // view fails though it would visit no row.
    EXPECT_THROW(p.value("SELECT nuva_visit_rows(1, ID) FROM T"), DatabaseError);
    p.exec("CREATE VIEW V AS SELECT nuva_visit_rows(1, ID) FROM T WHERE 0");
    EXPECT_THROW(p.value("SELECT * FROM V"), DatabaseError);
}
