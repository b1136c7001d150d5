/*
 * Turns a pick of one factor and one way of splitting into a Choice. FormShow copies the
 * candidates and fills the list in the same order, because a list row is used as the index into
 * that copy. A new row runs lbFactorsClick, which sets up the fields and passes on to
 * cbTypeBreakSelect and UpdateOkButton; typing in edData goes straight to UpdateOkButton. Chosen
 * reads the same widgets once the dialog is accepted.
 */
#include "market_model/groups/SplitFactorDialog.h"
#include "grid/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "market_model/FactorHelpers.h"
#include "platform/NumberFormat.h"

namespace {

// Chosen casts the position in this list to SplitWay, and cbTypeBreakSelect shows the number field
// for positions 1 and 2, so the texts cannot be reordered on their own.
const QStringList kNumericWays = {QStringLiteral("Не разбивать"), QStringLiteral("Разбить на количество интервалов"),
                                  QStringLiteral("Разбить с указанным шагом")};
// The first two ways keep their positions, so an index means the same in both lists. The lengths,
// 3 and 2, must differ: lbFactorsClick tells by the count which list the combo box holds.
const QStringList kQualitativeWays = kNumericWays.mid(0, 2);

} // namespace

TfrmAddGroupFactor::TfrmAddGroupFactor(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAddGroupFactor"));
    setWindowTitle(QStringLiteral("Добавить фактор для разбиения"));
    auto* layout = new QVBoxLayout(this);
    lbFactors = new QListWidget(this);
    lbFactors->setObjectName(QStringLiteral("lbFactors"));
    lbFactors->setMinimumSize(360, 180);
    layout->addWidget(lbFactors, 1);
    auto* span = new QFormLayout;
    edMin = new QLineEdit(this);
    edMax = new QLineEdit(this);
    for (QLineEdit* e : {edMin, edMax}) {
        e->setReadOnly(true);
        e->setEnabled(false);
    }
    span->addRow(QStringLiteral("Мин. значение"), edMin);
    span->addRow(QStringLiteral("Макс. значение"), edMax);
    layout->addLayout(span);
    // Takes the place of gbBreak for a factor that cannot be split further; it is fixed as checked
    // and Chosen does not read it.
    cbGroupBreak = new QCheckBox(QStringLiteral("Разбить на подгруппы"), this);
    cbGroupBreak->setChecked(true);
    cbGroupBreak->setEnabled(false);
    cbGroupBreak->hide();
    layout->addWidget(cbGroupBreak);
    gbBreak = new QGroupBox(QStringLiteral("Настройка автоматического разбиения"), this);
    auto* way = new QFormLayout(gbBreak);
    cbTypeBreak = new QComboBox(gbBreak);
    cbTypeBreak->setObjectName(QStringLiteral("cbTypeBreak"));
    edData = new QLineEdit(QStringLiteral("0"), gbBreak);
    edData->setObjectName(QStringLiteral("edData"));
    edData->hide();
    lbDataError = PlainLabel(gbBreak);
    lbDataError->setObjectName(QStringLiteral("lbDataError"));
    lbDataError->setWordWrap(true);
    lbDataError->setStyleSheet(QStringLiteral("color: red"));
    lbDataError->hide();
    way->addRow(cbTypeBreak);
    way->addRow(edData);
    way->addRow(lbDataError);
    layout->addWidget(gbBreak);
    auto* buttons = new QDialogButtonBox(this);
    bbOk = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    bbOk->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(lbFactors, &QListWidget::currentRowChanged, this, [this] { lbFactorsClick(); });
    // The activated signal comes from the user's choice alone, so refilling the combo box in
    // lbFactorsClick does not land here; that method calls cbTypeBreakSelect itself.
    connect(cbTypeBreak, &QComboBox::activated, this, [this] { cbTypeBreakSelect(); });
    // textChanged also fires when code sets the text, so the code count filled in for a
    // qualitative factor is checked as well.
    connect(edData, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
}

void TfrmAddGroupFactor::FormShow(sqlite3* db, const std::vector<SplitCandidate>& candidates)
{
    db_ = db;
    candidates_ = candidates;
    // Clearing and filling would emit row changes while the list is half built. The signals stay
    // blocked and lbFactorsClick is called once at the end, also for an empty list, where it only
    // updates the OK button.
    const QSignalBlocker block(lbFactors);
    lbFactors->clear();
    for (const SplitCandidate& c : candidates_) {
        auto* item = new QListWidgetItem(c.name, lbFactors);
        if (c.splitsAncestor)
            item->setForeground(Qt::red);
    }
    if (lbFactors->count() > 0)
        lbFactors->setCurrentRow(0);
    lbFactorsClick();
}

// The pointer leads into candidates_ and holds until the next FormShow replaces them; null when no
// row is current.
const SplitCandidate* TfrmAddGroupFactor::current() const
{
    const int row = lbFactors->currentRow();
    return row >= 0 && row < int(candidates_.size()) ? &candidates_[row] : nullptr;
}

void TfrmAddGroupFactor::lbFactorsClick()
{
    const SplitCandidate* c = current();
    if (!c) {
        UpdateOkButton();
        return;
    }
    // A numeric factor can be split whatever its codes; a qualitative one needs at least two. With
    // codeCount 1 the settings box gives way to the fixed check box.
    const bool splittable = c->numeric || c->codeCount > 1;
    cbGroupBreak->setVisible(!splittable);
    gbBreak->setVisible(splittable);
    const QStringList& ways = c->numeric ? kNumericWays : kQualitativeWays;
    // Moving between two factors of the same kind keeps the way already chosen. From a numeric to
    // a qualitative one the counts are 3 and 2, so the list is replaced.
    if (cbTypeBreak->count() != ways.size()) {
        // Another kind of factor: another list, no way chosen.
        cbTypeBreak->clear();
        cbTypeBreak->addItems(ways);
        cbTypeBreak->setCurrentIndex(-1);
    }
    if (c->numeric) {
        edData->setReadOnly(false);
        edData->setEnabled(true);
    } else {
        // The number of ranges of a qualitative factor is not free: with 4 codes the field reads 4
        // and is locked.
        edData->setText(QString::number(c->codeCount));
        edData->setReadOnly(true);
        edData->setEnabled(false);
    }
    if (c->numeric) {
        edMin->setText(ShortestNumberText(c->minValue));
        edMax->setText(ShortestNumberText(c->maxValue));
    } else if (db_) {
        edMin->setText(QString::number(GetMinFCode(db_, c->factorId)));
        edMax->setText(QString::number(GetMaxFCode(db_, c->factorId)));
    }
    cbTypeBreakSelect();
}

void TfrmAddGroupFactor::cbTypeBreakSelect()
{
    const int way = cbTypeBreak->currentIndex();
    // No way chosen (-1) and no splitting (0) need no number.
    edData->setVisible(way == 1 || way == 2);
    UpdateOkButton();
}

void TfrmAddGroupFactor::UpdateOkButton()
{
    // isHidden tells whether the box itself was hidden. isVisible would also be false while the
    // dialog is not yet on screen, as when FormShow runs before the dialog opens.
    const SplitChoiceCheck check
        = CheckSplitChoice(current(), cbTypeBreak->currentIndex(), !gbBreak->isHidden(), edData->text());
    bbOk->setEnabled(check.valid);
    lbDataError->setText(check.message);
    lbDataError->setVisible(!check.message.isEmpty());
}

// With no factor current the Choice keeps its defaults, so factorId is 0.
TfrmAddGroupFactor::Choice TfrmAddGroupFactor::Chosen() const
{
    Choice choice;
    const SplitCandidate* c = current();
    if (!c)
        return choice;
    choice.factorId = c->factorId;
    if (gbBreak->isHidden())
        return choice; // a single code: one range
    // An index of -1 counts as 0, the first way. With the third way chosen and 5 typed, the index
    // 2 becomes the SplitWay and the value is 5.0; text that cannot be read as a number gives 0.
    choice.way = SplitWay(std::max(0, cbTypeBreak->currentIndex()));
    choice.value = ParseDisplayNumber(edData->text()).value_or(0.0);
    return choice;
}
