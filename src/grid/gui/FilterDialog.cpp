/*
 * Runs a chain of condition frames and turns the visible ones into one condition text. The frames'
 * changed() signals drive UpdateOkButton; OK goes through accept() and BuildCondition(), and
 * filterChanged carries the result to the listener. Visible frames form an unbroken run from the
 * first, which both the building and the error focus rely on.
 */
#include "grid/FilterDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "grid/PexDBGrid.h"
#include "grid/TableDialogColumns.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"

TfrmFilter::TfrmFilter(TPexDBGrid* grid, DataSet* dataSet, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFilter"));
    setWindowTitle(QStringLiteral("Фильтр"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // The dialog follows its layout's size, so it grows and shrinks as frames are shown and
    // hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (int i = 0; i < kMaxFilterFrames; ++i) {
        auto* frame = new TfrFilter(this);
        frame->setObjectName(QStringLiteral("frFilter%1").arg(i));
        Frames[size_t(i)] = frame;
        if (i > 0) {
            Frames[size_t(i - 1)]->NextFrame = frame;
            frame->hide();
        }
        layout->addWidget(frame);
        connect(frame, &TfrFilter::changed, this, &TfrmFilter::UpdateOkButton);
    }
    // The last frame has no next one to join.
    TfrFilter* last = Frames.back();
    for (QWidget* w : std::initializer_list<QWidget*>{last->cbNext, last->rbAnd, last->rbOr})
        w->hide();

    auto* panel = new QHBoxLayout;
    btClear = new QPushButton(QStringLiteral("Снять фильтр"), this);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setDefault(true);
    BitBtn1->setEnabled(false);
    BitBtn2 = new QPushButton(QStringLiteral("Отмена"), this);
    panel->addWidget(btClear);
    panel->addStretch();
    panel->addWidget(BitBtn1);
    panel->addWidget(BitBtn2);
    layout->addLayout(panel);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmFilter::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmFilter::reject);
    connect(btClear, &QPushButton::clicked, this, &TfrmFilter::clearFilter);

    // Comes last: it fills the frames and ends in UpdateOkButton, which needs BitBtn1.
    SetGrid(grid, dataSet);
}

void TfrmFilter::SetGrid(TPexDBGrid* grid, DataSet* dataSet)
{
    grid_ = grid;
    dataSet_ = dataSet ? dataSet : (grid ? grid->GetDataSource() : nullptr);
    for (TfrFilter* frame : Frames)
        frame->FillFieldList(grid);
    // Filling the lists emits no changed(), so the button is updated here.
    UpdateOkButton();
}

void TfrmFilter::UpdateOkButton()
{
    bool complete = true;
    // isHidden() tells the frame's own state, so the check also works before the dialog is on
    // screen. The value is not part of IsComplete().
    for (TfrFilter* frame : Frames)
        if (!frame->isHidden() && !frame->IsComplete())
            complete = false;
    BitBtn1->setEnabled(complete);
}

FilterResult TfrmFilter::BuildCondition()
{
    std::vector<FilterFrameInput> inputs;
    for (TfrFilter* frame : Frames) {
        if (frame->isHidden())
            break;
        inputs.push_back(frame->Input());
        RememberTyped(frame->cbData, inputs.back().value);
    }
    // The last shown frame joins nothing.
    if (!inputs.empty())
        inputs.back().next = FilterJoin::None;
    return BuildFilterText(inputs, columns_);
}

void TfrmFilter::accept()
{
    const FilterResult r = BuildCondition();
    if (!r.ok()) {
        ShowMessageBox(r.error, MSG_INFO);
        // Inputs are gathered from frame 0 without gaps, so the index in the result is also the
        // index in Frames. WhereText still holds the previous condition here.
        if (r.frame >= 0)
            Frames[size_t(r.frame)]->cbFields->setFocus();
        return;
    }
    WhereText = r.condition;
    // Closed first: the page reloads its rows (and may report) after it.
    QDialog::accept();
    emit filterChanged(WhereText);
}

void TfrmFilter::clearFilter()
{
    WhereText.clear();
    // Calls the base class directly, because the override would build a condition from the frames.
    // Their choices remain for the next opening.
    QDialog::accept();
    emit filterChanged(QString());
}
