#pragma once
// Reading a table of another program's database file, read only: a Jet
// (Access) file through libmdb, or an SQLite file. Both readers give the rows
// in the file's order, numbers as numbers whatever the locale, texts as
// texts, and NULL for an empty value.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

class ForeignTableReader {
public:
    virtual ~ForeignTableReader() = default;
    // Hands every row of the table (the named columns in that order) to
    // onRow; false from onRow stops the reading. Throws DatabaseError naming
    // a table or a column the file does not have.
    virtual void ReadTable(const QString& table, const QStringList& columns,
                           const std::function<bool(const QVariantList& row)>& onRow)
        = 0;
};

// The kind of database the file holds, by its first bytes.
enum class ForeignFileKind { Unknown, Jet, Sqlite };
ForeignFileKind ForeignFileKindOf(const QString& path);

// Opens the file by its kind. Throws DatabaseError (in Russian, naming the
// file) when it cannot be read or is neither kind. The file is never written.
std::unique_ptr<ForeignTableReader> OpenForeignDatabase(const QString& path);
std::unique_ptr<ForeignTableReader> OpenJetDatabase(const QString& path);
std::unique_ptr<ForeignTableReader> OpenSqliteDatabase(const QString& path);
