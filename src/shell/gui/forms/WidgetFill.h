#pragma once
// Fillers of combo boxes and trees from the project's small lists.
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

// Refills a combo with (text, id) items, the id as item data, and selects the
// item with the text selected before (none when it is gone).
void FillCombo(QComboBox* combo, const QList<QPair<QString, int>>& items);
// FillCombo with LoadZors; does nothing when the connection is not open.
void FillZorsCombo(QComboBox* combo, const QSqlDatabase& db, const QString& kladrLikePattern);

// Adds a node as the last child of parent (a new top-level node when parent
// is null) with the data (Qt::UserRole) and the image index (item data
// Qt::UserRole + 1, see SetTreeNodeImages).
QTreeWidgetItem* AddTreeNode(QTreeWidget* tree, const QString& text, QTreeWidgetItem* parent, int imageIndex,
                             qintptr data);
// Stores the four image indexes of a node as item data Qt::UserRole + 1 ..
// Qt::UserRole + 4 (image, selected, expanded, state); the tree's delegate
// picks its icons from them.
void SetTreeNodeImages(QTreeWidgetItem* node, int image, int selected, int expanded, int state);
