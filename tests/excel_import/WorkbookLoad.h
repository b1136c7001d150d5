#pragma once
// Loads a workbook written by the test through the import worker, as the
// import dialog runs it: the rows go into an .xlsx, the worker reads it on
// its own connection and writes in its transaction.
#include <QTemporaryDir>

#include "ImportFixture.h"
#include "excel_import/ImportWorker.h"

struct WorkbookLoad : ImportFixture {
    using ImportFixture::ImportFixture;
    QTemporaryDir files;
    ImportResult result;

    // The protocol lines of the load.
    QStringList load(int kind, const QList<QVariantList>& rows, const std::vector<Relation>& relations,
                     const std::function<void(ImportRequest&)>& tweak = {});
};
