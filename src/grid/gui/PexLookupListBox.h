#pragma once
// The drop-down list of the grid's in-place editor: the items of a pick
// list or the rows of a lookup dataset.
#include <QListWidget>

class TPexInplaceEdit;

// The drop-down list of choices of the editor.
class TPexDBLookupListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TPexDBLookupListBox(TPexInplaceEdit* editor);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TPexInplaceEdit* editor_;
};
