#pragma once
// What one grid column shows: a dataset field, an array in memory read at the
// row's index times a stride, the row number, or the grid's own cell text.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class DataSet;
class Field;
class TPexDBGrid;

// The array a column is bound to; not owned (the page keeps it alive).
struct TPexArrayRef {
    enum class Type { None, Int, Double, WideChar };
    Type type = Type::None;
    std::vector<qint32>* ints = nullptr;
    std::vector<double>* doubles = nullptr;
    std::vector<char16_t>* chars = nullptr; // fixed-width, zero-terminated rows

    bool IsEmpty() const;
};

class TPexField {
public:
    // Kinds: 0..2 bound field (data, calculated, lookup), 5 array, 6 row
    // number, 8 plain cell of the grid.
    enum : int { KindData = 0, KindCalculated = 1, KindLookup = 2, KindArray = 5, KindRowNumber = 6, KindPlain = 8 };

    Field* DataField = nullptr;
    TPexArrayRef Data;
    int Stride = 0;
    int Width = 0; // characters
    QString Caption;
    QString DisplayFormat;
    QString FieldName;
    quint8 Alignment = 2; // 0 left, 1 right, 2 centre
    int Kind = 0;
    bool ReadOnly = false;
    bool Visible = true;
    int ColumnIndex = 0;
    TPexDBGrid* Grid = nullptr;
    // Bound to a dataset field by name: the grid finds the field again when
    // its dataset makes new fields at open.
    bool FieldBound = false;

    void BindField(Field* field);
    void BindIntArray(std::vector<qint32>* data);
    void BindDoubleArray(std::vector<double>* data);
    void BindWideCharArray(std::vector<char16_t>* data);
    void SetStride(int n);
    void Setup(const QString& caption, int width, const QString& displayFormat, quint8 alignment, bool readOnly);

    // Texts of the grid's ActiveRecordIndex, or of data row a.
    QString GetText() const;
    QString GetText(int a) const;
    QString GetDisplayText() const;
    QString GetDisplayText(int a) const;
    // Writes the current record (bound) or element a (arrays); bad text throws.
    void SetText(const QString& text);
    void SetText(int a, const QString& text);
    void Clear();

    Field* GetField() const { return DataField; }
    DataSet* GetDataSet() const;
    // The lookup definition of a bound lookup field (empty when unbound).
    DataSet* GetLookupDataSet() const;
    QString GetKeyFields() const;
    QString GetLookupKeyFields() const;
    QString GetLookupResultField() const;
    int GetKind() const;
    void SetKind(int kind);
    QString GetCaption() const { return Caption; }
    void SetCaption(const QString& caption) { Caption = caption; }
    int GetWidth() const { return Width; }
    void SetWidth(int width) { Width = width; }
    void SetAlignment(quint8 alignment) { Alignment = alignment; }
    QString GetDisplayFormat() const;
    void SetDisplayFormat(const QString& format) { DisplayFormat = format; }
    bool GetReadOnly() const { return ReadOnly; }
    void SetReadOnly(bool readOnly) { ReadOnly = readOnly; }
    void SetVisible(bool visible);

private:
    void BindArray(const TPexArrayRef& data);
    int ActiveIndex() const;
    bool HasArray() const { return Stride > 0 && !Data.IsEmpty(); }
};

// The field of a grid without columns.
extern const TPexField EmptyField;
