#pragma once
// The drop-down address tree: one window for the whole program, placed below
// a picker frame's edit field (or a grid cell), where one click picks an
// address. The tree itself (codes, texts, look-ups, walk) is KladrAddressTree.
#include <QPointer>
#include <QSqlDatabase>
#include <QTreeWidget>
#include <QVector>
#include <QWidget>
#include <functional>

#include "shell/kladr/KladrTree.h"

class QAbstractButton;
class Tdmk;

// The tree view; knows where the text of a node is drawn.
class KladrTreeView : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    // The rectangle of the item's text in viewport coordinates.
    QRect TextRect(QTreeWidgetItem* item) const;
};

class TfrmTreeKLADR : public QWidget {
    Q_OBJECT
public:
    // model: the tree shown (the program's one tree when null); kladr: the
    // classifier (no tree is loaded without one).
    explicit TfrmTreeKLADR(QWidget* parent = nullptr, KladrAddressTree* model = nullptr, Tdmk* kladr = nullptr);
    ~TfrmTreeKLADR() override;

    KladrAddressTree& Model() { return *model_; }
    const KladrAddressTree& Model() const { return *model_; }

    // Rebuilds the tree for the project's region (the setting "KLADR"). With
    // no project connected the tree is only emptied. A region missing from
    // the classifier is reported and leaves the tree empty; database errors
    // are thrown to the caller.
    void LoadTree(const QSqlDatabase& project, const QString& regionSetting);

    QString GetAddressByCode(const QString& code, bool withAncestors = true) const
    {
        return model_->GetAddressByCode(code, withAncestors);
    }
    QString GetNodeAddress(int node) const { return model_->GetNodeAddress(node); }
    QString GetSelectedCode() const { return model_->GetSelectedCode(); }
    void SelectByCode(const QString& code) { model_->SelectByCode(code); }
    // Moves to the next node and tells OnSelectAddress; false at the last node.
    bool SelectNextNode() { return model_->SelectNextNode(OnSelectAddress); }

    // Set by whoever dropped the tree down last; called on a pick and by
    // SelectNextNode. It stays set after the tree closes.
    KladrAddressTree::SelectAddress OnSelectAddress;
    // The button that dropped the tree down; released when the tree closes.
    QPointer<QAbstractButton> DropButton;

    KladrTreeView* TreeKLADR = nullptr;

signals:
    // The status text of the main window's first panel.
    void StatusText(const QString& text);
    // The tree was rebuilt; the main window passes the selected code to the
    // picker frames of its pages.
    void TreeLoaded();

protected:
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildView();
    void showSelection(int node);
    void TreeKLADRMouseUp(const QPoint& pos);

    KladrAddressTree* model_;
    Tdmk* kladr_;
    QVector<QTreeWidgetItem*> items_;
    bool syncing_ = false;
};

// The program's one address tree window (created hidden at start-up).
