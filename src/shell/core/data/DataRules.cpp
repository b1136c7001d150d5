// The rules that guard and complete the edits made in the grids: parcel
// validation and the move of a parcel between the kind tables, the soil
// write-backs, the confirmations before the inputs of stored results change,
// the calculated and display texts of coded columns, and the rules of the
// market-model datasets. The record checks (ParcelRules.h) only report what
// they find; the handlers bound here turn a refusal into the DatabaseError
// that aborts the post (the grid shows it and makes the field's column
// current) and put the questions to the module's UserPrompt. Nothing here
// shows anything.
#include <cmath>

#include "shell/Functions.h"
#include "shell/data/Confirmations.h"
#include "shell/data/FactorHelpers.h"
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

// A post that the user declined: the pending change is cancelled, silently.
[[noreturn]] void cancelAndAbort(DataSet& ds)
{
    ds.cancel();
    Abort();
}

template <class F> void chain(DataSet::Handler& slot, F f)
{
    DataSet::Handler prev = slot;
    slot = [prev, f](DataSet& ds) {
        f(ds);
        if (prev)
            prev(ds);
    };
}

// Referenced row missing: an error that names the table, the column and the
// value looked for.
void checkReference(sqlite3* db, const QString& table, const QString& column, const QVariant& value)
{
    const bool isNull = !value.isValid() || value.isNull();
    if (!isNull
        && !QueryValue(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(QuoteIdent(table), QuoteIdent(column)),
                       {value})
                .isNull())
        return;
    throw DatabaseError(QStringLiteral("Нет связанной записи в таблице %1 (%2 = %3).")
                            .arg(table, column, isNull ? QStringLiteral("пусто") : value.toString()));
}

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

bool anyChanged(const DataSet& ds, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (ds.fieldByName(QLatin1String(name))->changed())
            return true;
    return false;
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
            t.pendingOwner = &d; // an edit of no input carries out no deletion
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

std::optional<int> ParcelKindOf(const QVariant& stored)
{
    bool ok = false;
    const double v = stored.toDouble(&ok);
    if (!ok || v != std::floor(v) || v < 1 || v > kParcelKinds)
        return std::nullopt;
    return int(v);
}

bool RotationIsComplete(const std::array<double, 14>& shares)
{
    double sum = 0;
    for (double v : shares)
        sum += v;
    return RoundHalfAway(sum, 1) == 100.0;
}

QString ParcelMapAddress(const QString& typedNumber)
{
    // The four numbers are read as "%d:%d:%d:%d" reads them: each may follow
    // blanks and carry a sign; the reading stops at the first character that
    // does not fit, and a number not read stays 0.
    qint64 n[4] = {0, 0, 0, 0};
    const QString& s = typedNumber;
    qsizetype pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= s.size() || s[pos] != u':')
                break;
            ++pos;
        }
        while (pos < s.size() && s[pos].isSpace())
            ++pos;
        const qsizetype start = pos;
        if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-'))
            ++pos;
        const qsizetype digits = pos;
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9')
            ++pos;
        if (pos == digits)
            break;
        n[i] = s.mid(start, pos - start).toLongLong();
    }
    QStringList numbers;
    for (qint64 v : n)
        numbers << QString::number(v);
    const QString joined = numbers.join(QStringLiteral("%3A"));
    return QStringLiteral("https://pkk.rosreestr.ru/#/search/@470200?text=") + joined
        + QStringLiteral("&type=1&opened=") + joined;
}

