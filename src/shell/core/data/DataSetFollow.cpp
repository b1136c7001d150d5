// A dataset following other writers' commits while a record of it is being
// edited or inserted: the other rows read again around the record, which
// keeps the user's values, its place and its editor.
#include "shell/data/DataSet.h"

#include <algorithm>
#include <unordered_map>


bool DataSet::readsAroundEdit() const
{
    return (state_ == DataSetState::Edit || state_ == DataSetState::Insert) && paged_ && !walk_ && editIndex_ >= 0
        && editIndex_ < int(keys_.size()) && editIndex_ == current_;
}

DataSet::AroundEdit DataSet::readAgainAroundEdit()
{
    if (!readsAroundEdit())
        return AroundEdit::Held;
    std::vector<qint64> fresh = readKeys();
    endScan();
    const int oldAt = editIndex_;
    const int oldCount = int(keys_.size());
    const qint64 edited = keys_[size_t(oldAt)];
    auto at = edited == kPendingKey ? fresh.end() : std::find(fresh.begin(), fresh.end(), edited);
    const bool gone = at == fresh.end() && edited != kPendingKey;
    if (at == fresh.end()) {
        // After the nearest row before it that is still there.
        std::unordered_map<qint64, size_t> where;
        where.reserve(fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i)
            where.emplace(fresh[i], i);
        size_t place = 0;
        for (int i = oldAt - 1; i >= 0; --i)
            if (const auto it = where.find(keys_[size_t(i)]); it != where.end()) {
                place = it->second + 1;
                break;
            }
        at = fresh.insert(fresh.begin() + std::ptrdiff_t(place), edited);
    }
    const int newAt = int(at - fresh.begin());
    const int newCount = int(fresh.size());
    ++keysVersion_;
    pages_.clear();
    // The rows before the record first, then those after it: each step leaves
    // as many keys as the views were told of.
    std::vector<qint64> before(fresh.begin(), fresh.begin() + newAt + 1);
    before.insert(before.end(), keys_.begin() + oldAt + 1, keys_.end());
    keys_ = std::move(before);
    editIndex_ = current_ = newAt;
    const bool tell = !controlsDisabled();
    if (tell && newAt < oldAt)
        emit rowsRemoved(newAt, oldAt - 1);
    else if (tell && newAt > oldAt)
        emit rowsInserted(oldAt, newAt - 1);
    keys_ = std::move(fresh);
    const int oldAfter = oldCount - oldAt - 1, newAfter = newCount - newAt - 1;
    if (tell && newAfter < oldAfter)
        emit rowsRemoved(newAt + 1 + newAfter, newAt + oldAfter);
    else if (tell && newAfter > oldAfter)
        emit rowsInserted(newAt + 1 + oldAfter, newAt + newAfter);
    largestKeyCount_ = std::max(largestKeyCount_, keys_.size());
    if (tell) {
        if (newAt > 0)
            emit rowsChanged(0, newAt - 1);
        if (newAfter > 0)
            emit rowsChanged(newAt + 1, newCount - 1);
        emit currentChanged(current_);
    }
    return gone ? AroundEdit::EditedRowGone : AroundEdit::Read;
}
