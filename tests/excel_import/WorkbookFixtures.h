#pragma once
// Small workbooks written for the tests with libxlsxwriter.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <xlsxwriter.h>

// Writes an .xlsx whose first sheet gets the rows given (row 1 first; a
// QString is a text, a number a number, an invalid QVariant an empty cell).
// With inlineTexts the texts are written into the cells themselves instead of
// the shared table (as programs that write large sheets do).
void WriteSheetXlsx(const QString& path, const QList<QVariantList>& rows, bool inlineTexts = false);

// The reader fixture as .xlsx: the same cells as fixture.ods and fixture.xls.
void WriteReaderFixtureXlsx(const QString& path);
