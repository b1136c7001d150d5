// Reading the rows of a select by one call per row (VisitRows): the values of
// every row and column as a plain read gives them, whether the columns fit
// the one function or not, and a failure of the visit comes out of the read.
#include "ProjectFixture.h"
#include "shell/data/RowVisit.h"
#include "shell/data/StoredNumber.h"

#include <gtest/gtest.h>
#include <stdexcept>

TEST(RowVisit, EveryRowAndColumnAsAPlainReadAlsoPastTheFunctionsArgumentsAndAFailureComesOut)
{
    ProjectFixture p;
    p.exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, X DOUBLE, S TEXT)");
    for (int i = 1; i <= 50; ++i)
        p.exec("INSERT INTO T (ID, X, S) VALUES (?, ?, ?)",
               {i, i % 7 == 0 ? QVariant() : QVariant(i * 0.5), QStringLiteral("код %1").arg(i)});
    // A few columns, and more than one function call takes (the limit is
    // 127 arguments at most).
    for (const int count : {3, 300}) {
        QStringList columns = {QStringLiteral("ID"), QStringLiteral("X"), QStringLiteral("S")};
        while (columns.size() < count)
            columns << QStringLiteral("X * %1").arg(columns.size());
        QStringList seen, expected;
        VisitRows(p.h(), columns, QStringLiteral("T WHERE ID > 10 ORDER BY ID"), [&](sqlite3_value* const* v) {
            const std::optional<double> last = StoredNumber(v[count - 1]);
            seen << QStringLiteral("%1 %2 %3 %4")
                        .arg(sqlite3_value_int64(v[0]))
                        .arg(StoredNumber(v[1]) ? QString::number(*StoredNumber(v[1])) : QStringLiteral("-"))
                        .arg(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v[2]))))
                        .arg(last ? QString::number(*last) : QStringLiteral("-"));
        });
        SqlStatement st(p.h(),
                        QStringLiteral("SELECT ") + columns.join(u',')
                            + QStringLiteral(" FROM T WHERE ID > 10 "
                                             "ORDER BY ID"));
        while (st.step())
            expected << QStringLiteral("%1 %2 %3 %4")
                            .arg(st.int64(0))
                            .arg(st.number(1) ? QString::number(*st.number(1)) : QStringLiteral("-"))
                            .arg(st.value(2).toString())
                            .arg(st.number(count - 1) ? QString::number(*st.number(count - 1)) : QStringLiteral("-"));
        EXPECT_EQ(seen.size(), 40) << count;
        EXPECT_EQ(seen, expected) << count;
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
    // The function takes no visit from SQL text.
    EXPECT_THROW(p.value("SELECT nuva_visit_rows(1, ID) FROM T"), DatabaseError);
}
