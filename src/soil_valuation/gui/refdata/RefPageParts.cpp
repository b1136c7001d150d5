#include "RefPageParts.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "shell/data/DataSet.h"
#include "shell/kladr/KladrTree.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TPexDBGrid* MakeReferenceGrid(QWidget* parent, const QString& name, int columns, int headerRows, int captionRow,
                              int captionHeight, int fixedCols)
{
    auto* grid = new TPexDBGrid(parent);
    grid->setObjectName(name);
    grid->SetColCount(columns);
    grid->SetFixedRows(headerRows);
    grid->SetDefaultRowHeight(18);
    grid->SetFixedCols(fixedCols);
    grid->Header.CaptionRow = captionRow;
    grid->SetRowHeight(captionRow, captionHeight);
    grid->SetOptions((grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);
    TPexField& number = grid->GetColumn(0).Field;
    number.SetKind(TPexField::KindRowNumber);
    number.Caption = QStringLiteral("№ п/п");
    number.Width = 8;
    return grid;
}

void BindReferenceColumn(TPexDBGrid* grid, int column, DataSet* ds, const QString& field, const QString& caption,
                         int width, const QString& displayFormat)
{
    TPexField& f = grid->GetColumn(column).Field;
    f.BindField(ds->fieldByName(field));
    f.Caption = QString(caption).replace(QStringLiteral("||"), QStringLiteral("\r\n"));
    if (width > 0)
        f.Width = width;
    if (!displayFormat.isEmpty())
        f.DisplayFormat = displayFormat;
}

void MakePickColumn(TPexDBGrid* grid, int column, const QString& keyField, const QString& sql)
{
    TPexDataColumn& c = grid->GetColumn(column);
    c.KeyFieldName = keyField;
    c.PickListSQL = sql;
    c.CreatePickList();
}

void FinishReferenceGrid(TPexDBGrid* grid, DataSet* ds)
{
    NumberGridColumns(grid, grid->GetFixedRows() - 1);
    for (int c = 0; c < grid->GetColCount(); ++c) {
        const int width = grid->GetColumn(c).Field.Width;
        grid->SetColWidth(c, grid->ZeroWidth() * (width > 0 ? width : 10));
    }
    grid->SetDataSource(ds);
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
    return rgWhat_->checkedId();
}

void TfrmWhatToExcel::SetItemIndex(int index)
{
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
    if (startsAtFirst_)
        SetItemIndex(0);
    if (RunModal)
        return RunModal(*this);
    return exec() == QDialog::Accepted;
}

namespace {

// One dialog per program, as the exports of several pages share it.
TfrmWhatToExcel* shared(QPointer<TfrmWhatToExcel>& slot, const char* name, const QStringList& items, QWidget* parent)
{
    if (!slot)
        slot = new TfrmWhatToExcel(QString::fromLatin1(name), items, parent);
    return slot;
}

} // namespace

TfrmWhatToExcel* frmWhatDistrictToExcel(QWidget* parent)
{
    static QPointer<TfrmWhatToExcel> dialog;
    return shared(dialog, "frmWhatDistrictToExcel",
                  {QStringLiteral("Текущий район"), QStringLiteral("Все, начиная с текущего района")}, parent);
}

TfrmWhatToExcel* frmWhatPRToExcel(QWidget* parent)
{
    static QPointer<TfrmWhatToExcel> dialog;
    return shared(dialog, "frmWhatPRToExcel",
                  {QStringLiteral("Текущую ПР"), QStringLiteral("Все ПР по землепользованию"),
                   QStringLiteral("Все ПР по району"), QStringLiteral("Все ПР по региону")},
                  parent);
}

std::vector<ExportArea> DistrictsAfter(const TfrmTreeKLADR* tree, const QString& code)
{
    std::vector<ExportArea> after;
    if (!tree)
        return after;
    const KladrAddressTree& model = tree->Model();
    for (int i = model.IndexOfCode(code) + 1; i > 0 && i < model.Count(); ++i)
        after.push_back({model.NodeAt(i).code, model.GetNodeAddress(i)});
    return after;
}
