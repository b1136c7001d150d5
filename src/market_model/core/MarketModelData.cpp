// The market model's part of the data module: its datasets, their fields
// and titles, and every rule of them: the factor of a qualitative value, the
// questions before the inputs of the kind-3 results change, the ranges of a
// group's factor, the unique names of the analogs and the codes of the
// qualitative values.
#include "market_model/MarketModelData.h"

#include <cmath>

#include "market_model/FactorHelpers.h"
#include "market_model/analogs/AnalogRules.h"
#include "market_model/groups/GroupClause.h"
#include "parcels/ParcelsData.h"
#include "shell/Functions.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataRulesParts.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "platform/NumberFormat.h"

// Sets up nine datasets over the project's SQLite tables and attaches the handlers that turn
// stored values into grid text and guard a post. makeDataSets fills the dataset pointers, which
// addFields and bindRules then dereference without a check, so it has to run first. Edits to
// inputs of the kind-3 results pass through ConfirmReset, or runWithReset for a run over many
// records, under the shared id kKind3Results. Scrolling adsNewFactors re-queries adsNewRanges, and
// rangesChanged tells listeners about it. Factor columns are handled apart: beforeOpen drops their
// fields and CreateFactorFields builds them from the table's real columns.
MarketModelData& MarketData(Tdm& module)
{
    MarketModelData* part = module.findPart<MarketModelData>();
    if (!part)
        throw DatabaseError(QStringLiteral("Данные рыночной модели не подключены к модулю данных"));
    return *part;
}

// The cast is there to reuse the non-const look-up and its error; the part goes back to the caller
// as const.
const MarketModelData& MarketData(const Tdm& module)
{
    return MarketData(const_cast<Tdm&>(module));
}

void MarketModelData::makeDataSets(Tdm& module)
{
    adtFactors = module.addDataSet({.name = "adtFactors", .table = "Factors", .order = "Name;ID"});
    adtFQValues = module.addDataSet({.name = "adtFQValues", .table = "FQValues", .order = "FValue;FCode"});
    adtGroups3 = module.addDataSet({.name = "adtGroups3", .table = "Groups3"});
    // The row joins two tables, so updates names a key for both: Type3 rows are found by ParcelID,
    // Parcels rows by ID. The LEFT JOIN keeps a Type3 row whose parcel is absent, with null parcel
    // columns.
    adsType3 = module.addDataSet(
        {.name = "adsType3",
         .sql = "SELECT Parcels.*, Type3.*\nFROM Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID\n"
                "WHERE Type3.ParcelID = 0",
         .key = "ParcelID",
         .updates = {"Type3:ParcelID", "Parcels:ID"},
         .onDemand = true});
    // GroupFactors holds one row per range, and DISTINCT folds them into one row per factor. That
    // works while Break is equal in all ranges of the factor: three ranges give one row, but
    // differing Break values would give two. onWriteRow in bindRules therefore writes Break to all
    // of them together.
    adsNewFactors = module.addDataSet(
        {.name = "adsNewFactors",
         .sql = "SELECT DISTINCT GroupFactors.GroupID, GroupFactors.FactorID, GroupFactors.Break, Factors.Name\n"
                "FROM GroupFactors LEFT JOIN Factors ON GroupFactors.FactorID = Factors.ID\n"
                "WHERE GroupID = :gID AND Derive = FALSE\nORDER BY Factors.Name",
         .order = "Name",
         .params = {"gID"}});
    // The ranges of one factor in one group; gID and fID are set by the afterScroll handler of
    // adsNewFactors.
    adsNewRanges = module.addDataSet(
        {.name = "adsNewRanges",
         .sql = "SELECT * FROM GroupFactors\nWHERE GroupID = :gID AND FactorID = :fID AND Derive = FALSE\n"
                "ORDER BY MinValue",
         .key = "ID",
         .order = "MinValue",
         .updates = {"GroupFactors:ID"},
         .params = {"gID", "fID"}});
    // The rows of a group in the order of their factors, so that the
    // ranges of one factor follow each other (factor names need not be
    // unique).
    adsGroupFactors = module.addDataSet(
        {.name = "adsGroupFactors",
         .sql = "SELECT GroupFactors.*, Factors.Name, Factors.Numeric, Factors.Modeling AS ForModeling\n"
                "FROM GroupFactors LEFT JOIN Factors ON GroupFactors.FactorID = Factors.ID\n"
                "WHERE GroupID = :gID AND Derive = TRUE\nORDER BY GroupFactors.FactorID, GroupFactors.ID",
         .key = "ID",
         .order = "FactorID",
         .updates = {"GroupFactors:ID"},
         .params = {"gID"}});
    adtParcels3St = module.addDataSet({.name = "adtParcels3St", .table = "Parcels3St", .onDemand = true});
    adsAnalogs = module.addDataSet({.name = "adsAnalogs",
                                    .sql = "SELECT Analogs.* FROM Analogs",
                                    .key = "ID",
                                    .updates = {"Analogs:ID"},
                                    .onDemand = true});
}

