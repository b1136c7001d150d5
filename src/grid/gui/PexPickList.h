#pragma once
// The items of a grid column's drop-down pick list.
#include <QString>
#include <QStringList>
#include <vector>

// Items of a pick list: a text and an integer identifier each.
class TPexPickList {
public:
    void Clear()
    {
        texts_.clear();
        ids_.clear();
    }
    void Add(const QString& text, qint64 id = 0)
    {
        texts_ << text;
        ids_.push_back(id);
    }
    int Count() const { return static_cast<int>(texts_.size()); }
    const QString& Text(int i) const { return texts_[i]; }
    qint64 Id(int i) const { return ids_[static_cast<size_t>(i)]; }
    int IndexOfText(const QString& text) const { return static_cast<int>(texts_.indexOf(text)); }
    int IndexOfId(qint64 id) const;
    const QStringList& Texts() const { return texts_; }

private:
    QStringList texts_;
    std::vector<qint64> ids_;
};
