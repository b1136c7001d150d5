/*
 * Gives one grid column its text from one of three sources: a bound dataset field, an array in
 * memory, or the row number. The bind methods pick the source, and the text methods test DataField
 * first and the array second, so a bound field wins. An array column needs both a bind call and
 * SetStride, because HasArray is false while Stride is 0. The overloads without an index work on
 * the grid's ActiveRecordIndex, which the delegate moves from row to row while painting.
 */
#include "grid/PexField.h"

#include "grid/PexDBGrid.h"
#include "platform/NumberFormat.h"
#include "shell/data/DataSet.h"

#include <QRegularExpression>
#include <cstdio>
#include <stdexcept>

// The extern declaration in the header gives this const object external linkage; without that
// include it would be local to this file.
const TPexField EmptyField{};

// Looks only at the pointer that type selects. GetText and SetText dereference that pointer
// without a test of their own and rely on HasArray, which calls this.
bool TPexArrayRef::IsEmpty() const
{
    switch (type) {
    case Type::Int:
        return ints == nullptr || ints->empty();
    case Type::Double:
        return doubles == nullptr || doubles->empty();
    case Type::WideChar:
        return chars == nullptr || chars->empty();
    case Type::None:
        break;
    }
    return true;
}

namespace {

// Right is tested before centre, and anything else, justified text included, ends as 0.
quint8 AlignmentOf(Qt::Alignment a)
{
    if (a & Qt::AlignRight)
        return 1;
    if (a & Qt::AlignHCenter)
        return 2;
    return 0;
}

int KindOf(const Field* field)
{
    switch (field->fieldKind()) {
    case FieldKind::Data:
        return TPexField::KindData;
    case FieldKind::Calculated:
        return TPexField::KindCalculated;
    case FieldKind::Lookup:
        return TPexField::KindLookup;
    }
    return TPexField::KindData;
}

// The general float text: up to 15 significant digits, no grouping, the
// display decimal separator.
QString FloatToText(double value)
{
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), DisplaySymbols{}.decimalSeparator);
    // The exponent as "1E20", "1,5E-7".
    static const QRegularExpression exponent(QStringLiteral("e([-+])0*(\\d)"));
    // QString::number writes 1.5e-07, which becomes "1,5E-7" with a comma as separator; 1e+20
    // first becomes "1E+20", and the next replacement drops the plus.
    text.replace(exponent, QStringLiteral("E\\1\\2"));
    text.replace(QLatin1String("E+"), QLatin1String("E"));
    return text;
}

// An integer through a printf-style pattern with one integer conversion
// ("%d", "%5d", "%ld"); any other pattern gives the plain number.
QString FormatInteger(const QString& pattern, long long value)
{
    // Only one argument is passed to snprintf, so a pattern with a second percent sign (even "%%")
    // or another conversion such as %s must not get through.
    static const QRegularExpression oneConversion(QStringLiteral("^[^%]*%[-+ 0#]*[0-9]{0,3}(l|ll)?[di][^%]*$"));
    if (!oneConversion.match(pattern).hasMatch())
        return QString::number(value);
    QString format = pattern;
    static const QRegularExpression conversion(QStringLiteral("%([-+ 0#]*[0-9]{0,3})(l|ll)?([di])"));
    // The value is a long long, so the length is forced to ll: "%5d" becomes "%5lld", and 42
    // prints as three spaces and 42.
    format.replace(conversion, QStringLiteral("%\\1ll\\3"));
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format.toUtf8().constData(), value);
    return QString::fromUtf8(buffer);
}

bool IsNumeric(const Field* field)
{
    switch (field->dataType()) {
    case FieldType::Integer:
    case FieldType::Float:
    case FieldType::Currency:
        return true;
    default:
        return false;
    }
}

} // namespace

// Null unbinds: the field pointer, the array and Stride are cleared, while name, caption and width
// stay. A real field overwrites caption, width, alignment and the read-only flag, so Setup has to
// come after this call to take effect.
void TPexField::BindField(Field* field)
{
    DataField = field;
    FieldBound = field != nullptr;
    Data = {};
    Stride = 0;
    if (field == nullptr)
        return;
    FieldName = field->fieldName();
    ReadOnly = field->readOnly();
    Kind = KindOf(field);
    Alignment = AlignmentOf(field->alignment());
    Caption = field->displayLabel().replace(QStringLiteral("||"), QStringLiteral("\r\n"));
    Width = field->displayWidth();
}

