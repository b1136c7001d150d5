#pragma once
// A grid as the spreadsheet export needs it, without the window: the page's
// statement with its parameters (read again on the export's own connection),
// the columns with their field names, widths and display patterns, the
// header and footer blocks and their row heights. The table page's grid fills
// one in the window thread (GridExportSnapshotOf); the export runs on another
// thread and never touches the page's dataset or widgets.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

class Tdm;

// One cell of the header or footer. Every cell of a merged block carries the
// block's extent (grid columns left..right, rows top..bottom); its anchor is
// the bottom-left cell (left, bottom).
struct ExportBlockCell {
    QString
        text; // the header: the block's text (caption row: the column's caption when empty); the footer: the cell's own
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    quint8 alignment = 2; // 0 left, 1 right, 2 centre (the footer)
    bool vertical = false; // text written bottom to top (the header)
};

struct ExportColumn {
    // Where the values come from: a result column of the statement, the row
    // number, or texts taken from the grid beforehand (arrays, plain cells,
    // calculated and lookup fields), one per data row.
    // KeyTexts: the text of the statement's column keyFieldName in keyTexts
    // (a calculated column mapped from one stored column).
    // SourceLabel: the label of the row source the row comes from (rows
    // gathered from several files).
    enum class Source { Query, RowNumber, Texts, KeyTexts, SourceLabel };
    // What the values are: numbers are written as numbers (a text of a
    // number column too, when it reads as one), booleans as "Да" / "Нет",
    // dates as "dd.MM.yyyy", texts as they are.
    enum class Kind { Text, Integer, Float, Boolean, DateTime };

    Source source = Source::Query;
    Kind kind = Kind::Text;
    QString fieldName;
    QString displayFormat; // the display pattern, "0.00;-0.00;#"; empty: written as text
    int widthPx = 0; // grid width in pixels; not positive: not exported
    QStringList texts;
    QString keyFieldName;
    QHash<QString, QString> keyTexts;

    bool exported() const { return widthPx > 0; }
};

struct GridExportSnapshot {
    // The rows: the statement over the project file, or none (a grid over
    // arrays: then dataRows rows come from the columns' texts).
    QString databasePath;
    QString statement;
    std::vector<std::pair<QString, QVariant>> parameters;
    int dataRows = 0; // the records of the page's dataset, or the grid's data rows

    std::vector<ExportColumn> columns;
    int digitWidth = 7; // width in pixels of a digit in the grid's font
    QString emptyCellText; // written for an empty data text ("-" on some grids)

    // header[row][column], footer[row][column] over every grid column.
    std::vector<std::vector<ExportBlockCell>> header;
    std::vector<int> headerRowHeights; // pixels
    int captionRow = 0;
    std::vector<std::vector<ExportBlockCell>> footer;
    std::vector<int> footerRowHeights;

    // Rows gathered from several project files into one sheet, one file
    // after the other, in place of the statement above: each file is read
    // through its own statement on a read-only connection of its own. The
    // file's data-row count is then the most rows the sheet may take; a
    // source that brings more ends the export with tooManyRowsMessage.
    struct RowSource {
        QString databasePath;
        QString statement;
        std::vector<std::pair<QString, QVariant>> parameters;
        QString label; // the text of the SourceLabel column
    };
    std::vector<RowSource> sources;
    QString tooManyRowsMessage;

    // The data module whose change history records a completed file (none:
    // no history row).
    Tdm* history = nullptr;

    bool hasStatement() const { return !statement.isEmpty(); }
    int headerRows() const { return static_cast<int>(header.size()); }
    int footerRows() const { return static_cast<int>(footer.size()); }
};
