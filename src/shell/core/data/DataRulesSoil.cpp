// The rules of the soil-based valuation's datasets: the soil write-backs,
// the references of the soil varieties and the register, the subzones'
// rotations, and the questions before the inputs of the kind-1 results change.
#include "shell/Functions.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataRulesParts.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

namespace {

const char* const kCropNames[] = {"Пшеница озимая",
                                  "Ячмень",
                                  "Пшеница яровая",
                                  "Рожь",
                                  "Картофель",
                                  "Многолетние травы",
                                  "Однолетние травы",
                                  "Кукуруза на силос",
                                  "Кукуруза на зерно",
                                  "Лен-долгунец",
                                  "Сахарная свекла",
                                  "Подсолнечник",
                                  "Соя",
                                  "Чистый пар"};

QString kindOfUseText(int v)
{
    switch (v) {
    case 1:
        return QStringLiteral("Пашня");
    case 2:
        return QStringLiteral("Сенокос");
    case 3:
        return QStringLiteral("Пастбище");
    default:
        return QStringLiteral("?????");
    }
}

// The rules shared by the two joined soil datasets: an insert asks and is
// stored by the dataset (the page then edits the new row); an edit is
// checked by checkEdit (which returns whether an input of the stored values
// changed), then asks; a refused write is reported with the tables' titles
// and the column of the offending table; after an edit the page reads the
// rows again; the cancel of the edit of a row just added removes that row.
void bindSoilRules(Tdm& t, DataSet* ds, std::vector<std::pair<QString, QString>> fieldByTable, void (Tdm::*reload)(),
                   void (Tdm::*deleteRow)(), std::function<bool(DataSet&)> checkEdit)
{
    ds->beforePost = [&t, checkEdit](DataSet& d) {
        const bool inserting = d.state() == DataSetState::Insert;
        if (inserting || checkEdit(d)) {
            if (!ConfirmResetKind1Results(t))
                cancelAndAbort(d);
            t.setPendingOwner(&d); // an edit of no input carries out no deletion
        }
        d.setProperty("insertPost", inserting);
    };
    ds->onWriteRow = [&t, fieldByTable](DataSet& d, UpdateKind kind) {
        try {
            d.defaultWrite(kind);
        } catch (const DatabaseError& e) {
            const Tdm::TranslatedError translated = t.TranslateDBError(e);
            QString field;
            for (const auto& [name, column] : fieldByTable)
                if (translated.table == name)
                    field = column;
            throw DatabaseError(translated.text, field);
        }
    };
    ds->afterPost = [&t, reload](DataSet& d) {
        t.LogAfterPost(d);
        t.rowJustAdded = d.property("insertPost").toBool();
        if (!t.rowJustAdded && d.property("reloadAfterPost").toBool())
            emit(t.*reload)();
        d.setProperty("reloadAfterPost", false);
    };
    ds->beforeCancel = [&t](DataSet& d) {
        d.setProperty("deleteAfterCancel", t.rowJustAdded);
        t.rowJustAdded = false;
    };
    ds->afterCancel = [&t, deleteRow](DataSet& d) {
        if (d.property("deleteAfterCancel").toBool())
            emit(t.*deleteRow)();
        d.setProperty("deleteAfterCancel", false);
    };
}

// The first missing reference among (table, key column, value, field to
// make current); the message names the table by its title.
struct Reference {
    const char* table;
    const char* column;
    QVariant value;
    const char* field;
};
RuleResult firstMissingReference(sqlite3* db, std::initializer_list<Reference> references)
{
    for (const Reference& r : references) {
        try {
            checkReference(db, QString::fromUtf8(r.table), QString::fromUtf8(r.column), r.value);
        } catch (const DatabaseError& e) {
            return {TranslateTableNames(e.text), QString::fromUtf8(r.field)};
        }
    }
    return {};
}

} // namespace

QString CropNameText(int code)
{
    if (code == 0)
        return QString();
    if (code >= 1 && code <= 14)
        return QString::fromUtf8(kCropNames[code - 1]);
    return QStringLiteral("?????");
}

QString KindOfUseText(int code)
{
    return kindOfUseText(code);
}

bool RotationIsComplete(const std::array<double, 14>& shares)
{
    double sum = 0;
    for (double v : shares)
        sum += v;
    return RoundHalfAway(sum, 1) == 100.0;
}

