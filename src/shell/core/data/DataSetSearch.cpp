// The searches of a dataset over its rows: the display texts of a column
// read in one pass of the dataset's statement (find, sort by text), a row by
// its key, Locate and Lookup by field values, and bookmarks.
#include "shell/data/DataSet.h"

#include <QStringDecoder>
#include <algorithm>
#include <limits>
#include <optional>
#include <sqlite3.h>

#include "platform/TextLength.h"
#include "shell/data/DataSetParts.h"
#include "shell/data/SqlClauses.h"
#include "shell/data/SqlStatement.h"

void DataSet::endScan()
{
    scanPass_.reset();
}

void DataSet::scanDisplayTexts(const Field* f, int first, int last,
                               const std::function<bool(int row, const QString& text)>& visit)
{
    const int count = isActive() ? recordCount() : 0;
    int row = std::max(first, 0);
    last = std::min(last, count - 1);
    auto rowByRow = [&] {
        for (; row <= last; ++row)
            if (!visit(row, displayTextAt(row, f)))
                return false;
        return true;
    };
    if (row > last)
        return;
    if (!plainColumn(f)) {
        rowByRow();
        return;
    }
    // One pass of the dataset's own statement over the key and the column,
    // in the order of the rows (the statement's order is the dataset's); a
    // row whose key is not the one held (the table changed since the open)
    // ends the pass and the rest is read row by row. A pass that stops at
    // `last` is kept for the rows after it.
    if (!scanPass_ || scanPass_->field != f || scanPass_->next != row) {
        endScan();
        QString sql;
        const QString column = QuoteIdent(f->name_);
        if (!table_.isEmpty()) {
            const QString full = selectText();
            sql = QStringLiteral("SELECT rowid, ") + column + full.mid(full.indexOf(QLatin1String(" FROM ")));
        } else {
            sql = QStringLiteral("SELECT ") + QuoteIdent(keyField_) + QStringLiteral(", ") + column
                + QStringLiteral(" FROM (\n") + sql_ + QStringLiteral("\n) AS _q");
            if (filtered_ && !filter_.trimmed().isEmpty())
                sql += QStringLiteral(" WHERE (") + filter_ + u')';
            sql += orderByText();
        }
        // No LIMIT or OFFSET: with one SQLite sorts into a b-tree instead of
        // its sorter, several times slower over many rows; the rows before
        // the first are stepped over.
        try {
            scanPass_ = std::make_unique<ScanPass>(handle(), sql);
            bindParams(&scanPass_->statement);
            scanPass_->field = f;
            for (int skipped = 0; skipped < row && scanPass_->statement.step(); ++skipped) { }
            scanPass_->next = row;
        } catch (const DatabaseError&) {
            // A statement the pass cannot make (a column name the select
            // does not give as such): row by row.
            endScan();
            rowByRow();
            return;
        }
    }
    try {
        SqlStatement& st = scanPass_->statement;
        sqlite3_stmt* s = st.handle();
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text;
        while (row <= last && st.step()) {
            if (sqlite3_column_int64(s, 0) != keys_[size_t(row)])
                break;
            if (row == editIndex_ && state_ != DataSetState::Browse)
                text = displayTextAt(row, f);
            else
                passText(st, f, utf8, text);
            scanPass_->next = row + 1;
            if (!visit(row, text)) {
                endScan();
                return;
            }
            ++row;
            if (!scanPass_)
                break; // the visitor changed the rows: the rest row by row
        }
        if (row > last && row < recordCount() && scanPass_)
            return; // kept for the rows after last
    } catch (const DatabaseError&) { }
    endScan();
    rowByRow();
}

void DataSet::passText(SqlStatement& st, const Field* f, QStringDecoder& utf8, QString& text) const
{
    sqlite3_stmt* s = st.handle();
    const bool textField = f->type_ == FieldType::Text || f->type_ == FieldType::Memo;
    if (textField && sqlite3_column_type(s, 1) == SQLITE_TEXT) {
        // A text column is decoded into the one buffer the rows share. Plain
        // ASCII, the usual case of codes and numbers, is widened directly;
        // anything else goes through the decoder.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const int n = sqlite3_column_bytes(s, 1);
        text.resize(n);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        int i = 0;
        for (; i < n && static_cast<unsigned char>(bytes[i]) < 0x80; ++i)
            out[i] = char16_t(static_cast<unsigned char>(bytes[i]));
        if (i < n) {
            QChar* end = utf8.appendToBuffer(text.data() + i, QByteArrayView(bytes + i, n - i));
            text.truncate(end - text.constData());
        }
    } else if (textField && sqlite3_column_type(s, 1) == SQLITE_NULL) {
        text.truncate(0);
    } else {
        text = f->displayTextOf(f->fromStorage(st.value(1)));
    }
}

