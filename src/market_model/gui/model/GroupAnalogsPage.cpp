/*
 * Shows the analogs of one group in a grid without a data source, so the page itself keeps the
 * data behind the cells. LoadAnalogs fills Rows from the database, CreateGrid lays out eleven
 * fixed columns and one per factor, and bindRows copies Rows into flat arrays whose addresses go
 * to the grid's fields. After a change to Rows, such as a sort or a switched exclusion, bindRows
 * has to run again, since the grid shows the copies. A list without analogs still keeps one empty
 * row, which AnalogCount leaves out.
 */
#include "market_model/model/GroupAnalogsPage.h"
#include "grid/PlainText.h"

#include "grid/ExportFileNames.h"
#include "grid/ExportToExcel.h"
#include "grid/GridExport.h"
#include "grid/PexDBGrid.h"
#include "grid/SheetFormats.h"
#include "market_model/FactorHelpers.h"
#include "market_model/MarketModelData.h"
#include "market_model/analogs/AnalogRules.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The grid without data source: the page sorts its rows itself.
class AnalogGrid : public TPexDBGrid {
public:
    using TPexDBGrid::TPexDBGrid;
    std::function<void(int column)> sort;
    // Passes the clicked column to the page and answers false with the reference arguments
    // untouched; SortByColumn keeps the sort field and direction on the grid itself.
    bool SortRequest(int column, QString& sortFieldName, bool& ascending, bool proceed) override
    {
        (void)sortFieldName;
        (void)ascending;
        (void)proceed;
        if (sort)
            sort(column);
        return false;
    }
};

// Decides which function supplies a column: Text goes through textOf, Number through numberOf. In
// the table below, entry c - 1 belongs to grid column c, so the numbers at entries 3, 6, 7 and 8
// are columns 4, 7, 8 and 9. A wrong kind would end in a default branch and show blanks or zeros.
enum Kind { Text, Number };
// The fixed columns after the row number: kind and slot in the arrays.
constexpr Kind kFixedKinds[10] = {Text, Text, Text, Number, Text, Text, Number, Number, Number, Text};

struct ColumnDef {
    const char* caption;
    int width;
    quint8 align;
};
// The array index is the grid column, and CreateGrid multiplies the widths by ZeroWidth. A further
// fixed column means changing the two switches below, kFixedKinds and the number 11 at which the
// factor columns start.
constexpr ColumnDef kColumns[11] = {
    {"№\r\nп/п", 8, 2},
    {"Исклю-\r\nчение", 10, 2},
    {"Наименование", 40, 0},
    {"Кадастровый номер", 20, 0},
    {"Площадь\r\nучастка\r\n(м2)", 12, 1},
    {"Источник информации", 40, 0},
    {"Текст объявления", 40, 0},
    {"Удельная\r\nстоимость\r\n(руб./м2)", 16, 1},
    {"Стоимость\r\n(руб.)", 16, 1},
    {"Категория", 10, 2},
    {"Местоположение\r\n(свободное описание)", 40, 0},
};

QString textOf(const AnalogRow& r, int column)
{
    switch (column) {
    case 1:
        return r.Exclude ? QStringLiteral("Да") : QStringLiteral("Нет");
    case 2:
        return r.Name;
    case 3:
        return r.CadastralNo;
    case 5:
        return r.Source;
    case 6:
        return r.PromoText;
    case 10:
        return r.Elaboration;
    default:
        return {};
    }
}

double numberOf(const AnalogRow& r, int column)
{
    switch (column) {
    case 4:
        return r.Area;
    case 7:
        return r.SCCost;
    case 8:
        return r.Cost;
    case 9:
        return r.Category;
    default:
        return 0;
    }
}

} // namespace

