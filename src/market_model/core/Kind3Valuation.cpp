#include "market_model/Kind3Valuation.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <functional>
#include <sqlite3.h>

#include "market_model/FactorHelpers.h"
#include "market_model/GroupValuation.h"
#include "market_model/MarketModelData.h"
#include "market_model/ModelFormula.h"
#include "market_model/groups/GroupCounts.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/ChangeHistory.h"
#include "market_model/groups/GroupClause.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"
#include "shell/data/StoredResult.h"
#include "shell/data/Tdm.h"

namespace {

constexpr double kReferenceAreaFloor = 0.000001;

// The values a group reads of one parcel of its set.
QString parcelSelect(const QStringList& columns)
{
    QString select = QStringLiteral("SELECT Parcels.ID, Parcels.Area, Parcels.CadastralNo");
    for (const QString& c : columns)
        select += QStringLiteral(", Type3.") + QuoteIdent(c);
    return select
        + QStringLiteral(" FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID WHERE Type3.ParcelID = ?");
}

QStringList type3Columns(sqlite3* db)
{
    QStringList names;
    SqlStatement st(db, QStringLiteral("SELECT name FROM pragma_table_info('Type3')"));
    while (st.step())
        names << st.value(0).toString();
    return names;
}

struct GroupCounts {
    int stored = 0;
    int cleared = 0;
    int errors = 0;
    int negatives = 0;
    QStringList unvalued; // a line per parcel whose value is no finite number
};

class GroupWriter {
public:
    explicit GroupWriter(sqlite3* db)
        : store_(db, setColumns(QStringLiteral(" = ?"))), clear_(db, setColumns(QStringLiteral(" = NULL")))
    { }
    // The parcel's values from its specific value and stored area; an area
    // that is no number leaves the parcel without a value, named.
    void store(qint64 id, const QString& parcel, double sccost, std::optional<double> area, GroupCounts& counts)
    {
        if (!area) {
            counts.unvalued << QStringLiteral("Участок %1: сохранено не число (Area), УПКС и КС не записаны.").arg(parcel);
            clear(id, counts);
            return;
        }
        const double cost = sccost * *area;
        if (const std::optional<QString> column = NonFiniteResult({{"SCCost", sccost}, {"Cost", cost}})) {
            counts.unvalued << NonFiniteResultLine(QStringLiteral("Участок ") + parcel, *column);
            clear(id, counts);
            return;
        }
        sqlite3_stmt* st = store_.handle();
        sqlite3_reset(st);
        sqlite3_bind_double(st, 1, sccost);
        sqlite3_bind_double(st, 2, cost);
        sqlite3_bind_int64(st, 3, id);
        step(st, store_);
        ++counts.stored;
    }
    void clear(qint64 id, GroupCounts& counts)
    {
        sqlite3_stmt* st = clear_.handle();
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, id);
        step(st, clear_);
        ++counts.cleared;
    }

private:
    static QString setColumns(const QString& value)
    {
        return QStringLiteral("UPDATE Parcels SET ") + Kind3WrittenColumns().join(value + QStringLiteral(", "))
            + value + QStringLiteral(" WHERE ID = ?");
    }
    static void step(sqlite3_stmt* st, SqlStatement& owner)
    {
        if (sqlite3_step(st) != SQLITE_DONE) {
            owner.reset(); // reports the statement's error
            throw DatabaseError(SqliteErrorText(sqlite3_db_handle(st)));
        }
    }
    SqlStatement store_;
    SqlStatement clear_;
};

// Each parcel of the set in turn, its row read by the statement (the
// parcel's ID bound): the set was decided before the run wrote anything, so
// what a group writes never moves a parcel into a later group's set.
template <typename Visit>
void visitSet(SqlStatement& st, const std::vector<qint64>& set, Visit&& visit)
{
    for (const qint64 id : set) {
        st.reset();
        st.bind(1, id);
        if (st.step())
            visit();
    }
}

