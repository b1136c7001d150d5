/*
 * Builds the shared pieces of the parcel list pages and holds the rule that a list stays closed
 * while the cost scale it needs is empty. Column definitions are gathered in order by the append
 * functions, bound to a grid by NewListGrid and found again by ListColumnOf, which must agree on
 * the numbering. A refusal thrown by CheckCostScaleForList is meant to pass through
 * ReadListOnItsOwn, which shows it once and remembers that in ParcelsData. The export questions
 * run in sequence, and an empty optional from one of them cancels the export.
 */
#include "parcels/ListPageParts.h"

#include "grid/Guarded.h"
#include "grid/PexDBGrid.h"
#include "parcels/CostChain.h"
#include "parcels/ParcelsData.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/DistrictExport.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// Sorting is done by the database: rows of a whole region are never sorted in memory.
const int kSortedExportQuestionRows = 30000;

} // namespace

namespace {

// The message of the empty scale when the project's rule needs the scale.
QString emptyScaleRefusal(const QSqlDatabase& db, QString& warning)
{
    // The rule by parcel takes the scale only when it has one.
    return ReadCostChainSettings(db, warning).rule.choice == 3 ? warning : QString();
}

} // namespace

void CheckCostScaleForList(Tdm& module, DataSet& dataSet)
{
    QString warning;
    if (const QString refusal = emptyScaleRefusal(module.database(), warning); !refusal.isEmpty()) {
        // The dataset is closed before the throw, so whoever catches the refusal finds no rows
        // left open from an earlier read.
        dataSet.close();
        throw EmptyScaleRefusal(refusal);
    }
}

void ReadListOnItsOwn(Tdm& module, const std::function<void()>& read)
{
    // The refusal is caught inside the guarded call, so it never reaches RunGuarded; every other
    // exception does. Without the inner catch the once-only flag would have no effect.
    RunGuarded([&] {
        try {
            read();
        } catch (const EmptyScaleRefusal& e) {
            ParcelsData& part = ParcelData(module);
            if (!part.emptyScaleSaid)
                ShowMessageBox(e.text, MSG_ERROR);
            part.emptyScaleSaid = true;
        }
    });
}

QString ListLoadWarning(const Tdm& module)
{
    QString warning;
    // The call also fills warning, so it has to run before the return reads it. Under a rule other
    // than 3 nothing is refused and the warning is returned even during a refused read.
    const bool refused = !emptyScaleRefusal(module.database(), warning).isEmpty();
    return refused && ParcelData(module).readingRefusedList ? QString() : warning;
}

bool CostScaleRefusesList(const Tdm& module)
{
    QString warning;
    return !emptyScaleRefusal(module.database(), warning).isEmpty();
}

std::unique_ptr<ExportUnits> NewTreeDistricts(const TfrmTreeKLADR* tree)
{
    return std::make_unique<DistrictWalk>(tree);
}

std::optional<bool> AskCurrentOrAllDistricts(QWidget* parent)
{
    const std::optional<int> which = frmWhatDistrictToExcel(parent)->ChooseAmong({true, true});
    if (!which)
        return std::nullopt;
    // The answer is the position in the list of two options: 0 gives false, 1 gives true.
    return *which == 1;
}

TPexDBGrid* NewListGrid(QWidget* parent, const QString& name, DataSet& dataSet, const ListColumnDef* columns, int count,
                        int headerRows, int captionRow)
{
    auto* grid = new TPexDBGrid(parent);
    grid->setObjectName(name);
    // One column more than the definitions, because column 0 holds the row number; grid column c
    // therefore takes columns[c - 1].
    grid->SetColCount(count + 1);
    grid->SetFixedRows(headerRows);
    grid->SetFixedCols(1);
    grid->Header.CaptionRow = captionRow;
    grid->SetOptions(grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing);
    grid->GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    grid->GetColumn(0).Field.SetCaption(QStringLiteral("№ п/п"));
    grid->SetColWidth(0, grid->ZeroWidth() * 8);
    for (int c = 1; c <= count; ++c) {
        const ListColumnDef& def = columns[c - 1];
        Field* f = dataSet.fieldByName(QString::fromLatin1(def.field));
        // A missing field skips the binding but keeps its column number, so the columns after it
        // still match ListColumnOf.
        if (!f)
            continue;
        // Caption, width and read-only state are set on the dataset's field itself, so they hold
        // for other users of that field too.
        f->setDisplayLabel(QString::fromUtf8(def.caption));
        if (def.width > 0)
            f->setDisplayWidth(def.width);
        if (def.readOnly)
            f->setReadOnly(true);
        TPexDataColumn& column = grid->GetColumn(c);
        column.Field.BindField(f);
        grid->SetColWidth(c, grid->ZeroWidth() * column.Field.GetWidth());
    }
    return grid;
}

