#include "shell/data/RowVisit.h"

#include <exception>
#include <sqlite3.h>
#include <vector>

#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

namespace {

// The aggregate "nuva_visit_rows(visit, column, ...)" hands each row's
// values to the visit bound as its first argument (a pointer of the type
// below, which no SQL text can make) and gives NULL.
constexpr const char* kVisitType = "nuva-row-visit";
constexpr const char* kFunction = "nuva_visit_rows";

struct Visit {
    const std::function<void(sqlite3_value* const*)>* row = nullptr;
    std::exception_ptr failure;
};

void visitStep(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* visit = argc > 0 ? static_cast<Visit*>(sqlite3_value_pointer(argv[0], kVisitType)) : nullptr;
    if (!visit) {
        sqlite3_result_error(ctx, "nuva_visit_rows: no visit", -1);
        return;
    }
    try {
        (*visit->row)(argv + 1);
    } catch (...) {
        // Nothing is thrown through SQLite: the read stops and VisitRows
        // throws it again.
        visit->failure = std::current_exception();
        sqlite3_result_error(ctx, "nuva_visit_rows: the visit failed", -1);
    }
}

void visitFinal(sqlite3_context* ctx)
{
    sqlite3_result_null(ctx);
}

} // namespace

void RegisterRowVisitFunction(sqlite3* handle)
{
    sqlite3_create_function_v2(handle, kFunction, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr, visitStep,
                               visitFinal, nullptr);
}

void VisitRows(sqlite3* db, const QStringList& columns, const QString& fromPart,
               const std::function<void(sqlite3_value* const* values)>& row)
{
    // The rows of the plain select, in its order and within its LIMIT,
    // whichever way they are handed over: the aggregate takes them from
    // that select as a subquery (which SQLite flattens when the FROM part
    // holds neither; with them the subquery keeps its order, the outer
    // aggregate being no built-in one).
    QStringList list;
    if (columns.isEmpty())
        list << QStringLiteral("NULL");
    for (int c = 0; c < columns.size(); ++c)
        list << columns[c] + QStringLiteral(" AS c") + QString::number(c);
    const QString select = QStringLiteral("SELECT ") + list.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + fromPart;
    // A function takes a bounded number of arguments (the visit's pointer
    // and the columns): more columns are read row by row from the statement.
    if (columns.size() + 1 > sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, -1)) {
        SqlStatement st(db, select);
        std::vector<sqlite3_value*> values(size_t(columns.size()));
        while (st.step()) {
            for (int c = 0; c < columns.size(); ++c)
                values[size_t(c)] = sqlite3_column_value(st.handle(), c);
            row(values.data());
        }
        return;
    }
    QString arguments = QStringLiteral("?1");
    for (int c = 0; c < columns.size(); ++c)
        arguments += QStringLiteral(", c") + QString::number(c);
    SqlStatement st(db, QStringLiteral("SELECT %1(%2) FROM (%3)").arg(QLatin1String(kFunction), arguments, select));
    Visit visit;
    visit.row = &row;
    sqlite3_bind_pointer(st.handle(), 1, &visit, kVisitType, nullptr);
    try {
        while (st.step()) { }
    } catch (const DatabaseError&) {
        if (visit.failure)
            std::rethrow_exception(visit.failure);
        throw;
    }
}
