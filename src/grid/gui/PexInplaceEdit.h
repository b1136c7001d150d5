#pragma once
// The in-place editor of the data grid's current cell.
#include <QLineEdit>

class TPexDBGrid;
class TPexDBLookupListBox;

// The in-place editor: a line edit that checks typed characters, with a
// drop-down list (pick list or lookup list) or an ellipsis button.
class TPexInplaceEdit : public QLineEdit {
    Q_OBJECT
public:
    enum class Style { Simple = 0, Ellipsis = 1, PickList = 2 };
    TPexInplaceEdit(TPexDBGrid* grid, QWidget* parent);
    void SetStyle(Style style);
    Style GetStyle() const { return style_; }
    void DropDown();
    void CloseUp(bool accept);
    bool ListVisible() const;
    bool Modified() const { return modified_; }
    void SetModified(bool m) { modified_ = m; }

    TPexDBGrid* Grid;
    TPexDBLookupListBox* LookupList = nullptr;
    bool LookupMode = false; // the list is the lookup dataset's of a lookup column

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void ChooseNext(); // the pick list's item after the current one, the last one followed by the first
    void SearchList(const QString& typed); // the list open on the first item that begins with the typed text

    Style style_ = Style::Simple;
    QAction* button_ = nullptr;
    bool modified_ = false;
};
