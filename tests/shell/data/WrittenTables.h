#pragma once
// The news of the commits made while it lives (shell/TableWrites.h), as the
// pages are told it: the news comes through the event loop.
#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include "shell/TableWrites.h"

struct WrittenTables {
    QStringList tables;
    bool everyTable = false;
    std::vector<const void*> origins;
    QMetaObject::Connection connection;

    WrittenTables()
    {
        connection = QObject::connect(&TableWrites::instance(), &TableWrites::written, [this](const TableWriteNews& n) {
            for (const QString& t : n.tables)
                if (!tables.contains(t, Qt::CaseInsensitive))
                    tables << t;
            everyTable = everyTable || n.everyTable;
            origins.push_back(n.origin);
        });
    }
    ~WrittenTables() { QObject::disconnect(connection); }
    WrittenTables(const WrittenTables&) = delete;
    WrittenTables& operator=(const WrittenTables&) = delete;

    // The news so far named the table.
    bool wrote(const QString& table)
    {
        QCoreApplication::processEvents();
        return everyTable || tables.contains(table, Qt::CaseInsensitive);
    }
    void clear()
    {
        QCoreApplication::processEvents();
        tables.clear();
        everyTable = false;
        origins.clear();
    }
};
