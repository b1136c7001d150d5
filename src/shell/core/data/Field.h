#pragma once
// Field: one column of a dataset's record (a stored column, or a calculated or
// lookup field): its type, label and formats, and the value of the dataset's
// active record, typed and as text.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

enum class FieldType { Unknown, Integer, Float, Currency, Boolean, Text, Memo, DateTime, Blob };
enum class FieldKind { Data, Calculated, Lookup };

class DataSet;

class Field {
public:
    Field(DataSet* owner, const QString& name, FieldType type, FieldKind kind, int size);

    DataSet* dataSet() const { return dataSet_; }
    const QString& fieldName() const { return name_; }
    FieldType dataType() const { return type_; }
    void setDataType(FieldType t) { type_ = t; }
    FieldKind fieldKind() const { return kind_; }
    int index() const; // position among the dataset's fields
    int size() const { return size_; } // declared characters of a text column (0 = no limit)
    void setSize(int n) { size_ = n; }

    QString displayLabel() const { return label_.isEmpty() ? name_ : label_; }
    void setDisplayLabel(const QString& s) { label_ = s; }
    QString displayFormat() const { return displayFormat_; }
    void setDisplayFormat(const QString& s) { displayFormat_ = s; }
    QString editFormat() const { return editFormat_; }
    void setEditFormat(const QString& s) { editFormat_ = s; }
    int displayWidth() const; // characters; default from size/type
    void setDisplayWidth(int w) { displayWidth_ = w; }
    bool visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool v) { readOnly_ = v; }
    bool required() const { return required_; }
    void setRequired(bool v) { required_ = v; }
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment a) { alignment_ = a; }

    // Origin of a data column (filled at open from SQLite, or by mapField).
    QString originTable() const { return originTable_; }
    QString originColumn() const { return originColumn_; }
    bool mappedByHand() const { return mappedByHand_; } // the origin set by mapField

    // Lookup field: value of resultField in the row of lookupDataSet whose
    // lookupKeyFields equal this dataset's keyFields (";"-separated lists).
    void setLookup(DataSet* lookupDataSet, const QString& keyFields, const QString& lookupKeyFields,
                   const QString& resultField);
    DataSet* lookupDataSet() const { return lookupDataSet_; }
    QString keyFields() const { return keyFields_; }
    QString lookupKeyFields() const { return lookupKeyFields_; }
    QString lookupResultField() const { return lookupResultField_; }

    // Handlers. onGetText fills text (displayText true: for showing; false:
    // for editing). onSetText stores the typed text itself.
    std::function<void(Field& sender, QString& text, bool displayText)> onGetText;
    std::function<void(Field& sender, const QString& text)> onSetText;

    // A calculated field whose text follows from one stored column by a
    // mapping (the district's name from its KLADR code): readers of the
    // dataset's statement on another connection (the spreadsheet export)
    // map that column themselves instead of asking the dataset row by row.
    void setTextOfKey(const QString& keyField, std::function<QString(const QString& key)> textOf)
    {
        keyField_ = keyField;
        textOfKey_ = std::move(textOf);
    }
    const QString& keyField() const { return keyField_; }
    const std::function<QString(const QString& key)>& textOfKey() const { return textOfKey_; }

    // Value of the active record.
    QVariant value() const;
    QVariant oldValue() const; // stored value before the edit (null in Insert)
    void setValue(const QVariant& v);
    void clear() { setValue(QVariant()); }
    bool isNull() const;
    QString asString() const;
    qint64 asLargeInt() const;
    int asInteger() const;
    double asFloat() const;
    bool asBoolean() const;
    bool changed() const; // value differs from oldValue

    QString displayText() const; // as shown (onGetText or display format)
    QString text() const; // as edited
    // text() of a record that stores `stored` (read as the dataset reads a
    // column), without onGetText.
    QString storedText(const QVariant& stored) const;
    void setText(const QString& text); // typed text (onSetText or conversion)
    // The value the conversion of setText gives a typed text (onSetText
    // aside); throws as setText does when the text is none of the field's.
    QVariant typedValue(const QString& text) const;

    // Conversion of a stored SQLite value to this field's value.
    QVariant fromStorage(const QVariant& raw) const;
    QVariant toStorage(const QVariant& v) const;

private:
    friend class DataSet;
    QString handlerText(bool display) const;
    QString displayTextOf(const QVariant& v) const; // a value as shown, without onGetText
    // The stored value of a data field in the active record; null when
    // there is none.
    const QVariant* storedValue() const;
    // get(value()) without copying a stored value that is the value as it
    // stands (the accessors of every record of a run).
    template <class Get> auto withValue(Get get) const;
    template <class Get> auto withStored(const QVariant* raw, Get get) const;
    QString plainText(const QVariant& v) const; // text() of a value, without onGetText
    DataSet* dataSet_;
    QString name_;
    FieldType type_;
    FieldKind kind_;
    int size_ = 0;
    QString label_, displayFormat_, editFormat_;
    int displayWidth_ = 0;
    bool visible_ = true, readOnly_ = false, required_ = false, persistent_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QString originTable_, originColumn_;
    bool mappedByHand_ = false;
    int column_ = -1; // result column of a data field; slot of a calculated/lookup field
    DataSet* lookupDataSet_ = nullptr;
    QString keyFields_, lookupKeyFields_, lookupResultField_;
    QString keyField_;
    std::function<QString(const QString& key)> textOfKey_;
};

// A number as shown with a display format ("0.00;-0.00;#"); an empty format
// gives the shortest form. The decimal separator is the comma.
QString FormatNumberForDisplay(double value, const QString& format);

// Two values equal as a field compares them: both empty, the same number, or
// the same text.
bool SameFieldValue(const QVariant& a, const QVariant& b);
// True for a value of a number (or boolean) type.
bool IsNumberValue(const QVariant& v);
