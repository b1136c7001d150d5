/*
 * Keeps the recently opened project paths, newest first, in numbered values of the user's
 * registry. Load replaces the list in memory; Save moves a path to the front and writes the list
 * back. Remove changes memory only, so a Save must follow for it to last.
 */
#include "shell/app/RecentProjects.h"

#include "platform/Registry.h"

namespace {

QString valueName(int n)
{
    return QStringLiteral("DBPath") + QString::number(n);
}

} // namespace

void RecentProjects::Load()
{
    entries_.clear();
    const auto store = OpenUserRegistry();
    for (int n = 1; n <= kStored; ++n)
        if (store->contains(valueName(n)))
            entries_.append(store->value(valueName(n)).toString());
}

void RecentProjects::Save(const QString& path)
{
    if (!path.isEmpty()) {
        // Paths differing only in case count as one entry.
        const QString key = path.toUpper();
        int found = -1;
        for (int i = 0; i < entries_.size(); ++i)
            if (entries_[i].toUpper() == key) {
                found = i;
                break;
            }
        // An entry already in front keeps its old spelling.
        if (found != 0) {
            if (found > 0)
                entries_.removeAt(found);
            entries_.prepend(path);
        }
    }
    const auto store = OpenUserRegistry();
    int n = 1;
    for (; n <= kStored && n <= entries_.size(); ++n)
        store->setValue(valueName(n), entries_[n - 1]);
    // Clears the numbers past the list's end, or removed entries would return on the next Load.
    for (; n <= kStored; ++n)
        if (store->contains(valueName(n)))
            store->remove(valueName(n));
    store->sync();
}

void RecentProjects::Remove(int index)
{
    if (index >= 0 && index < entries_.size())
        entries_.removeAt(index);
}