TfrmAnalogs2::TfrmAnalogs2(Tdm& module, QWidget* parent) : QWidget(parent), module_(module)
{
    setObjectName(QStringLiteral("frmAnalogs2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->addWidget(PlainLabel(QStringLiteral(" Выборка "), bar));
    cbSelect = new QComboBox(bar);
    cbSelect->setObjectName(QStringLiteral("cbSelect"));
    cbSelect->addItems({QStringLiteral("Вся"), QStringLiteral("Обучающая"), QStringLiteral("Контрольная")});
    bar->addWidget(cbSelect);
    bar->addSeparator();
    tbImportExcel = new QToolButton(bar);
    tbImportExcel->setObjectName(QStringLiteral("tbImportExcel"));
    tbImportExcel->setToolTip(QStringLiteral("Выгрузка данных в Excel"));
    tbImportExcel->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    bar->addWidget(tbImportExcel);
    layout->addWidget(bar);
    // Qt sends activated for the user's choice alone, also when the same entry is picked again, so
    // picking the present sample reads the list anew.
    connect(cbSelect, &QComboBox::activated, this, [this] { cbSelectSelect(); });
    connect(tbImportExcel, &QToolButton::clicked, this, [this] { tbImportExcelClick(); });
    Rows.resize(1);
}

TfrmAnalogs2::~TfrmAnalogs2() = default;

// Falls back to the single empty row first, so a closed project or a failed read leaves an empty
// list and not the former group's analogs. The caller runs bindRows afterwards, because the grid's
// arrays still hold the old cells.
void TfrmAnalogs2::LoadAnalogs()
{
    AnalogCount = 0;
    Rows.assign(1, AnalogRow{});
    RowCapacity = 1;
    const qint64 group = CurrentGroupID ? CurrentGroupID() : 0;
    if (DBAnalogs2)
        DBAnalogs2->SortFieldName.clear();
    if (!module_.isConnected())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The index is cast directly, so the order of cbSelect's entries must be that of AnalogSample;
    // an index of -1 counts as 0, the first entry.
    const AnalogSample sample = AnalogSample(std::max(0, cbSelect->currentIndex()));
    try {
        // The columns follow the factors whether a group is shown or not.
        FactorColumns = GroupAnalogFactorColumns(module_.handle());
        std::vector<AnalogRow> rows = LoadGroupAnalogs(module_.handle(), group, sample, FactorColumns);
        AnalogCount = int(rows.size());
        RowCapacity = std::max(1, AnalogCount);
        // An empty result keeps the placeholder row, so Rows has at least one element when
        // bindRows sizes its arrays.
        if (!rows.empty())
            Rows = std::move(rows);
        QApplication::restoreOverrideCursor();
    } catch (const DatabaseError& e) {
        QApplication::restoreOverrideCursor();
        ShowMessageBox(e.text, MSG_ERROR);
    }
    // Every row, the empty one of a list not read included, has a cell for
    // each factor column the grid shows.
    for (AnalogRow& r : Rows) {
        // bindText measures the placeholder row too and reads FactorValues by slot, so a row with
        // fewer cells than factor columns would be read past its end. Added cells are null with
        // the value 0.
        r.FactorValues.resize(std::size_t(FactorColumns.size()), 0.0);
        r.FactorNull.resize(std::size_t(FactorColumns.size()), true);
    }
    if (DBAnalogs2)
        DBAnalogs2->SortFieldName.clear();
}

// Makes the grid and its connections once and lays out the columns again on later calls, for a new
// group, sample or factor set. The list is read first because FactorColumns decides the column
// count.
void TfrmAnalogs2::CreateGrid()
{
    if (!module_.isConnected())
        return;
    LoadAnalogs();
    const CostDisplayFormats formats = MakeCostDisplayFormats(module_.database(), false);
    if (!DBAnalogs2) {
        auto* grid = new AnalogGrid(this);
        grid->sort = [this](int column) { SortByColumn(column); };
        DBAnalogs2 = grid;
        DBAnalogs2->setObjectName(QStringLiteral("DBAnalogs2"));
        layout()->addWidget(DBAnalogs2);
        connect(DBAnalogs2, &TPexDBGrid::cellDoubleClicked, this, [this] {
            // Column 1 is the exclusion, and two header rows precede the data, so grid row 2 is
            // data row 0. A double click on a header row gives a negative row, which ToggleExclude
            // ignores.
            if (DBAnalogs2->GetCol() == 1)
                ToggleExclude(DBAnalogs2->GetRow() - 2);
        });
    }
    TPexDBGrid& g = *DBAnalogs2;
    g.SortFieldName.clear();
    const int columns = 11 + int(FactorColumns.size());
    g.SetColCount(columns);
    g.SetDefaultRowHeight(18);
    g.SetFixedRows(2);
    g.Header.CaptionRow = 0;
    g.SetRowHeight(0, 100);
    g.SetFixedCols(1);
    g.SetOptions(g.RequestedOptions | goTabs | goDrawFocusSelected | goColSizing);
    for (int c = 0; c < 11; ++c) {
        TPexField& f = g.GetColumn(c).Field;
        f.Setup(QString::fromUtf8(kColumns[c].caption), kColumns[c].width,
                c == 0       ? QStringLiteral("0")
                    : c == 4 ? QStringLiteral("0.00;-0.00;#")
                    : c == 7 ? formats.specificValue
                    : c == 8 ? formats.cost
                    : c == 9 ? QStringLiteral("0")
                             : QString(),
                kColumns[c].align, true);
    }
    g.GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    // One slot per factor column. A slot left empty makes bindRows show the column as numbers, a
    // filled one as texts.
    valueTexts_.assign(std::size_t(FactorColumns.size()), {});
    // The factors by ID (those in use).
    for (int k = 0; k < FactorColumns.size(); ++k) {
        QString prefix;
        const int id = FactorColumnId(FactorColumns[k], &prefix);
        // The raw column name stays as the caption when the query finds no such factor in use.
        QString caption = FactorColumns[k];
        SqlStatement st(module_.handle(),
                        QStringLiteral("SELECT Name, Numeric, EdIzm FROM Factors WHERE ID = ? AND Standart >= 1"));
        st.bind(1, id);
        const bool qualitative = prefix == QLatin1String("VID");
        if (st.step()) {
            caption = WrapCaption(st.value(0).toString(), 20).replace(QStringLiteral("||"), QStringLiteral("\r\n"));
            const QString unit = st.value(2).toString();
            if (st.value(1).toBool() && !unit.isEmpty())
                caption += QStringLiteral("\r\n(") + unit + u')';
        }
        if (qualitative) {
            QStringList texts;
            QList<qint64> ids;
            FillFactorValues(module_.handle(), id, texts, ids);
            for (int i = 0; i < texts.size() && i < ids.size(); ++i)
                valueTexts_[std::size_t(k)].emplace_back(ids[i], texts[i]);
        }
        g.GetColumn(11 + k).Field.Setup(caption, 20, qualitative ? QString() : QStringLiteral("#.##"), 2, true);
        g.GetHeaderCell(11 + k, 0).FontColor = Qt::red;
    }
    for (int c = 0; c < columns; ++c) {
        g.GetHeaderCell(c, 1).Text = QString::asprintf("%02d", c + 1);
        g.SetColWidth(c, g.ZeroWidth() * g.GetColumn(c).Field.GetWidth());
    }
    bindRows();
}

// Copies Rows into one array per column and hands the arrays' addresses to the grid. The old
// arrays are destroyed first, so nothing may paint the grid until the loops below have bound the
// new ones.
void TfrmAnalogs2::bindRows()
{
    if (!DBAnalogs2)
        return;
    TPexDBGrid& g = *DBAnalogs2;
    const int n = int(Rows.size());
    const int factorCount = int(FactorColumns.size());
    texts_.clear();
    numbers_.clear();
    textWidth_.clear();
    auto bindText = [&](int column, const std::function<QString(const AnalogRow&)>& text) {
        // The cells of a column share one width, the longest text plus one for a closing zero.
        // With texts of 3 and 5 characters the width is 6, and the row with index 2 starts at
        // element 12.
        int width = 1;
        for (const AnalogRow& r : Rows)
            width = std::max(width, int(text(r).size()) + 1);
        std::vector<char16_t> cells(std::size_t(width) * std::size_t(n), 0);
        for (int i = 0; i < n; ++i) {
            // Without this test the placeholder row would show an exclusion text, since textOf
            // answers for an empty AnalogRow as for a real one.
            const QString t = i < AnalogCount ? text(Rows[std::size_t(i)]) : QString();
            std::copy(t.utf16(), t.utf16() + t.size(), cells.begin() + qsizetype(i) * width);
        }
        texts_.push_back(std::move(cells));
        textWidth_.push_back(width);
        TPexField& f = g.GetColumn(column).Field;
        f.BindWideCharArray(&texts_.back());
        f.SetStride(width);
    };
    auto bindNumber = [&](int column, const std::function<double(const AnalogRow&)>& number) {
        std::vector<double> values(std::size_t(n), 0.0);
        for (int i = 0; i < n && i < AnalogCount; ++i)
            values[std::size_t(i)] = number(Rows[std::size_t(i)]);
        numbers_.push_back(std::move(values));
        TPexField& f = g.GetColumn(column).Field;
        f.BindDoubleArray(&numbers_.back());
        f.SetStride(1);
    };
    // The fields point to elements of these two vectors, so a reallocation in push_back would
    // leave the columns bound earlier pointing at freed memory. The reserve covers the 10 fixed
    // and factorCount further arrays that can be added.
    texts_.reserve(std::size_t(11 + factorCount));
    numbers_.reserve(std::size_t(11 + factorCount));
    for (int c = 1; c <= 10; ++c) {
        if (kFixedKinds[c - 1] == Text)
            bindText(c, [c](const AnalogRow& r) { return textOf(r, c); });
        else
            bindNumber(c, [c](const AnalogRow& r) { return numberOf(r, c); });
    }
    for (int k = 0; k < factorCount; ++k) {
        const std::size_t slot = std::size_t(k);
        if (!valueTexts_[slot].empty()) {
            bindText(11 + k, [this, slot](const AnalogRow& r) {
                // The ID of the value is held as a double; adding 0.5 before the cut to an integer
                // rounds it, so 6.9999 gives 7. An ID without a text leaves the cell empty.
                const qint64 id = qint64(r.FactorValues[slot] + 0.5);
                for (const auto& [valueId, text] : valueTexts_[slot])
                    if (valueId == id)
                        return text;
                return QString();
            });
        } else {
            bindNumber(11 + k, [slot](const AnalogRow& r) { return r.FactorValues[slot]; });
        }
    }
    g.SetRowCount(RowCapacity + 2);
    g.Invalidate();
}

void TfrmAnalogs2::cbSelectSelect()
{
    CreateGrid();
}

// Cycles through three states on the same column: ascending, descending, unsorted. For column 4
// SortFieldName becomes 4, stays 4 with SortAscending false, then is cleared and the list read
// again, since Rows no longer holds the original order. A click on another column starts at
// ascending.
void TfrmAnalogs2::SortByColumn(int column)
{
    if (!DBAnalogs2)
        return;
    TPexDBGrid& g = *DBAnalogs2;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString key = QString::number(column);
    if (g.SortFieldName != key) {
        g.SortAscending = true;
        g.SortFieldName = key;
    } else if (g.SortAscending) {
        g.SortAscending = false;
    } else {
        g.SortFieldName.clear();
    }
    if (g.SortFieldName.isEmpty()) {
        LoadAnalogs();
    } else if (AnalogCount > 1 && column > 0) {
        AnalogSortColumn sortKey;
        sortKey.column = column;
        if (column >= 11 && std::size_t(column - 11) < valueTexts_.size())
            sortKey.valueTexts = valueTexts_[std::size_t(column - 11)];
        // Sorts a copy of the real rows and writes it back over them, so the placeholder of an
        // empty list takes no part.
        std::vector<AnalogRow> shown(Rows.begin(), Rows.begin() + AnalogCount);
        SortAnalogs(shown, sortKey, g.SortAscending);
        std::copy(shown.begin(), shown.end(), Rows.begin());
    }
    // Kept over the rebinding, so the grid still knows the state from which the next click goes
    // on.
    const QString sortName = g.SortFieldName;
    const bool ascending = g.SortAscending;
    bindRows();
    g.SortFieldName = sortName;
    g.SortAscending = ascending;
    QApplication::restoreOverrideCursor();
}

// Changes the stored flag first and the list after it, so a failed write leaves the display as it
// was. The list is not read again: an analog excluded while the training sample is shown keeps its
// row until the next load.
void TfrmAnalogs2::ToggleExclude(int row)
{
    if (row < 0 || row >= AnalogCount)
        return;
    AnalogRow& r = Rows[std::size_t(row)];
    std::optional<bool> excluded;
    try {
        // By the analog's ID, whatever the analogs page's dataset shows, and
        // from its stored value, whatever this list read before.
        excluded = ToggleAnalogExclusion(module_.session(), module_.handle(), r.ID);
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    if (!excluded)
        return;
    r.Exclude = *excluded ? 1 : 0;
    DataSet* analogs = MarketData(module_).adsAnalogs;
    // The shared dataset is refreshed in its browse state only, which leaves an edit begun there
    // alone; locate moves its current record to this analog.
    if (analogs->isActive() && analogs->state() == DataSetState::Browse
        && analogs->locate(QStringLiteral("ID"), {r.ID}))
        analogs->refreshRow();
    const QString sortName = DBAnalogs2 ? DBAnalogs2->SortFieldName : QString();
    bindRows();
    if (DBAnalogs2)
        DBAnalogs2->SortFieldName = sortName;
    emit analogExcluded(r.ID);
}

void TfrmAnalogs2::tbImportExcelClick()
{
    const QString node = GroupNodeText ? GroupNodeText() : QString();
    if (!DBAnalogs2 || DBAnalogs2->GetRowCount() <= 3 || node.isEmpty())
        return;
    const QString title
        = QStringLiteral("Объекты-аналоги (%1 выборка) подгруппы «%2»").arg(cbSelect->currentText().toLower(), node);
    // A reference into the session: the export runs under the history object set here, and
    // afterwards the name becomes aParcelsSt3, whatever it was before.
    QString& object = module_.session().currentOperation.ObjectName;
    object = HistoryObject::GroupAnalogs;
    GridExportSnapshot snapshot = GridExportSnapshotOf(*DBAnalogs2);
    snapshot.history = &module_;
    const ExportStepResult result = ExportToExcelFile(snapshot, ValidFileName(title), QString(),
                                                      PageSetupOf(QStringLiteral("TfrmAnalogs2")), this);
    object = QStringLiteral("aParcelsSt3");
    if (!result.ok && !result.error.isEmpty())
        ShowMessageBox(result.error, MSG_ERROR);
}
