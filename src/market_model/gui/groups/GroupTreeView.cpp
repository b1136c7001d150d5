/*
 * Keeps a tree widget in step with a flat list of group nodes. nodes_ and items_ run in parallel,
 * so an index found by group ID serves both the data and the widget item. LoadGroupTree fills
 * them, the selection methods translate between IDs and items, and SetLeafMark and itemEdited
 * write changes back to nodes_. While loading_ is set the tree's own changes are not reported;
 * without it, setting an icon, flag or text would be taken for a rename by the user.
 */
#include "market_model/groups/GroupTreeView.h"

#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kSetRole = Qt::UserRole + 1;

// A round mark: filled green when the valuation is set, an empty red ring when not.
QIcon markIcon(bool set)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (set) {
        p.setPen(QPen(QColor(0, 110, 0), 1.5));
        p.setBrush(QColor(60, 170, 60));
    } else {
        p.setPen(QPen(QColor(190, 30, 30), 2));
        p.setBrush(Qt::NoBrush);
    }
    // The circle spans 2.5 to 13.5 of the 16 pixels, leaving room for the pen, which draws half
    // its width outside the outline.
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pm);
}

} // namespace

TGroupTree::TGroupTree(bool marks, QWidget* parent) : QTreeWidget(parent), marks_(marks)
{
    setObjectName(QStringLiteral("tv"));
    setColumnCount(1);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The selection stays visible while the tree has no focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!loading_)
            emit groupSelected(item ? item->data(0, kIdRole).toLongLong() : 0);
    });
    connect(this, &QTreeWidget::itemChanged, this, &TGroupTree::itemEdited);
}

// clear() deletes the items, so the pointers in items_ must go with them. Changes of the current
// item are muted meanwhile, and listeners get a single groupSelected(0) at the end.
void TGroupTree::Clear()
{
    loading_ = true;
    clear();
    nodes_.clear();
    items_.clear();
    loading_ = false;
    emit groupSelected(0);
}

void TGroupTree::LoadGroupTree(sqlite3* db, qint64 groupId)
{
    Clear();
    // Read before loading_ is set: if the read throws, the tree is left empty but still reports
    // its signals.
    std::vector<GroupTreeNode> nodes = ReadGroupTree(db, groupId);
    loading_ = true;
    nodes_ = std::move(nodes);
    items_.assign(nodes_.size(), nullptr);
    for (int i = 0; i < int(nodes_.size()); ++i) {
        const GroupTreeNode& n = nodes_[i];
        // A parent must come before its children in nodes_, because its item is looked up here by
        // index.
        auto* item = n.parent < 0 ? new QTreeWidgetItem(this) : new QTreeWidgetItem(items_[n.parent]);
        item->setText(0, n.name);
        item->setData(0, kIdRole, n.id);
        // Tree items are not editable by default, so the flag is added; the root never gets it.
        if (renamable_ && n.parent >= 0)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        items_[i] = item;
    }
    showMarks();
    expandAll();
    loading_ = false;
}

// Callers set loading_ first, since both calls below raise itemChanged.
void TGroupTree::showMarks()
{
    for (int i = 0; i < int(nodes_.size()); ++i) {
        items_[i]->setData(0, kSetRole, nodes_[i].set);
        if (marks_)
            items_[i]->setIcon(0, markIcon(nodes_[i].set));
    }
}

qint64 TGroupTree::SelectedGroupId() const
{
    const QTreeWidgetItem* item = currentItem();
    return item ? item->data(0, kIdRole).toLongLong() : 0;
}

QString TGroupTree::SelectedText() const
{
    const QTreeWidgetItem* item = currentItem();
    return item ? item->text(0) : QString();
}

int TGroupTree::indexOf(qint64 groupId) const
{
    for (int i = 0; i < int(nodes_.size()); ++i)
        if (nodes_[i].id == groupId)
            return i;
    return -1;
}

QTreeWidgetItem* TGroupTree::itemOf(qint64 groupId) const
{
    const int i = indexOf(groupId);
    return i < 0 ? nullptr : items_[i];
}

// Emits groupSelected through currentItemChanged, though not when the node is already the current
// one.
bool TGroupTree::SelectGroupNode(qint64 groupId)
{
    QTreeWidgetItem* item = itemOf(groupId);
    if (!item)
        return false;
    setCurrentItem(item);
    scrollToItem(item);
    return true;
}

bool TGroupTree::SelectFirstNode()
{
    return !nodes_.empty() && SelectGroupNode(nodes_.front().id);
}

// With nothing selected the ID is 0, which indexOf normally does not find, so the answer is false.
bool TGroupTree::SelectedIsRoot() const
{
    const int i = indexOf(SelectedGroupId());
    return i >= 0 && nodes_[i].parent < 0;
}

bool TGroupTree::SelectedHasChildren() const
{
    const int i = indexOf(SelectedGroupId());
    return i >= 0 && !nodes_[i].children.empty();
}

std::optional<qint64> TGroupTree::NextLeafAfterSelected() const
{
    const int i = indexOf(SelectedGroupId());
    if (i < 0)
        return std::nullopt;
    const std::optional<int> next = NextLeafAfter(nodes_, i);
    if (!next)
        return std::nullopt;
    return nodes_[*next].id;
}

bool TGroupTree::IsSet(qint64 groupId) const
{
    const int i = indexOf(groupId);
    return i >= 0 && nodes_[i].set;
}

void TGroupTree::SetLeafMark(qint64 groupId, bool set)
{
    const int i = indexOf(groupId);
    if (i < 0 || !nodes_[i].children.empty())
        return;
    nodes_[i].set = set;
    // Parents are worked out again from their children: with two leaves, setting the second one
    // also marks the parent, and clearing either unmarks it.
    MarkGroupTree(nodes_);
    const bool was = loading_;
    loading_ = true;
    showMarks();
    // Put back as found rather than to false, so a call made during a load does not end the muting
    // early.
    loading_ = was;
}

// Updates the items already loaded; renamable_ makes later loads do the same.
void TGroupTree::SetRenamable(bool on)
{
    renamable_ = on;
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                       : QAbstractItemView::NoEditTriggers);
    loading_ = true;
    for (int i = 0; i < int(nodes_.size()); ++i)
        if (nodes_[i].parent >= 0) {
            Qt::ItemFlags flags = items_[i]->flags();
            items_[i]->setFlags(on ? flags | Qt::ItemIsEditable : flags & ~Qt::ItemIsEditable);
        }
    loading_ = false;
}

void TGroupTree::itemEdited(QTreeWidgetItem* item, int column)
{
    if (loading_ || column != 0 || !item)
        return;
    const qint64 id = item->data(0, kIdRole).toLongLong();
    const int i = indexOf(id);
    if (i < 0)
        return;
    const QString name = item->text(0).trimmed();
    // Compared after trimming: " North " typed over "North" is no change, so the text is restored
    // and no signal goes out.
    const bool changed = !name.isEmpty() && name != nodes_[i].name;
    loading_ = true;
    item->setText(0, changed ? name : nodes_[i].name); // blanks: the old name stays
    loading_ = false;
    if (!changed)
        return;
    // Stored before the signal, so a listener that reads Nodes sees the new name. Nothing is
    // touched after the emit, which lets a listener reload the tree.
    nodes_[i].name = name;
    emit groupRenamed(id, name);
}