void AppendCurrentCostColumns(std::vector<ListColumnDef>& out, int specificWidth)
{
    out.push_back({"CurSCCost", "УПКС||действующий||(руб./м2)", specificWidth, true});
    out.push_back({"CurCost", "КС||действующая||(руб.)", 16, true});
}

void AppendCostColumns(std::vector<ListColumnDef>& out, const CostColumnsLook& look)
{
    out.push_back({"SCCost2", "УПКС||(руб./м2)", look.specificWidth, true});
    out.push_back({"Cost2", "КС||(руб.)", 16, look.cost2ReadOnly});
    // Without corrections only four columns are added and the other correction settings are
    // ignored; with them there are eleven, or twelve with the note.
    if (look.corrections) {
        out.push_back({"Servitut", "Поправка||(руб.)", 16, look.correctionsReadOnly});
        out.push_back({"ServitutPercent", "Поправка||(%)", 16, look.correctionsReadOnly});
        if (look.correctionNote)
            out.push_back({"ServitutNote", "Описание поправки", 40, look.correctionsReadOnly});
        const ListColumnDef corrected[] = {
            {"ServitutSCCost", "УПКС с учетом||поправки||(руб./м2)", 16, true},
            {"ServitutCost", "КС с учетом||поправки||(руб.)", 16, true},
            {"AvSCCost", "Средний УПКС||по районам||(руб./м2)", 14, true},
            {"ServitutSCCost2", "Коррекция УПКС||с учетом средних||(руб./м2)", 16, true},
            {"ServitutCost2", "Коррекция КС||с учетом средних||(руб.)", 16, true},
        };
        out.insert(out.end(), std::begin(corrected), std::end(corrected));
    }
    out.push_back({"TotalSCCost", "Итоговый УПКС||(руб./м2)", 16, true});
    out.push_back({"TotalCost", "Итоговая КС||(руб.)", 16, true});
}

int ListColumnOf(const ListColumnDef* columns, int count, const char* field)
{
    // Compares the text, not the pointers, and the first match wins. In a list made by
    // AppendCostColumns alone, Cost2 has index 1 and so gives column 2.
    for (int i = 0; i < count; ++i)
        if (qstrcmp(columns[i].field, field) == 0)
            return i + 1;
    return -1;
}

void DropAddressTree(TPexDBGrid& grid, TfrmTreeKLADR& tree, const QString& code,
                     const std::function<void(const QString& code)>& picked)
{
    const QRect cell = grid.visualRect(grid.currentIndex());
    QPoint topLeft = grid.viewport()->mapToGlobal(cell.bottomLeft());
    const QScreen* screen = grid.screen() ? grid.screen() : QGuiApplication::primaryScreen();
    const int height = 300;
    // Example: a cell 20 high with its bottom at 800 on a screen ending at 1000 would need 1100,
    // so the top moves to 480 and the tree ends just above the cell.
    if (screen && screen->availableGeometry().bottom() < topLeft.y() + height)
        topLeft.setY(topLeft.y() - (cell.height() + height));
    tree.setGeometry(QRect(topLeft, QSize(std::max(cell.width(), 200), height)));
    // The handler keeps its own copy of picked, as it runs after this function has returned; each
    // call replaces the previous cell's handler.
    tree.OnSelectAddress = [picked](const QString& c, const QString&) { picked(c); };
    tree.SelectByCode(code);
    tree.show();
}

bool ConfirmSortedExport(Tdm& module, const TPexDBGrid* grid, int records)
{
    // The user is asked only if the grid is sorted and has more than 30000 records; exactly 30000
    // passes without a question.
    return !grid || grid->SortFieldName.isEmpty() || records <= kSortedExportQuestionRows
        || module.ask(QStringLiteral("Таблица отсортирована. Процесс выгрузки может занять значительное время. "
                                     "Продолжить команду?"));
}

std::optional<ExportChoice> AskDistrictExportChoice(Tdm& module, const TPexDBGrid* grid, int records,
                                                    std::optional<ExportChoice> choice, const TfrmTreeKLADR* tree,
                                                    const QString& areaCode,
                                                    const std::function<std::optional<bool>()>& askWhatDistricts)
{
    // An empty choice is tested first, so a user who has already cancelled is not asked about the
    // sorting.
    if (!choice || !ConfirmSortedExport(module, grid, records))
        return std::nullopt;
    choice->namedByArea = true;
    // The whole region is one file; a district may start a walk over those after it.
    if (!IsRegionArea(tree, areaCode)) {
        // Two levels of answer: an empty optional cancels the export, while false exports the
        // current district only. Without a callback the answer is false.
        const std::optional<bool> all = askWhatDistricts ? askWhatDistricts() : std::optional<bool>(false);
        if (!all)
            return std::nullopt;
        choice->allAreas = *all;
    }
    return choice;
}
