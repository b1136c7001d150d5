/*
 * Builds the list of fields that a parcels import can fill by matching a fixed table of designs
 * against the columns the project database really has. ReadColumnCatalogue reads a table's columns
 * and has ColumnTypeFromDeclared turn each declared type into a ColumnType. ParcelsTarget then
 * looks up each design in those catalogues and keeps the ones found. FieldListCaption words a
 * resulting field for display.
 */
#include "excel_import/ImportTarget.h"
#include "shell/Functions.h"

#include <QRegularExpression>

#include "shell/data/SqlStatement.h"

// Goes by the beginning of the declared type, after trimming and upper-casing, and the first test
// that matches wins. "BOOLEAN INTEGER" is therefore Bool and "CURRENCY REAL" Currency; the word
// after the first does not count. The size is set to 0 for all but text types.
ColumnType ColumnTypeFromDeclared(const QString& declared, int* size)
{
    const QString d = declared.trimmed().toUpper();
    if (size)
        *size = 0;
    // Takes a text type with a length in brackets: "TEXT(40)" gives Text and 40, "varchar (20)"
    // gives Text and 20. The pattern is anchored at the start, so "MEMO TEXT" does not match and
    // goes on to the tests below.
    static const QRegularExpression sized(QStringLiteral("^(?:N?VAR)?(?:CHAR|TEXT)\\s*\\((\\d+)\\)"));
    const QRegularExpressionMatch m = sized.match(d);
    if (m.hasMatch()) {
        if (size)
            *size = m.captured(1).toInt();
        return ColumnType::Text;
    }
    const auto starts = [&](const char* word) { return d.startsWith(QLatin1String(word)); };
    // Must come before the test for LONG, which would make an integer of LONGTEXT.
    if (starts("MEMO") || starts("LONGTEXT"))
        return ColumnType::Memo;
    // DATETIME is tested before DATE, and TIMESTAMP before TIME, because the shorter word is a
    // prefix of the longer one.
    if (starts("DATETIME") || starts("TIMESTAMP"))
        return ColumnType::DateTime;
    if (starts("DATE"))
        return ColumnType::Date;
    if (starts("TIME"))
        return ColumnType::Time;
    if (starts("CURRENCY") || starts("MONEY"))
        return ColumnType::Currency;
    if (starts("BOOL") || starts("BIT") || starts("YESNO"))
        return ColumnType::Bool;
    if (starts("SMALLINT") || starts("SHORT"))
        return ColumnType::SmallInt;
    if (starts("INT") || starts("LONG") || starts("BIGINT"))
        return ColumnType::Integer;
    if (starts("REAL") || starts("DOUBLE") || starts("FLOAT"))
        return ColumnType::Float;
    if (starts("BCD") || starts("DECIMAL") || starts("NUMERIC"))
        return ColumnType::Bcd;
    if (starts("TEXT") || starts("VARCHAR") || starts("CHAR")) {
        // A text type declared without a length gets a limit of 255, so ReadTypedCell cuts longer
        // texts; a size of 0 would mean no limit.
        if (size)
            *size = 255;
        return ColumnType::Text;
    }
    return ColumnType::Other;
}

std::vector<ColumnInfo> ReadColumnCatalogue(sqlite3* db, const QString& table)
{
    std::vector<ColumnInfo> columns;
    SqlStatement q(db, QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)"));
    q.bind(1, table);
    while (q.step()) {
        ColumnInfo c;
        c.name = q.value(0).toString();
        c.type = ColumnTypeFromDeclared(q.value(1).toString(), &c.size);
        c.required = q.int64(2) != 0;
        // pk is the column's position in the primary key, 0 when it is not part of it. An integer
        // key column becomes AutoIncrement, which ReadTypedCell leaves unwritten; a SMALLINT key
        // keeps its type.
        if (q.int64(3) != 0 && c.type == ColumnType::Integer)
            c.type = ColumnType::AutoIncrement;
        columns.push_back(c);
    }
    return columns;
}

