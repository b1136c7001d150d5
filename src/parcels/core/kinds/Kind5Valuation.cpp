/*
 * Values kind-5 parcels from their bordering parcels: two text lists, border shares in percent and
 * specific costs, are parsed into numbers, and their weighted sum becomes the parcel's SCCost. The
 * job refuses a user without change rights, then hands the page's SQL to a run that first reads
 * and computes every parcel and then updates them, all inside one write transaction. A sum that is
 * not finite, a cancel or a database error ends the run before its commit, so results are reported
 * only for a complete pass.
 */
#include "parcels/kinds/Kind5Valuation.h"
#include "platform/NumberFormat.h"

#include "parcels/ListEntries.h"
#include "parcels/WriteTransaction.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/StoredResult.h"

#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

double ReadBorderNumber(const QString& entry)
{
    return ReadBorderNumber(QStringView(entry));
}

// Takes the longest numeric prefix, with comma or point as the decimal mark, and ignores what
// follows: "60,5 %" gives 60.5. An entry with no digits gives 0.
double ReadBorderNumber(QStringView entry)
{
    // The leading number is in ASCII: the rest of the entry is not needed.
    QVarLengthArray<char, 64> text;
    for (const QChar c : entry.trimmed()) {
        // Stopping here also keeps the narrowing to char below lossless.
        if (c.unicode() > 0x7F)
            break;
        text.append(c == u',' ? '.' : char(c.unicode()));
    }
    const char* p = text.constData();
    const char* end = p + text.size();
    const char* start = p;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    bool any = p > digits;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        any = any || p > fraction;
        if (p == fraction && !any)
            return 0;
    }
    if (!any)
        return 0;
    // An exponent counts only with its digits.
    bool negativeExponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) {
            negativeExponent = *q == '-';
            ++q;
        }
        const char* expDigits = q;
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
        // Without exponent digits p stays before the "e", so "12e" reads as 12, while "12e+3" is
        // taken whole.
        if (q > expDigits)
            p = q;
    }
    // The reading takes no leading "+".
    const char* from = *start == '+' ? start + 1 : start;
    double value = 0;
    const auto [ptr, ec] = FromCharsC(from, p, value);
    // The same error code covers too large and too small, so the exponent's sign tells them apart:
    // "1e-400" becomes 0, "1e400" an infinity, which later makes the sum non-finite and stops the
    // run.
    if (ec == std::errc::result_out_of_range) {
        if (negativeExponent)
            return 0;
        return *start == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc() || ptr != p)
        return 0;
    return value;
}

std::vector<double> ReadBorderNumbers(const QString& text)
{
    std::vector<double> numbers;
    // An unreadable entry is stored as 0, not dropped, so later entries keep their positions for
    // the pairing with the other list.
    ForEachListEntry(text, [&](QStringView entry) { numbers.push_back(ReadBorderNumber(entry)); });
    return numbers;
}

// Pairs shares and costs by position: shares 60 and 40 with costs 10 and 20 give 6 + 8 = 14.
Kind5Value Kind5SpecificValue(const QString& perimeters, const QString& scCosts)
{
    const std::vector<double> shares = ReadBorderNumbers(perimeters);
    const std::vector<double> values = ReadBorderNumbers(scCosts);
    // Summed as long doubles: a share of a value near the largest number
    // (60 % of 1e308) is no overflow on the way.
    long double weighted = 0;
    // With fewer shares than costs nothing is summed and the parcel ends up without a value;
    // surplus shares are ignored.
    if (shares.size() >= values.size())
        for (size_t i = 0; i < values.size(); ++i)
            weighted += static_cast<long double>(values[i]) * shares[i] * 0.01L;
    const double sum = double(weighted);
    if (!std::isfinite(sum))
        return {std::nullopt, false};
    if (sum <= 0.0001)
        return {};
    // Stored as a number of six decimals.
    return {ParseNumberC(QString::number(sum, 'f', 6)).value_or(sum), true};
}

Kind5Outcome ValueKind5Parcels(sqlite3* db, const QString& pageSql, const std::map<QString, QVariant>& params,
                               Feedback* feedback)
{
    Kind5Outcome out;
    struct Parcel {
        qint64 id;
        std::optional<double> value;
    };
    std::vector<Parcel> parcels;
    try {
        // The parcels are read and written in one write transaction: no other
        // copy's commit comes between the values read and those written.
        WriteTransaction transaction(db);
        {
            // The page's query is wrapped as a subquery, so it must expose these four column
            // names; its other columns do not matter.
            SqlStatement rows(db,
                              QStringLiteral("SELECT ParcelID, CadastralNo2, BorderPerimetrs, BorderSCCosts FROM (")
                                  + pageSql + u')');
            for (const auto& [name, value] : params)
                rows.bind(name, value);
            while (rows.step()) {
                const Kind5Value v = Kind5SpecificValue(rows.value(2).toString(), rows.value(3).toString());
                // One such parcel ends the whole run, before any update has been issued.
                if (!v.finite || (v.value && NonFiniteResult({{"SCCost", *v.value}}))) {
                    out.error = QStringLiteral("Участок %1: сумма УПКС граничащих участков не является конечным "
                                               "числом. Проверьте периметры и УПКС граничащих участков; значения "
                                               "участков не записаны.")
                                    .arg(rows.value(1).toString());
                    return out;
                }
                // Parcels without a value are kept too, so that the update replaces their former
                // SCCost with a null.
                parcels.push_back({rows.int64(0), v.value});
            }
        }
        // In the order of the parcels' table: the pages of the file are then
        // written once each, whatever order the page's rows are in.
        std::sort(parcels.begin(), parcels.end(), [](const Parcel& a, const Parcel& b) { return a.id < b.id; });
        const qint64 total = qint64(parcels.size());
        SqlStatement update(db, QStringLiteral("UPDATE Parcels SET SCCost = ? WHERE ID = ?"));
        for (qint64 i = 0; i < total; ++i) {
            if (feedback) {
                if (feedback->IsCanceled()) {
                    out.canceled = true;
                    return out;
                }
                // True for rows 0, 1024, 2048 and so on; the cancel above is polled for each row.
                if ((i & 1023) == 0)
                    feedback->SetProgress(i, total);
            }
            const Parcel& p = parcels[size_t(i)];
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            update.reset();
            update.bind(1, p.value ? QVariant(*p.value) : QVariant(QMetaType(QMetaType::Double)));
            update.bind(2, p.id);
            update.exec();
        }
        transaction.commit();
        if (feedback)
            feedback->SetProgress(total, total);
        out.rows = int(total);
    } catch (const DatabaseError& e) {
        out.error = e.text;
        out.rows = 0;
    }
    return out;
}

JobResult Kind5ValuationJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
    if (const QString refusal = ChangeRefusal(session_, db); !refusal.isEmpty())
        return JobResult::Failed(refusal);
    const Kind5Outcome out = ValueKind5Parcels(SqliteHandle(db), pageSql_, params_, &feedback);
    if (!out.error.isEmpty())
        return JobResult::Failed(out.error);
    // A cancelled run carries no row count, because it returned before the commit.
    if (out.canceled)
        return JobResult::Canceled();
    return JobResult::Done(out.rows);
}