const std::vector<std::pair<QString, QString>>& TableTitles()
{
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

QString TranslateTableNames(const QString& message, QString* lastTable)
{
    QString text = message;
    for (const auto& [name, title] : TableTitles()) {
        if (text.contains(name, Qt::CaseSensitive)) {
            text.replace(name, title, Qt::CaseSensitive);
            if (lastTable)
                *lastTable = name;
        }
    }
    return text;
}

QString WriteErrorText(const QString& message)
{
    if (message.contains(QLatin1String("UNIQUE constraint failed: Parcels.CadastralNo")))
        return QStringLiteral("Участок с таким кадастровым номером уже есть в таблице \"Земельные участки\": "
                              "кадастровый номер участка должен быть единственным.");
    return message;
}

void Enforce(const RuleResult& result)
{
    if (!result.passed())
        throw DatabaseError(result.message, result.field);
}

RuleResult CheckParcel(const DataSet& ds, QString* cadastralNo)
{
    std::optional<QString> number = NormalizeCadastralText(ds.fieldByName(QStringLiteral("CadastralNo2"))->asString());
    if (!number)
        return {QStringLiteral("Ошибка в кадастровом номере участка."), QStringLiteral("CadastralNo")};
    const Field* calcNo = ds.fieldByName(QStringLiteral("CalcNo"));
    if (calcNo->isNull() || calcNo->asFloat() < 1 || calcNo->asFloat() > 7)
        return {QStringLiteral("Введите вид расчета - число от 1 до 7."), QStringLiteral("CalcNo")};
    const Field* area = ds.fieldByName(QStringLiteral("Area"));
    if (area->isNull() || area->asFloat() < 0.0001)
        return {QStringLiteral("Введите площадь участка."), QStringLiteral("Area")};
    if (ds.fieldByName(QStringLiteral("KLADR"))->asString().isEmpty())
        return {QStringLiteral("Укажите КЛАДР."), QStringLiteral("KLADRAddress")};
    if (cadastralNo)
        *cadastralNo = std::move(*number);
    return {};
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

void Tdm::addListFields()
{
    // Not the subzones: their "No" is the stored subzone number.
    const std::vector<DataSet*> lists{adsParcels,        adqZors,    adsZorPochvy,    adsCalcPochvy, adsRegPochvy,
                                      adtVegetableCosts, adtZatraty, adtPriceCosts,   adtFactors,    adtFQValues,
                                      adsType1,          adsType2,   adsType3,        adsType4,      adsType5,
                                      adsType6,          adsType7,   adsAnalogs,      adtSegments,   adtMejCosts,
                                      adtCadastrToKLADR, adtLogs,    adsGroupFactors, adsNewRanges,  adtParcels3St};
    for (DataSet* ds : lists) {
        Field* no = ds->addField(QStringLiteral("No"), FieldType::Integer, FieldKind::Calculated);
        no->setDisplayLabel(QStringLiteral("№ п/п"));
        no->setDisplayWidth(6);
        no->onGetText = [](Field& f, QString& text, bool) {
            DataSet* d = f.dataSet();
            if (d->recordCount() > 0 && d->recNo() > 0)
                text = QString::number(d->recNo());
        };
    }
    for (DataSet* ds : {adsParcels, adqZors, adtCadastrToKLADR, adsType3, adsType1, adsZorPochvy}) {
        const bool shortText = ds == adqZors || ds == adtCadastrToKLADR;
        Field* a = ds->addField(QStringLiteral("KLADRAddress"), FieldType::Text, FieldKind::Calculated,
                                shortText ? 100 : 150);
        a->setDisplayLabel(QStringLiteral("Район по КЛАДР"));
        a->setTextOfKey(QStringLiteral("KLADR"), [this](const QString& code) {
            return addressByCode && !code.isEmpty() ? addressByCode(code) : QString();
        });
        chain(ds->onCalcFields, [this](DataSet& d) {
            const QString code = d.fieldByName(QStringLiteral("KLADR"))->asString();
            if (addressByCode && !code.isEmpty())
                d.fieldByName(QStringLiteral("KLADRAddress"))->setValue(addressByCode(code));
        });
    }
    // Change history: the columns of the history window.
    const std::pair<const char*, const char*> logTitles[]
        = {{"Comp", "Компьютер"},        {"CompUser", "Пользователь||компьютера"},
           {"BaseUser", "Пользователь"}, {"Count", "Кол-во||записей||(строк)"},
           {"StartTime", "Начало"},      {"EndTime", "Окончание"}};
    for (const auto& [name, title] : logTitles)
        adtLogs->addField(QString::fromUtf8(name))->setDisplayLabel(QString::fromUtf8(title));
    Field* obj = adtLogs->addField(QStringLiteral("ObjectName"), FieldType::Text, FieldKind::Lookup, 100);
    obj->setLookup(adtObjects, QStringLiteral("ObjectID"), QStringLiteral("ID"), QStringLiteral("ObjName"));
    obj->setDisplayLabel(QStringLiteral("Объект"));
    Field* op = adtLogs->addField(QStringLiteral("OperationName"), FieldType::Text, FieldKind::Lookup, 60);
    op->setLookup(adtOperations, QStringLiteral("OperationID"), QStringLiteral("ID"), QStringLiteral("OpName"));
    op->setDisplayLabel(QStringLiteral("Действие"));

    // Soil varieties: crops of the rotation fields and the kind of use.
    for (int i = 1; i <= 20; ++i) {
        Field* vy = adsZorPochvy->addField(QStringLiteral("VY%1").arg(i));
        vy->onGetText = [](Field& f, QString& text, bool) { text = CropNameText(f.isNull() ? 0 : f.asInteger()); };
    }
    Field* use = adsZorPochvy->addField(QStringLiteral("CalcPrigodn"));
    use->onGetText = [](Field& f, QString& text, bool) { text = kindOfUseText(f.isNull() ? 0 : f.asInteger()); };

    // Market model.
    adtFactors->addField(QStringLiteral("DataSource"))->onGetText = [](Field& f, QString& text, bool) {
        text = f.asString() == QLatin1String("User") ? QStringLiteral("Нет") : QStringLiteral("База данных");
    };
    adtFactors->addField(QStringLiteral("Standart"))->onGetText = [](Field& f, QString& text, bool) {
        const qint64 v = f.asLargeInt();
        text = v == 0 ? QStringLiteral("Нет") : v == 1 ? QStringLiteral("Да") : v == 2 ? QString() : f.asString();
    };
    adtFactors->addField(QStringLiteral("Modeling"))->onGetText
        = [](Field& f, QString& text, bool) { text = f.asBoolean() ? QStringLiteral("Да") : QStringLiteral("Нет"); };
    for (const QString& bound : {QStringLiteral("MinValue"), QStringLiteral("MaxValue")}) {
        adsGroupFactors->addField(bound)->onGetText = [this](Field& f, QString& text, bool) {
            if (f.isNull())
                return;
            const qint64 factorId = f.dataSet()->fieldByName(QStringLiteral("FactorID"))->asLargeInt();
            const QVariant numeric = adtFactors->lookup(QStringLiteral("ID"), {factorId}, QStringLiteral("Numeric"));
            if (numeric.toBool())
                text = FormatNumberForDisplay(RoundHalfAway(f.asFloat(), 2), QStringLiteral("0.##"));
            else
                text = GetFQValueText(handle(), factorId, qint64(std::llround(f.asFloat())));
        };
    }
    Field* fno = adsGroupFactors->addField(QStringLiteral("FNo"), FieldType::Text, FieldKind::Calculated, 20);
    fno->setDisplayLabel(QStringLiteral("Код"));
    fno->setAlignment(Qt::AlignCenter);
    Field* vegetable
        = adtVegetableCosts->addField(QStringLiteral("VegetableName"), FieldType::Text, FieldKind::Lookup, 50);
    vegetable->setLookup(adtVegetables, QStringLiteral("VegetableID"), QStringLiteral("ID"), QStringLiteral("Name"));
    vegetable->setDisplayLabel(QStringLiteral("Сельскохозяйственная||культура"));
    vegetable->setTag(10);
    chain(adsGroupFactors->onCalcFields, [](DataSet& d) {
        d.fieldByName(QStringLiteral("FNo"))
            ->setValue(QStringLiteral("F") + d.fieldByName(QStringLiteral("FactorID"))->asString());
    });
    for (int which = 0; which < 2; ++which) {
        Field* k = adsGroupFactors->addField(which == 0 ? QStringLiteral("KoefKorel") : QStringLiteral("KoefZnach"),
                                             FieldType::Float, FieldKind::Calculated);
        k->setDisplayFormat(QStringLiteral("0.0000"));
        k->setDisplayLabel(which == 0 ? QStringLiteral("Коэффициент корреляции")
                                      : QStringLiteral("Коэффициент значимости"));
        k->onGetText = [this, which](Field& f, QString& text, bool) {
            DataSet* d = f.dataSet();
            if (!factorStatistics || d->recordCount() == 0 || d->recNo() < 1)
                return;
            if (const auto st = factorStatistics(d->recNo() - 1))
                text = FormatNumberForDisplay(which == 0 ? st->first : st->second, f.displayFormat());
        };
    }
    adsAnalogs->addField(QStringLiteral("Exclude"))->onSetText = [](Field& f, const QString& text) {
        const QString t = text.toLower();
        f.setValue(t == QStringLiteral("да") || t == QStringLiteral("д"));
    };
}

namespace {

// The design of a field of a module's dataset: its role for the spreadsheet
// import (Tag: 10 key, 1 loadable), and where given its title, width and
// visibility.
struct FieldDesign {
    const char* name;
    int tag;
    const char* label = nullptr;
    int width = 0;
    bool visible = true;
    const char* format = nullptr;
};

void applyDesign(DataSet& ds, std::initializer_list<FieldDesign> design)
{
    for (const FieldDesign& d : design) {
        Field* f = ds.findField(QString::fromUtf8(d.name));
        if (!f)
            continue;
        f->setTag(d.tag);
        if (d.label)
            f->setDisplayLabel(QString::fromUtf8(d.label));
        if (d.width)
            f->setDisplayWidth(d.width);
        f->setVisible(d.visible);
        if (d.format)
            f->setDisplayFormat(QString::fromUtf8(d.format));
    }
}

void tagAll(DataSet& ds, std::initializer_list<const char*> names, int tag)
{
    for (const char* n : names)
        if (Field* f = ds.findField(QString::fromUtf8(n)))
            f->setTag(tag);
}

} // namespace

void Tdm::applyDisplayFormats(DataSet& ds)
{
    static const QStringList money{"SCCost", "Cost", "CurCost", "CurSCCost",   "Servitut", "AvSCCost", "MarketCost",
                                   "ZI",     "ZO",   "Cena1T",  "Type1SCCost", "Cost2",    "SCCost2"};
    static const QStringList areas{"Area", "InnerArea"};
    static const QStringList dates{"DateRecord", "DocDate"};
    for (int i = 0; i < ds.fieldCount(); ++i) {
        Field* f = ds.field(i);
        if (!f->displayFormat().isEmpty())
            continue;
        const QString n = f->fieldName();
        if (money.contains(n)
            || ((n.startsWith(QLatin1String("ZV")) || n.startsWith(QLatin1String("ZU"))) && &ds == adtZatraty))
            f->setDisplayFormat(QStringLiteral("0.0000;-0.0000;#"));
        else if (areas.contains(n))
            f->setDisplayFormat(QStringLiteral("0.00;-0.00;#"));
        else if (dates.contains(n))
            f->setDisplayFormat(QStringLiteral("dd.mm.yyyy"));
        else if (n.startsWith(QLatin1String("VP")) || n == QLatin1String("CenaV") || n == QLatin1String("CenaS")
                 || n == QLatin1String("IndexPercent") || n == QLatin1String("ServitutPercent"))
            f->setDisplayFormat(QStringLiteral("0.##;-0.##;#"));
    }
    // Roles for the spreadsheet import and the titles the module gives.
    if (&ds == adsParcels) {
        tagAll(ds, {"CadastralNo2", "Area"}, 10);
        tagAll(ds,
               {"CadastralBlock",
                "KLADR",
                "CodeVRI",
                "CodeCalcVRI",
                "CalcNo",
                "CurCost",
                "Name",
                "Elaboration",
                "DateRecord",
                "Utilization",
                "RazrIsp",
                "RazrIspDoc",
                "Right",
                "Address",
                "Other",
                "SegmentNo",
                "InnerArea",
                "Servitut",
                "ServitutPercent",
                "NameSOD",
                "Encumbrances",
                "Category",
                "InnerCadastralNos",
                "InnerNames",
                "InnerDests"},
               1);
    } else if (&ds == adsRegPochvy) {
        tagAll(ds, {"Code", "PochvaID", "LitologyID"}, 10);
        tagAll(ds,
               {"Description", "PriznakPrigodnID", "PriznID1", "PriznID2", "PriznID3", "PriznID4", "PriznID5",
                "PriznID6", "PercentG", "HeightG", "PercentGl", "ZI", "ZO"},
               1);
    } else if (&ds == adsZorPochvy) {
        tagAll(ds, {"ZorsName", "KLADR", "Code", "AgroZoneNo", "Area"}, 10);
        tagAll(ds, {"ZatratyName"}, 1);
    } else if (&ds == adsType3) {
        tagAll(ds, {"CadastralNo"}, 10);
    } else if (&ds == adsAnalogs) {
        tagAll(ds, {"Name"}, 10);
    } else if (&ds == adtVegetableCosts) {
        applyDesign(ds, {{"AgroZoneNo", 10, "Агрозона"}, {"CenaV", 1}, {"CenaS", 1}, {"SourceV", 1}, {"SourceS", 1}});
    } else if (&ds == adtFactors) {
        applyDesign(ds,
                    {{"Name", 10, "Название фактора стоимости", 60},
                     {"Numeric", 1, "Количественный||фактор", 20},
                     {"DataSource", 1, "Источник||информации", 50},
                     {"EdIzm", 1, "Единица||измерения", 14},
                     {"Standart", 0, "Задейст-||вовать", 0, false},
                     {"Modeling", 1, "Для||модели", 8}});
        if (Field* id = ds.findField(QStringLiteral("ID")))
            id->setReadOnly(true);
    } else if (&ds == adtFQValues) {
        applyDesign(ds,
                    {{"ID", 0, nullptr, 0, false},
                     {"FactorID", 0, nullptr, 0, false},
                     {"FValue", 0, "Значение", 30},
                     {"FCode", 0, "Код", 6}});
    } else if (&ds == adsGroupFactors) {
        applyDesign(ds,
                    {{"ID", 0, nullptr, 0, false},
                     {"GroupID", 0, nullptr, 0, false},
                     {"FactorID", 0, nullptr, 0, false},
                     {"Modeling", 0, nullptr, 0, false},
                     {"Name", 0, "Название фактора"},
                     {"MinValue", 0, "Мин. значение", 0, true, "0.##"},
                     {"MaxValue", 0, "Макс. значение", 0, true, "0.##"},
                     {"GroupNo", 0, nullptr, 0, false},
                     {"Derive", 0, nullptr, 0, false},
                     {"Break", 0, nullptr, 0, false},
                     {"Numeric", 0, nullptr, 0, false},
                     {"ForModeling", 0, nullptr, 0, false}});
    } else {
        for (int kind : {1, 2, 4, 5, 6, 7})
            if (&ds == adsType(kind))
                tagAll(ds, {"CadastralNo"}, 10);
        if (&ds == adsType1) {
            tagAll(ds, {"ZorName"}, 10);
            tagAll(ds, {"CalcCor"}, 1);
        } else if (&ds == adsType2 || &ds == adsType4) {
            tagAll(ds,
                   {"DocNo", "DocDate", "Cost2", "AppraisersFIO", "AppraisersAddr", "File", "FileName", "Servitut",
                    "ServitutPercent", "Note"},
                   1);
        } else if (&ds == adsType5) {
            tagAll(
                ds,
                {"CalcNote", "Servitut", "ServitutPercent", "BorderCadastralsNo", "BorderPerimetrs", "BorderSCCosts"},
                1);
        } else if (&ds == adsType6) {
            tagAll(ds, {"Servitut", "ServitutPercent"}, 1);
        } else if (&ds == adsType7) {
            tagAll(ds, {"Servitut", "ServitutPercent", "Index", "IndexPercent"}, 1);
        }
    }
}

QString Tdm::currentCadastralNumber() const
{
    DataSet* ds = session_.currentDataSet;
    if (!ds || !isConnected() || !ds->isActive() || ds->recordCount() == 0)
        return QString();
    const Field* f = ds->findField(QStringLiteral("CadastralNo2"));
    return f ? f->asString() : QString();
}

bool Tdm::PopupCommandsEnabled() const
{
    try {
        DataSet* ds = session_.currentDataSet;
        if (!ds || !isConnected() || !ds->isActive() || ds->recordCount() == 0)
            return false;
        const Field* f = ds->findField(QStringLiteral("CadastralNo2"));
        if (!f)
            return false;
        (void)f->asString();
        return true;
    } catch (...) {
        return false;
    }
}

void Tdm::bindRules()
{
    // ---- parcels: validation and the move between the kind tables.
    // The checks of a parcel, and its cadastral number as stored.
    const DataSet::Handler checkParcel = [](DataSet& ds) {
        QString number;
        Enforce(CheckParcel(ds, &number));
        ds.fieldByName(QStringLiteral("CadastralNo"))->setValue(number);
    };
    adsParcels->beforePost = [this, checkParcel](DataSet& ds) {
        checkParcel(ds);
        Field* calcNo = ds.fieldByName(QStringLiteral("CalcNo"));
        oldKind = -1;
        newKind = -1;
        if (ds.state() == DataSetState::Insert || calcNo->changed()) {
            newKind = calcNo->asInteger();
            const QVariant stored = calcNo->oldValue();
            if (!stored.isNull()) {
                // A stored kind is read like any stored value: it may be outside 1..7.
                oldKind = ParcelKindOf(stored).value_or(0);
                if (oldKind == 0)
                    ShowMessageBox(QStringLiteral("В базе данных у участка указан неверный вид расчета (%1). "
                                                  "Участок переносится в вид расчета %2.")
                                       .arg(stored.toString())
                                       .arg(newKind),
                                   MSG_INFO);
            }
        }
    };
    adsParcels->addWriteHook([this](DataSet& ds, UpdateKind kind) {
        if (kind == UpdateKind::Delete || oldKind == newKind)
            return;
        const QVariant id = ds.fieldByName(QStringLiteral("ID"))->value();
        // oldKind 0: the stored kind was out of range, so the parcel's row may
        // be in any kind table but the new one.
        for (int kind = 1; kind <= kParcelKinds; ++kind) {
            if (kind == oldKind || (oldKind == 0 && kind != newKind)) {
                RequeryFlags[size_t(kind)] = 1;
                ExecuteCommand(QStringLiteral("DELETE FROM Type%1 WHERE ParcelID = ?").arg(kind), {id});
            }
        }
        if (ParcelKindOf(newKind)) {
            RequeryFlags[size_t(newKind)] = 1;
            ExecuteCommand(QStringLiteral("INSERT OR IGNORE INTO Type%1 (ParcelID) VALUES (?)").arg(newKind), {id});
        }
    });
    adsParcels->afterPost = [this](DataSet& ds) {
        // The pages of the kinds the parcel left and joined read their rows again.
        for (int kind : {oldKind, newKind})
            if (kind > 0)
                emit requeryNeeded(kind);
        oldKind = newKind = -1;
        LogAfterPost(ds);
    };
    // A run over many parcels checks each by the checks alone while the kind
    // stays (the move between the kind tables and the reload of their pages
    // need the whole post).
    adsParcels->setRecordRules({.fields = {"CadastralNo", "CadastralNo2", "CalcNo", "Area", "KLADR"},
                                .check = checkParcel,
                                .wholePostFields = {"CalcNo"},
                                .beforeRun =
                                    [this] {
                                        const QString refusal = changeRefusal();
                                        if (!refusal.isEmpty())
                                            throw DatabaseError(refusal);
                                    },
                                .checkReadsRecordOnly = true});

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
        pendingOwner = &ds;
    };
    adtAgroZones->beforePost = agroZonesRule;
    adtVegetableCosts->beforePost = agroZonesRule;
    adqZors->beforeInsert = [this](DataSet& ds) {
        if (!ConfirmResetKind1Results(*this))
            Abort();
        pendingOwner = &ds;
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
                pendingOwner = &ds;
                return;
            }
        }
    };

    adsCalcPochvy->afterScroll = [this](DataSet& ds) {
        if (!ds.controlsDisabled())
            emit calcPochvyScrolled();
    };

    // ---- market model.
    adtFQValues->beforePost = [this](DataSet& ds) {
        if (editedFactorId) {
            if (const qint64 id = editedFactorId())
                ds.fieldByName(QStringLiteral("FactorID"))->setValue(id);
        }
    };
    adsType3->beforePost = [this](DataSet& ds) {
        for (int i = 0; i < ds.fieldCount(); ++i) {
            Field* f = ds.field(i);
            if (f->fieldKind() == FieldKind::Data && FactorColumnId(f->fieldName()) >= 0 && f->changed()) {
                if (!ConfirmResetKind3Results(*this))
                    cancelAndAbort(ds);
                pendingOwner = &ds;
                return;
            }
        }
    };
    adsNewFactors->afterScroll = [this](DataSet& ds) {
        adsNewRanges->close();
        adsNewRanges->setParam(QStringLiteral("gID"),
                               ds.recordCount() > 0 ? ds.param(QStringLiteral("gID")) : QVariant(0));
        adsNewRanges->setParam(QStringLiteral("fID"),
                               ds.recordCount() > 0 ? ds.fieldByName(QStringLiteral("FactorID"))->value()
                                                    : QVariant(0));
        adsNewRanges->open();
        emit rangesChanged();
    };
    auto rangesRule = [this](DataSet& ds) {
        if (adsNewRanges->state() == DataSetState::Inactive)
            return;
        if ((adsNewRanges->state() != DataSetState::Browse)
            && (adsNewRanges->fieldByName(QStringLiteral("MinValue"))->changed()
                || adsNewRanges->fieldByName(QStringLiteral("MaxValue"))->changed())) {
            if (!ConfirmResetKind3Results(*this))
                cancelAndAbort(ds);
            pendingOwner = &ds;
        }
    };
    adsNewFactors->beforePost = rangesRule;
    adsNewRanges->beforePost = rangesRule;
    adsNewFactors->onWriteRow = [this](DataSet& ds, UpdateKind kind) {
        if (kind != UpdateKind::Modify)
            throw DatabaseError(QStringLiteral("Набор данных %1 только для чтения").arg(ds.name()));
        ExecuteCommand(
            QStringLiteral("UPDATE GroupFactors SET Break = ? WHERE GroupID = ? AND FactorID = ? AND Derive = 0"),
            {ds.fieldByName(QStringLiteral("Break"))->asBoolean() ? 1 : 0,
             ds.fieldByName(QStringLiteral("GroupID"))->oldValue(),
             ds.fieldByName(QStringLiteral("FactorID"))->oldValue()});
    };
    adsNewRanges->afterPost = [this](DataSet& ds) {
        emit rangesChanged();
        LogAfterPost(ds);
    };
    adtParcels3St->beforePost = [this](DataSet& ds) {
        Field* cost = ds.fieldByName(QStringLiteral("MarketCost"));
        Field* area = ds.fieldByName(QStringLiteral("Area"));
        if (!cost->changed() && !area->changed())
            return;
        if (!ConfirmResetKind3Results(*this))
            cancelAndAbort(ds);
        pendingOwner = &ds;
        const bool complete = cost->asFloat() != 0 && area->asFloat() != 0;
        emit referenceParcelChanged(ds.fieldByName(QStringLiteral("GroupID"))->asLargeInt(), complete);
    };

    // ---- the change history counts the posts of every editable dataset.
    for (DataSet* ds : {adtPochvy,     adtVegetables, adtAgroZones, adtVegetableCosts, adtPriceCosts, adqZors,
                        adsCalcPochvy, adtFactors,    adsType3,     adtGroups3,        adsNewFactors, adsGroupFactors,
                        adtParcels3St, adsType1,      adsType2,     adsType4,          adsType5,      adsType6,
                        adsType7,      adtZatraty,    adsAnalogs,   ADOQuery,          ADOQuery2,     ADOQuery3})
        ds->afterPost = [this](DataSet& d) { LogAfterPost(d); };

    // ---- dependent results are cleared in the write of the dataset that asked.
    for (DataSet* ds : all_) {
        chain(ds->afterOpen, [this](DataSet& d) {
            applyDisplayFormats(d);
            applyCostFormats(d);
        });
        ds->addWriteHook([this](DataSet& d, UpdateKind) {
            if (pendingOwner == &d)
                applyPendingReset();
        });
        chain(ds->afterPost, [this](DataSet& d) {
            if (pendingOwner == &d)
                commitPendingReset();
        });
        chain(ds->afterDelete, [this](DataSet& d) {
            if (pendingOwner == &d)
                commitPendingReset();
        });
        chain(ds->afterCancel, [this](DataSet& d) {
            if (pendingOwner == &d)
                discardPendingReset();
        });
    }
}