void MarketModelData::addFields(Tdm& module)
{
    for (DataSet* ds :
         {adtFactors, adtFQValues, adsType3, adsAnalogs, adsGroupFactors, adsNewRanges, adtParcels3St})
        module.addNumberField(*ds);
    module.addAddressField(*adsType3, false);
    // Just the stored word User gives the first text; anything else, an empty value included, is
    // shown as coming from the database.
    adtFactors->addField(QStringLiteral("DataSource"))->onGetText = [](Field& f, QString& text, bool) {
        text = f.asString() == QLatin1String("User") ? QStringLiteral("Нет") : QStringLiteral("База данных");
    };
    // 0 and 1 become words, 2 is shown as a blank, and another number appears as it is.
    // CreateFactorFields counts every value from 1 up as in use, so a blank cell here still means
    // a factor in use.
    adtFactors->addField(QStringLiteral("Standart"))->onGetText = [](Field& f, QString& text, bool) {
        const qint64 v = f.asLargeInt();
        text = v == 0 ? QStringLiteral("Нет") : v == 1 ? QStringLiteral("Да") : v == 2 ? QString() : f.asString();
    };
    adtFactors->addField(QStringLiteral("Modeling"))->onGetText
        = [](Field& f, QString& text, bool) { text = f.asBoolean() ? QStringLiteral("Да") : QStringLiteral("Нет"); };
    for (const QString& bound : {QStringLiteral("MinValue"), QStringLiteral("MaxValue")}) {
        // Read through the field's own dataset: the text is the same on a
        // copy of it in a job.
        adsGroupFactors->addField(bound)->onGetText = [](Field& f, QString& text, bool) {
            // Returning early leaves the text as it came, so a missing bound is not shown as zero
            // or looked up as code 0.
            if (f.isNull())
                return;
            sqlite3* db = SqliteHandle(f.dataSet()->database());
            const qint64 factorId = f.dataSet()->fieldByName(QStringLiteral("FactorID"))->asLargeInt();
            const QVariant numeric = QueryValue(db, QStringLiteral("SELECT Numeric FROM Factors WHERE ID = ?"), {factorId});
            // One column holds two kinds of bound. For a numeric factor it is a quantity, so
            // 12.346 is rounded to 12.35; for a qualitative one it is a value's code kept as a
            // float, so 2.0 becomes 2 and its text is looked up.
            if (numeric.toBool())
                text = FormatNumberForDisplay(RoundHalfAway(f.asFloat(), 2), QStringLiteral("0.##"));
            else
                text = GetFQValueText(db, factorId, qint64(std::llround(f.asFloat())));
        };
    }
    Field* fno = adsGroupFactors->addField(QStringLiteral("FNo"), FieldType::Text, FieldKind::Calculated, 20);
    fno->setDisplayLabel(QStringLiteral("Код"));
    fno->setAlignment(Qt::AlignCenter);
    // The label is derived from FactorID, so factor 12 reads F12. The handler is chained, not
    // assigned, to keep one that onCalcFields may already have.
    chain(adsGroupFactors->onCalcFields, [](DataSet& d) {
        d.fieldByName(QStringLiteral("FNo"))
            ->setValue(QStringLiteral("F") + d.fieldByName(QStringLiteral("FactorID"))->asString());
    });
    // These two fields never get a value of their own here: the text comes from factorStatistics
    // when a cell is drawn, the first of the pair for KoefKorel and the second for KoefZnach.
    for (int which = 0; which < 2; ++which) {
        Field* k = adsGroupFactors->addField(which == 0 ? QStringLiteral("KoefKorel") : QStringLiteral("KoefZnach"),
                                             FieldType::Float, FieldKind::Calculated);
        k->setDisplayFormat(QStringLiteral("0.0000"));
        k->setDisplayLabel(which == 0 ? QStringLiteral("Коэффициент корреляции")
                                      : QStringLiteral("Коэффициент значимости"));
        k->onGetText = [this, which](Field& f, QString& text, bool) {
            DataSet* d = f.dataSet();
            // Without a bound source, without records or before the first record the text stays as
            // it came.
            if (!factorStatistics || d->recordCount() == 0 || d->recNo() < 1)
                return;
            // recNo counts from 1 and the statistics from 0, so record 3 asks for position 2. The
            // source must therefore list factors in the order of adsGroupFactors; a changed ORDER
            // BY there would put figures beside the wrong factor.
            if (const auto st = factorStatistics(d->recNo() - 1))
                text = FormatNumberForDisplay(which == 0 ? st->first : st->second, f.displayFormat());
        };
    }
    // Upper and lower case are equal here. Text other than the two accepted forms, an empty one
    // included, stores false, not null.
    adsAnalogs->addField(QStringLiteral("Exclude"))->onSetText = [](Field& f, const QString& text) {
        const QString t = text.toLower();
        f.setValue(t == QStringLiteral("да") || t == QStringLiteral("д"));
    };    Field* exclude = adsAnalogs->findField(QStringLiteral("Exclude"));
    // Null is kept apart from false: a flag that was never set shows a blank.
    exclude->onGetText = [](Field& f, QString& text, bool) {
        text = f.isNull() ? QString() : f.asBoolean() ? QStringLiteral("Да") : QStringLiteral("Нет");
    };
}

