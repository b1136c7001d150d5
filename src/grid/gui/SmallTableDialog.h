#pragma once
// A small dialog over one table of the project (the segments, the
// land-survey cost scale, the districts' correspondence): its grid, the
// tool bar of add, edit mode and delete above it, the "Закрыть" button
// below it, and the commands run guarded (a database error is shown, a
// cancel is silent). The dialog builds its grid on showing; a dialog adds
// its own columns (BuildGrid), buttons and the delete of its rows.
#include <QDialog>

#include <functional>

class DataSet;
class QAction;
class QHBoxLayout;
class QPushButton;
class QToolBar;
class QToolButton;
class TPexDBGrid;
class Tdm;

class TSmallTableDialog : public QDialog {
    Q_OBJECT
public:
    struct Setup {
        bool toolBar = true; // add, edit mode, delete
        bool closeButton = true; // "Закрыть" (accepts)
    };
    TSmallTableDialog(Tdm& module, const Setup& setup, QWidget* parent = nullptr);
    // The bottom row is owned by the dialog's layout once it holds a button.
    ~TSmallTableDialog() override;

    QToolBar* ToolBar1 = nullptr;
    QToolButton *tbAdd = nullptr, *tbEdit = nullptr, *tbDelete = nullptr;
    QPushButton* btClose = nullptr;
    TPexDBGrid* Grid = nullptr;

    // Builds the grid once, while a project is connected, its dataset opened.
    void CreateGrid();

    // A new row in the edit mode.
    void tbAddClick();
    void tbEditClick();
    // A new or changed row is dropped; a stored one goes after DeleteCurrent's question.
    void tbDeleteClick();

protected:
    virtual DataSet* TableDataSet() const = 0;
    // Makes Grid over the open dataset; the dialog places it.
    virtual void BuildGrid() = 0;
    // The stored current row deleted after the question.
    virtual void DeleteCurrent();

    // A grid of the dialog: one fixed column, fixedRows header rows (the
    // first the captions, captionHeight high), rows 18 high.
    TPexDBGrid* NewTableGrid(const QString& name, int columns, int fixedRows, int captionHeight);
    // Column 0 numbers the rows.
    static void NumberRows(TPexDBGrid& grid);
    // A button at the end of the tool bar (its action: to show or hide it).
    QAction* AddToolButton(QToolButton*& button, const char* name, const QString& hint, int icon,
                           const std::function<void()>& handler);
    // A button of the bottom row, before the stretch and "Закрыть".
    QPushButton* AddBottomButton(const QString& text, const std::function<void()>& handler);

    void showEvent(QShowEvent* event) override;
    // Runs a command of the dialog: a database error is shown, a cancel by the user is silent.
    void guarded(const std::function<void()>& command);
    // False, the refusal shown, when the user may not change the project.
    bool mayChange() const;
    Tdm& module() const { return module_; }

private:
    Tdm& module_;
    QHBoxLayout* bottom_ = nullptr;
};
