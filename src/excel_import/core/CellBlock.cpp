/*
 * Keeps a sheet's cells in memory as one 64-bit word each, in rows that are only as long as their
 * last filled cell. A word is either the bits of a finite double or a tag with a 48-bit payload: a
 * truth value, a date in milliseconds, or an index into the pooled texts or the error codes. The
 * setters count cells from 0 and meet in put, which grows the rows; the readers count from 1 and
 * meet in raw. Growth is charged to a byte budget before it happens, and exceeding it throws
 * CellBlockFull. Once filling ends, squeeze gives back the spare capacity.
 */
#include "excel_import/CellBlock.h"

#include <cmath>
#include <cstring>

namespace {

// Words from 0xFFF9... upwards are never a double the block holds (a NaN is
// kept as an error value): the upper 16 bits name the kind, the lower 48 the
// payload.
constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
// The upper 16 bits of a finite double reach 0xFFEF at most and negative infinity has 0xFFF0, so
// no stored number can look like a tag.
constexpr std::uint64_t kText = 0xFFF9;
constexpr std::uint64_t kBool = 0xFFFA;
constexpr std::uint64_t kDate = 0xFFFB;
constexpr std::uint64_t kError = 0xFFFC;
constexpr std::uint64_t kPayload = (std::uint64_t(1) << 48) - 1;
// Shifts the signed milliseconds so that the payload is not negative: one day before the epoch is
// stored as 2^47 - 86,400,000.
constexpr qint64 kDateOffset = qint64(1) << 47; // dates before 1899 stay representable

std::uint64_t pack(std::uint64_t tag, std::uint64_t payload)
{
    return (tag << 48) | (payload & kPayload);
}

std::uint64_t tagOf(std::uint64_t word)
{
    return word >> 48;
}

// Day 0 of spreadsheet day numbers. It is in UTC so that differences are free of daylight saving
// jumps.
const QDateTime& epoch()
{
    static const QDateTime e(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return e;
}

} // namespace

// Takes the date and time as shown on the clock and ignores the value's own time zone: noon on 1
// January 1900 gives 2.5.
double DateTimeToDayNumber(const QDateTime& value)
{
    const QDateTime utc(value.date(), value.time(), Qt::UTC);
    return double(epoch().msecsTo(utc)) / 86400000.0;
}

// Positions outside the block, or past the end of a short row, read as empty.
std::uint64_t CellBlock::raw(int row, int column) const
{
    if (row < 1 || column < 1 || row > int(rows_.size()))
        return kEmpty;
    const auto& r = rows_[std::size_t(row - 1)];
    return std::size_t(column) <= r.size() ? r[std::size_t(column - 1)] : kEmpty;
}

CellKind CellBlock::kind(int row, int column) const
{
    const std::uint64_t w = raw(row, column);
    // This must come before the switch: the empty word carries the tag 0xFFFF, which would fall
    // through to Number.
    if (w == kEmpty)
        return CellKind::Empty;
    switch (tagOf(w)) {
    case kText:
        return CellKind::Text;
    case kBool:
        return CellKind::Bool;
    case kDate:
        return CellKind::Date;
    case kError:
        return CellKind::Error;
    default:
        return CellKind::Number;
    }
}

double CellBlock::number(int row, int column) const
{
    const std::uint64_t w = raw(row, column);
    if (w == kEmpty)
        return 0;
    // A date is answered as its day number; text, truth values and errors give 0.
    if (tagOf(w) == kDate)
        return DateTimeToDayNumber(dateTime(row, column));
    if (tagOf(w) >= kText)
        return 0;
    double d;
    std::memcpy(&d, &w, sizeof d);
    return d;
}

QString CellBlock::text(int row, int column) const
{
    const std::uint64_t w = raw(row, column);
    if (w == kEmpty)
        return {};
    if (tagOf(w) == kText)
        return pooledText(quint32(w & kPayload));
    if (tagOf(w) == kError) {
        const std::size_t i = std::size_t(w & kPayload);
        return i < errorCodes_.size() ? errorCodes_[i] : QString();
    }
    return {};
}

bool CellBlock::boolean(int row, int column) const
{
    const std::uint64_t w = raw(row, column);
    return w != kEmpty && tagOf(w) == kBool && (w & 1);
}

// Milliseconds since the epoch. A cell that is not a date also gives 0, so check kind first where
// the epoch itself may occur.
qint64 CellBlock::dateMSecs(int row, int column) const
{
    const std::uint64_t w = raw(row, column);
    if (w == kEmpty || tagOf(w) != kDate)
        return 0;
    return qint64(w & kPayload) - kDateOffset;
}

QDateTime CellBlock::dateTime(int row, int column) const
{
    const std::uint64_t w = raw(row, column);
    if (w == kEmpty || tagOf(w) != kDate)
        return {};
    const qint64 ms = qint64(w & kPayload) - kDateOffset;
    const QDateTime utc = epoch().addMSecs(ms);
    // The sum is made in UTC and the same clock reading is then returned as local time, undoing
    // what setDateTime did.
    return QDateTime(utc.date(), utc.time());
}

void CellBlock::count(qint64 bytes)
{
    bytes_ += bytes;
    // Callers charge before they allocate, so the exception comes before the memory is taken.
    if (bytes_ > kMaxBytes)
        throw CellBlockFull{QStringLiteral("лист слишком велик: его ячейки и тексты заняли бы в памяти больше %1 МБ")
                                .arg(kMaxBytes / (1024 * 1024))};
}

void CellBlock::put(int row, int column, std::uint64_t word)
{
    if (row < 0 || column < 0)
        return;
    if (std::size_t(row) >= rows_.size()) {
        // An empty word never grows the block, since missing cells already read as empty.
        if (word == kEmpty)
            return;
        // Skipped rows are charged too: row 9 in a block of 4 rows pays for 6 row objects.
        count(qint64(std::size_t(row) + 1 - rows_.size()) * qint64(sizeof(rows_[0])));
        rows_.resize(std::size_t(row) + 1);
    }
    // Moving to another row trims the one just left, so filling row by row is cheapest; jumping
    // back and forth stays correct but reallocates.
    if (row != lastRow_) {
        if (lastRow_ >= 0 && std::size_t(lastRow_) < rows_.size())
            rows_[std::size_t(lastRow_)].shrink_to_fit();
        lastRow_ = row;
    }
    auto& r = rows_[std::size_t(row)];
    if (std::size_t(column) >= r.size()) {
        if (word == kEmpty)
            return;
        count(qint64(std::size_t(column) + 1 - r.size()) * qint64(sizeof(std::uint64_t)));
        // Gaps are filled with the empty word, because zero bits would read as the number 0.
        r.resize(std::size_t(column) + 1, kEmpty);
    }
    r[std::size_t(column)] = word;
    if (column + 1 > columns_)
        columns_ = column + 1;
}

void CellBlock::setNumber(int row, int column, double value)
{
    // A cell holds a number only when it is finite: an infinity or a NaN
    // from a file is the spreadsheet's "#NUM!".
    if (!std::isfinite(value)) {
        setError(row, column, QStringLiteral("#NUM!"));
        return;
    }
    std::uint64_t w;
    std::memcpy(&w, &value, sizeof w);
    put(row, column, w);
}

void CellBlock::setBool(int row, int column, bool value)
{
    put(row, column, pack(kBool, value ? 1 : 0));
}

void CellBlock::setDateTime(int row, int column, const QDateTime& value)
{
    if (!value.isValid()) {
        setError(row, column, QStringLiteral("#VALUE!"));
        return;
    }
    const QDateTime utc(value.date(), value.time(), Qt::UTC);
    put(row, column, pack(kDate, std::uint64_t(epoch().msecsTo(utc) + kDateOffset)));
}

void CellBlock::setDayNumber(int row, int column, double dayNumber)
{
    if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > 3.0e6) {
        setNumber(row, column, dayNumber);
        return;
    }
    // Rounds to whole milliseconds: 1.5 becomes 129,600,000, noon on 31 December 1899.
    put(row, column, pack(kDate, std::uint64_t(std::llround(dayNumber * 86400000.0) + kDateOffset)));
}