bool DataSet::plainColumn(const Field* f) const
{
    return f && paged_ && f->dataSet_ == this && f->kind_ == FieldKind::Data && !f->onGetText && f->column_ >= 0;
}

void DataSet::scanDisplayTextsByKey(const Field* f, const std::function<bool(int row, const QString& text)>& visit)
{
    const int count = isActive() ? recordCount() : 0;
    const auto rowByRow = [&] {
        for (int row = 0; row < count; ++row)
            if (!visit(row, displayTextAt(row, f)))
                return;
    };
    if (!plainColumn(f)) {
        rowByRow();
        return;
    }
    // The row of each key: by the key's place in their range where they lie
    // close (IDs given in turn: no sort), else by a search among them sorted.
    qint64 low = std::numeric_limits<qint64>::max(), high = std::numeric_limits<qint64>::min();
    for (int row = 0; row < count; ++row)
        if (const qint64 key = keys_[size_t(row)]; key != kPendingKey) {
            low = std::min(low, key);
            high = std::max(high, key);
        }
    const bool close = low <= high && quint64(high) - quint64(low) < 4 * quint64(count) + 1024;
    std::vector<int> rowAt; // close: the row of key low + i, -1 for none
    std::vector<std::pair<qint64, int>> rows; // else: (key, row) by key
    if (close)
        rowAt.assign(size_t(high - low + 1), -1);
    else
        rows.reserve(size_t(count));
    for (int row = 0; row < count; ++row)
        if (const qint64 key = keys_[size_t(row)]; key != kPendingKey) {
            if (close)
                rowAt[size_t(key - low)] = row;
            else
                rows.emplace_back(key, row);
        }
    std::sort(rows.begin(), rows.end());
    const auto rowOf = [&](qint64 key) {
        if (close)
            return key < low || key > high ? -1 : rowAt[size_t(key - low)];
        const auto it = std::lower_bound(rows.begin(), rows.end(), std::pair(key, 0));
        return it == rows.end() || it->first != key ? -1 : it->second;
    };
    const bool useFilter = filtered_ && !filter_.trimmed().isEmpty();
    const QString column = QuoteIdent(f->name_);
    QString sql = table_.isEmpty()
        ? QStringLiteral("SELECT ") + QuoteIdent(keyField_) + QStringLiteral(", ") + column + QStringLiteral(" FROM (\n")
            + StatementWithoutOuterOrder(sql_) + QStringLiteral("\n) AS _q")
        : QStringLiteral("SELECT rowid, ") + column + QStringLiteral(" FROM ") + QuoteIdent(table_);
    if (useFilter)
        sql += QStringLiteral(" WHERE (") + filter_ + u')';
    std::optional<SqlStatement> pass;
    try {
        pass.emplace(handle(), sql);
    } catch (const DatabaseError&) {
        // A statement the pass cannot make (a column name the select does
        // not give as such): row by row.
        rowByRow();
        return;
    }
    SqlStatement& st = *pass;
    bindParams(&st);
    sqlite3_stmt* s = st.handle();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text;
    while (st.step()) {
        const int row = rowOf(sqlite3_column_int64(s, 0));
        if (row < 0)
            continue;
        passText(st, f, utf8, text);
        if (!visit(row, text))
            return;
    }
}

int DataSet::findRowOfKey(qint64 key) const
{
    // One scan of the keys: a tenth of a millisecond over a million. A sorted
    // copy would cost the window far more to make than the lookups it saves.
    const auto it = std::find(keys_.begin(), keys_.end(), key);
    return it == keys_.end() ? -1 : int(it - keys_.begin());
}

bool DataSet::rowMatches(int row, const std::vector<Field*>& fs, const QVariantList& values, int options)
{
    for (size_t i = 0; i < fs.size(); ++i) {
        const QVariant v = valueAt(row, fs[i]);
        const QVariant& want = values[int(i)];
        const bool wn = !want.isValid() || want.isNull();
        const bool vn = !v.isValid() || v.isNull();
        if (wn || vn) {
            if (wn != vn)
                return false;
            continue;
        }
        if (IsNumberValue(want) && IsNumberValue(v)) {
            if (want.toDouble() != v.toDouble())
                return false;
            continue;
        }
        QString a = v.toString(), b = want.toString();
        if (options & LocateCaseInsensitive) {
            a = a.toCaseFolded();
            b = b.toCaseFolded();
        }
        if (options & LocatePartialKey ? !a.startsWith(b) : a != b)
            return false;
    }
    return true;
}

