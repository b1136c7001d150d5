// The checks of the soil valuation's records and the texts of its coded
// columns (SoilRules.h).
#include "soil_valuation/SoilRules.h"

#include "shell/Functions.h"
#include "shell/data/DataRulesParts.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

namespace {

// The position is the crop code less one: code 5 reads entry 4, "Картофель". CropNameText has the
// upper bound 14 written out, so a longer or shorter list needs that bound changed too.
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

// The first missing reference among (table, key column, value, field to
// make current); the message names the table by its title.
struct Reference {
    const char* table;
    const char* column;
    QVariant value;
    const char* field;
};
// Turns the exception of checkReference into a returned result, so that a check can go on or stop
// by testing passed(). The list is walked in order and left at the first failure, so its order
// decides which field is reported.
RuleResult firstMissingReference(sqlite3* db, std::initializer_list<Reference> references)
{
    for (const Reference& r : references) {
        try {
            checkReference(db, QString::fromUtf8(r.table), QString::fromUtf8(r.column), r.value);
        } catch (const DatabaseError& e) {
            return {TranslateTableNames(e.text, SoilTableTitles()), QString::fromUtf8(r.field)};
        }
    }
    return {};
}

} // namespace

const std::vector<std::pair<QString, QString>>& SoilTableTitles()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Pochvy is also the tail of RegPochvy and ZorPochvy and stands after both, which
    // lets the longer names be replaced first.
    static const std::vector<std::pair<QString, QString>> titles{
        {QStringLiteral("RegPochvy"), QStringLiteral("Почвенные разности по региону")},
        {QStringLiteral("ZorPochvy"), QStringLiteral("Почвенные разности по землепользованию")},
        {QStringLiteral("AgroZones"), QStringLiteral("Агроклиматические подзоны")},
        {QStringLiteral("Zatraty"), QStringLiteral("Затраты на возделывание культур")},
        {QStringLiteral("Pochvy"), QStringLiteral("Типы и подтипы почв")},
        {QStringLiteral("Litology"), QStringLiteral("Литологическое строение почв")},
        {QStringLiteral("PriznakiPrigodn"), QStringLiteral("Признаки пригодности почв")},
    };
    return titles;
}

QString CropNameText(int code)
{
    // Callers pass 0 for a null column, so a rotation field without a crop stays blank.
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
    // Rounding first absorbs the binary error of the sum and makes the exact comparison usable.
    // Shares adding up to 99.96 round to 100.0 and pass; 99.94 rounds to 99.9 and is refused.
    return RoundHalfAway(sum, 1) == 100.0;
}

// Goes from the cheapest test to the dearest: the area, then the references, then the duplicate
// key. The duplicate query does not exclude the record itself, so it runs only when a key column
// changed; otherwise an edit of the area alone would find its own stored row and be refused.
RuleResult CheckZorPochva(sqlite3* db, const DataSet& ds)
{
    // The bound itself is refused, so an area has to be greater than 0.000001.
    if (ds.fieldByName(QStringLiteral("Area"))->asFloat() <= 0.000001)
        return {QStringLiteral("Укажите площадь почвенной разновидности!!!"), QStringLiteral("Area")};
    const QVariant cost = ds.fieldByName(QStringLiteral("ZatratyID"))->value();
    // A missing soil is reported on Code, the column that shows it, not on RegPochvaID, which
    // holds the reference.
    RuleResult missing = firstMissingReference(
        db,
        {{"RegPochvy", "ID", ds.fieldByName(QStringLiteral("RegPochvaID"))->value(), "Code"},
         {"AgroZones", "No", ds.fieldByName(QStringLiteral("AgroZoneNo"))->value(), "AgroZoneNo"}});
    // The cost set is optional: null skips the look-up. It is tested only when soil and subzone
    // were found, so their message is never overwritten.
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
        return {TranslateTableNames(QStringLiteral("Такая почвенная разновидность уже есть в таблице ZorPochvy."),
                                    SoilTableTitles()),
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
    // The order of the rows is the order of the messages when several codes are absent.
    const Classifier classifiers[]
        = {{"Pochvy", "PochvaID", "PochvaName", "Укажите тип почвы!!!"},
           {"Litology", "LitologyID", "LitologyName", "Укажите литологическое строение!!!"},
           {"PriznakiPrigodn", "PriznakPrigodnID", "PriznakPrigodnName", "Укажите пригодность почвы!!!"}};
    // A full pass before any query: an absent suitability code is reported even when the soil type
    // given would fail its look-up.
    for (const Classifier& c : classifiers)
        if (ds.fieldByName(QString::fromUtf8(c.field))->isNull())
            return {QString::fromUtf8(c.missing), QString::fromUtf8(c.shown)};
    // A code missing from a filled classifier is refused with the
    // classifier's title (a project may ship a classifier empty).
    for (const Classifier& c : classifiers) {
        const QString table = QString::fromUtf8(c.table);
        // With no rows in the classifier there is nothing to compare with, so whatever code is
        // given passes; an absent code was already refused above.
        if (QueryValue(db, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table)).isNull())
            continue;
        const RuleResult missing = firstMissingReference(
            db, {{c.table, "ID", ds.fieldByName(QString::fromUtf8(c.field))->value(), c.shown}});
        if (!missing.passed())
            return missing;
    }
    return {};
}

// Reads VP1 to VP14 of the current record and runs no query, so it needs no connection. The
// dataset must have all fourteen columns.
RuleResult CheckRotationShares(const DataSet& agroZones)
{
    std::array<double, 14> shares{};
    for (int i = 0; i < 14; ++i) {
        const Field* f = agroZones.fieldByName(QStringLiteral("VP%1").arg(i + 1));
        // A null share counts as zero: 60 in VP1, 40 in VP2 and nulls elsewhere make a complete
        // rotation.
        shares[size_t(i)] = f->isNull() ? 0.0 : f->asFloat();
    }
    if (RotationIsComplete(shares))
        return {};
    // The field name stays empty because the sum belongs to all the shares and no single column
    // can be pointed at.
    return {QStringLiteral("Севооборот не полный. Сумма процентов не равна 100."), QString()};
}
