#include "ChoiceDialogs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmWhatZPToExcel::TfrmWhatZPToExcel(const QString& name, const QStringList& items, QWidget* parent) : QDialog(parent)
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
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    SetItemIndex(0);
}

int TfrmWhatZPToExcel::ItemIndex() const
{
    return rgWhat_->checkedId();
}

void TfrmWhatZPToExcel::SetItemIndex(int index)
{
    if (QAbstractButton* b = rgWhat_->button(index))
        b->setChecked(true);
}

void TfrmWhatZPToExcel::SetItemEnabled(int index, bool enabled)
{
    if (QAbstractButton* b = rgWhat_->button(index))
        b->setEnabled(enabled);
}

bool TfrmWhatZPToExcel::ItemEnabled(int index) const
{
    const QAbstractButton* b = rgWhat_->button(index);
    return b && b->isEnabled();
}

bool TfrmWhatZPToExcel::Choose()
{
    SetItemIndex(0);
    if (RunModal)
        return RunModal(*this);
    return exec() == QDialog::Accepted;
}

void TfrmWhatZPToExcel::showEvent(QShowEvent* event)
{
    SetItemIndex(0);
    QDialog::showEvent(event);
}

namespace {

TfrmWhatZPToExcel* shared(QPointer<TfrmWhatZPToExcel>& slot, const char* name, const QStringList& items,
                          QWidget* parent)
{
    if (!slot)
        slot = new TfrmWhatZPToExcel(QString::fromLatin1(name), items, parent ? parent->window() : nullptr);
    return slot;
}

} // namespace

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
    static QPointer<TfrmWhatZPToExcel> dialog;
    return shared(dialog, "frmWhatZPToExcel2",
                  {QStringLiteral("Текущую базу данных"), QStringLiteral("Все базы данных в папке"),
                   QStringLiteral("Все базы данных в папке и подпапках")},
                  parent);
}
