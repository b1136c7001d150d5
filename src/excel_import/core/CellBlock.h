#pragma once
// The cells of one worksheet from A1 to the last cell that holds a value,
// rows and columns counted from 1 (row 1, column 1 = A1), whatever cell the
// data starts in.
//
// Held compactly: one 64-bit word per cell (a number is its double; text,
// truth values, dates and error values are packed into the unused NaN space),
// each row only as long as its last used cell, and every text in one shared
// pool. A million rows of thirty numbers take about 250 MB.
#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <vector>

enum class CellKind : std::uint8_t { Empty, Number, Text, Bool, Date, Error };

// The block would hold more than kMaxBytes: the sheet is too large to load.
struct CellBlockFull {
    QString cause; // in Russian, without the file name
};

class CellBlock {
public:
    // Rows and columns of the block: the last used row and column (0 when the
    // sheet is empty).
    int rowCount() const { return int(rows_.size()); }
    int columnCount() const { return columns_; }

    // Reading, 1-based; a cell outside the block is empty.
    CellKind kind(int row, int column) const;
    double number(int row, int column) const; // Number; Date as its day number
    QString text(int row, int column) const; // Text; Error: its code ("#N/A")
    bool boolean(int row, int column) const;
    QDateTime dateTime(int row, int column) const; // Date
    qint64 dateMSecs(int row, int column) const; // Date: milliseconds since 30.12.1899 00:00

    // Writing, 0-based (as the readers count).
    void setNumber(int row, int column, double value);
    void setBool(int row, int column, bool value);
    void setDateTime(int row, int column, const QDateTime& value);
    void setDayNumber(int row, int column, double dayNumber); // days since 30.12.1899
    void setError(int row, int column, const QString& code);
    void setTextIndex(int row, int column, quint32 index);
    void setText(int row, int column, const QString& text) { setTextIndex(row, column, addText(text)); }

    // The text pool: each text once per call; the index is what setTextIndex takes.
    quint32 addText(const QString& text);
    QString pooledText(quint32 index) const;

    // Releases the spare room of the row last written (the readers call it
    // when a sheet is complete).
    void squeeze();
    // Bytes the block holds, for the memory figures.
    std::size_t bytesUsed() const;

    // What a block may hold, whatever the workbook: its rows, its cells from
    // column A to each row's last value, and its texts. A cell or text
    // beyond it throws CellBlockFull, so that a small file of many cells or
    // texts cannot take the memory (a million rows of twenty columns take
    // about 240 MB).
    static constexpr qint64 kMaxBytes = qint64(256) * 1024 * 1024;

private:
    std::uint64_t raw(int row, int column) const;
    void put(int row, int column, std::uint64_t word);

    void count(qint64 bytes);

    qint64 bytes_ = 0; // rows, cells and texts held, as kMaxBytes counts them
    std::vector<std::vector<std::uint64_t>> rows_;
    int columns_ = 0;
    int lastRow_ = -1;
    QString pool_;
    std::vector<quint32> textStart_; // start of each text in pool_; the next start ends it
    std::vector<QString> errorCodes_; // error values by their packed index
    QHash<QString, std::size_t> errorIndex_; // the index of each of them
};

Q_DECLARE_METATYPE(CellBlock)

// The day number of the spreadsheet calendar (day 0 = 30.12.1899; the
// fraction is the time of day).
double DateTimeToDayNumber(const QDateTime& value);