// Datasets are told apart by address, so this relies on the pointers from makeDataSets. A dataset
// without a branch here is left as it is.
void MarketModelData::design(DataSet& ds)
{
    if (&ds == adtFactors) {
        applyDesign(ds,
                    {{"Name", "Название фактора стоимости", 60},
                     {"Numeric", "Количественный||фактор", 20},
                     {"DataSource", "Источник||информации", 50},
                     {"EdIzm", "Единица||измерения", 14},
                     {"Standart", "Задейст-||вовать", 0, false},
                     {"Modeling", "Для||модели", 8}});
        // GroupFactors.FactorID joins on this ID, and CreateFactorFields looks factors up by the
        // id in a column's name, so an edited ID would cut both links.
        if (Field* id = ds.findField(QStringLiteral("ID")))
            id->setReadOnly(true);
    } else if (&ds == adtFQValues) {
        applyDesign(ds,
                    {{"ID", nullptr, 0, false},
                     {"FactorID", nullptr, 0, false},
                     {"FValue", "Значение", 30},
                     {"FCode", "Код", 6}});
    } else if (&ds == adsGroupFactors) {
        // The columns without a title are hidden but must stay in the dataset: FactorID, for one,
        // feeds FNo and the text of the bounds.
        applyDesign(ds,
                    {{"ID", nullptr, 0, false},
                     {"GroupID", nullptr, 0, false},
                     {"FactorID", nullptr, 0, false},
                     {"Modeling", nullptr, 0, false},
                     {"Name", "Название фактора"},
                     {"MinValue", "Мин. значение", 0, true, "0.##"},
                     {"MaxValue", "Макс. значение", 0, true, "0.##"},
                     {"GroupNo", nullptr, 0, false},
                     {"Derive", nullptr, 0, false},
                     {"Break", nullptr, 0, false},
                     {"Numeric", nullptr, 0, false},
                     {"ForModeling", nullptr, 0, false}});
    }
}