void valueByReference(sqlite3* db, const std::vector<qint64>& set, double value, GroupCounts& counts)
{
    GroupWriter writer(db);
    SqlStatement st(db, parcelSelect({}));
    visitSet(st, set, [&] { writer.store(st.int64(0), st.value(2).toString(), value, st.number(1), counts); });
}

void valueByModel(sqlite3* db, const std::vector<qint64>& set, int kind, const StoredModel& model,
                  const QStringList& existingColumns, GroupCounts& counts)
{
    // A column the parcels lack makes every parcel an error.
    QStringList present;
    std::vector<int> position; // per model column: its place in the select, -1 when missing
    for (const QString& c : model.columns) {
        if (existingColumns.contains(c, Qt::CaseInsensitive)) {
            position.push_back(3 + int(present.size()));
            present << c;
        } else {
            position.push_back(-1);
        }
    }
    const std::size_t n = model.columns.size();
    std::vector<double> x(n);
    GroupWriter writer(db);
    SqlStatement st(db, parcelSelect(present));
    sqlite3_stmt* row = st.handle();
    visitSet(st, set, [&] {
        const qint64 id = sqlite3_column_int64(row, 0);
        const std::optional<double> area = StoredNumber(row, 1);
        bool ok = true;
        for (std::size_t i = 0; i < n && ok; ++i) {
            // A factor that is no stored finite number is missing, as NULL is.
            const std::optional<double> stored = position[i] < 0 ? std::nullopt : StoredNumber(row, position[i]);
            if (!stored) {
                ok = false;
                break;
            }
            double v = *stored;
            const std::vector<QLABEL>& labels = model.labels[i];
            if (!labels.empty()) {
                ok = false;
                if (std::isfinite(v) && std::abs(v) < 2147483648.0) {
                    const int code = int(std::trunc(v));
                    for (const QLABEL& l : labels)
                        if (l.Code == code) {
                            v = l.Value;
                            ok = true;
                            break;
                        }
                }
            }
            x[i] = v;
        }
        const double y = ok ? ModelValue(kind, model.coefs.data(), x.data(), n) : std::nan("");
        if (std::isfinite(y) && y < 0) {
            ++counts.negatives;
            writer.clear(id, counts);
        } else if (std::isfinite(y) && y < Kind3ErrorThreshold) {
            writer.store(id, st.value(2).toString(), y, area, counts);
        } else {
            ++counts.errors;
            writer.clear(id, counts);
        }
    });
}

// Which parcels each group of a run values, decided once before the run
// writes anything: the groups' clauses tested in one read of the parcels as
// they stand, so that a group whose factor is a column the run writes (the
// cost) values the parcels it held before the run, and no parcel twice.
struct RunSets {
    std::vector<std::vector<qint64>> ofGroup; // the parcels only that group holds, ascending
    std::vector<int> sharedOfGroup; // the parcels the group holds with others
    std::vector<qint64> unvalued; // in several groups, or in none under the top group
    // Where each parcel of the run stands: the index of the one group that
    // holds it, kInSeveral or kInNone (none under the top group).
    QHash<qint64, int> placeOf;
    bool canceled = false;
};
constexpr int kInSeveral = -2;
constexpr int kInNone = -3;
constexpr int kOutside = -1; // held by no group, outside the top group