// ColumnIndex must be set before, since the name is built from it: column 3 is called "Field3".
// Stride is left as it was, which is 0 after BindField.
void TPexField::BindArray(const TPexArrayRef& data)
{
    Data = data;
    FieldName = QStringLiteral("Field") + QString::number(ColumnIndex);
    DataField = nullptr;
    FieldBound = false;
    Kind = KindArray;
}

void TPexField::BindIntArray(std::vector<qint32>* data)
{
    TPexArrayRef ref;
    ref.type = TPexArrayRef::Type::Int;
    ref.ints = data;
    BindArray(ref);
}

void TPexField::BindDoubleArray(std::vector<double>* data)
{
    TPexArrayRef ref;
    ref.type = TPexArrayRef::Type::Double;
    ref.doubles = data;
    BindArray(ref);
}

void TPexField::BindWideCharArray(std::vector<char16_t>* data)
{
    TPexArrayRef ref;
    ref.type = TPexArrayRef::Type::WideChar;
    ref.chars = data;
    BindArray(ref);
}

// Also drops a bound field, so a dataset column loses its field here. BindField in turn resets the
// stride to 0.
void TPexField::SetStride(int n)
{
    DataField = nullptr;
    FieldBound = false;
    Stride = n;
}

void TPexField::Setup(const QString& caption, int width, const QString& displayFormat, quint8 alignment, bool readOnly)
{
    Caption = caption;
    Width = width;
    DisplayFormat = displayFormat;
    Alignment = alignment;
    ReadOnly = readOnly;
}

int TPexField::ActiveIndex() const
{
    return Grid != nullptr ? Grid->ActiveRecordIndex : 0;
}

QString TPexField::GetText() const
{
    return GetText(ActiveIndex());
}
QString TPexField::GetDisplayText() const
{
    return GetDisplayText(ActiveIndex());
}
void TPexField::SetText(const QString& text)
{
    SetText(ActiveIndex(), text);
}

QString TPexField::GetText(int a) const
{
    if (DataField != nullptr) {
        DataSet* ds = DataField->dataSet();
        if (ds == nullptr || !ds->isActive() || ds->isEmpty())
            return {};
        if (a == ds->currentRow())
            return DataField->text();
        return ds->textAt(a, DataField);
    }
    if (!HasArray())
        return Kind == KindRowNumber ? QString::number(a + 1) : QString();
    if (a < 0)
        return {};
    // The row's first element: row 2 with stride 10 starts at 20. A start past the end gives empty
    // text, not an error.
    const size_t at = static_cast<size_t>(a) * static_cast<size_t>(Stride);
    switch (Data.type) {
    case TPexArrayRef::Type::WideChar: {
        if (at >= Data.chars->size())
            return {};
        // A row's text ends at its first zero or after Stride characters, whichever comes first,
        // so a full row needs no terminator.
        const size_t end = std::min(at + static_cast<size_t>(Stride), Data.chars->size());
        size_t n = 0;
        while (at + n < end && (*Data.chars)[at + n] != 0)
            ++n;
        return QString::fromUtf16(Data.chars->data() + at, static_cast<qsizetype>(n));
    }
    case TPexArrayRef::Type::Int: {
        if (at >= Data.ints->size())
            return {};
        const qint32 v = (*Data.ints)[at];
        // Zero is shown as an empty cell; SetText turns empty text back into 0.
        return v == 0 ? QString() : QString::number(v);
    }
    case TPexArrayRef::Type::Double: {
        if (at >= Data.doubles->size())
            return {};
        const double v = (*Data.doubles)[at];
        return v == 0.0 ? QString() : FloatToText(v);
    }
    case TPexArrayRef::Type::None:
        break;
    }
    return {};
}

