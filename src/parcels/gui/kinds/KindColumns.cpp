#include "parcels/kinds/KindColumns.h"

namespace {

const ListColumnDef kCadastralNo{"CadastralNo2", "Кадастровый номер", 20, true};
const ListColumnDef kArea{"Area", "Площадь||(м2)", 12, true};
const ListColumnDef kSegment[] = {{"SegmentNo", "Номер||сегмента", 10, true},
                                  {"CodeCalcVRI", "Код||расчета||вида исп.", 10, true}};
const ListColumnDef kCurrent[] = {{"CurSCCost", "УПКС||действующий||(руб./м2)", 16, true},
                                  {"CurCost", "КС||действующая||(руб.)", 16, true}};
const ListColumnDef kSCCost2{"SCCost2", "УПКС||(руб./м2)", 16, true};
const ListColumnDef kCorrections[] = {{"Servitut", "Поправка||(руб.)", 16, false},
                                      {"ServitutPercent", "Поправка||(%)", 16, false}};
// From the corrected values on.
const ListColumnDef kCorrected[] = {
    {"ServitutSCCost", "УПКС с учетом||поправки||(руб./м2)", 16, true},
    {"ServitutCost", "КС с учетом||поправки||(руб.)", 16, true},
    {"AvSCCost", "Средний УПКС||по районам||(руб./м2)", 14, true},
    {"ServitutSCCost2", "Коррекция УПКС||с учетом средних||(руб./м2)", 16, true},
    {"ServitutCost2", "Коррекция КС||с учетом средних||(руб.)", 16, true},
};
const ListColumnDef kTotals[] = {{"TotalSCCost", "Итоговый УПКС||(руб./м2)", 16, true},
                                 {"TotalCost", "Итоговая КС||(руб.)", 16, true}};

ListColumnDef cost2(bool readOnly)
{
    return {"Cost2", "КС||(руб.)", 16, readOnly};
}

template <size_t N> void append(std::vector<ListColumnDef>& out, const ListColumnDef (&defs)[N])
{
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

// The values of the kind's result and after it: from SCCost2 to TotalCost.
void appendCosts(std::vector<ListColumnDef>& out, bool cost2ReadOnly)
{
    out.push_back(kSCCost2);
    out.push_back(cost2(cost2ReadOnly));
    append(out, kCorrections);
    append(out, kCorrected);
    append(out, kTotals);
}

} // namespace

std::vector<ListColumnDef> AppraisalPageColumns(int kind)
{
    std::vector<ListColumnDef> c{kCadastralNo, kArea};
    append(c, kSegment);
    if (kind == 4)
        c.push_back({"Note", "Примечание", 30, false});
    append(c, kCurrent);
    appendCosts(c, false);
    const ListColumnDef documents[] = {
        {"DocNo", "Номер документа", 18, false},        {"DocDate", "Дата документа", 18, false},
        {"AppraisersFIO", "Фамилия, имя, отчество", 30, false}, {"AppraisersAddr", "Адрес", 30, false},
        {"File", "Путь к файлу", 30, false},               {"FileName", "Имя файла", 30, false},
    };
    append(c, documents);
    return c;
}

std::vector<ListColumnDef> Kind5PageColumns()
{
    std::vector<ListColumnDef> c{kCadastralNo, kArea};
    const ListColumnDef borders[] = {
        {"BorderCadastralsNo", "Кадастровые номера||граничащих земельных участков", 30, false},
        {"BorderSCCosts", "УПКС граничащих||земельных участков (руб./м2)", 30, false},
        {"BorderPerimetrs", "Периметр граничащих||земельных участков (%)", 30, false},
    };
    append(c, borders);
    append(c, kSegment);
    append(c, kCurrent);
    appendCosts(c, true);
    c.push_back({"CalcNote", "Описание расчета", 30, false});
    return c;
}

std::vector<ListColumnDef> Kind6PageColumns()
{
    std::vector<ListColumnDef> c{kCadastralNo, kArea};
    append(c, kSegment);
    append(c, kCurrent);
    c.push_back(kSCCost2);
    c.push_back(cost2(true)); // editable under the rule by parcel (the page's view)
    append(c, kTotals);
    return c;
}

std::vector<ListColumnDef> Kind7PageColumns()
{
    std::vector<ListColumnDef> c{kCadastralNo, kArea};
    append(c, kSegment);
    append(c, kCurrent);
    const ListColumnDef index[] = {{"Index", "Индексация||(руб.)", 16, false},
                                   {"IndexPercent", "Индексация||(%)", 16, false}};
    append(c, index);
    appendCosts(c, false);
    return c;
}
