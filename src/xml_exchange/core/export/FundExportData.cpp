// What the data-fund export reads before it writes: the requisites kept in
// FdFields, the seven kinds, the kind-3 subgroups with their valuation and
// the factor list.
#include "xml_exchange/export/FundExport.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

#include "market_model/GroupValuation.h"
#include "platform/PublishedNumber.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

namespace {

// Stored dates are written in this form, while FdRequisitesFrom reads them back with its own
// pattern; a change of order or separator here needs the same change there.
const char* const kDateFormat = "dd.MM.yyyy";

// Cuts to 99 UTF-16 units; a shorter text comes back whole. lookUpLabel and LoadFdFactors both
// pass a label's ID and text through it, so one FQValues row reads the same in the model and in
// the factor list.
QString cut99(const QString& s)
{
    return s.left(99);
}

// The texts of the valuation row's label of a qualitative factor.
void lookUpLabel(sqlite3* db, const QString& factorId, FdLabel& label)
{
    // Where a factor has several values of one code, the lowest ID wins. Without a match the label
    // keeps its code and model value, and its id and value stay empty.
    SqlStatement st(db, QStringLiteral("SELECT ID, FValue FROM FQValues WHERE FactorID = ? AND FCode = ? ORDER BY ID"));
    st.bind(1, factorId.toLongLong());
    st.bind(2, label.code);
    if (st.step()) {
        label.id = cut99(st.value(0).toString());
        label.value = cut99(st.value(1).toString());
    }
}

// A stored coefficient or label value that is no number (NaN, an
// infinity) makes the model unusable: it would be published as a figure.
QString nonNumberIn(const StoredModel& model)
{
    // Coefficient 0 is the intercept, so coefficient i belongs to column i - 1: a bad number at i
    // = 2 is reported with the name of columns[1]. The first bad one found ends the check.
    for (std::size_t i = 0; i < model.coefs.size(); ++i) {
        if (PublishedCell(model.coefs[i]))
            continue;
        const QString value = QString::number(model.coefs[i]);
        if (i == 0)
            return QStringLiteral("Коэффициенты модели повреждены: свободный член не число (%1)").arg(value);
        return QStringLiteral("Коэффициенты модели повреждены: коэффициент фактора %1 не число (%2)")
            .arg(model.columns.value(qsizetype(i - 1)), value);
    }
    // labels runs parallel to columns without the intercept's shift: labels[k] belongs to
    // columns[k].
    for (std::size_t k = 0; k < model.labels.size(); ++k)
        for (const QLABEL& l : model.labels[k])
            if (!PublishedCell(l.Value))
                return QStringLiteral("Метки качественных факторов модели повреждены (фактор %1): метка кода %2 не "
                                      "число (%3)")
                    .arg(model.columns.value(qsizetype(k)), QString::number(l.Code), QString::number(l.Value));
    return {};
}

} // namespace

// ---- Requisites ------------------------------------------------------------------

FdFieldValues FdFieldsOf(const FdRequisites& r)
{
    FdFieldValues v;
    // An invalid date gives an empty text, which FdRequisitesFrom cannot match and therefore
    // answers with the default date.
    auto day = [](const QDate& d) { return d.toString(QString::fromLatin1(kDateFormat)); };
    v["dtpDateDoc"] = day(r.dateDoc);
    v["dtpStarted"] = day(r.started);
    v["dtpStopped"] = day(r.stopped);
    v["dtpReportDate"] = day(r.reportDate);
    v["dtpDateValuation"] = day(r.dateValuation);
    v["edNDoc"] = r.nDoc;
    v["edNameDoc"] = r.nameDoc;
    v["edCustomerName"] = r.customerName;
    v["edCustomerCodeOGRN"] = r.customerOGRN;
    v["edCustomerAddress"] = r.customerAddress;
    v["rbJuridic"] = r.juridic ? QStringLiteral("true") : QStringLiteral("false");
    v["rbIndividual"] = r.juridic ? QStringLiteral("false") : QStringLiteral("true");
    v["edJuridicName"] = r.juridicName;
    v["edJuridicCodeOGRN"] = r.juridicOGRN;
    v["edJuridicAddress"] = r.juridicAddress;
    v["edIndividualSurname"] = r.individualSurname;
    v["edIndividualFirst"] = r.individualFirst;
    v["edIndividualPatronymic"] = r.individualPatronymic;
    v["edIndividualAddress"] = r.individualAddress;
    v["edReportNumber"] = r.reportNumber;
    // A row count of 1 stands for a grid with nothing entered. Cells stored earlier by a longer
    // grid may stay in the table, but the reader ignores them because it goes by this count.
    if (!r.appraisersEntered || r.appraisers.empty()) {
        v["sgORows"] = QStringLiteral("1");
        return v;
    }
    // The stored count is one more than the appraisers, as grid rows start at 1. Two appraisers
    // give "3" with cells in rows 1 and 2, and the second one's surname is "sgO 1:2" (column
    // first, then row).
    v["sgORows"] = QString::number(r.appraisers.size() + 1);
    for (std::size_t row = 0; row < r.appraisers.size(); ++row) {
        const FdAppraiser& a = r.appraisers[row];
        const QString cells[4] = {a.surname, a.first, a.patronymic, a.organisation};
        for (int c = 1; c <= 4; ++c)
            v[QStringLiteral("sgO %1:%2").arg(QString::number(c), QString::number(row + 1))] = cells[c - 1];
    }
    return v;
}