bool DataSet::locate(const QString& fieldNames, const QVariantList& values, int options)
{
    checkBrowseMode();
    std::vector<Field*> fs;
    bool allData = true;
    for (const QString& n : fieldNames.split(u';', Qt::SkipEmptyParts)) {
        Field* f = fieldByName(n.trimmed());
        fs.push_back(f);
        if (f->kind_ != FieldKind::Data)
            allData = false;
    }
    if (int(fs.size()) != values.size())
        throw DatabaseError(QStringLiteral("%1: число значений поиска не равно числу полей").arg(name()));
    if (!isActive() || recordCount() == 0)
        return false;
    int found = -1;
    if (paged_ && allData) {
        QStringList cond;
        QVariantList binds;
        for (size_t i = 0; i < fs.size(); ++i) {
            const QVariant& v = values[int(i)];
            const QString col = QuoteIdent(fs[i]->fieldName());
            if (!v.isValid() || v.isNull()) {
                cond << col + QStringLiteral(" IS NULL");
                continue;
            }
            const QVariant sv = fs[i]->toStorage(v);
            const QString coll
                = (options & LocateCaseInsensitive) && !IsNumberValue(sv) ? QStringLiteral(" COLLATE RU") : QString();
            if ((options & LocatePartialKey) && !IsNumberValue(sv)) {
                cond << QStringLiteral("substr(") + col + QStringLiteral(", 1, ?) = ?") + coll;
                binds << QVariant(qlonglong(CharacterCount(sv.toString()))) << sv; // substr counts characters
            } else {
                cond << col + QStringLiteral(" = ?") + coll;
                binds << sv;
            }
        }
        const QString keyName = table_.isEmpty() ? keyField_ : QStringLiteral("_rowid_");
        SqlStatement st(handle(),
                        QStringLiteral("SELECT ") + QuoteIdent(keyName) + QStringLiteral(" FROM (\n") + selectText()
                            + QStringLiteral("\n) AS _l WHERE ") + cond.join(QStringLiteral(" AND ")));
        bindParams(&st);
        const int named = sqlite3_bind_parameter_count(st.handle()) - int(binds.size());
        for (int i = 0; i < binds.size(); ++i)
            st.bind(named + i + 1, binds[i]);
        // The first match in the dataset's order that is one of its rows.
        while (st.step()) {
            found = findRowOfKey(st.int64(0));
            if (found >= 0)
                break;
        }
    } else {
        for (int r = 0; r < recordCount(); ++r)
            if (rowMatches(r, fs, values, options)) {
                found = r;
                break;
            }
    }
    if (found < 0)
        return false;
    doScroll(found);
    bof_ = eof_ = false;
    return true;
}

QVariant DataSet::lookup(const QString& fieldNames, const QVariantList& values, const QString& resultField)
{
    std::vector<Field*> fs;
    for (const QString& n : fieldNames.split(u';', Qt::SkipEmptyParts))
        fs.push_back(fieldByName(n.trimmed()));
    Field* result = fieldByName(resultField);
    if (!isActive() || int(fs.size()) != values.size())
        return QVariant();
    const int count = recordCount();
    for (int r = 0; r < count; ++r)
        if (rowMatches(r, fs, values, 0))
            return valueAt(r, result);
    return QVariant();
}

qint64 DataSet::currentKey() const
{
    if (!paged_ || current_ < 0 || size_t(current_) >= keys_.size())
        return kPendingKey;
    return keys_[size_t(current_)];
}

DataSet::Bookmark DataSet::bookmark() const
{
    Bookmark b;
    if (!isActive() || current_ < 0)
        return b;
    b.valid = true;
    b.recNo = current_ + 1;
    b.key = currentKey();
    return b;
}

bool DataSet::gotoBookmark(const Bookmark& b)
{
    if (!b.valid || !isActive() || recordCount() == 0)
        return false;
    if (paged_ && b.key != kPendingKey) {
        const int row = findRowOfKey(b.key);
        if (row >= 0) {
            doScroll(row);
            bof_ = eof_ = false;
            return true;
        }
    }
    setRecNo(std::min(b.recNo, recordCount()));
    return !paged_;
}
