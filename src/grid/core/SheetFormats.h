#pragma once
// How a grid's look becomes a sheet's: number formats from the columns'
// display patterns, column widths, and the page setup of the table pages.
#include <QString>

// The spreadsheet number format of a display pattern ("0.00;-0.00;#" stays as
// it is; ".#" becomes ".0"; "," grouping becomes "#,##0"; literal text is
// quoted). Empty when the pattern has no digit placeholder: such a column is
// written as text. A printf-style integer pattern ("%d") gives "0". The
// format always uses ".", whatever the locale.
QString ExcelNumberFormat(const QString& displayPattern);

// A sheet column width in characters from a grid width in pixels.
int SheetColumnWidth(int widthPx, int digitWidth);

// The printed page of a table page's sheet: the cell (1-based row and column)
// above and left of which rows and columns stay in view (0: none), landscape,
// the pages across and down (0: as many as needed), and the rows and columns
// repeated on every page in A1 notation ("$3:$3", "$A:$B"; empty: none).
struct SheetPageSetup {
    int freezeRow = 0;
    int freezeColumn = 0;
    bool landscape = true;
    int pagesWide = 1;
    int pagesTall = 0;
    QString titleRows;
    QString titleColumns;
};

// The page setup of a table page by its class name ("TfrmParcels"); null for
// a page whose sheet keeps the plain formatting.
const SheetPageSetup* PageSetupOf(const QString& pageName);

// "$1:$3" -> rows 0..2; "$A:$B" -> columns 0..1 (0-based). False when the
// text is no such range.
bool ParseRowRange(const QString& text, int& first, int& last);
bool ParseColumnRange(const QString& text, int& first, int& last);
