/*
 * Turns the rows a test spells out into a CellBlock, runs an import function over them on the
 * fixture's connection, and keeps what the run reported. The import helpers share one path: the
 * request is built, the test may adjust it, and only then does the run start.
 */
#include "ImportFixture.h"

#include <QListWidget>
#include <gtest/gtest.h>

#include "excel_import/ParcelsImport.h"

void ChooseListItem(QListWidget* list, const QString& start)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(start)) {
            list->setCurrentRow(i);
            return;
        }
    ADD_FAILURE() << "no item " << start.toStdString();
}

CellBlock MakeBlock(const QList<QVariantList>& rows)
{
    CellBlock b;
    // Rows and columns are set from 0 here, so the first row of the list is row 1 of the sheet.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            const QVariant& v = rows[r][c];
            if (!v.isValid())
                continue;
            if (v.typeId() == QMetaType::QString) {
                const QString s = v.toString();
                // The prefix has five characters, so "#ERR:#N/A" is stored as the error value
                // "#N/A".
                if (s.startsWith(QLatin1String("#ERR:")))
                    b.setError(r, c, s.mid(5));
                else
                    b.setText(r, c, s);
            } else {
                b.setNumber(r, c, v.toDouble());
            }
        }
    return b;
}

ImportFixture::ImportFixture(const std::function<void(sqlite3*)>& prepare)
    : ProjectFixture([prepare](sqlite3* h) {
          // Segments 1 and 3 share the code A1, so that code alone does not tell them apart. The
          // rows go in before prepare runs, which may therefore refer to them.
          ExecSql(h,
                  QStringLiteral("INSERT INTO Segments (ID, NameVRI, CodeCalcVRI) VALUES (1, 'Жилье', 'A1'), "
                                 "(2, 'Торговля', 'B2'), (3, 'Жилье 2', 'A1')"));
          if (prepare)
              prepare(h);
      })
{ }

QStringList ImportFixture::importParcels(const QList<QVariantList>& rows, const std::vector<Relation>& relations,
                                         const std::function<void(ImportRequest&)>& tweak)
{
    return runImport(ImportParcels, rows, relations, tweak);
}

QStringList ImportFixture::runImport(void (*import)(ImportRun&), const QList<QVariantList>& rows,
                                     const std::vector<Relation>& relations,
                                     const std::function<void(ImportRequest&)>& tweak)
{
    ImportRequest request;
    request.relations = relations;
    if (tweak)
        tweak(request);
    const CellBlock block = MakeBlock(rows);
    // The feedback also holds the lines of earlier runs; the count taken here marks where this
    // run's begin.
    const qsizetype before = feedback.Protocol().size();
    {
        // The counters are read while the run exists, and the inner block ends it before the
        // protocol is cut.
        ImportRun run(h(), block, request, feedback);
        import(run);
        storedRows = run.storedRows();
        stopRow = run.loadedRow();
    }
    return feedback.Protocol().mid(before);
}

QVariant ImportFixture::parcel(const QString& column, const QString& cadastralNo) const
{
    // A placeholder cannot stand for a column name, so the column is put into the SQL text and
    // only the cadastral number is bound.
    return value(QStringLiteral("SELECT %1 FROM Parcels WHERE CadastralNo = ?").arg(column), {cadastralNo});
}