// The sets of the groups, and a protocol line for each parcel that several
// of them hold or that none of them holds under the run's top group.
RunSets runSets(GroupClauses& clauses, const std::vector<Kind3Group>& groups, const std::optional<Kind3Group>& top,
                QStringList& lines, Feedback* feedback)
{
    RunSets sets;
    sets.ofGroup.resize(groups.size());
    sets.sharedOfGroup.resize(groups.size(), 0);
    const bool checkTop = top && !(groups.size() == 1 && groups.front().id == top->id);
    std::vector<ParcelSet> tested(groups.size() + 1);
    for (size_t i = 0; i < groups.size(); ++i)
        tested[i] = clauses.SetOf(groups[i].id);
    if (checkTop)
        tested.back() = clauses.SetOf(top->id);
    QStringList found;
    VisitParcels(
        clauses.db(), tested, {QStringLiteral("Parcels.ID"), QStringLiteral("Parcels.CadastralNo")},
        [&](sqlite3_stmt* row, int extra, const std::vector<char>& in) {
            if (sqlite3_column_type(row, extra) == SQLITE_NULL)
                return; // a row of Type3 without its parcel: no group values it
            const qint64 id = sqlite3_column_int64(row, extra);
            const auto holding = std::count(in.begin(), in.end() - 1, char(1));
            if (holding == 1) {
                const auto g = std::find(in.begin(), in.end() - 1, char(1)) - in.begin();
                sets.ofGroup[size_t(g)].push_back(id);
                sets.placeOf.insert(id, int(g));
                return;
            }
            if (holding == 0 && !(checkTop && in.back()))
                return;
            sets.placeOf.insert(id, holding == 0 ? kInNone : kInSeveral);
            const QString parcel = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(row, extra + 1)), sqlite3_column_bytes(row, extra + 1));
            sets.unvalued.push_back(id);
            if (holding == 0) {
                found << QStringLiteral("Участок %1 не входит ни в одну группу под «%2»: УПКС и КС не рассчитаны, "
                                        "прежние значения удалены.")
                             .arg(parcel, top->name);
                return;
            }
            QStringList names;
            for (size_t i = 0; i < groups.size(); ++i)
                if (in[i]) {
                    names << groups[i].name;
                    ++sets.sharedOfGroup[i];
                }
            found << QStringLiteral("Участок %1 входит в несколько групп (%2): УПКС и КС не рассчитаны, "
                                    "прежние значения удалены.")
                         .arg(parcel, names.join(QStringLiteral(", ")));
        },
        feedback);
    // A read cut short decides nothing: the run writes nothing.
    sets.canceled = feedback && feedback->IsCanceled();
    if (!sets.canceled)
        lines << found;
    return sets;
}

// A grouping by a column the run writes would put the parcels into other
// groups once the run has written them, and a second run with nothing
// changed would value them otherwise: such a run is refused before it reads
// anything, naming the factor and the way out.
QString writtenColumnRefusal(GroupClauses& clauses, const std::vector<Kind3Group>& groups)
{
    for (const Kind3Group& group : groups)
        for (const RangeTest& test : clauses.Tests(group.id)) {
            if (!Kind3WrittenColumns().contains(test.column, Qt::CaseInsensitive))
                continue;
            const QString factor = QueryValue(clauses.db(), QStringLiteral("SELECT \"Name\" FROM Factors WHERE ID = ?"),
                                              {test.factorId})
                                       .toString();
            return QStringLiteral("Группа «%1» выделена по фактору «%2», значения которого (%3) записывает сам расчёт "
                                  "УПКС: после расчёта участки оказались бы в других группах, и повторный расчёт дал бы "
                                  "другие значения. Расчёт не выполнен. Создайте пользовательский фактор, занесите в него "
                                  "копию значений и разбейте группы по нему.")
                .arg(group.name, factor, test.column);
        }
    return QString();
}

QString placeText(const std::vector<Kind3Group>& groups, int place)
{
    if (place >= 0)
        return QStringLiteral("«%1»").arg(groups[size_t(place)].name);
    return place == kInSeveral ? QStringLiteral("несколько групп") : QStringLiteral("ни одной группы");
}