// CreateFactorFields skips a column that already has a field, so a field left from an earlier
// opening would keep its old title and settings.
void MarketModelData::beforeOpen(Tdm&)
{
    RemoveFactorFields(adsType3);
    RemoveFactorFields(adsAnalogs);
}

std::vector<DataSet*> MarketModelData::editedDataSets() const
{
    return {adtParcels3St, adtFactors, adsType3, adsAnalogs};
}

// Order matters in here: beforePost is first assigned for adsType3 and adsAnalogs, and
// SyncFactorCodes is chained on afterwards. An assignment placed after the chaining would drop the
// sync.
void MarketModelData::bindRules(Tdm&)
{
    // ---- market model.
    adtFQValues->beforePost = [this](DataSet& ds) {
        // Links a qualitative value to the factor open in the dialog. With no callback bound, or
        // an id of 0, FactorID stays as the row has it.
        if (editedFactorId) {
            if (const qint64 id = editedFactorId())
                ds.fieldByName(QStringLiteral("FactorID"))->setValue(id);
        }
    };
    adsType3->beforePost = [this](DataSet& ds) {
        // The first changed factor column settles the matter, so one post asks once however many
        // factors were edited. A post that touches other columns alone goes through without the
        // question.
        for (int i = 0; i < ds.fieldCount(); ++i) {
            Field* f = ds.field(i);
            if (f->fieldKind() == FieldKind::Data && FactorColumnId(f->fieldName()) >= 0 && f->changed()) {
                // A refusal cancels the edit and aborts the post; setPendingOwner belongs to the
                // accepted case.
                if (!ConfirmReset(module_, kKind3Results))
                    cancelAndAbort(ds);
                module_.setPendingOwner(&ds);
                return;
            }
        }
    };
    // Master and detail: each move to another factor closes the ranges, sets both parameters and
    // opens them again. The signal comes last, so that a listener reads the new rows and not a
    // closed dataset.
    adsNewFactors->afterScroll = [this](DataSet& ds) {
        adsNewRanges->close();
        // An empty factor list has no row to read FactorID from, so both parameters become 0 and
        // the ranges of the previous factor do not linger.
        adsNewRanges->setParam(QStringLiteral("gID"),
                               ds.recordCount() > 0 ? ds.param(QStringLiteral("gID")) : QVariant(0));
        adsNewRanges->setParam(QStringLiteral("fID"),
                               ds.recordCount() > 0 ? ds.fieldByName(QStringLiteral("FactorID"))->value()
                                                    : QVariant(0));
        adsNewRanges->open();
        emit rangesChanged();
    };
    // Shared by two datasets, yet it always inspects adsNewRanges: posting a factor while a range
    // is half edited asks the same question. What gets cancelled is the dataset being posted, ds.
    // A change of Break by itself does not ask.
    auto rangesRule = [this](DataSet& ds) {
        if (adsNewRanges->state() == DataSetState::Inactive)
            return;
        // In Browse state there is no edit in progress, so changed() is consulted just while a
        // range row is being edited or inserted.
        if ((adsNewRanges->state() != DataSetState::Browse)
            && (adsNewRanges->fieldByName(QStringLiteral("MinValue"))->changed()
                || adsNewRanges->fieldByName(QStringLiteral("MaxValue"))->changed())) {
            if (!ConfirmReset(module_, kKind3Results))
                cancelAndAbort(ds);
            module_.setPendingOwner(&ds);
        }
    };
    adsNewFactors->beforePost = rangesRule;
    adsNewRanges->beforePost = rangesRule;
    // The row stands for several GroupFactors rows, so it is written by hand: Break goes to all
    // source ranges of the factor in its group. With three ranges, one edit updates three rows.
    // Inserting and deleting are refused, as no single table row matches.
    adsNewFactors->onWriteRow = [this](DataSet& ds, UpdateKind kind) {
        if (kind != UpdateKind::Modify)
            throw DatabaseError(QStringLiteral("Набор данных %1 только для чтения").arg(ds.name()));
        // The old values of GroupID and FactorID are used because they name the rows as they are
        // stored.
        ExecSql(ds.connection(),
            QStringLiteral("UPDATE GroupFactors SET Break = ? WHERE GroupID = ? AND FactorID = ? AND Derive = 0"),
            {ds.fieldByName(QStringLiteral("Break"))->asBoolean() ? 1 : 0,
             ds.fieldByName(QStringLiteral("GroupID"))->oldValue(),
             ds.fieldByName(QStringLiteral("FactorID"))->oldValue()});
    };
    // This handler does the history logging itself, which is why adsNewRanges is not in the
    // logging loop at the end of bindRules: an assignment there would replace it and the signal
    // would be lost.
    adsNewRanges->afterPost = [this](DataSet& ds) {
        emit rangesChanged();
        module_.LogAfterPost(ds);
    };
    // ---- runs over many records: the question asked once before the run
    // when an input of the kind-3 results changes. The factor values keep
    // their factor; the groupings' factors (a write of their own) and the
    // reference parcels (news per parcel) are changed one by one only.
    adtFQValues->setRecordRules({});
    // Mirrors the beforePost rule for a whole run: a factor column asks first, while another
    // column starts with a plain RunStart.
    adsType3->setRecordRules({.beforeRun = [this](const QString& fieldName) {
        return FactorColumnId(fieldName) >= 0 ? runWithReset(module_, kKind3Results) : DataSet::RunStart();
    }});
    adsNewRanges->setRecordRules({.beforeRun = [this](const QString& fieldName) {
        DataSet::RunStart start;
        if (fieldName == QLatin1String("MinValue") || fieldName == QLatin1String("MaxValue"))
            start = runWithReset(module_, kKind3Results);
        // The capture copies the finish step of the reset before start.finished is overwritten,
        // and that step runs first. The signal then goes out once per run, whichever field was
        // changed.
        start.finished = [this, after = start.finished](int changed) {
            if (after)
                after(changed);
            emit rangesChanged();
        };
        return start;
    }});

    adtParcels3St->beforePost = [this](DataSet& ds) {
        Field* cost = ds.fieldByName(QStringLiteral("MarketCost"));
        Field* area = ds.fieldByName(QStringLiteral("Area"));
        // Of all the columns of a reference parcel, just cost and area matter to the results;
        // other edits are posted without a question.
        if (!cost->changed() && !area->changed())
            return;
        if (!ConfirmReset(module_, kKind3Results))
            cancelAndAbort(ds);
        module_.setPendingOwner(&ds);
        // A parcel is complete when both figures are non-zero: a cost of 500000 with an area of 0
        // gives false. The signal leaves before the row is stored, so it carries the state along;
        // a listener reading the table would still find the old figures.
        const bool complete = cost->asFloat() != 0 && area->asFloat() != 0;
        emit referenceParcelChanged(ds.fieldByName(QStringLiteral("GroupID"))->asLargeInt(), complete);
    };

    // ---- analogs: the name is unique; a second analog with a name already
    // taken (an empty one too) is refused with its reason, before the
    // database refuses it.
    adsAnalogs->beforePost = [this](DataSet& d) {
        Field* name = d.fieldByName(QStringLiteral("Name"));
        // An edit that leaves the name alone skips the look-up. An insert passes 0 because it has
        // no ID yet; a rename passes its own ID, so that the row can be told from the others.
        if (d.state() == DataSetState::Insert || name->changed()) {
            const qint64 id = d.state() == DataSetState::Insert ? 0 : d.fieldByName(QStringLiteral("ID"))->asLargeInt();
            if (const QString refusal = AnalogNameRefusal(module_.handle(), id, name->value()); !refusal.isEmpty())
                throw DatabaseError(refusal, QStringLiteral("Name"));
        }
    };
    // A group modification of the analogs writes the rows without these
    // checks (the table's own constraints refuse a taken name).
    adsAnalogs->setRecordRules({});
    // ---- the code of a qualitative value follows its ID in every post of
    // the datasets with factor columns; the texts of the values.
    for (DataSet* ds : {adsType3, adsAnalogs}) {
        // The mark tells CreateFactorFields that the sync is already in place; without it the
        // handler would be wrapped a second time.
        ds->setProperty("nuvaFactorCodes", true);
        chain(ds->beforePost, [](DataSet& d) { SyncFactorCodes(d); });
    }
    // This finds the part through the module, so the part must already be attached to module_ when
    // bindRules runs.
    BindFactorValueTexts(module_);

    // ---- the change history counts the posts of the editable datasets.
    for (DataSet* ds : {adtFactors, adsType3, adtGroups3, adsNewFactors, adsGroupFactors, adtParcels3St, adsAnalogs})
        ds->afterPost = [this](DataSet& d) { module_.LogAfterPost(d); };
}

