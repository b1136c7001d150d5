#pragma once
// Files the benchmarks share: a workbook written row by row in
// constant memory, and a fresh project copied from the template.
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

namespace bench {

inline lxw_workbook* NewStreamedWorkbook(const QString& path)
{
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    return workbook_new_opt(file.constData(), &options);
}

inline void CloseWorkbook(lxw_workbook* book)
{
    if (workbook_close(book) != LXW_NO_ERROR) {
        std::fprintf(stderr, "workbook not written\n");
        std::exit(1);
    }
}

// The template copied to the path (an earlier file there and its journal
// removed), with the rows the benchmark needs written in one transaction;
// empty when the template cannot be copied.
inline QString FreshProject(const QString& path, const std::function<void(sqlite3*)>& prepare)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    if (!QFile::copy(QStringLiteral(NUVA_BUILD_DIR "/bin/Kadastr.mdb"), path))
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("bench_prepare"));
        sqlite3* h = SqliteHandle(db);
        ExecSql(h, QStringLiteral("BEGIN"));
        prepare(h);
        ExecSql(h, QStringLiteral("COMMIT"));
    }
    CloseConnection(QStringLiteral("bench_prepare"));
    return path;
}

inline QString FreshProject(const QTemporaryDir& dir, const QString& name, const std::function<void(sqlite3*)>& prepare)
{
    return FreshProject(dir.filePath(name), prepare);
}

} // namespace bench