// The parcels whose place among the groups differs now, within the run's
// transaction, from the place the run valued them by, each with its line.
struct MovedParcel {
    qint64 id = 0;
    QString line;
};
std::vector<MovedParcel> movedDuringRun(sqlite3* db, const std::vector<Kind3Group>& groups,
                                        const std::optional<Kind3Group>& top, const RunSets& before)
{
    GroupClauses clauses(db); // the largest values as they are now
    QStringList ignored;
    const RunSets now = runSets(clauses, groups, top, ignored, nullptr);
    QList<qint64> ids = before.placeOf.keys();
    for (auto it = now.placeOf.begin(); it != now.placeOf.end(); ++it)
        if (!before.placeOf.contains(it.key()))
            ids << it.key();
    std::sort(ids.begin(), ids.end());
    std::vector<MovedParcel> moved;
    for (const qint64 id : ids) {
        const int was = before.placeOf.value(id, kOutside);
        const int is = now.placeOf.value(id, kOutside);
        if (was == is)
            continue;
        const QString parcel = QueryValue(db, QStringLiteral("SELECT CadastralNo FROM Parcels WHERE ID = ?"), {id}).toString();
        moved.push_back({id, QStringLiteral("Участок %1 во время расчёта перешёл из %2 в %3 (его факторы изменены при "
                                            "записи значений): УПКС и КС не рассчитаны, значения удалены.")
                                 .arg(parcel, placeText(groups, was), placeText(groups, is))});
    }
    return moved;
}

void collectLeaves(sqlite3* db, qint64 id, const QString& name, std::vector<Kind3Group>& out)
{
    std::vector<Kind3Group> children;
    {
        SqlStatement st(db, QStringLiteral("SELECT ID, \"Name\" FROM Groups3 WHERE ParentID = ? ORDER BY ID"));
        st.bind(1, id);
        while (st.step())
            children.push_back({st.int64(0), st.value(1).toString()});
    }
    if (children.empty()) {
        out.push_back({id, name});
        return;
    }
    for (const Kind3Group& c : children)
        collectLeaves(db, c.id, c.name, out);
}

} // namespace

const QStringList& Kind3WrittenColumns()
{
    static const QStringList columns{QStringLiteral("SCCost"), QStringLiteral("Cost")};
    return columns;
}

std::vector<Kind3Group> Kind3LeavesUnder(sqlite3* db, qint64 groupId)
{
    std::vector<Kind3Group> leaves;
    const QVariant name = QueryValue(db, QStringLiteral("SELECT \"Name\" FROM Groups3 WHERE ID = ?"), {groupId});
    const QVariant exists = QueryValue(db, QStringLiteral("SELECT 1 FROM Groups3 WHERE ID = ?"), {groupId});
    if (exists.isNull())
        return leaves;
    collectLeaves(db, groupId, name.toString(), leaves);
    return leaves;
}

