// The rules that guard and complete the edits made in the grids, bound by
// the data module: those every dataset shares here (the calculated and
// display texts of coded columns, the change history, the dependent results
// cleared in the write of the dataset that asked), those of each subsystem in
// their part of the module (SoilValuationData.cpp, ParcelsData.cpp,
// MarketModelData.cpp). The record checks (ParcelRules.h) only report
// what they find; the handlers turn a refusal into the DatabaseError that
// aborts the post (the grid shows it and makes the field's column current)
// and put the questions to the module's UserPrompt. Nothing here shows
// anything.
#include <QScopeGuard>
#include <cmath>
#include <sqlite3.h>

#include "shell/Functions.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataRulesParts.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/ResultsDeletion.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

QString TranslateTableNames(const QString& message, const std::vector<std::pair<QString, QString>>& titles,
                            QString* lastTable)
{
    QString text = message;
    for (const auto& [name, title] : titles) {
        if (text.contains(name, Qt::CaseSensitive)) {
            text.replace(name, title, Qt::CaseSensitive);
            if (lastTable)
                *lastTable = name;
        }
    }
    return text;
}

namespace {

void cadastralNumberFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                           sqlite3_value_bytes(argv[0]));
    const std::optional<QString> number = NormalizeCadastralText(text);
    if (!number) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray utf8 = number->toUtf8();
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

void RegisterRuleFunctions(sqlite3* handle)
{
    sqlite3_create_function(handle, "nuva_cadastral_number", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            cadastralNumberFunction, nullptr, nullptr);
}

void Enforce(const RuleResult& result)
{
    if (!result.passed())
        throw DatabaseError(result.message, result.field);
}

void Tdm::addNumberField(DataSet& ds)
{
    Field* no = ds.addField(QStringLiteral("No"), FieldType::Integer, FieldKind::Calculated);
    no->setDisplayLabel(QStringLiteral("№ п/п"));
    no->setDisplayWidth(6);
    no->onGetText = [](Field& f, QString& text, bool) {
        DataSet* d = f.dataSet();
        if (d->recordCount() > 0 && d->recNo() > 0)
            text = QString::number(d->recNo());
    };
}

void Tdm::addAddressField(DataSet& ds, bool shortText)
{
    Field* a
        = ds.addField(QStringLiteral("KLADRAddress"), FieldType::Text, FieldKind::Calculated, shortText ? 100 : 150);
    a->setDisplayLabel(QStringLiteral("Район по КЛАДР"));
    a->setTextOfKey(QStringLiteral("KLADR"), [this](const QString& code) {
        return addressByCode && !code.isEmpty() ? addressByCode(code) : QString();
    });
    chain(ds.onCalcFields, [this](DataSet& d) {
        const QString code = d.fieldByName(QStringLiteral("KLADR"))->asString();
        if (addressByCode && !code.isEmpty())
            d.fieldByName(QStringLiteral("KLADRAddress"))->setValue(addressByCode(code));
    });
}

void Tdm::addListFields()
{
    addNumberField(*adtLogs);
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
    for (const auto& part : parts_)
        part->addFields(*this);
}

void applyDesign(DataSet& ds, std::initializer_list<FieldDesign> design)
{
    for (const FieldDesign& d : design) {
        Field* f = ds.findField(QString::fromUtf8(d.name));
        if (!f)
            continue;
        if (d.label)
            f->setDisplayLabel(QString::fromUtf8(d.label));
        if (d.width)
            f->setDisplayWidth(d.width);
        f->setVisible(d.visible);
        if (d.format)
            f->setDisplayFormat(QString::fromUtf8(d.format));
    }
}

void Tdm::applyDisplayFormats(DataSet& ds)
{
    for (int i = 0; i < ds.fieldCount(); ++i) {
        Field* f = ds.field(i);
        if (!f->displayFormat().isEmpty())
            continue;
        for (const auto& part : parts_)
            if (const QString format = part->displayFormat(f->fieldName()); !format.isEmpty()) {
                f->setDisplayFormat(format);
                break;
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

DataSet::RunStart runWithReset(Tdm& module, const QString& resultsId)
{
    if (!ConfirmReset(module, resultsId))
        Abort();
    const DependentReset reset = module.takePendingReset();
    DataSet::RunStart start;
    start.written = [reset](DataSet& copy, QStringList&) { ApplyDependentReset(SqliteHandle(copy.database()), reset); };
    return start;
}

void Tdm::bindRules()
{
    for (const auto& part : parts_)
        part->bindRules(*this);

    // (Each part makes the change history count the posts of its editable
    // datasets: LogAfterPost.)

    // ---- dependent results are cleared in the write of the dataset that asked.
    for (DataSet* ds : all_) {
        chain(ds->afterOpen, [this](DataSet& d) {
            applyDisplayFormats(d);
            for (const auto& part : parts_)
                part->design(d);
            applyCostFormats(d);
        });
        // The row of the dataset that owns the answers is written by a job
        // with the results (the job carries them out, not the write hook).
        // Any other row goes to the writer the dataset's part set (or is
        // written in place).
        ds->setRowWriter([this, own = ds->rowWriter()](DataSet& d, UpdateKind kind) -> std::optional<qint64> {
            if (pendingOwner_ != &d)
                return own ? own(d, kind) : std::nullopt;
            pendingOwner_ = nullptr;
            const auto owner = qScopeGuard([this, &d] { pendingOwner_ = &d; });
            return WriteChangeWithResults(
                jobs_, database().databaseName(), handle(), pendingReset_,
                [&d, kind](sqlite3* db) { return d.writeRowOn(db, kind); }, &d);
        });
        ds->addWriteHook([this](DataSet& d, UpdateKind) {
            if (pendingOwner_ == &d)
                applyPendingReset();
        });
        chain(ds->afterPost, [this](DataSet& d) {
            if (pendingOwner_ == &d)
                discardPendingReset();
        });
        chain(ds->afterDelete, [this](DataSet& d) {
            if (pendingOwner_ == &d)
                discardPendingReset();
        });
        chain(ds->afterCancel, [this](DataSet& d) {
            if (pendingOwner_ == &d)
                discardPendingReset();
        });
    }

    // ---- a run over many records (the group modification) works in a job
    // on a copy of the dataset: the handlers above stay here, the copy
    // carries the record rules. A dataset with no check of its own is run
    // without any (the history row and the results are the run's).
    for (DataSet* ds : all_) {
        ds->setOwnerBound(true);
        if (!ds->hasRecordRules() && !ds->beforePost && !ds->beforeEdit && !ds->onWriteRow)
            ds->setRecordRules({});
    }
}
