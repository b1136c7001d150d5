/*
 * Builds the grid column lists of the kind pages, each as a fresh vector whose order is the order
 * of the columns. The lists start from the shared cadastral number and area, and the current-cost
 * columns come before the result costs. Between and after these blocks each function puts the
 * columns of its own kind, and the look passed to AppendCostColumns sets how the result costs
 * differ.
 */
#include "parcels/kinds/KindColumns.h"

namespace {

const ListColumnDef kCadastralNo{"CadastralNo2", "Кадастровый номер", 20, true};
const ListColumnDef kArea{"Area", "Площадь||(м2)", 12, true};
const ListColumnDef kSegment[]
    = {{"SegmentNo", "Номер||сегмента", 10, true}, {"CodeCalcVRI", "Код||расчета||вида исп.", 10, true}};

// N is deduced from the array, so a row added to a column table is taken in without a count to
// update.
template <size_t N> void append(std::vector<ListColumnDef>& out, const ListColumnDef (&defs)[N])
{
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

void appendCurrent(std::vector<ListColumnDef>& out)
{
    AppendCurrentCostColumns(out, 16);
}

// The values of the kind's result and after it: from SCCost2 to TotalCost.
void appendCosts(std::vector<ListColumnDef>& out, bool cost2ReadOnly)
{
    CostColumnsLook look;
    look.cost2ReadOnly = cost2ReadOnly;
    AppendCostColumns(out, look);
}

} // namespace

std::vector<ListColumnDef> AppraisalPageColumns(int kind)
{
    std::vector<ListColumnDef> c{kCadastralNo, kArea};
    append(c, kSegment);
    // For kind 4 the note becomes the fifth column, at index 4, and moves what follows one place
    // on; another kind gets the same list without it.
    if (kind == 4)
        c.push_back({"Note", "Примечание", 30, false});
    appendCurrent(c);
    appendCosts(c, false);
    const ListColumnDef documents[] = {
        {"DocNo", "Номер документа", 18, false},
        {"DocDate", "Дата документа", 18, false},
        {"AppraisersFIO", "Фамилия, имя, отчество", 30, false},
        {"AppraisersAddr", "Адрес", 30, false},
        {"File", "Путь к файлу", 30, false},
        {"FileName", "Имя файла", 30, false},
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
    appendCurrent(c);
    // Here the flag is true, making the Cost2 column read-only, while the appraisal and kind 7
    // lists pass false.
    appendCosts(c, true);
    c.push_back({"CalcNote", "Описание расчета", 30, false});
    return c;
}

std::vector<ListColumnDef> Kind6PageColumns()
{
    std::vector<ListColumnDef> c{kCadastralNo, kArea};
    append(c, kSegment);
    appendCurrent(c);
    // Cost2 editable under the rule by parcel (the page's view).
    CostColumnsLook look;
    // Set directly because appendCosts can only vary the read-only flag; the other settings of the
    // look keep their defaults.
    look.corrections = false;
    AppendCostColumns(c, look);
    return c;
}

std::vector<ListColumnDef> Kind7PageColumns()
{
    std::vector<ListColumnDef> c{kCadastralNo, kArea};
    append(c, kSegment);
    appendCurrent(c);
    const ListColumnDef index[]
        = {{"Index", "Индексация||(руб.)", 16, false}, {"IndexPercent", "Индексация||(%)", 16, false}};
    // The two index columns stand between the current costs and the result costs, so this call
    // must stay between those two.
    append(c, index);
    appendCosts(c, false);
    return c;
}
