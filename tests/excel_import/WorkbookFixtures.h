#pragma once
// Small workbooks written for the tests with libxlsxwriter.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>
#include <vector>
#include <xlsxwriter.h>

// Writes an .xlsx whose first sheet gets the rows given (row 1 first; a
// QString is a text, a number a number, an invalid QVariant an empty cell).
// With inlineTexts the texts are written into the cells themselves instead of
// the shared table (as programs that write large sheets do).
void WriteSheetXlsx(const QString& path, const QList<QVariantList>& rows, bool inlineTexts = false);

// The reader fixture as .xlsx: the same cells as fixture.ods and fixture.xls.
void WriteReaderFixtureXlsx(const QString& path);

// A part of a hand-made zip file: its name and its bytes, handed over piece
// by piece by write (so a part of many megabytes costs no memory here).
struct ZipPart {
    QString name;
    std::function<void(const std::function<void(const QByteArray&)>& put)> write;
};
ZipPart ZipText(const QString& name, const QByteArray& bytes);
// Writes the parts deflated into a zip file.
void WriteZip(const QString& path, const std::vector<ZipPart>& parts);

// An .xlsx of hand-written parts: the first sheet's XML, and when given the
// shared texts and the styles (each as a part's writer).
void WriteRawXlsx(const QString& path, const ZipPart& sheet, const std::optional<ZipPart>& sharedStrings = {},
                  const std::optional<ZipPart>& styles = {});
// An .ods whose content.xml holds the given rows of its first table.
void WriteRawOds(const QString& path, const QByteArray& rows);

// A minimal BIFF8 .xls (a compound file with a Workbook stream) of the given
// sheets ("Лист1", "Лист2", ...), each declaring rows x columns in its
// dimensions record and holding no cell but the number 1 in A1 of the first,
// and the number 2 at (farRow, farColumn) of every sheet when set (from 0).
struct XlsFixture {
    int sheets = 1;
    quint32 rows = 0;
    quint16 columns = 0;
    // Wide: the 14-byte BIFF8 record. Short: a 10-byte record whose bytes,
    // read as the 32-bit layout, give the rows, and whose columns are the
    // bytes the sheet's BOF leaves past it. None: no dimensions record.
    enum class Dimensions { Wide, Short, None } dimensions = Dimensions::Wide;
    quint8 entryType = 2; // the kind of the Workbook directory entry (2: a stream)
    int farRow = -1;
    int farColumn = -1;
    // The record of the far cell: NUMBER, RK, or a MULRK of two cells ending in it.
    enum class Cell { Number, Rk, MulRk } farCell = Cell::Number;
    // A BIFF5 workbook: a "Book" stream, sheet names in Windows-1251, the
    // 10-byte dimensions record of 16-bit rows.
    bool biff5 = false;
    QString streamName = {}; // the stream's directory name when not the usual one ("Workbook", "Book")
    bool emptyWorkbookEntry = false; // an empty "Workbook" stream besides the named one
    quint32 declaredSize = 0; // the stream's size in its directory entry (0: its own)
    // The chain of the stream's last sector points to itself; that sector
    // holds cells of rows 2 and 3 (columns up to 24), and the last sheet has
    // no end. The stream is declared at least 4,096 bytes (declaredSize).
    bool lastSectorLoops = false;
    quint32 sharedStrings = 0; // a shared-string table declaring this many strings, holding none
    bool protectedBook = false; // a FILEPASS record: the book is encrypted
    int formulaColumn = -1; // a FORMULA record of the first sheet in this column (row 1)
};
void WriteXlsFixture(const QString& path, const XlsFixture& fixture);
