#pragma once
// Reading a table of another program's database file, read only: a Jet
// (Access) file through libmdb in the reading program nuva_mdb_read (within
// time and memory bounds, a cancel ends it), or an SQLite file. Both readers give the rows
// in the file's order, numbers as numbers whatever the locale, texts as
// texts, and NULL for an empty value.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

#include "platform/ReadingProgram.h"

class ForeignTableReader {
public:
    virtual ~ForeignTableReader() = default;
    // Hands every row of the table (the named columns in that order) to
    // onRow, in the order the file keeps them (nothing is sorted); false
    // from onRow stops the reading. `canceled` is polled while the file is
    // read, also inside the database engine's own work, so a cancel ends the
    // reading at once; the result is then false. Only a table is read: a
    // view or any other object of that name is refused. Throws DatabaseError
    // naming the file and a table or column it does not have, a column that
    // holds no text or number, or the damage found.
    virtual bool ReadTable(const QString& table, const QStringList& columns,
                           const std::function<bool(const QVariantList& row)>& onRow,
                           const std::function<bool()>& canceled = {})
        = 0;
};

// The kind of database the file holds, by its first bytes (Unknown also
// when they cannot be read).
enum class ForeignFileKind { Unknown, Jet, Sqlite };
ForeignFileKind ForeignFileKindOf(const QString& path);

// Opens the objects' file at path for reading through the one opener;
// throws DatabaseError (in Russian, naming the file and why) when it cannot.
void OpenObjectsFile(QFile& file, const QString& path);

// Opens the file by its kind. Throws DatabaseError (in Russian, naming the
// file) when it cannot be read (saying why: no such file, no permission) or
// is neither kind. The file is never written.
std::unique_ptr<ForeignTableReader> OpenForeignDatabase(const QString& path);
// A Jet file is opened here through the one opener; each ReadTable hands it
// to the reading program, whose death is told naming the cause (processor
// time, memory, a damaged file).
std::unique_ptr<ForeignTableReader> OpenJetDatabase(const QString& path, const ReadingProgramBounds& bounds = {});
std::unique_ptr<ForeignTableReader> OpenSqliteDatabase(const QString& path);