Kind3RunOutcome ValueKind3Groups(sqlite3* db, const std::vector<Kind3Group>& groups, Feedback* feedback,
                                 const std::optional<Kind3Group>& top)
{
    Kind3RunOutcome outcome;
    // One write transaction from the read of the sets to the last write: no
    // other copy's commit comes between what the run decides and what it
    // stores. Another copy's write waits for the run's end (its busy
    // timeout), as this run waits for a write under way.
    Savepoint run(db);
    GroupClauses clauses(db); // the largest values read once per run
    outcome.error = writtenColumnRefusal(clauses, groups);
    if (!outcome.error.isEmpty())
        return outcome; // nothing written
    const RunSets sets = runSets(clauses, groups, top, outcome.messages, feedback);
    if (sets.canceled) {
        outcome.canceled = true;
        run.release();
        return outcome;
    }
    // A parcel no group values (in several, or in none under the top group)
    // loses its old values: beside its neighbours' new values they would
    // look valid. The run's first write.
    if (!sets.unvalued.empty()) {
        GroupCounts counts;
        GroupWriter writer(db);
        for (const qint64 id : sets.unvalued)
            writer.clear(id, counts);
        outcome.parcelsCleared += counts.cleared;
    }
    QStringList columns;
    bool columnsRead = false;
    qint64 done = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        const Kind3Group& group = groups[g];
        const std::vector<qint64>& set = sets.ofGroup[g];
        if (feedback) {
            if (feedback->IsCanceled()) {
                outcome.canceled = true;
                break;
            }
            feedback->SetProgress(done, qint64(groups.size()));
        }
        ++done;
        GroupCounts counts;
        try {
            // A group that fails to write leaves nothing of its own; the
            // groups before it keep theirs.
            Savepoint transaction(db);
            const std::optional<Parcels3StRow> row = ReadParcels3St(db, group.id);
            if (!row || !row->AspCode) {
                outcome.messages << group.name + QStringLiteral(" - не выбран способ оценки группы, УПКС не рассчитан!!!");
                continue;
            }
            if (*row->AspCode == AspNoModel) {
                outcome.messages << group.name + QStringLiteral(" - не выбрана модель, УПКС не рассчитан!!!");
                continue;
            }
            const int code = *row->AspCode;
            if (code == AspReference) {
                const double area = row->Area.toDouble();
                if (!(area > kReferenceAreaFloor)) {
                    outcome.messages << group.name
                            + QStringLiteral(" - не задана площадь эталонного участка (не больше 0,000001 м2), "
                                             "УПКС не рассчитан!!!");
                    continue;
                }
                const double marketCost = row->MarketCost.toDouble();
                if (!row->MarketCost.isNull() && marketCost < 0) {
                    outcome.messages << group.name
                            + QStringLiteral(" - рыночная стоимость эталонного участка отрицательна!!!");
                    continue;
                }
                if (row->MarketCost.isNull() || !(marketCost > 0)) {
                    outcome.messages
                        << group.name + QStringLiteral(" - не задана рыночная стоимость эталонного участка!!!");
                    continue;
                }
                valueByReference(db, set, marketCost / area, counts);
            } else if (code >= AspLinear && code <= AspExponential) {
                if (!row->hasModel()) {
                    outcome.messages
                        << group.name + QStringLiteral(" - у выбранной модели нет коэффициентов, УПКС не рассчитан!!!");
                    continue;
                }
                StoredModel model;
                QString why;
                if (!DecodeStoredModel(row->ModelFactors.toString(), row->FactorsData, row->LabelsData, model, &why)) {
                    outcome.error = group.name + QStringLiteral(" - ") + why + QStringLiteral("!!!");
                    break;
                }
                if (!columnsRead) {
                    columns = type3Columns(db);
                    columnsRead = true;
                }
                valueByModel(db, set, code, model, columns, counts);
            } else {
                outcome.messages << group.name
                        + QStringLiteral(" - неизвестный способ оценки (код %1), УПКС не рассчитан!!!").arg(code);
                continue;
            }
            transaction.release();
        } catch (const DatabaseError& e) {
            outcome.error = group.name + QStringLiteral(" - ") + e.text;
            break;
        }
        if (set.empty() && sets.sharedOfGroup[g] == 0) {
            outcome.messages << group.name + QStringLiteral(" - в группе нет участков 3 ВР, УПКС не рассчитан!!!");
            continue;
        }
        ++outcome.groupsValued;
        outcome.messages << counts.unvalued;
        outcome.parcelsStored += counts.stored;
        outcome.parcelsCleared += counts.cleared;
        if (counts.errors > 0) {
            outcome.error = QStringLiteral("%1 - количество ошибок при вычислении УПКС: %2!!!")
                                .arg(group.name, QString::number(counts.errors));
            break;
        }
        if (counts.negatives > 0) {
            outcome.error = QStringLiteral("%1 - количество отрицательных значений при вычислении УПКС: %2!!!")
                                .arg(group.name, QString::number(counts.negatives));
            break;
        }
    }
    // The run's own writes moved parcels between the sets (a trigger of the
    // project changing the factors as the values are written): each is
    // named and loses the value it was given, which is not its group's now.
    if (!outcome.canceled && outcome.error.isEmpty()) {
        const std::vector<MovedParcel> moved = movedDuringRun(db, groups, top, sets);
        if (!moved.empty()) {
            GroupCounts counts;
            GroupWriter writer(db);
            for (const MovedParcel& m : moved) {
                writer.clear(m.id, counts);
                outcome.messages << m.line;
            }
            outcome.parcelsCleared += counts.cleared;
        }
    }
    run.release();
    if (feedback && !outcome.canceled)
        feedback->SetProgress(qint64(groups.size()), qint64(groups.size()));
    return outcome;
}

