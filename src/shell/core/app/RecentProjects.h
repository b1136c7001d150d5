#pragma once
// The recent projects: full paths, most recent first, stored in the user
// registry as "DBPath1".."DBPath10" (n = 1 the most recent). The list in
// memory keeps every project opened during the run; only the first ten are
// stored.
#include <QString>
#include <QStringList>

class RecentProjects {
public:
    static constexpr int kStored = 10;

    // Reads DBPath1..DBPath10 (missing values are skipped, so the list closes up).
    void Load();
    // After a successful open of path (empty when the folder or the file name
    // is empty): moves or inserts it at the top (paths compared without
    // regard to letter case), writes the first ten and deletes the stored
    // values beyond them.
    void Save(const QString& path);
    // Drops the entry at index (then Save with an empty path rewrites the store).
    void Remove(int index);

    const QStringList& Entries() const { return entries_; }

private:
    QStringList entries_;
};