// The dates follow the year of the given day: a day in year Y gives a period from 1 January to 31
// December of Y and a valuation date of 1 January of Y + 1. Texts stay empty and the executor
// juridical, as FdRequisites initialises them.
FdRequisites FdDefaultRequisites(const QDate& today)
{
    FdRequisites r;
    r.dateDoc = today;
    r.started = QDate(today.year(), 1, 1);
    r.stopped = QDate(today.year(), 12, 31);
    r.dateValuation = QDate(today.year() + 1, 1, 1);
    r.reportDate = today;
    return r;
}

FdRequisites FdRequisitesFrom(const FdFieldValues& v, const FdRequisites& defaults)
{
    FdRequisites r = defaults;
    auto text = [&v](const char* name, QString& field) { field = v.value(QString::fromLatin1(name)); };
    auto day = [&v](const char* name, QDate& field) {
        // Anchored at the start alone, so text after the year is ignored, and one-digit days and
        // months are accepted: "5.3.2024 10:00" reads as 5 March.
        static const QRegularExpression dmy(QStringLiteral("^\\s*(\\d+)\\.(\\d+)\\.(\\d+)"));
        const QRegularExpressionMatch m = dmy.match(v.value(QString::fromLatin1(name)));
        if (!m.hasMatch())
            return;
        // The parts are captured as day, month, year but QDate takes year, month, day. A match can
        // still be no real date, such as 31.02, and then the default stays.
        const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        if (d.isValid())
            field = d;
    };
    day("dtpDateDoc", r.dateDoc);
    day("dtpStarted", r.started);
    day("dtpStopped", r.stopped);
    day("dtpReportDate", r.reportDate);
    day("dtpDateValuation", r.dateValuation);
    text("edNDoc", r.nDoc);
    text("edNameDoc", r.nameDoc);
    text("edCustomerName", r.customerName);
    text("edCustomerCodeOGRN", r.customerOGRN);
    text("edCustomerAddress", r.customerAddress);
    text("edJuridicName", r.juridicName);
    text("edJuridicCodeOGRN", r.juridicOGRN);
    text("edJuridicAddress", r.juridicAddress);
    text("edIndividualSurname", r.individualSurname);
    text("edIndividualFirst", r.individualFirst);
    text("edIndividualPatronymic", r.individualPatronymic);
    text("edIndividualAddress", r.individualAddress);
    text("edReportNumber", r.reportNumber);
    // The executor is an individual only when that choice is stored.
    r.juridic = !(v.value(QStringLiteral("rbIndividual")) == QLatin1String("true")
                  && v.value(QStringLiteral("rbJuridic")) != QLatin1String("true"));
    // A missing count or one that is no number reads as 0 and ends, like 1, in the single blank
    // row.
    const int rows = v.value(QStringLiteral("sgORows")).toInt();
    // Replaces the appraisers of the defaults as well, so the list holds at least one entry
    // whatever was stored.
    r.appraisers.assign(1, FdAppraiser{});
    r.appraisersEntered = rows >= 2;
    if (r.appraisersEntered) {
        // The inverse of FdFieldsOf: a count of 3 makes two appraisers, and grid row 1 goes to
        // index 0. The order of the four cell pointers below must match the order of the cells
        // there.
        r.appraisers.assign(std::size_t(rows - 1), FdAppraiser{});
        for (int row = 1; row < rows; ++row) {
            FdAppraiser& a = r.appraisers[std::size_t(row - 1)];
            QString* cells[4] = {&a.surname, &a.first, &a.patronymic, &a.organisation};
            for (int c = 1; c <= 4; ++c) {
                // A cell that was not stored leaves its field blank, since the list was just
                // filled with empty appraisers.
                const QString key = QStringLiteral("sgO %1:%2").arg(QString::number(c), QString::number(row));
                if (v.contains(key))
                    *cells[c - 1] = v.value(key);
            }
        }
    }
    return r;
}