Kind3ValuationJob::Kind3ValuationJob(Tdm& module, qint64 groupId)
    : DatabaseJob(module.session().projectPath()), session_(module.session()), groupId_(groupId),
      shownName_(module.isConnected()
                     ? QueryValue(module.handle(), QStringLiteral("SELECT \"Name\" FROM Groups3 WHERE ID = ?"),
                                  {groupId})
                           .toString()
                     : QString())
{ }

JobResult Kind3ValuationJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
    const QString refusal = ChangeRefusal(session_, db);
    if (!refusal.isEmpty())
        return JobResult::Failed(refusal);
    sqlite3* h = SqliteHandle(db);
    const TDateTime start = NowTDateTime();
    // The groups are read in the run's write transaction: another copy's
    // change of the tree comes wholly before the run or after it.
    Savepoint run(h);
    const std::vector<Kind3Group> leaves = Kind3LeavesUnder(h, groupId_);
    if (leaves.empty())
        return JobResult::Failed(QStringLiteral("Группа «%1» удалена после того, как была выбрана (изменена другой "
                                                "копией программы): расчёт УПКС не выполнен.")
                                     .arg(shownName_.isEmpty() ? QString::number(groupId_) : shownName_));
    const QVariant name = QueryValue(h, QStringLiteral("SELECT \"Name\" FROM Groups3 WHERE ID = ?"), {groupId_});
    const Kind3RunOutcome outcome = ValueKind3Groups(h, leaves, &feedback, Kind3Group{groupId_, name.toString()});
    run.release();
    // The groups and parcels passed over, in the run's protocol.
    for (const QString& line : outcome.messages)
        feedback.AddProtocolLine(line);
    JobResult result = !outcome.error.isEmpty() ? JobResult::Failed(outcome.error, outcome)
        : outcome.canceled                      ? JobResult::Canceled(outcome)
                                                : JobResult::Done(outcome);
    if (!leaves.empty())
        result.history.push_back({QString(), HistoryOp::CalcCost, start, NowTDateTime(), 1});
    return result;
}

namespace {

QString canceledText(const Kind3RunOutcome& m)
{
    QString text = QStringLiteral("Расчёт УПКС прерван. До остановки рассчитано групп: %1, участков: %2.")
                       .arg(QString::number(m.groupsValued), QString::number(m.parcelsStored));
    if (m.parcelsCleared > 0)
        text += QStringLiteral(" Значения удалены у участков: %1.").arg(m.parcelsCleared);
    text += QStringLiteral(" Эти значения сохранены; остальные группы не рассчитывались.");
    return text;
}

} // namespace

QString Kind3RunReport(const JobResult& result)
{
    const Kind3RunOutcome& outcome = result.Value<Kind3RunOutcome>();
    if (result.outcome == JobResult::Outcome::Failed)
        return result.error;
    if (result.WasCanceled())
        return canceledText(outcome);
    if (outcome.parcelsStored == 0) {
        QString text = QStringLiteral("Расчёт УПКС завершён: ни одному участку значение не записано.");
        if (!outcome.messages.isEmpty())
            text += QStringLiteral(" Причины названы в протоколе расчёта.");
        return text;
    }
    return QString();
}

void ApplyKind3ValuationResult(Tdm& module, const JobResult& result)
{
    WriteJobHistory(module, result);
}