RuleResult CheckZorPochva(sqlite3* db, const DataSet& ds)
{
    if (ds.fieldByName(QStringLiteral("Area"))->asFloat() <= 0.000001)
        return {QStringLiteral("Укажите площадь почвенной разновидности!!!"), QStringLiteral("Area")};
    const QVariant cost = ds.fieldByName(QStringLiteral("ZatratyID"))->value();
    RuleResult missing = firstMissingReference(
        db,
        {{"RegPochvy", "ID", ds.fieldByName(QStringLiteral("RegPochvaID"))->value(), "Code"},
         {"AgroZones", "No", ds.fieldByName(QStringLiteral("AgroZoneNo"))->value(), "AgroZoneNo"}});
    if (missing.passed() && !cost.isNull())
        missing = firstMissingReference(db, {{"Zatraty", "ID", cost, "ZatratyName"}});
    if (!missing.passed())
        return missing;
    // A second soil variety on the same key is refused before anything is asked.
    if (anyChanged(ds, {"ZorID", "RegPochvaID", "AgroZoneNo"})
        && !QueryValue(db,
                       QStringLiteral("SELECT 1 FROM ZorPochvy WHERE ZorID = ? AND RegPochvaID = ? AND AgroZoneNo = ?"),
                       {ds.fieldByName(QStringLiteral("ZorID"))->value(),
                        ds.fieldByName(QStringLiteral("RegPochvaID"))->value(),
                        ds.fieldByName(QStringLiteral("AgroZoneNo"))->value()})
                .isNull())
        return {TranslateTableNames(QStringLiteral("Такая почвенная разновидность уже есть в таблице ZorPochvy.")),
                QStringLiteral("Code")};
    return {};
}

RuleResult CheckRegPochva(sqlite3* db, const DataSet& ds)
{
    struct Classifier {
        const char* table;
        const char* field; // the code in RegPochvy
        const char* shown; // the column of its name
        const char* missing; // the message when no code is given
    };
    const Classifier classifiers[]
        = {{"Pochvy", "PochvaID", "PochvaName", "Укажите тип почвы!!!"},
           {"Litology", "LitologyID", "LitologyName", "Укажите литологическое строение!!!"},
           {"PriznakiPrigodn", "PriznakPrigodnID", "PriznakPrigodnName", "Укажите пригодность почвы!!!"}};
    for (const Classifier& c : classifiers)
        if (ds.fieldByName(QString::fromUtf8(c.field))->isNull())
            return {QString::fromUtf8(c.missing), QString::fromUtf8(c.shown)};
    // A code missing from a filled classifier is refused with the
    // classifier's title (a project may ship a classifier empty).
    for (const Classifier& c : classifiers) {
        const QString table = QString::fromUtf8(c.table);
        if (QueryValue(db, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table)).isNull())
            continue;
        const RuleResult missing = firstMissingReference(
            db, {{c.table, "ID", ds.fieldByName(QString::fromUtf8(c.field))->value(), c.shown}});
        if (!missing.passed())
            return missing;
    }
    return {};
}

RuleResult CheckRotationShares(const DataSet& agroZones)
{
    std::array<double, 14> shares{};
    for (int i = 0; i < 14; ++i) {
        const Field* f = agroZones.fieldByName(QStringLiteral("VP%1").arg(i + 1));
        shares[size_t(i)] = f->isNull() ? 0.0 : f->asFloat();
    }
    if (RotationIsComplete(shares))
        return {};
    return {QStringLiteral("Севооборот не полный. Сумма процентов не равна 100."), QString()};
}

