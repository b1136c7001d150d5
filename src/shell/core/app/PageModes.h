#pragma once
// The page commands of the ribbon as one table: per command the page it
// shows, the dataset the status bar counts, the tool-bar parts it shows and
// hides, the grid columns it shows and the header row that numbers them.
// One executor applies a row to the page through the page interface, so a
// new page adds rows instead of code. Each subsystem adds the rows of its
// own pages (PageRows.h).
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class DataSet;
class DockedPage;

// The columns of a page's grid as a mode sees them: bound to a field or to
// none, shown or hidden.
class PageGridColumns {
public:
    virtual ~PageGridColumns() = default;
    virtual int columnCount() const = 0;
    // The field the column shows; empty when it is bound to none.
    virtual QString fieldName(int column) const = 0;
    virtual bool isShown(int column) const = 0;
    virtual void setShown(int column, bool shown) = 0;
    virtual void setHeaderText(int column, int row, const QString& text) = 0;
    virtual void setReadOnly(int column, bool readOnly) = 0;
    // The grid does not paint while suppressed.
    virtual void setDrawingSuppressed(bool suppressed) = 0;
};

// The column set a mode leaves on the grid.
struct ModeColumns {
    enum class Kind {
        Unchanged, // the mode does not touch the columns
        AllBut, // every column shown except those bound to `fields`
        From, // every column from index `from` on shown, the others unchanged
        HideFromAlso, // every column from `from` on hidden, then those of `fields` shown
    };
    Kind kind = Kind::Unchanged;
    QStringList fields;
    int from = 0;
    bool suppressed = false; // the grid's drawing suppressed around the change
};

// Fields of a dataset shown or hidden before the page is docked.
struct ModeFieldVisibility {
    QString dataSet;
    QStringList fields;
    bool visible = true;
};

class PageModeHost;

struct PageMode {
    QString action; // "aParcels"
    QString page; // "frmParcels"
    QString dataSet; // the dataset the status bar counts; empty: none
    bool refresh = false; // the dataset is read again
    bool buildGrid = false; // the page's grid is built first when it has none
    QStringList shown, hidden; // tool-bar parts; parts not named keep their state
    ModeColumns columns;
    int numberingRow = 0; // header row of the column numbers; 0: none
    std::vector<ModeFieldVisibility> fields;
    // The page's own rule that decides its grid, parts, columns and
    // numbering instead of buildGrid, shown, hidden and columns (it reads
    // the row, numberingRow included); empty: none.
    std::function<void(const PageMode&, DockedPage&, PageModeHost&)> apply;
};

// Every page command of every registered subsystem.
const std::vector<PageMode>& PageModes();
const PageMode* FindPageMode(const QString& action);
// The commands that show the page.
QStringList PageModeActions(const QString& page);

// Shows or hides the columns as the set says (suppressed around the change
// when it says so); nothing for Unchanged.
void ApplyModeColumns(const ModeColumns& columns, PageGridColumns& grid);
// Writes 01, 02, ... into the header row of every shown column, left to right.
void NumberShownColumns(PageGridColumns& grid, int headerRow);

// What the executor needs of the main window.
class PageModeHost {
public:
    virtual ~PageModeHost() = default;
    virtual DockedPage* page(const QString& name) = 0;
    virtual void setHeaderText(const QString& text) = 0;
    virtual void dock(DockedPage& page) = 0;
    virtual DataSet* dataSet(const QString& name) = 0; // null when there is none
    virtual void setCurrentDataSet(DataSet* dataSet) = 0;
    // The project's setting TypeCost6 (0 fixed cost, 1 fixed specific cost,
    // 2 cost per parcel, 3 survey-cost scale).
    virtual int typeCost6() = 0;
};

// Runs the page command: header text, grid, parts, columns and numbering,
// dataset fields, docking, current dataset. False when the command has no
// row or its page is not there.
bool ExecutePageMode(const QString& action, PageModeHost& host);
