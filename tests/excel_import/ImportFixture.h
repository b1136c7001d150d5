#pragma once
// A fixture project with segments and parcels, and helpers that run an
// import over rows given in the test.
#include <QList>
#include <QVariantList>

#include "ProjectFixture.h"
#include "excel_import/ImportRun.h"
#include "platform/Feedback.h"

class QListWidget;

// Makes the item of the list whose text starts with the given text the current one.
void ChooseListItem(QListWidget* list, const QString& start);

// Rows of a sheet, row 1 first: a QString is a text ("#ERR:#N/A" an error
// value), a number a number, an invalid QVariant an empty cell.
CellBlock MakeBlock(const QList<QVariantList>& rows);

struct ImportFixture : ProjectFixture {
    explicit ImportFixture(const std::function<void(sqlite3*)>& prepare = {});
    Feedback feedback;

    // Runs the parcels import over the rows on the project's connection.
    QStringList importParcels(const QList<QVariantList>& rows, const std::vector<Relation>& relations,
                              const std::function<void(ImportRequest&)>& tweak = {});
    // Runs an import over the rows; gives the protocol lines it added.
    QStringList runImport(void (*import)(ImportRun&), const QList<QVariantList>& rows,
                          const std::vector<Relation>& relations,
                          const std::function<void(ImportRequest&)>& tweak = {});
    int storedRows = 0; // of the last run
    int stopRow = 0; // the row the last run's progress ended on
    QVariant parcel(const QString& column, const QString& cadastralNo) const;
    int count(const QString& sql) const { return value(sql).toInt(); }
};
