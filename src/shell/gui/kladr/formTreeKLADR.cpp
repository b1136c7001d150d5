/*
 * Shows the address tree as a popup and reports the address picked with the mouse. The model holds
 * the nodes and the selection, while the view is a copy of it in which items_[i] stands for node
 * i. Selection travels both ways, and syncing_ stops a change on one side from echoing back from
 * the other. LoadTree fills the model from the project's unit counts and the address data, then
 * rebuilds the view. A release on a node's text hides the popup and calls OnSelectAddress with the
 * model's selected node.
 */
#include "shell/kladr/formTreeKLADR.h"

#include "shell/forms/WidgetFill.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHash>
#include <QMouseEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QVBoxLayout>

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/forms/WidgetFill.h"
#include "shell/kladr/DataModeKLADR.h"

// Rebuilds the style option the item is laid out with, icon included, because the style places the
// text according to it. The result is in viewport coordinates, like the mouse positions it is
// compared with.
QRect KladrTreeView::TextRect(QTreeWidgetItem* item) const
{
    const QModelIndex index = indexFromItem(item);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.index = index;
    option.text = item->text(0);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.icon = item->icon(0);
    if (!option.icon.isNull())
        option.features |= QStyleOptionViewItem::HasDecoration;
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // Only the text itself, not the free space to its right.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // With a text 80 pixels wide and a margin of 3, a 300 pixel cell is cut to 86.
    text.setWidth(qMin(text.width(), fontMetrics().horizontalAdvance(option.text) + 2 * margin));
    return text;
}