// Compares names with regard to case. The result points into the vector, so it is valid only while
// the vector lives and is not changed.
const ColumnInfo* FindColumn(const std::vector<ColumnInfo>& columns, const QString& name)
{
    for (const ColumnInfo& c : columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

// The pointer goes into fields and is lost when fields changes or the target is destroyed; nullptr
// when no field has exactly this name.
const TargetField* ImportTarget::field(const QString& name) const
{
    for (const TargetField& f : fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

QString FieldListCaption(const TargetField& field)
{
    const QString caption = OneLineCaption(field.caption);
    // AutoIncrement, Bcd and Other have no words of their own and fall to the default, which gives
    // the caption alone.
    switch (field.type) {
    case ColumnType::SmallInt:
    case ColumnType::Integer:
        return caption + QStringLiteral(" (целое число)");
    case ColumnType::Bool:
        return caption + QStringLiteral(" (логика (да/нет))");
    case ColumnType::Float:
        return caption + QStringLiteral(" (дробное число)");
    case ColumnType::Currency:
        return caption + QStringLiteral(" (деньги)");
    case ColumnType::Date:
        return caption + QStringLiteral(" (дата)");
    case ColumnType::Time:
        return caption + QStringLiteral(" (время)");
    case ColumnType::DateTime:
        return caption + QStringLiteral(" (дата время)");
    case ColumnType::Text:
        return caption + QStringLiteral(" (текст)");
    case ColumnType::Memo:
        return caption + QStringLiteral(" (текст (> 255 символов))");
    default:
        return caption;
    }
}

namespace {

// One row of the design table. Without a table, name is both the field's name and the column
// looked up in Parcels. With one, ParcelsTarget looks for column in Segments, whatever table is
// named, so an entry for a third table needs a change there too.
struct FieldDesign {
    const char* name;
    const char* caption;
    bool mustMap;
    const char* table; // the column that gives type and size: Parcels unless named here
    const char* column;
};

// The parcel fields a workbook can fill. The segment is given by its code
// for calculation (a column of Segments); the segment's other codes are not
// offered, as no column of Parcels holds them.
const FieldDesign kParcelFields[] = {
    {"CadastralNo2", "Кадастровый номер", true, nullptr, nullptr},
    {"Area", "Площадь, кв. м", true, nullptr, nullptr},
    {"CadastralBlock", "Кадастровый||квартал", false, nullptr, nullptr},
    {"KLADR", "Код КЛАДР", false, nullptr, nullptr},
    {"CodeCalcVRI", "Код вида использования||для расчета", false, "Segments", "CodeCalcVRI"},
    {"CalcNo", "Вид||расчета", false, nullptr, nullptr},
    {"CurCost", "Предыдущая||кадастровая стоимость", false, nullptr, nullptr},
    {"Name", "Наименование", false, nullptr, nullptr},
    {"Elaboration", "Уточнение||местоположения", false, nullptr, nullptr},
    {"DateRecord", "Дата||постановки на учет", false, nullptr, nullptr},
    {"Utilization", "Код||использования", false, nullptr, nullptr},
    {"RazrIsp", "Разрешенное||использование", false, nullptr, nullptr},
    {"RazrIspDoc", "Разрешенное использование||по документу", false, nullptr, nullptr},
    {"Right", "Вид права", false, nullptr, nullptr},
    {"Address", "Адрес", false, nullptr, nullptr},
    {"Other", "Прочее", false, nullptr, nullptr},
    {"InnerArea", "Площадь||под объектами", false, nullptr, nullptr},
    {"Servitut", "Сервитут", false, nullptr, nullptr},
    {"ServitutPercent", "Сервитут, %", false, nullptr, nullptr},
    {"NameSOD", "Наименование СОД", false, nullptr, nullptr},
    {"Encumbrances", "Обременения", false, nullptr, nullptr},
    {"Category", "Категория||земель", false, nullptr, nullptr},
    {"InnerCadastralNos", "Кадастровые номера||входящих участков", false, nullptr, nullptr},
    {"InnerNames", "Наименования||входящих участков", false, nullptr, nullptr},
    {"InnerDests", "Назначения||входящих участков", false, nullptr, nullptr},
};

} // namespace

// Fields come out in the order of kParcelFields. Types and sizes come from the connected database,
// so the same design can give different fields in two projects.
ImportTarget ParcelsTarget(sqlite3* db, bool wholeRegion)
{
    ImportTarget t;
    t.kind = 1;
    t.table = QStringLiteral("Parcels");
    t.unitWord = QStringLiteral(" участков");
    const std::vector<ColumnInfo> parcels = ReadColumnCatalogue(db, t.table);
    const std::vector<ColumnInfo> segments = ReadColumnCatalogue(db, QStringLiteral("Segments"));
    for (const FieldDesign& d : kParcelFields) {
        const QString name = QString::fromLatin1(d.name);
        // With an area chosen the code is already settled by that choice, so the field is not
        // offered.
        if (name == QLatin1String("KLADR") && !wholeRegion)
            continue;
        const ColumnInfo* column
            = d.table ? FindColumn(segments, QString::fromLatin1(d.column)) : FindColumn(parcels, name);
        if (!column)
            continue; // a column the project lacks is not offered
        // A column the table requires must be mapped: the import fills it from nothing else.
        // The KLADR code is the exception: a parcel of the whole region without one is stored
        // with an empty code, and the region's list shows it for the user to give one.
        const bool mustMap = d.mustMap || (!d.table && column->required && name != QLatin1String("KLADR"));
        // A NOT NULL column of Parcels makes its field mandatory even when the design does not. A
        // NOT NULL column of Segments does not, since it says nothing about what a parcel needs.
        // Captions are decoded as UTF-8 for their Cyrillic letters.
        t.fields.push_back({name, QString::fromUtf8(d.caption), column->type, column->size, mustMap});
    }
    return t;
}