QString TPexField::GetDisplayText(int a) const
{
    if (DataField != nullptr) {
        DataSet* ds = DataField->dataSet();
        if (ds == nullptr || !ds->isActive() || ds->isEmpty() || a < 0 || a >= ds->recordCount())
            return {};
        if (a == ds->currentRow())
            return DataField->displayText();
        return ds->displayTextAt(a, DataField);
    }
    if (!HasArray() || a < 0)
        return {};
    const QString format = GetDisplayFormat();
    if (format.isEmpty())
        return GetText(a);
    const size_t at = static_cast<size_t>(a) * static_cast<size_t>(Stride);
    switch (Data.type) {
    case TPexArrayRef::Type::WideChar:
        return GetText(a);
    case TPexArrayRef::Type::Int: {
        if (at >= Data.ints->size())
            return {};
        const qint32 v = (*Data.ints)[at];
        return v == 0 ? QString() : FormatInteger(format, v);
    }
    case TPexArrayRef::Type::Double:
        if (at >= Data.doubles->size())
            return {};
        return FormatFloat(format, (*Data.doubles)[at]);
    case TPexArrayRef::Type::None:
        break;
    }
    return {};
}

// The text is converted before the element is written, so a throw leaves the array as it was. A
// WideChar array matches neither branch and stays unchanged.
void TPexField::SetText(int a, const QString& text)
{
    if (DataField != nullptr) {
        DataField->setText(text);
        return;
    }
    if (!HasArray() || a < 0)
        return;
    const size_t at = static_cast<size_t>(a) * static_cast<size_t>(Stride);
    if (Data.type == TPexArrayRef::Type::Int) {
        if (at >= Data.ints->size())
            return;
        bool ok = false;
        const int v = text.trimmed().isEmpty() ? 0 : text.trimmed().toInt(&ok);
        if (!ok && !text.trimmed().isEmpty())
            throw std::invalid_argument(("«" + text + "» не является целым числом").toStdString());
        (*Data.ints)[at] = v;
    } else if (Data.type == TPexArrayRef::Type::Double) {
        if (at >= Data.doubles->size())
            return;
        const std::optional<double> v = text.trimmed().isEmpty() ? 0.0 : ParseDisplayNumber(text);
        if (!v)
            throw std::invalid_argument(("«" + text + "» не является числом").toStdString());
        (*Data.doubles)[at] = *v;
    }
}

// In an Int or Double array the active element becomes 0, which GetText shows as empty.
void TPexField::Clear()
{
    if (DataField != nullptr)
        DataField->clear();
    else if (Kind == KindArray)
        SetText(QStringLiteral("0"));
}

DataSet* TPexField::GetDataSet() const
{
    return DataField != nullptr ? DataField->dataSet() : nullptr;
}

DataSet* TPexField::GetLookupDataSet() const
{
    return DataField != nullptr ? DataField->lookupDataSet() : nullptr;
}

QString TPexField::GetKeyFields() const
{
    return DataField != nullptr ? DataField->keyFields() : QString();
}

QString TPexField::GetLookupKeyFields() const
{
    return DataField != nullptr ? DataField->lookupKeyFields() : QString();
}

QString TPexField::GetLookupResultField() const
{
    return DataField != nullptr ? DataField->lookupResultField() : QString();
}

int TPexField::GetKind() const
{
    return DataField != nullptr ? KindOf(DataField) : Kind;
}

// Ignored while bound, because GetKind then takes the kind from the field.
void TPexField::SetKind(int kind)
{
    if (DataField == nullptr)
        Kind = kind;
}

// For a numeric bound field the field's own format wins, and one set through Setup or
// SetDisplayFormat is not used.
QString TPexField::GetDisplayFormat() const
{
    if (DataField != nullptr && IsNumeric(DataField))
        return DataField->displayFormat();
    return DisplayFormat;
}

void TPexField::SetVisible(bool visible)
{
    if (Visible == visible)
        return;
    Visible = visible;
    // Width is in characters and SetColWidth takes pixels: 10 characters at a ZeroWidth of 7 give
    // 70. A hidden column is passed as -1.
    if (Grid != nullptr)
        Grid->SetColWidth(ColumnIndex, visible ? Width * Grid->ZeroWidth() : -1);
}