TfrmTreeKLADR::TfrmTreeKLADR(QWidget* parent, KladrAddressTree* model, Tdmk* kladr)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), model_(model ? model : &ProgramKladrTree()), kladr_(kladr)
{
    setObjectName(QStringLiteral("frmTreeKLADR"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TreeKLADR = new KladrTreeView(this);
    TreeKLADR->setObjectName(QStringLiteral("TreeKLADR"));
    TreeKLADR->setHeaderHidden(true);
    TreeKLADR->setColumnCount(1);
    TreeKLADR->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeKLADR->setSelectionMode(QAbstractItemView::SingleSelection);
    // Node texts cannot be edited.
    TreeKLADR->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeKLADR->viewport()->installEventFilter(this);
    layout->addWidget(TreeKLADR);

    connect(TreeKLADR, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (syncing_)
            return;
        // Select may call selectionChanged in turn; with the flag set, showSelection returns at
        // once.
        syncing_ = true;
        // The item's user data holds its node index; -1 stands for no selection.
        model_->Select(item ? item->data(0, Qt::UserRole).toInt() : -1);
        syncing_ = false;
    });
    model_->selectionChanged = [this](int node) { showSelection(node); };
    rebuildView();
}

TfrmTreeKLADR::~TfrmTreeKLADR()
{
    // The callback captures this widget, and the model is not owned here and can outlive it.
    model_->selectionChanged = nullptr;
}

void TfrmTreeKLADR::LoadTree(const QSqlDatabase& project, const QString& regionSetting)
{
    // Emptied first, so a closed project leaves an empty tree rather than the previous project's.
    model_->Clear();
    rebuildView();
    if (!project.isValid() || !project.isOpen())
        return;

    Tdmk* kladr = kladr_;
    // The land-use units of every code, read at once: the load needs no
    // pause for the status text to be painted.
    QHash<QString, int> units;
    QSqlQuery count(project);
    if (!count.exec(QStringLiteral("SELECT KLADR, COUNT(ID) FROM Zors GROUP BY KLADR")))
        throw DatabaseError(SqlErrorText(count.lastError()));
    while (count.next())
        units.insert(count.value(0).toString(), count.value(1).toInt());
    // A code with no row in the query counts as 0 units.
    const auto landUseCount = [&units](const QString& code) { return units.value(code); };
    const auto status = [this](const QString& text) { emit StatusText(text); };
    bool loaded = false;
    try {
        // Without an address source loaded stays false, which leads to the same message as a load
        // that returned false.
        loaded = kladr && model_->Load(*kladr, regionSetting, landUseCount, status);
    } catch (...) {
        // No half-built tree stays behind a failed load.
        model_->Clear();
        throw;
    }
    if (!loaded) {
        ShowMessageBox(QStringLiteral("Ошибка при определении кладера региона!!!"), MSG_ERROR);
        return;
    }
    rebuildView();
    emit TreeLoaded();
}

namespace {

QIcon iconForImage(const QStyle* style, int image)
{
    if (image == KladrAddressTree::ImageWithUnits)
        return style->standardIcon(QStyle::SP_DirOpenIcon);
    if (image == KladrAddressTree::ImageWithoutUnits)
        return style->standardIcon(QStyle::SP_DirClosedIcon);
    return {};
}

} // namespace

void TfrmTreeKLADR::rebuildView()
{
    // Clearing and filling the view can change its current item; without the flag that would
    // overwrite the model's selection.
    syncing_ = true;
    TreeKLADR->clear();
    items_.clear();
    for (int i = 0; i < model_->Count(); ++i) {
        const KladrAddressTree::Node& node = model_->NodeAt(i);
        // A parent has to come before its children in the model, as its item is looked up among
        // those already created.
        QTreeWidgetItem* item
            = AddTreeNode(TreeKLADR, node.text, node.parent >= 0 ? items_[node.parent] : nullptr, node.image, i);
        item->setIcon(0, iconForImage(style(), node.image));
        items_.append(item);
    }
    TreeKLADR->expandAll();
    syncing_ = false;
    // Called after the flag is released, since showSelection does nothing while it is set.
    showSelection(model_->Selected());
}

void TfrmTreeKLADR::showSelection(int node)
{
    if (syncing_)
        return;
    syncing_ = true;
    if (node >= 0 && node < items_.size())
        TreeKLADR->setCurrentItem(items_[node]);
    else
        TreeKLADR->setCurrentItem(nullptr);
    syncing_ = false;
}

// Clicks on the expand arrow, the icon or the free space beside the text leave the popup open. The
// borders of the text rectangle count as outside.
void TfrmTreeKLADR::TreeKLADRMouseUp(const QPoint& pos)
{
    QTreeWidgetItem* item = TreeKLADR->itemAt(pos);
    if (!item)
        return;
    const QRect text = TreeKLADR->TextRect(item);
    const bool inside
        = pos.x() > text.left() && pos.x() < text.right() && pos.y() > text.top() && pos.y() < text.bottom();
    if (!inside)
        return;
    // Hidden before the callback runs, so whatever the callback opens doesn't compete with an open
    // popup.
    hide();
    // The press has already made the item current and so selected its node in the model; the
    // release only reads that selection.
    const int selected = model_->Selected();
    if (OnSelectAddress && selected >= 0)
        OnSelectAddress(model_->NodeAt(selected).code, model_->GetNodeAddress(selected));
}

bool TfrmTreeKLADR::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TreeKLADR->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            TreeKLADRMouseUp(mouse->position().toPoint());
    }
    // The release is observed, not consumed, so the view still gets to handle it.
    return QWidget::eventFilter(watched, event);
}

void TfrmTreeKLADR::mousePressEvent(QMouseEvent* event)
{
    // A press outside closes the tree. On the button that dropped it down the
    // press only closes it: it must not reach the button and open it again.
    const bool overDropButton
        = DropButton && DropButton->rect().contains(DropButton->mapFromGlobal(event->globalPosition().toPoint()));
    // Set or cleared on every press, because the attribute would otherwise persist from an earlier
    // one.
    setAttribute(Qt::WA_NoMouseReplay, overDropButton);
    QWidget::mousePressEvent(event);
}

void TfrmTreeKLADR::hideEvent(QHideEvent* event)
{
    // However the popup closes, the button must not stay pressed. The link is then dropped, so
    // DropButton has to be set again for the next showing.
    if (DropButton) {
        DropButton->setChecked(false);
        DropButton->setDown(false);
    }
    DropButton.clear();
    QWidget::hideEvent(event);
}
