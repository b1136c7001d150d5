/*
 * Fills combo boxes and tree nodes from lists handed in by the caller or loaded from the database.
 * The combo path rebuilds the items and restores the selection by text, while the tree path stores
 * its value and image indexes as item data.
 */
#include "shell/forms/WidgetFill.h"

#include "shell/Functions.h"

#include <QComboBox>
#include <QTreeWidget>

void FillCombo(QComboBox* combo, const QList<QPair<QString, int>>& items)
{
    if (!combo)
        return;
    const QString selected = combo->currentIndex() >= 0 ? combo->currentText() : QString();
    // Kept apart from the text, since an empty text can also belong to a selected item.
    const bool hadSelection = combo->currentIndex() >= 0;
    combo->clear();
    for (const auto& item : items)
        combo->addItem(item.first, item.second);
    // Set even for -1, because Qt selects the first item added to an empty combo that isn't
    // editable.
    combo->setCurrentIndex(hadSelection ? combo->findText(selected, Qt::MatchExactly) : -1);
}

void FillZorsCombo(QComboBox* combo, const QSqlDatabase& db, const QString& kladrLikePattern)
{
    if (!combo || !db.isOpen())
        return;
    FillCombo(combo, LoadZors(db, kladrLikePattern));
}

QTreeWidgetItem* AddTreeNode(QTreeWidget* tree, const QString& text, QTreeWidgetItem* parent, int imageIndex,
                             qintptr data)
{
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    node->setText(0, text);
    node->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(data));
    SetTreeNodeImages(node, imageIndex, imageIndex, imageIndex, imageIndex);
    return node;
}

void SetTreeNodeImages(QTreeWidgetItem* node, int image, int selected, int expanded, int state)
{
    if (!node)
        return;
    node->setData(0, Qt::UserRole + 1, image);
    node->setData(0, Qt::UserRole + 2, selected);
    node->setData(0, Qt::UserRole + 3, expanded);
    node->setData(0, Qt::UserRole + 4, state);
}
