/*
 * Describes, for each soil import, the fields that a workbook column can be mapped to. Each
 * function hands a fixed list to makeTarget, which takes type and size from the project's own
 * tables and drops fields whose column is absent; two functions then append numbered fields in a
 * loop. The field names are a contract with the import code, which compares them as text, so a
 * name changed here must be changed there too.
 */
#include "excel_import/SoilImports.h"

namespace {

// A field whose type and size come from a column of a project table.
struct SoilField {
    const char* name;
    const char* caption;
    // True for a field that the import cannot do without, such as the keys by which a row finds
    // its soil or unit.
    bool mustMap;
    const char* table;
    // Needed when the field is named differently from its column: ZorsName takes its type and size
    // from Zors.Name.
    const char* column = nullptr; // the field's own name when none
};

// Builds the target in the order of the list. The table argument is the one the target reports;
// each field names its own source table, which may be another.
ImportTarget makeTarget(sqlite3* db, int kind, const char* table, const char* unitWord,
                        std::initializer_list<SoilField> fields)
{
    ImportTarget t;
    t.kind = kind;
    t.table = QString::fromLatin1(table);
    t.unitWord = QString::fromUtf8(unitWord);
    for (const SoilField& d : fields) {
        // Read anew for each field because neighbouring fields may come from different tables. The
        // pointer c is good only within this pass, so type and size are copied out.
        const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, QString::fromLatin1(d.table));
        const ColumnInfo* c = FindColumn(columns, QString::fromLatin1(d.column ? d.column : d.name));
        if (!c)
            continue; // a column the project lacks is not offered
        t.fields.push_back({QString::fromLatin1(d.name), QString::fromUtf8(d.caption), c->type, c->size, d.mustMap});
    }
    return t;
}

} // namespace

// The suitability may stay unmapped because SoilRegisterRows fills in 1 when the code is missing.
// The soil type and lithology have no such default and must be mapped.
ImportTarget SoilRegisterTarget(sqlite3* db)
{
    ImportTarget t
        = makeTarget(db, 2, "RegPochvy", " почв",
                     {{"Code", "Код почвы", true, "RegPochvy"},
                      {"Description", "Описание почвы", false, "RegPochvy"},
                      {"PochvaID", "Код типа почвы", true, "RegPochvy"},
                      {"LitologyID", "Код литологического||строения", true, "RegPochvy"},
                      {"PriznakPrigodnID", "Код пригодности", false, "RegPochvy"},
                      {"PercentG", "Содержание гумуса||(%)", false, "RegPochvy"},
                      {"HeightG", "Мощность гумусового||горизонта (см)", false, "RegPochvy"},
                      {"PercentGl", "Содержание||глины (%)", false, "RegPochvy"},
                      {"ZI", "Затраты на||известкование||руб./га", false, "RegPochvy"},
                      {"ZO", "Затраты на||эксплуатацию||осушительных||систем (руб./га)", false, "RegPochvy"}});
    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, QStringLiteral("RegPochvy"));
    // The additional feature columns are optional, and a project may have fewer than six; only
    // those found in the catalogue are offered.
    for (int i = 1; i <= 6; ++i)
        if (const ColumnInfo* c = FindColumn(columns, QStringLiteral("PriznID%1").arg(i)))
            t.fields.push_back(
                {c->name, QStringLiteral("Код дополнительного||признака %1").arg(i), c->type, c->size, false});
    return t;
}

// A unit is looked up by name and KLADR code together, so both must be mapped. Leaving out the
// cost set keeps the sets of the varieties already stored.
ImportTarget SoilVarietiesTarget(sqlite3* db)
{
    return makeTarget(db, 3, "ZorPochvy", " почв",
                      {{"ZorsName", "Название||землепользования", true, "Zors", "Name"},
                       {"KLADR", "КЛАДР района,||городского||округа", true, "Zors"},
                       {"Code", "Код почвы", true, "RegPochvy"},
                       {"AgroZoneNo", "Агропод-||зона", true, "ZorPochvy"},
                       {"Area", "Площадь||га", true, "ZorPochvy"},
                       {"ZatratyName", "Название затрат", false, "Zatraty", "Name"}});
}

ImportTarget RegionalCostsTarget(sqlite3* db)
{
    // Both keys must be mapped: without them every link would name soil 0 or subzone 0.
    ImportTarget t = makeTarget(db, 4, "RegZatraty", " строк",
                                {{"Code", "Код почвы", true, "RegPochvy"},
                                 {"AgroZoneNo", "Агропод-||зона", true, "RegZP"},
                                 {"ZI", "Затраты на||известкование", false, "RegZatraty"}});
    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, QStringLiteral("RegZatraty"));
    // Gives ZV1 to ZV16, then ZU1 to ZU16, names that costMapped turns back into places. ZI stands
    // before them in the list, which does no harm since places come from names and not from order.
    for (const char* part : {"ZV", "ZU"})
        for (int i = 1; i <= 16; ++i)
            if (const ColumnInfo* c = FindColumn(columns, QString::fromLatin1(part) + QString::number(i)))
                t.fields.push_back({c->name,
                                    (part[1] == 'V' ? QStringLiteral("Постоянные затраты||культура %1")
                                                    : QStringLiteral("Переменные затраты||культура %1"))
                                        .arg(i),
                                    c->type, c->size, false});
    return t;
}

// The unit's name is ZorName here but ZorsName in kind 3; the two are separate field names and
// cannot be swapped. The cadastral number takes its type and size from CadastralNo2.
ImportTarget LandUseLinksTarget(sqlite3* db)
{
    return makeTarget(db, 11, "Type1", " участков",
                      {{"CadastralNo", "Кадастровый номер", true, "Parcels", "CadastralNo2"},
                       {"ZorName", "Наименование||землепользования", true, "Zors", "Name"},
                       {"CalcCor", "Коррекция для расчета", false, "Zors"}});
}

// Subzone and crop name together pick the row to change, so both must be mapped; each price and
// each source can be mapped on its own.
ImportTarget CropPricesTarget(sqlite3* db)
{
    return makeTarget(
        db, 18, "VegetableCosts", " цен",
        {{"AgroZoneNo", "Агрозона", true, "VegetableCosts"},
         {"VegetableName", "Сельскохозяйственная||культура", true, "Vegetables", "Name"},
         {"CenaV", "Цена на продук-||цию сельско-||хозяйственной||культуры||(руб./ц)", false, "VegetableCosts"},
         {"SourceV", "Источник информации||(цена на культуру)", false, "VegetableCosts"},
         {"CenaS", "Цена на семена||сельскохозяй-||ственной||культуры||(руб./ц)", false, "VegetableCosts"},
         {"SourceS", "Источник информации||(цена на семена)", false, "VegetableCosts"}});
}