FdFieldValues ReadFdFields(sqlite3* db)
{
    FdFieldValues v;
    SqlStatement st(db, QStringLiteral("SELECT \"Field\", \"Value\" FROM FdFields ORDER BY \"Field\""));
    while (st.step())
        v.insert(st.value(0).toString(), st.value(1).toString());
    return v;
}

void WriteFdFields(sqlite3* db, const Session& session, const FdFieldValues& values)
{
    // Asked before the savepoint is opened, so a refused user's call ends without a single row
    // written.
    if (const QString refusal = ChangeRefusal(session, db); !refusal.isEmpty())
        throw DatabaseError(refusal);
    // A throw from a statement in the loop skips release(), so the values are kept together or not
    // at all.
    Savepoint save(db);
    // The upsert depends on a unique key on Field: SQLite rejects an ON CONFLICT target that no
    // unique index or primary key backs.
    for (auto it = values.begin(); it != values.end(); ++it)
        ExecSql(db, QStringLiteral("INSERT INTO FdFields (\"Field\", \"Value\") VALUES (?, ?) "
                                   "ON CONFLICT (\"Field\") DO UPDATE SET \"Value\" = excluded.\"Value\""),
                {it.key(), it.value()});
    save.release();
}

// ---- The valuation ------------------------------------------------------------------

std::vector<FdGroup> FdKindGroups()
{
    // Indexed by kind - 1. Kinds 1 and 2 share a code, as do 6 and 7, so a kind has to be told by
    // its idGroup and not by its code.
    const char* const codes[7] = {"141001010000", "141001010000", "141001020000", "141001040000",
                                  "145000000000", "141000000000", "141000000000"};
    std::vector<FdGroup> groups;
    // The subgroups are left empty for all seven, kind 3 included; LoadFdSubgroups gives that list
    // separately.
    for (int k = 1; k <= 7; ++k)
        groups.push_back({QString::number(k), QString::number(k) + QStringLiteral(" группа"),
                          QString::fromLatin1(codes[k - 1]),
                          {}});
    return groups;
}

