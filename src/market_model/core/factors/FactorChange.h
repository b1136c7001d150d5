#pragma once
// Value factors and their run-time columns. A factor in use (Standart 1 or
// 2) owns columns in Type3 and Analogs named after its ID: FF<id> for a
// numeric factor, FI<id> (code) and VID<id> (FQValues ID) for a qualitative
// one. Adding, changing and deleting a factor is one transaction here: the
// Factors row, its qualitative values, the rewrite of the stored codes, the
// columns' DDL and the groups' new ranges either all happen or none does.
#include "market_model/FactorHelpers.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/Session.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <vector>

class Feedback;
struct sqlite3;

// Standart of a factor: a user factor, a typical factor in use or not.
enum FactorStandart { StandartTypicalUnused = 0, StandartTypicalUsed = 1, StandartUser = 2 };

// The Factors row.
struct FactorRecord {
    qint64 id = 0;
    QString name;
    bool numeric = true;
    QString edIzm; // unit of a numeric factor; empty (NULL) for a qualitative one
    QString dataSource = QStringLiteral("User"); // "User", "Area" or "Cost"
    int standart = StandartUser;
    bool modeling = false;
};

// The sources of a numeric factor's values the factor dialog offers, in its
// order: the factor's own column of the kind-3 parcels ("User"), or a column
// of the parcels; with the item's text and the name it gives a new factor.
struct FactorDataSource {
    QString source; // the DataSource text
    QString item;
    QString factorName; // empty: the user names it
};
const std::vector<FactorDataSource>& FactorDataSources();

// The stored row of a factor; nullopt when there is none.
std::optional<FactorRecord> ReadFactor(sqlite3* db, qint64 id);

// The run-time columns of a factor kind ("FF12"; "FI12", "VID12").
QStringList FactorColumnNames(qint64 id, bool numeric);
// The statements that make or drop them in Type3 and Analogs, in the order
// the program always ran them (Type3 then Analogs, the code before the ID).
QStringList AddFactorColumnsSql(qint64 id, bool numeric);
QStringList DropFactorColumnsSql(qint64 id, bool numeric);

// What decides a factor's columns.
struct FactorColumnsKind {
    bool numeric = true;
    int standart = StandartUser;
    bool hasColumns() const { return standart > 0; }
};
// The DDL of a factor going from `before` (nullopt: a new factor) to
// `after` (nullopt: deleted): a changed kind of a factor in use drops the
// old columns and adds the new ones; a typical factor taken into use gets
// its columns, one taken out of use loses them; otherwise nothing.
QStringList FactorColumnsDdl(qint64 id, const std::optional<FactorColumnsKind>& before,
                             const std::optional<FactorColumnsKind>& after);

// A qualitative value as the factor dialog holds it: FactorValue, read by
// ReadFactorValues (market_model/FactorHelpers.h).

// The dialog's check at OK, in order: the name, the values' texts (trimmed
// in place; duplicates compared without letter case, Cyrillic included),
// and for a qualitative factor every value's code (1 or more) and text.
// Empty when the input is good; else the message to show.
QString ValidateFactorInput(const QString& name, bool numeric, std::vector<FactorValue>& values);

// The stored codes to rewrite for a qualitative factor after its values
// were edited: a value whose code changed gets its new code in FI where VID
// names it; a value deleted in the dialog is cleared (VID and FI NULL)
// where a row still names it.
struct CodeRewrite {
    qint64 valueId = 0;
    std::optional<qint64> code; // nullopt: clear VID and FI
};
std::vector<CodeRewrite> FactorCodeRewrites(const std::vector<FactorValue>& before,
                                            const std::vector<FactorValue>& after);
// A statement with its values.
struct BoundStatement {
    QString sql;
    QVariantList values;
};
// The statements of one rewrite over Type3 and Analogs.
std::vector<BoundStatement> CodeRewriteSql(qint64 factorId, const CodeRewrite& rewrite);

// A command of the factor page.
struct FactorChangeRequest {
    enum class Kind { Add, Change, Delete };
    Kind kind = Kind::Add;
    FactorRecord factor; // Add: the new row (id ignored); Change: the row after; Delete: the row
    // The factor's qualitative values after the dialog (Add, Change).
    std::vector<FactorValue> values;
};

struct FactorChangeOutcome {
    qint64 factorId = 0;
    QStringList ddl; // the DDL that ran
    int rewrites = 0; // code rewrites made
    int groupRanges = 0; // ranges given to groups when Modeling was switched on
    QString information; // a message to show (the factor has no spread of values)
};

// Runs the command on the connection in one transaction (the caller has
// none open); a refusal or failure rolls it all back and throws
// DatabaseError with the reason. The feedback, when given, follows the
// statements (DROP COLUMN rewrites a whole table: SQLite's progress handler
// reports from inside it) and may cancel, which rolls back and throws
// FactorChangeCanceled.
struct FactorChangeCanceled { };
FactorChangeOutcome ApplyFactorChange(sqlite3* db, const FactorChangeRequest& request, Feedback* feedback = nullptr);

// When Modeling of a factor is switched on: every group that has ranges
// and none of this factor gets the factor's whole range over the kind-3
// parcels (numeric) or its codes (qualitative) as its own range (Derive 1,
// Break 0, Modeling 0). A factor the groups already know gets none; one
// without a spread gets none and the returned message. Runs in the
// caller's transaction.
struct GroupRangesOutcome {
    int added = 0;
    QString information;
};
GroupRangesOutcome AddFactorToGroups(sqlite3* db, qint64 factorId, bool numeric);

// Whether a table has a column.
bool TableHasColumn(sqlite3* db, const QString& table, const QString& column);

// The command as a job on its own connection to the project (a DROP COLUMN
// on a million kind-3 parcels takes a while): the result's value is the
// FactorChangeOutcome (result.Value<FactorChangeOutcome>()); a refusal (the
// session's user may not change the project, or a rule) is a failed result
// with the reason, a cancel rolls everything back.
class FactorChangeJob : public DatabaseJob {
public:
    FactorChangeJob(const Session& session, FactorChangeRequest request)
        : DatabaseJob(session.projectPath()), session_(session), request_(std::move(request))
    { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    Session session_;
    FactorChangeRequest request_;
};
