/*
 * Supplies the lists an export walks through and the dialogs that ask how far it should go.
 * DistrictWalk takes the following areas from the address tree and the units of an area from a
 * callback, cutting the first area's units at the starting one. The dialogs offer radio items
 * whose button ids equal their positions, so an answer is an item index. Three functions at the
 * end keep one shared dialog each, created on first use.
 */
#include "shell/kladr/DistrictExport.h"

#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/KladrTree.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The area itself is left out: with five nodes and the area at index 2, the result holds nodes 3
// and 4. A code the tree doesn't know gives an empty list.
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

bool IsRegionArea(const TfrmTreeKLADR* tree, const QString& code)
{
    // IndexOfCode gives 0 for the first node and a negative number for an unknown code, so a code
    // missing from the tree counts as the region too.
    return !tree || tree->Model().IsEmpty() || code.isEmpty() || tree->Model().IndexOfCode(code) <= 0;
}

DistrictWalk::DistrictWalk(const TfrmTreeKLADR* tree, UnitsOfPattern units) : tree_(tree), units_(std::move(units))
{ }

void DistrictWalk::StartAt(const QString& areaCode, qint64 unitId)
{
    firstArea_ = areaCode;
    firstUnit_ = unitId;
}

std::vector<ExportArea> DistrictWalk::areasAfter(const ExportArea& area)
{
    return TreeAreasAfter(tree_, area);
}

std::vector<ExportUnit> DistrictWalk::unitsOf(const ExportArea& area)
{
    std::vector<ExportUnit> out;
    if (!units_)
        return out;
    // Units are skipped only in the area named in StartAt, and only when a positive unit id was
    // given; other areas are taken whole.
    bool started = firstUnit_ <= 0 || area.code != firstArea_;
    for (const ExportUnit& unit : units_(KLADRToLikePattern(area.code))) {
        // Once the starting unit is met the flag stays set. Units 5, 8, 9 with a start of 8 give 8
        // and 9; if the starting unit isn't in the list, the result is empty.
        started = started || unit.id == firstUnit_;
        if (started)
            out.push_back(unit);
    }
    return out;
}

TfrmWhatToExcel::TfrmWhatToExcel(const QString& name, const QStringList& items, QWidget* parent, bool startsAtFirst)
    : QDialog(parent), startsAtFirst_(startsAtFirst)
{
    setObjectName(name);
    setWindowTitle(QStringLiteral("Выгрузить в Excel"));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Что выгружать?"), this);
    auto* boxLayout = new QVBoxLayout(box);
    rgWhat_ = new QButtonGroup(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], box);
        // The explicit id makes checkedId() return the item's index; QButtonGroup would otherwise
        // assign negative ids of its own.
        rgWhat_->addButton(item, i);
        boxLayout->addWidget(item);
    }
    if (!items.isEmpty())
        rgWhat_->button(0)->setChecked(true);
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int TfrmWhatToExcel::ItemIndex() const
{
    // Gives -1 when no item is checked, as in a dialog made without items.
    return rgWhat_->checkedId();
}

void TfrmWhatToExcel::SetItemIndex(int index)
{
    // An index without a button leaves the choice as it was.
    if (QAbstractButton* b = rgWhat_->button(index))
        b->setChecked(true);
}

void TfrmWhatToExcel::SetItemEnabled(int index, bool enabled)
{
    if (QAbstractButton* b = rgWhat_->button(index))
        b->setEnabled(enabled);
}

bool TfrmWhatToExcel::ItemEnabled(int index) const
{
    const QAbstractButton* b = rgWhat_->button(index);
    return b && b->isEnabled();
}

void TfrmWhatToExcel::showEvent(QShowEvent* event)
{
    if (startsAtFirst_)
        SetItemIndex(0);
    QDialog::showEvent(event);
}

bool TfrmWhatToExcel::Choose()
{
    // Reset here as well as in showEvent, because RunModal may answer without showing the dialog.
    if (startsAtFirst_)
        SetItemIndex(0);
    if (RunModal)
        return RunModal(*this);
    return exec() == QDialog::Accepted;
}

std::optional<int> TfrmWhatToExcel::ChooseAmong(const std::vector<bool>& enabled)
{
    // Flags are matched to items by position: items past the end of the vector keep their earlier
    // state, and surplus flags have no effect.
    for (size_t i = 0; i < enabled.size(); ++i)
        SetItemEnabled(int(i), enabled[i]);
    if (!Choose())
        return std::nullopt;
    return ItemIndex();
}

namespace {

template <class Dialog>
Dialog* shared(QPointer<Dialog>& slot, const char* name, const QStringList& items, QWidget* parent)
{
    // The slot turns null when the dialog is destroyed along with its parent window, and the next
    // call then builds a new one. While the dialog lives, the parent passed by later callers is
    // ignored.
    if (!slot)
        slot = new Dialog(QString::fromLatin1(name), items, parent ? parent->window() : nullptr);
    return slot;
}

} // namespace

TfrmWhatToExcel* frmWhatDistrictToExcel(QWidget* parent)
{
    static QPointer<TfrmWhatToExcel> dialog;
    return shared(dialog, "frmWhatDistrictToExcel",
                  {QStringLiteral("Текущий район"), QStringLiteral("Все, начиная с текущего района")}, parent);
}

TfrmWhatZPToExcel* frmWhatZPToExcel(QWidget* parent)
{
    static QPointer<TfrmWhatZPToExcel> dialog;
    return shared(dialog, "frmWhatZPToExcel",
                  {QStringLiteral("Текущую таблицу"), QStringLiteral("Все по району, начиная с текущей таблицы"),
                   QStringLiteral("Все по региону, начиная с текущей таблицы")},
                  parent);
}

TfrmWhatZPToExcel* frmWhatZPToExcel2(QWidget* parent)
{
    // A slot of its own keeps this dialog apart from the other one of the same class.
    static QPointer<TfrmWhatZPToExcel> dialog;
    return shared(dialog, "frmWhatZPToExcel2",
                  {QStringLiteral("Текущую базу данных"), QStringLiteral("Все базы данных в папке"),
                   QStringLiteral("Все базы данных в папке и подпапках")},
                  parent);
}
