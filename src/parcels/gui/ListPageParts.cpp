#include "parcels/ListPageParts.h"

#include "grid/PexDBGrid.h"
#include "parcels/CostChain.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Sorting is done by the database: rows of a whole region are never sorted in memory.
const int kSortedExportQuestionRows = 30000;

class TreeDistricts : public ExportUnits {
public:
    explicit TreeDistricts(const TfrmTreeKLADR* tree) : tree_(tree) { }
    std::vector<ExportArea> areasAfter(const ExportArea& area) override { return TreeAreasAfter(tree_, area); }
    std::vector<ExportUnit> unitsOf(const ExportArea&) override { return {}; }

private:
    const TfrmTreeKLADR* tree_;
};

} // namespace

void CheckCostScaleForList(Tdm& module, DataSet& dataSet)
{
    QString warning;
    // The rule by parcel takes the scale only when it has one.
    if (ReadCostChainSettings(module.database(), warning).rule.choice == 3 && !warning.isEmpty()) {
        dataSet.close();
        throw DatabaseError(warning);
    }
}

std::unique_ptr<ExportUnits> NewTreeDistricts(const TfrmTreeKLADR* tree)
{
    return std::make_unique<TreeDistricts>(tree);
}

std::optional<bool> AskCurrentOrAllDistricts(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Выгрузка в Excel"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* box = new QGroupBox(QStringLiteral("Выгрузить"), &dialog);
    auto* boxLayout = new QVBoxLayout(box);
    auto* current = new QRadioButton(QStringLiteral("Текущий район"), box);
    auto* all = new QRadioButton(QStringLiteral("Все, начиная с текущего района"), box);
    current->setChecked(true);
    boxLayout->addWidget(current);
    boxLayout->addWidget(all);
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return all->isChecked();
}

TPexDBGrid* NewListGrid(QWidget* parent, const QString& name, DataSet& dataSet, const ListColumnDef* columns, int count,
                        int headerRows, int captionRow)
{
    auto* grid = new TPexDBGrid(parent);
    grid->setObjectName(name);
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
        if (!f)
            continue;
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

int ListColumnOf(const ListColumnDef* columns, int count, const char* field)
{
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
    if (screen && screen->availableGeometry().bottom() < topLeft.y() + height)
        topLeft.setY(topLeft.y() - (cell.height() + height));
    tree.setGeometry(QRect(topLeft, QSize(std::max(cell.width(), 200), height)));
    tree.OnSelectAddress = [picked](const QString& c, const QString&) { picked(c); };
    tree.SelectByCode(code);
    tree.show();
}

std::vector<ExportArea> TreeAreasAfter(const TfrmTreeKLADR* tree, const ExportArea& area)
{
    std::vector<ExportArea> out;
    if (!tree)
        return out;
    const KladrAddressTree& model = tree->Model();
    const int from = model.IndexOfCode(area.code);
    if (from < 0)
        return out;
    for (int i = from + 1; i < model.Count(); ++i)
        out.push_back({model.NodeAt(i).code, model.GetAddressByCode(model.NodeAt(i).code, true)});
    return out;
}

bool ConfirmSortedExport(Tdm& module, const TPexDBGrid* grid, int records)
{
    return !grid || grid->SortFieldName.isEmpty() || records <= kSortedExportQuestionRows
        || module.ask(QStringLiteral("Таблица отсортирована. Процесс выгрузки может занять значительное время. "
                                     "Продолжить команду?"));
}
