/*
 * Gives a dataset column its typed value, its texts for display and editing, and the way back from
 * typed text to the record. Data fields read the dataset's active row and convert on the way out
 * with fromStorage; other kinds read the row's calc slots, which are computed on demand. A typed
 * text goes through setText, typedValue and setValue, which converts it with toStorage and puts it
 * in the dataset's edit row, so the dataset must be in Edit or Insert state first. The onGetText
 * and onSetText handlers, when set, replace the built-in conversions.
 */
#include "shell/data/Field.h"
#include "shell/Functions.h"

#include <QLocale>
#include <cmath>

#include "platform/DateMask.h"
#include "platform/NumberFormat.h"
#include "platform/TextLength.h"
#include "shell/data/DataSet.h"

namespace {

QString msgNotEditing(const QString& ds)
{
    return QStringLiteral("Набор данных %1 не находится в режиме редактирования").arg(ds);
}

// Tries the formats in turn, and the whole text must fit one: "05.03.2024" fails the year-first
// forms and is read by "dd.MM.yyyy", with midnight as its time. A text fitting none gives an
// invalid date, which callers have to test for.
QDateTime parseDateTime(const QString& s)
{
    static const char* formats[] = {"yyyy-MM-dd HH:mm:ss",
                                    "yyyy-MM-ddTHH:mm:ss",
                                    "yyyy-MM-dd HH:mm:ss.zzz",
                                    "yyyy-MM-dd",
                                    "dd.MM.yyyy HH:mm:ss",
                                    "dd.MM.yyyy",
                                    "dd.MM.yy"};
    for (const char* f : formats) {
        QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    return QDateTime();
}

} // namespace

// Bool counts as a number here, so code that formats numbers must rule it out separately.
bool IsNumberValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Decides whether an edit changed anything. Null equals null but not an empty text, numbers of
// different types compare by value (5 and 5.0 are equal), and other mixed pairs compare as text.
bool SameFieldValue(const QVariant& a, const QVariant& b)
{
    // The usual case first: two values of one type.
    const int type = a.typeId();
    // Besides being quick, this compares two 64-bit integers exactly; as doubles, 9007199254740992
    // and 9007199254740993 would look equal.
    if (type == b.typeId()) {
        switch (type) {
        case QMetaType::QString:
            return *static_cast<const QString*>(a.constData()) == *static_cast<const QString*>(b.constData());
        case QMetaType::LongLong:
            return *static_cast<const qlonglong*>(a.constData()) == *static_cast<const qlonglong*>(b.constData());
        case QMetaType::Double:
            return *static_cast<const double*>(a.constData()) == *static_cast<const double*>(b.constData());
        case QMetaType::UnknownType:
            return true; // both invalid
        default:
            break;
        }
    }
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn;
    if (IsNumberValue(a) && IsNumberValue(b))
        return a.toDouble() == b.toDouble();
    return a.toString() == b.toString();
}

QString FormatNumberForDisplay(double value, const QString& format)
{
    return FormatFloat(format, value);
}

// ---------------------------------------------------------------- Field

Field::Field(DataSet* owner, const QString& name, FieldType type, FieldKind kind, int size)
    : dataSet_(owner), name_(name), type_(type), kind_(kind), size_(size)
{
    if (type == FieldType::Integer || type == FieldType::Float || type == FieldType::Currency)
        alignment_ = Qt::AlignRight | Qt::AlignVCenter;
}

// Searches the dataset's list at each call, so the answer follows fields being added or removed;
// -1 when the dataset does not list this field.
int Field::index() const
{
    for (int i = 0; i < dataSet_->fieldCount(); ++i)
        if (dataSet_->field(i) == this)
            return i;
    return -1;
}

// A width set by hand wins; otherwise the type decides, and a text field uses its declared size,
// so a size of 50 gives 50 and no size gives 20.
int Field::displayWidth() const
{
    if (displayWidth_ > 0)
        return displayWidth_;
    switch (type_) {
    case FieldType::Text:
        return size_ > 0 ? size_ : 20;
    case FieldType::Integer:
        return 10;
    case FieldType::Float:
    case FieldType::Currency:
        return 15;
    case FieldType::Boolean:
        return 5;
    case FieldType::DateTime:
        return 18;
    default:
        return 20;
    }
}

// Only records the settings and checks none of the names. The pointer is kept as given, so the
// lookup dataset must stay alive while it is used.
void Field::setLookup(DataSet* lookupDataSet, const QString& keyFields, const QString& lookupKeyFields,
                      const QString& resultField)
{
    lookupDataSet_ = lookupDataSet;
    keyFields_ = keyFields;
    lookupKeyFields_ = lookupKeyFields;
    lookupResultField_ = resultField;
}

// Converts a raw database value to the field's type. SQLite columns may hold values of other types
// than declared, hence the checks of the actual type in each case. withStored repeats the
// knowledge of which values pass unchanged, so change the two together.
QVariant Field::fromStorage(const QVariant& raw) const
{
    if (!raw.isValid() || raw.isNull())
        return QVariant();
    switch (type_) {
    case FieldType::Boolean:
        if (raw.typeId() == QMetaType::QString) {
            const QString s = raw.toString().trimmed().toLower();
            // Of texts, just these three count as true, in any letter case; a number is true when
            // it is not zero.
            return QVariant(s == QLatin1String("true") || s == QLatin1String("1") || s == QLatin1String("-1"));
        }
        return QVariant(raw.toLongLong() != 0);
    case FieldType::DateTime:
        if (raw.typeId() == QMetaType::QString)
            return QVariant(parseDateTime(raw.toString()));
        return raw;
    case FieldType::Integer:
        // Rounds where a plain conversion might cut: 2.6 becomes 3.
        if (raw.typeId() == QMetaType::Double)
            return QVariant(qlonglong(std::llround(raw.toDouble())));
        if (raw.typeId() == QMetaType::QString) {
            bool ok = false;
            const qlonglong v = raw.toString().trimmed().toLongLong(&ok);
            // A text that is no whole number is passed on as it stands, so it can still be shown,
            // and asLargeInt can report it.
            return ok ? QVariant(v) : raw;
        }
        return QVariant(raw.toLongLong());
    case FieldType::Float:
    case FieldType::Currency:
        if (IsNumberValue(raw))
            return QVariant(raw.toDouble());
        // A text in a numeric column stays a text; asFloat parses it when a number is asked for.
        return raw;
    default:
        return raw;
    }
}

// The form in which a value enters the edit row. A value that does not suit the type, such as a
// text in a number field, passes unchanged; refusing bad input is the work of typedValue.
QVariant Field::toStorage(const QVariant& v) const
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (type_) {
    case FieldType::Boolean:
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed().toLower();
            return QVariant(qlonglong(s == QLatin1String("true") || s == QLatin1String("1") ? 1 : 0));
        }
        return QVariant(qlonglong(v.toBool() ? 1 : 0));
    case FieldType::DateTime:
        // Dates are kept as text in the first format parseDateTime tries, which also sorts by
        // time. Milliseconds are dropped, and a date alone gets midnight.
        if (v.typeId() == QMetaType::QDateTime)
            return QVariant(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        if (v.typeId() == QMetaType::QDate)
            return QVariant(v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
        return v;
    case FieldType::Integer:
        if (IsNumberValue(v))
            return QVariant(qlonglong(v.typeId() == QMetaType::Double ? std::llround(v.toDouble()) : v.toLongLong()));
        return v;
    case FieldType::Float:
    case FieldType::Currency:
        if (IsNumberValue(v))
            return QVariant(v.toDouble());
        return v;
    case FieldType::Text:
    case FieldType::Memo:
        return QVariant(v.toString());
    default:
        return v;
    }
}

// Points into the active row without copying, so the pointer must not be kept past a change of
// that row. Null means no active row or no value for this column.
const QVariant* Field::storedValue() const
{
    const DataSet::Row* r = dataSet_->activeRow();
    if (!r)
        return nullptr;
    // A partly read row may lack this column, so the dataset is consulted before the value is
    // looked at.
    if (r->partial)
        dataSet_->checkRead(*r, this);
    if (column_ < 0 || size_t(column_) >= r->values.size())
        return nullptr;
    return &r->values[size_t(column_)];
}

// Hands the field's value to `get` without copying it where possible. The reference is good only
// during the call. The return type is deduced from several returns, so `get` must return the same
// type in each of them.
template <class Get> auto Field::withValue(Get get) const
{
    if (kind_ != FieldKind::Data)
        return get(value());
    return withStored(storedValue(), get);
}

// Passes the stored value itself when fromStorage would leave it alone, and a converted copy
// otherwise. If fromStorage starts to change another type, that type needs a case here, or readers
// will get the raw value.
template <class Get> auto Field::withStored(const QVariant* raw, Get get) const
{
    static const QVariant none;
    if (!raw || !raw->isValid() || raw->isNull())
        return get(none);
    // fromStorage changes the stored values of some types only.
    const int id = raw->typeId();
    switch (type_) {
    case FieldType::Boolean:
    case FieldType::DateTime:
        return get(fromStorage(*raw));
    case FieldType::Integer:
        return id == QMetaType::LongLong ? get(*raw) : get(fromStorage(*raw));
    case FieldType::Float:
    case FieldType::Currency:
        // A double is already in final form and fromStorage returns non-numbers untouched; only
        // other number types, such as an integer in a Float column, need converting.
        return id == QMetaType::Double || !IsNumberValue(*raw) ? get(*raw) : get(fromStorage(*raw));
    default:
        return get(*raw);
    }
}

QVariant Field::value() const
{
    if (kind_ == FieldKind::Data) {
        const QVariant* raw = storedValue();
        return raw ? fromStorage(*raw) : QVariant();
    }
    const DataSet::Row* r = dataSet_->activeRow();
    if (!r)
        return QVariant();
    // Calculated slots are filled at the first read of the row. The dataset needs the record's
    // index for this: the scoped one when a scope is set, otherwise the current one. The cast is
    // needed because a read fills the cache.
    if (!r->calcDone)
        dataSet_->ensureCalc(const_cast<DataSet::Row&>(*r),
                             dataSet_->scopeIndex_ >= 0 ? dataSet_->scopeIndex_ : dataSet_->current_);
    if (column_ < 0 || size_t(column_) >= r->calc.size())
        return QVariant();
    return r->calc[size_t(column_)];
}

// Differs from value() only for a Data field while the edit row is active; elsewhere both are the
// same, so changed() answers false.
QVariant Field::oldValue() const
{
    const DataSet* ds = dataSet_;
    const DataSet::Row* r = ds->activeRow();
    if (r == &ds->editRow_ && kind_ == FieldKind::Data) {
        if (ds->oldRow_.partial)
            ds->checkRead(ds->oldRow_, this);
        if (column_ < 0 || size_t(column_) >= ds->oldRow_.values.size())
            return QVariant();
        return fromStorage(ds->oldRow_.values[size_t(column_)]);
    }
    return value();
}

void Field::setValue(const QVariant& v)
{
    DataSet* ds = dataSet_;
    // A field that is not Data is written straight into the row's calc slots: this needs no edit
    // state and does not mark the record modified. Without an active row the value is dropped.
    if (kind_ != FieldKind::Data) {
        DataSet::Row* r = ds->activeRowMutable();
        if (!r)
            return;
        if (r->calc.size() < size_t(ds->calcCount_))
            r->calc.resize(size_t(ds->calcCount_));
        if (column_ >= 0)
            r->calc[size_t(column_)] = v;
        return;
    }
    if (ds->state_ != DataSetState::Edit && ds->state_ != DataSetState::Insert)
        throw DatabaseError(msgNotEditing(ds->name()));
    if (column_ < 0)
        throw DatabaseError(QStringLiteral("Поле \"%1\" не связано со столбцом").arg(name_));
    if (size_t(column_) >= ds->editRow_.values.size()) // a record read partly
        ds->editRow_.values.resize(size_t(column_) + 1);
    if (ds->editRow_.partial && ds->walk_
        && (size_t(column_) >= ds->walk_->read.size() || !ds->walk_->read[size_t(column_)])) {
        // A column the walk did not read: its stored value is not known
        // (the room may hold another record's): a value set is written.
        ds->walk_->setUnread = true;
        // With the old value blanked, changed() reports a newly set non-null value as a change
        // instead of comparing it with a leftover.
        if (size_t(column_) < ds->oldRow_.values.size())
            ds->oldRow_.values[size_t(column_)] = QVariant();
    }
    ds->editRow_.values[size_t(column_)] = toStorage(v);
    // Calculated fields may depend on this value, so the next read of one computes them again.
    ds->editRow_.calcDone = false;
    ds->modified_ = true;
    ds->emitRowChanged(ds->editIndex_);
}

bool Field::isNull() const
{
    return withValue([](const QVariant& v) { return !v.isValid() || v.isNull(); });
}

QString Field::asString() const
{
    return withValue([](const QVariant& v) {
        if (!v.isValid() || v.isNull())
            return QString();
        // Fifteen digits hide the binary remainder: 0.1 + 0.2 reads "0.3", not
        // "0.30000000000000004".
        if (v.typeId() == QMetaType::Double)
            return QString::number(v.toDouble(), 'g', 15);
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return v.toString();
    });
}

// Null and blank text give 0, a fraction is rounded, and a text that is no whole number throws.
qint64 Field::asLargeInt() const
{
    return withValue([](const QVariant& v) -> qint64 {
        if (v.typeId() == QMetaType::Double)
            return std::llround(v.toDouble());
        if (v.typeId() == QMetaType::QString) {
            bool ok = false;
            const qint64 n = v.toString().trimmed().toLongLong(&ok);
            if (!ok && !v.toString().trimmed().isEmpty())
                throw DatabaseError(QStringLiteral("\"%1\" не является целым числом").arg(v.toString()));
            return n;
        }
        return v.toLongLong();
    });
}

// Meant for values within the range of int; wider ones need asLargeInt.
int Field::asInteger() const
{
    return int(asLargeInt());
}

double Field::asFloat() const
{
    return withValue([](const QVariant& v) -> double {
        // The stored numbers first, as they stand.
        const int id = v.typeId();
        if (id == QMetaType::Double)
            return *static_cast<const double*>(v.constData());
        if (id == QMetaType::LongLong)
            return double(*static_cast<const qlonglong*>(v.constData()));
        // Blank text counts as 0, like null; other text must parse as a displayed number or the
        // call throws.
        if (id == QMetaType::QString) {
            const QString s = v.toString();
            if (s.trimmed().isEmpty())
                return 0.0;
            const std::optional<double> d = ParseDisplayNumber(s);
            if (!d)
                throw DatabaseError(QStringLiteral("\"%1\" не является числом").arg(s));
            return *d;
        }
        return v.toDouble();
    });
}

bool Field::asBoolean() const
{
    return value().toBool();
}

// Both sides have been through fromStorage, so a different stored form of the same value, such as
// 5.0 in an Integer column holding 5, is no change.
bool Field::changed() const
{
    return !SameFieldValue(value(), oldValue());
}

// Callers must have checked that onGetText is set. The flag tells the handler whether the text is
// for display (true) or for editing (false).
QString Field::handlerText(bool display) const
{
    QString t;
    onGetText(const_cast<Field&>(*this), t, display);
    return t;
}

QString Field::displayText() const
{
    if (onGetText)
        return handlerText(true);
    return displayTextOf(value());
}

QString Field::displayTextOf(const QVariant& v) const
{
    if (!v.isValid() || v.isNull())
        return QString();
    // Comes before the number branch, since IsNumberValue accepts Bool as well.
    if (type_ == FieldType::Boolean)
        return v.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    if (type_ == FieldType::DateTime) {
        const QDateTime dt = v.typeId() == QMetaType::QDateTime ? v.toDateTime() : parseDateTime(v.toString());
        // A value that cannot be read as a date is shown as it stands instead of vanishing.
        if (!dt.isValid())
            return v.toString();
        if (!displayFormat_.isEmpty())
            return FormatDateTime(displayFormat_, dt);
        // Midnight is taken to mean a date without a time: 2024-03-05 00:00:00 shows as
        // "05.03.2024".
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    }
    if (IsNumberValue(v) && v.typeId() != QMetaType::Bool) {
        // Whole numbers without a format skip the conversion to double, which would lose digits of
        // very large ones.
        if (displayFormat_.isEmpty() && (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int))
            return QString::number(v.toLongLong());
        return FormatNumberForDisplay(v.toDouble(), displayFormat_);
    }
    return v.toString();
}

// The text an editor starts from: like displayText, but fractional numbers follow editFormat_
// instead of displayFormat_.
QString Field::text() const
{
    if (onGetText)
        return handlerText(false);
    return withValue([this](const QVariant& v) { return plainText(v); });
}

// The edit text of a stored value the caller supplies, independent of the active row. The
// onGetText handler is not asked.
QString Field::storedText(const QVariant& stored) const
{
    return withStored(&stored, [this](const QVariant& v) { return plainText(v); });
}

QString Field::plainText(const QVariant& v) const
{
    if (!v.isValid() || v.isNull())
        return QString();
    // Float and Currency fields, and doubles in other fields, use the edit format; whole numbers
    // in an Integer field fall through to the display rules.
    if (IsNumberValue(v) && v.typeId() != QMetaType::Bool
        && (type_ == FieldType::Float || type_ == FieldType::Currency || v.typeId() == QMetaType::Double)) {
        return FormatNumberForDisplay(v.toDouble(), editFormat_);
    }
    return displayTextOf(v);
}

void Field::setText(const QString& text)
{
    // The read-only mark is checked here and not in setValue, so it stops typed text while code
    // can still assign a value.
    if (readOnly_)
        throw DatabaseError(QStringLiteral("Поле \"%1\" нельзя изменять")
                                .arg(OneLineCaption(displayLabel())));
    // The handler takes over completely: unless it calls setValue itself, nothing is stored.
    if (onSetText) {
        onSetText(*this, text);
        return;
    }
    setValue(typedValue(text));
}

// Parses typed text strictly, throwing on what does not fit the type, and stores nothing itself.
QVariant Field::typedValue(const QString& text) const
{
    const QString t = text.trimmed();
    // Blank input clears a field of any type but Text and Memo, where an empty text is a value of
    // its own.
    if (t.isEmpty() && type_ != FieldType::Text && type_ != FieldType::Memo)
        return QVariant();
    switch (type_) {
    case FieldType::Integer: {
        bool ok = false;
        // No rounding here: "2,5" is refused in an Integer field.
        const qlonglong v = t.toLongLong(&ok);
        if (!ok)
            throw DatabaseError(QStringLiteral("\"%1\" не является целым числом").arg(text));
        return v;
    }
    case FieldType::Float:
    case FieldType::Currency: {
        const std::optional<double> v = ParseDisplayNumber(t);
        if (!v)
            throw DatabaseError(QStringLiteral("\"%1\" не является числом").arg(text));
        return *v;
    }
    // Does not throw: a text outside the accepted words means false.
    case FieldType::Boolean: {
        const QString s = t.toLower();
        // The Cyrillic words are compared as Unicode text (a Latin-1 view of
        // their UTF-8 bytes never equals them).
        return s == u"да" || s == u"д" || s == QLatin1String("true") || s == QLatin1String("1");
    }
    case FieldType::DateTime: {
        const QDateTime dt = parseDateTime(t);
        if (!dt.isValid())
            throw DatabaseError(QStringLiteral("\"%1\" не является датой").arg(text));
        return dt;
    }
    default:
        // Returns the text as typed, with its leading and trailing spaces, not the trimmed copy.
        return text;
    }
}