void CellBlock::setError(int row, int column, const QString& code)
{
    auto known = errorIndex_.constFind(code);
    if (known == errorIndex_.cend()) {
        // Each code is held once, counted like a text (a workbook may name a
        // code of its own in every cell).
        count(code.size() * 2 + qint64(sizeof(QString)) * 2);
        // The size before the push is the index the new code will get, so the insertion must come
        // first.
        known = errorIndex_.insert(code, errorCodes_.size());
        errorCodes_.push_back(code);
    }
    put(row, column, pack(kError, known.value()));
}

void CellBlock::setTextIndex(int row, int column, quint32 index)
{
    // The index comes from addText, and many cells may share one. An unknown index reads back as
    // an empty text.
    put(row, column, pack(kText, index));
}

quint32 CellBlock::addText(const QString& text)
{
    // Two bytes for each UTF-16 unit plus the start entry. Equal texts are not merged; each call
    // adds a new one.
    count(text.size() * 2 + qint64(sizeof(quint32)));
    textStart_.push_back(quint32(pool_.size()));
    pool_ += text;
    return quint32(textStart_.size() - 1);
}

QString CellBlock::pooledText(quint32 index) const
{
    if (index >= textStart_.size())
        return {};
    const qsizetype start = textStart_[index];
    // A text ends where the next begins, the last at the end of the pool: after "ab" and "cde" the
    // starts are 0 and 2, and index 1 spans 2 to 5.
    const qsizetype end = index + 1 < textStart_.size() ? qsizetype(textStart_[index + 1]) : pool_.size();
    return pool_.mid(start, end - start);
}

void CellBlock::squeeze()
{
    // The last row filled has no successor to make put trim it.
    if (lastRow_ >= 0 && std::size_t(lastRow_) < rows_.size())
        rows_[std::size_t(lastRow_)].shrink_to_fit();
    rows_.shrink_to_fit();
    textStart_.shrink_to_fit();
    pool_.squeeze();
}

std::size_t CellBlock::bytesUsed() const
{
    // Counts capacities, not sizes, so the slack shows until squeeze is called.
    std::size_t n = rows_.capacity() * sizeof(rows_[0]);
    for (const auto& r : rows_)
        n += r.capacity() * sizeof(std::uint64_t);
    return n + std::size_t(pool_.capacity()) * 2 + textStart_.capacity() * sizeof(quint32);
}
