#pragma once
// A folder whose absolute path has exactly the bytes asked for (of at least
// a few more than base's), made as a chain of folders under base.
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <algorithm>

inline QString MakeFolderOfPathBytes(const QString& base, const QString& first, int bytes)
{
    QString folder = QFileInfo(base).canonicalFilePath() + u'/' + first;
    for (int left = bytes - int(folder.toUtf8().size()); left > 0;) {
        // Never a single byte left over, which no "/" and name can take.
        const int take = left > 201 ? (left == 202 ? 199 : 200) : left - 1;
        folder += u'/' + QString(take, u'd');
        left -= take + 1;
    }
    return QDir().mkpath(folder) ? folder : QString();
}