// Reads the whole tree, keeps the groups that no row names as parent, then adds each one's
// valuation and model. With rows 1 (no parent), 2 and 3 (parent 1) the parents are {0, 1} and the
// leaves 2 and 3. A leaf without a valuation or with an unusable model is still returned, in ID
// order; the caller must look at aspCode and modelProblem.
std::vector<FdSubgroup> LoadFdSubgroups(sqlite3* db)
{
    std::vector<FdSubgroup> all;
    QSet<qint64> parents;
    {
        SqlStatement st(db, QStringLiteral("SELECT ID, ParentID, \"Name\" FROM Groups3 ORDER BY ID"));
        while (st.step()) {
            FdSubgroup s;
            s.id = st.int64(0);
            // A top-level group's NULL parent becomes 0, which enters the parent set too but hides
            // no group with a nonzero ID.
            s.parentId = st.isNull(1) ? 0 : st.int64(1);
            s.name = st.value(2).toString();
            parents.insert(s.parentId);
            all.push_back(std::move(s));
        }
    }
    std::vector<FdSubgroup> leaves;
    // Needs the complete parent set, hence the second pass: a child may have a higher ID than its
    // parent. The leaves are moved out, so the list of all groups must not be read afterwards.
    for (FdSubgroup& s : all)
        if (!parents.contains(s.id))
            leaves.push_back(std::move(s));

    for (FdSubgroup& s : leaves) {
        const std::optional<Parcels3StRow> row = ReadParcels3St(db, s.id);
        if (!row)
            continue;
        // A valuation row without a code looks the same as no row: both give -1.
        s.aspCode = row->AspCode.value_or(-1);
        s.docDate = row->DocDate.toString();
        s.docNo = row->DocNo;
        s.appraisersFIO = row->AppraisersFIO;
        s.appraisersAddr = row->AppraisersAddr;
        s.file = row->File;
        s.fileName = row->FileName;
        // Below 1 no model is decoded and modelProblem stays empty, so an empty modelProblem alone
        // does not prove that a model was loaded. The report's fields above are already filled by
        // then.
        if (s.aspCode < 1)
            continue;
        if (row->ModelFactors.isNull() || !row->hasFactorsData) {
            s.modelProblem = QStringLiteral("модель не сохранена");
            continue;
        }
        StoredModel model;
        QString why;
        if (!DecodeStoredModel(row->ModelFactors.toString(), row->FactorsData, row->LabelsData, model, &why)) {
            s.modelProblem = why;
            continue;
        }
        s.modelProblem = nonNumberIn(model);
        if (!s.modelProblem.isEmpty())
            continue;
        // Accepts FF or FI followed by a whole number: "FI12" passes, "FX12" and "FI1a" do not.
        // The break leaves just this inner loop, which is why modelProblem is tested again after
        // it to skip the subgroup.
        for (const QString& column : model.columns) {
            const bool qualitative = column.startsWith(QLatin1String("FI"));
            bool ok = false;
            column.mid(2).toLongLong(&ok);
            if (!ok || !(qualitative || column.startsWith(QLatin1String("FF")))) {
                s.modelProblem = QStringLiteral("неизвестное поле модели \"%1\"").arg(column);
                break;
            }
        }
        if (!s.modelProblem.isEmpty())
            continue;
        // Reached after all checks have passed, so modelFactors, coefficients and factors are
        // either filled together or all empty.
        s.modelFactors = model.columns;
        s.coefficients = model.coefs;
        for (qsizetype k = 0; k < model.columns.size(); ++k) {
            FdFactor f;
            f.numeric = !model.columns[k].startsWith(QLatin1String("FI"));
            // Going through a number gives the ID the spelling LoadFdFactors uses, so the two can
            // be compared as text: "FI007" becomes "7". modelFactors keeps the column name as
            // stored.
            f.id = QString::number(model.columns[k].mid(2).toLongLong());
            for (const QLABEL& stored : model.labels[std::size_t(k)]) {
                FdLabel l;
                l.code = stored.Code;
                l.labelValue = stored.Value;
                // The model stores codes and values without texts; those of a qualitative factor
                // come from FQValues, with one query per label.
                if (!f.numeric)
                    lookUpLabel(db, f.id, l);
                f.labels.push_back(std::move(l));
            }
            s.factors.push_back(std::move(f));
        }
    }
    return leaves;
}

// Factors are read first and their labels in a second pass, for qualitative factors alone; a
// numeric one has a unit instead. The ID order matters beyond looks, because a parcel's
// factorValues follow the order of this list.
std::vector<FdFactor> LoadFdFactors(sqlite3* db)
{
    std::vector<FdFactor> factors;
    SqlStatement st(db, QStringLiteral("SELECT ID, \"Name\", \"Numeric\", EdIzm FROM Factors "
                                       "WHERE ID IN (SELECT FactorID FROM GroupFactors) ORDER BY ID"));
    while (st.step()) {
        FdFactor f;
        f.id = QString::number(st.int64(0));
        f.name = st.value(1).toString();
        f.numeric = StoredFlag(st.value(2));
        if (f.numeric)
            f.unit = st.value(3).toString().trimmed();
        factors.push_back(std::move(f));
    }
    for (FdFactor& f : factors) {
        if (f.numeric)
            continue;
        SqlStatement v(db, QStringLiteral("SELECT ID, FValue, FCode FROM FQValues WHERE FactorID = ? ORDER BY ID"));
        v.bind(1, f.id.toLongLong());
        // labelValue is 0 here because no model is involved; the values a model gives its labels
        // are in the factors of its FdSubgroup.
        while (v.step())
            f.labels.push_back({cut99(v.value(0).toString()), cut99(v.value(1).toString()), int(v.int64(2)), 0.0});
    }
    return factors;
}