void Tdm::bindSoilValuationRules()
{
    // ---- soil varieties of a land-use unit.
    bindSoilRules(*this, adsZorPochvy,
                  {{QStringLiteral("RegPochvy"), QStringLiteral("Code")},
                   {QStringLiteral("AgroZones"), QStringLiteral("AgroZoneNo")},
                   {QStringLiteral("Zatraty"), QStringLiteral("ZatratyName")}},
                  &Tdm::reloadZorPochvy, &Tdm::deleteZorPochvyRow, [this](DataSet& ds) {
                      // The references are checked before anything is asked or stored.
                      Enforce(CheckZorPochva(handle(), ds));
                      ds.setProperty("reloadAfterPost", true);
                      return anyChanged(ds, {"ZorID", "RegPochvaID", "AgroZoneNo", "Area", "ZatratyID"});
                  });

    // ---- regional soil register.
    bindSoilRules(*this, adsRegPochvy,
                  {{QStringLiteral("Pochvy"), QStringLiteral("PochvaName")},
                   {QStringLiteral("Litology"), QStringLiteral("LitologyName")},
                   {QStringLiteral("PriznakiPrigodn"), QStringLiteral("PriznakPrigodnName")}},
                  &Tdm::reloadRegPochvy, &Tdm::deleteRegPochvyRow, [this](DataSet& ds) {
                      Enforce(CheckRegPochva(handle(), ds));
                      // Names shown from the classifiers change with their codes: the
                      // page reads the row again after the post.
                      ds.setProperty("reloadAfterPost",
                                     anyChanged(ds,
                                                {"Code", "PochvaID", "LitologyID", "PriznakPrigodnID", "PriznID1",
                                                 "PriznID2", "PriznID3", "PriznID4", "PriznID5", "PriznID6"}));
                      return anyChanged(ds,
                                        {"PochvaID", "LitologyID", "PriznakPrigodnID", "PriznID1", "PriznID2",
                                         "PriznID3", "PriznID4", "PriznID5", "PriznID6", "PercentG", "HeightG",
                                         "PercentGl", "ZI", "ZO"});
                  });

    // A soil, a subzone or a cost set that soil varieties use is not deleted;
    // the refusal names the table of the soil varieties.
    const std::pair<DataSet*, std::pair<const char*, const char*>> usedBySoils[] = {
        {adsRegPochvy, {"RegPochvaID", "ID"}}, {adtAgroZones, {"AgroZoneNo", "No"}}, {adtZatraty, {"ZatratyID", "ID"}}};
    for (const auto& [ds, columns] : usedBySoils) {
        const QString column = QString::fromUtf8(columns.first);
        const QString key = QString::fromUtf8(columns.second);
        chain(ds->beforeDelete, [this, column, key](DataSet& d) {
            const QVariant value = d.fieldByName(key)->value();
            if (!QueryValue(handle(), QStringLiteral("SELECT 1 FROM ZorPochvy WHERE %1 = ? LIMIT 1").arg(column),
                            {value})
                     .isNull())
                throw DatabaseError(
                    QStringLiteral("Запись используется в таблице ZorPochvy (%1 = %2).").arg(column, value.toString()));
        });
    }

    // ---- subzones, crop prices and land-use units.
    auto agroZonesRule = [this](DataSet& ds) {
        if (ds.state() == DataSetState::Edit && adtAgroZones->isActive())
            Enforce(CheckRotationShares(*adtAgroZones));
        if (!ConfirmResetKind1Results(*this))
            cancelAndAbort(ds);
        setPendingOwner(&ds);
    };
    adtAgroZones->beforePost = agroZonesRule;
    adtVegetableCosts->beforePost = agroZonesRule;
    adqZors->beforeInsert = [this](DataSet& ds) {
        if (!ConfirmResetKind1Results(*this))
            Abort();
        setPendingOwner(&ds);
    };
    adqZors->beforeDelete = adqZors->beforeInsert;

    // ---- cost sets: only a change of a cost asks.
    adtZatraty->beforePost = [this](DataSet& ds) {
        for (int i = 0; i < ds.fieldCount(); ++i) {
            Field* f = ds.field(i);
            const QString n = f->fieldName();
            if ((n.startsWith(QLatin1String("ZV")) || n.startsWith(QLatin1String("ZU"))) && f->changed()) {
                if (!ConfirmResetKind1Results(*this))
                    cancelAndAbort(ds);
                setPendingOwner(&ds);
                return;
            }
        }
    };

    // ---- runs over many records: the same checks on the run's connection,
    // the question asked once before the run when an input of the kind-1
    // results changes.
    auto resetWhen = [this](QStringList inputs) {
        return [this, inputs](const QString& fieldName) {
            return inputs.contains(fieldName, Qt::CaseInsensitive) ? runWithReset(*this, ConfirmResetKind1Results)
                                                                    : DataSet::RunStart();
        };
    };
    adsZorPochvy->setRecordRules(
        {.fields = {"ZorID", "RegPochvaID", "AgroZoneNo", "Area", "ZatratyID"},
         .check = [](DataSet& ds) { Enforce(CheckZorPochva(SqliteHandle(ds.database()), ds)); },
         .beforeRun = resetWhen({"ZorID", "RegPochvaID", "AgroZoneNo", "Area", "ZatratyID"})});
    const QStringList registerInputs{"PochvaID", "LitologyID", "PriznakPrigodnID", "PriznID1", "PriznID2",
                                     "PriznID3", "PriznID4", "PriznID5", "PriznID6", "PercentG",
                                     "HeightG",  "PercentGl",  "ZI",               "ZO"};
    adsRegPochvy->setRecordRules(
        {.fields = {"PochvaID", "LitologyID", "PriznakPrigodnID"},
         .check = [](DataSet& ds) { Enforce(CheckRegPochva(SqliteHandle(ds.database()), ds)); },
         .beforeRun = resetWhen(registerInputs)});
    QStringList shares;
    for (int i = 1; i <= 14; ++i)
        shares << QStringLiteral("VP%1").arg(i);
    adtAgroZones->setRecordRules({.fields = shares,
                                  .check = [](DataSet& ds) { Enforce(CheckRotationShares(ds)); },
                                  .beforeRun = [this](const QString&) {
                                      return runWithReset(*this, ConfirmResetKind1Results);
                                  },
                                  .checkReadsRecordOnly = true});
    adtVegetableCosts->setRecordRules(
        {.beforeRun = [this](const QString&) { return runWithReset(*this, ConfirmResetKind1Results); }});
    adtZatraty->setRecordRules({.beforeRun = [this](const QString& fieldName) {
        return fieldName.startsWith(QLatin1String("ZV")) || fieldName.startsWith(QLatin1String("ZU"))
            ? runWithReset(*this, ConfirmResetKind1Results)
            : DataSet::RunStart();
    }});

    adsCalcPochvy->afterScroll = [this](DataSet& ds) {
        if (!ds.controlsDisabled())
            emit calcPochvyScrolled();
    };
}