// ---- the factor fields of the kind-3 and analog datasets.

void CreateFactorFields(Tdm& module, DataSet* ds)
{
    // Fields are added to a closed dataset, and nothing below opens it again: that is left to the
    // caller.
    ds->close();
    // Every post of the dataset keeps FI with VID (installed once).
    if (!ds->property("nuvaFactorCodes").toBool()) {
        ds->setProperty("nuvaFactorCodes", true);
        // The earlier handler is copied because ds->beforePost is replaced next. Here the codes
        // are synced first and the earlier checks see the result.
        DataSet::Handler before = ds->beforePost;
        ds->beforePost = [before](DataSet& d) {
            SyncFactorCodes(d);
            if (before)
                before(d);
        };
    }
    // A dataset other than adsAnalogs is taken to lie over Type3, so a third kind of dataset would
    // need its own case here.
    const QString tableName = ds == MarketData(module).adsAnalogs ? QStringLiteral("Analogs") : QStringLiteral("Type3");
    sqlite3* db = module.handle();
    QStringList columns;
    {
        // The columns are read from the table itself, as their set depends on the factors. The
        // inner scope ends this statement before the fields are built.
        SqlStatement st(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        st.bind(1, tableName);
        while (st.step())
            columns << st.value(0).toString();
    }
    // Name and unit of a factor in use (Standart >= 1); none for another.
    SqlStatement factor(db, QStringLiteral("SELECT Name, EdIzm FROM Factors WHERE ID = ? AND Standart >= 1"));
    MarketModelData* m = &MarketData(module);
    for (const QString& column : columns) {
        QString prefix;
        const int id = FactorColumnId(column, &prefix);
        // Ordinary columns give a negative id. Skipping columns that have a field makes a repeated
        // call harmless: it adds just what is new.
        if (id < 0 || ds->findField(column))
            continue;
        const bool isInteger = prefix != QLatin1String("FF");
        Field* f = ds->addField(column, isInteger ? FieldType::Integer : FieldType::Float);
        f->setAlignment(Qt::AlignCenter);
        // The code column needs a field so that SyncFactorCodes can write it along with its value,
        // but it is hidden from the user and gets no title.
        if (prefix == QLatin1String("FI")) {
            f->setVisible(false);
            continue;
        }
        f->setDisplayWidth(20);
        // One prepared statement serves all columns, and SQLite accepts a new binding on a stepped
        // statement only after a reset.
        factor.reset();
        factor.bind(1, id);
        // A column whose factor is not in use still gets its field, just without a title from the
        // factor.
        const bool found = factor.step();
        if (prefix == QLatin1String("FF")) {
            f->setDisplayFormat(QStringLiteral("0.##"));
            if (found)
                f->setDisplayLabel(WrapCaption(factor.value(0).toString(), 20) + QStringLiteral("||(")
                                   + factor.value(1).toString() + u')');
        } else {
            if (found)
                f->setDisplayLabel(WrapCaption(factor.value(0).toString(), 10));
            // m is read when the cell is drawn, so rebinding vidTextOf later takes effect at once.
            // A null value, or a code without a text, falls back to the field's own string.
            f->onGetText = [m](Field& field, QString& text, bool) {
                if (m->vidTextOf) {
                    if (const auto t = m->vidTextOf(field, field.asLargeInt()); t && !field.isNull()) {
                        text = *t;
                        return;
                    }
                }
                text = field.asString();
            };
            f->onSetText = [m](Field& field, const QString& text) {
                // Without the page's grid nothing is stored.
                if (!m->vidCodeOf)
                    return;
                if (const auto code = m->vidCodeOf(field, text)) {
                    if (*code)
                        field.setValue(**code);
                    return; // a text not in the pick list stores nothing
                }
                const std::optional<double> v = ParseDisplayNumber(text);
                // The bound lies below the 64-bit limit of about 9.22e18, so llround cannot
                // overflow. Text that is no number and a number such as 1e19 get the same error,
                // while 2.5 is stored as 3.
                if (!v || std::fabs(*v) > 9.0e18)
                    throw DatabaseError(QStringLiteral("\"%1\" не является числом").arg(text));
                field.setValue(qlonglong(std::llround(*v)));
            };
        }
    }
}

void BindFactorValueTexts(Tdm& module)
{
    // The database handle is taken from the field's own dataset at each call, so the look-ups also
    // work on a copy of the dataset with another connection. A field without a dataset gives null,
    // and the look-ups then report no pick list.
    auto handleOf = [](const Field& f) { return f.dataSet() ? SqliteHandle(f.dataSet()->database()) : nullptr; };
    MarketModelData& part = MarketData(module);
    part.vidTextOf = [handleOf](const Field& f, qint64 valueId) -> std::optional<QString> {
        sqlite3* db = handleOf(f);
        const int factor = FactorColumnId(f.fieldName());
        if (!db || factor < 0)
            return std::nullopt;
        return FactorValueTextById(db, factor, valueId);
    };
    part.vidCodeOf = [handleOf](const Field& f, const QString& text) -> std::optional<std::optional<qint64>> {
        sqlite3* db = handleOf(f);
        const int factor = FactorColumnId(f.fieldName());
        if (!db || factor < 0)
            return std::nullopt;
        // This return fills the outer optional and leaves the inner one empty, which makes
        // onSetText stop. Returning nullopt instead would send the blank text on to be parsed as a
        // number.
        if (text.trimmed().isEmpty())
            return std::optional<qint64>(); // nothing stored: the grid clears the cell itself
        return FactorValueIdByText(db, factor, text);
    };
}

QString BuildGroupWhere(const Tdm& module, qint64 groupId)
{
    if (groupId == 0)
        groupId = MarketData(module).adsGroupFactors->param(QStringLiteral("gID")).toLongLong();
    // Calls the overload that takes a database handle, not this function again.
    return BuildGroupWhere(module.handle(), groupId);
}

// The id ties this entry to the ConfirmReset and runWithReset calls above. Clearing sets two
// columns of the kind-3 parcels to NULL and keeps the rows themselves; LIMIT 1 suffices, as one
// stored value is reason enough to ask.
std::vector<StoredResults> MarketModelData::storedResults() const
{
    return {{.id = kKind3Results,
             .question = QStringLiteral("При изменении данных будут удалены значения УПКС по 3 ВР. Сохранить изменения?"),
             .existsSql = QStringLiteral("SELECT 1 FROM Parcels WHERE CalcNo = 3 AND SCCost IS NOT NULL LIMIT 1"),
             .deleteSql = {QStringLiteral("UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE CalcNo = 3")}}};
}

DataModulePart::CostDecimals MarketModelData::costDecimals(const DataSet& ds, const QString& fieldName) const
{
    // The kind-3 list shows the parcels' columns; an analog's price per square
    // metre is shown as a specific value, its price as the amount it is.
    if (&ds == adsType3)
        return ParcelCostDecimals(fieldName);
    if (&ds == adsAnalogs && fieldName == QLatin1String("SCCost"))
        return CostDecimals::SpecificValue;
    return CostDecimals::None;
}

// No dataset is passed in, so one field name has one format wherever it appears. MarketCost is
// tested first and thus never reaches ParcelColumnFormat.
QString MarketModelData::displayFormat(const QString& fieldName) const
{
    // The kind-3 list, the reference parcels and the analogs show parcels' columns.
    if (fieldName == QLatin1String("MarketCost"))
        return AmountFormat();
    return ParcelColumnFormat(fieldName);
}
