#pragma once
// The kind-5 valuation: a parcel's specific value (Parcels.SCCost) is the
// sum of its bordering parcels' specific values weighted by the share of its
// perimeter each of them borders.
//
// The lists are texts of entries separated by ";" or line breaks; blanks
// around an entry are ignored and empty entries dropped. An entry reads as
// its longest leading decimal number ("," or "." before the decimals, an
// exponent allowed); an entry that does not begin with one reads as 0
// ("abc", "nan", "inf", "0x1A"). The i-th share belongs to the i-th value;
// shares beyond the values are ignored, fewer shares than values give no
// value, and a sum of 0.0001 or less gives none either.
#include "shell/data/DatabaseJob.h"
#include "shell/data/Session.h"

#include <QString>
#include <QVariant>
#include <map>
#include <optional>
#include <vector>

class Feedback;
struct sqlite3;

// An entry as a number (0 when it does not begin with one).
double ReadBorderNumber(const QString& entry);
double ReadBorderNumber(QStringView entry);
std::vector<double> ReadBorderNumbers(const QString& text);

struct Kind5Value {
    std::optional<double> value; // none: the parcel gets no value
    bool finite = true; // false: the sum overflowed (no value may be stored)
};
// The weighted sum as stored (six decimals).
Kind5Value Kind5SpecificValue(const QString& perimeters, const QString& scCosts);

struct Kind5Outcome {
    int rows = 0; // parcels valued (the rows of the statement)
    bool canceled = false;
    QString error; // nothing was stored when set
};
// Values the parcels of the page's rows: pageSql is the page's statement (a
// derived table with ParcelID, CadastralNo2, BorderPerimetrs and
// BorderSCCosts) with its named parameters. Every parcel is written by its ID,
// all of them in one transaction; a sum that is not a finite number stores
// nothing and names the parcel in the error.
Kind5Outcome ValueKind5Parcels(sqlite3* db, const QString& pageSql, const std::map<QString, QVariant>& params,
                               Feedback* feedback);

// The valuation as the page runs it, on the job's own connection, for the
// session's user (refused, nothing written, when the user may not change the
// project). Done: the number of parcels valued.
class Kind5ValuationJob : public DatabaseJob {
public:
    Kind5ValuationJob(const Session& session, const QString& pageSql, std::map<QString, QVariant> params)
        : DatabaseJob(session.projectPath()), session_(session), pageSql_(pageSql), params_(std::move(params))
    { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    Session session_;
    QString pageSql_;
    std::map<QString, QVariant> params_;
};
