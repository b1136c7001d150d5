// The shell names no table of the parcels in its statements: what reads or
// writes parcels is the parcels' own code, which the shell reaches through
// the parts and registrations its domains give. The names of the ribbon's
// commands and the change history's objects ("aParcels", "frmParcels") are
// no table's.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "SourceCode.h"
#include "shell/data/SqlStatement.h"

namespace {

QString readSource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The table of the parcels and the tables whose rows are each a parcel's
// (their key is the parcel's), as the schema has them.
QStringList parcelTables()
{
    sqlite3* h = nullptr;
    sqlite3_open(":memory:", &h);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(h, sqlite3_close);
    const QString schema = readSource(NUVA_SOURCE_DIR "/src/shell/schema/schema.sql");
    if (sqlite3_exec(h, schema.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return {};
    QStringList tables;
    SqlStatement st(h, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'Parcels' "
                       "UNION SELECT m.name FROM sqlite_master m, pragma_foreign_key_list(m.name) k, "
                       "pragma_table_info(m.name) c WHERE k.\"table\" = 'Parcels' AND c.name = k.\"from\" "
                       "AND c.pk = 1");
    while (st.step())
        tables << st.value(0).toString();
    return tables;
}

// The string literals of a source that name one of the tables.
QStringList namingLiterals(const QString& source, const QStringList& tables)
{
    const QRegularExpression name(QStringLiteral("\\b(?:%1)\\b").arg(tables.join(u'|')),
                                  QRegularExpression::CaseInsensitiveOption);
    return StringLiteralsOf(source).filter(name);
}

} // namespace

TEST(ShellStatements, NameNoTableOfTheParcels)
{
    const QStringList tables = parcelTables();
    ASSERT_TRUE(tables.contains("Parcels")) << tables.join(' ').toStdString();
    ASSERT_TRUE(tables.contains("Type1") && tables.contains("Type7")) << tables.join(' ').toStdString();

    // The scan finds a table named in a statement or a message, however
    // written, and passes a comment and the names of commands and pages.
    const QString planted = QStringLiteral(
        "// SELECT Area FROM Parcels\n"
        "/* \"DELETE FROM Parcels\" */\n"
        "actions << page(\"aParcels\", \"Все земельные участки\") << page(\"aDeleteAllParcels\", \"frmParcels\");\n"
        "q.exec(QStringLiteral(\"DELETE FROM main.Parcels WHERE ID > 0\"));\n"
        "q.exec(\"UPDATE \\\"type2\\\" SET DocNo = ''\");\n"
        "if (text.contains(u\"UNIQUE constraint failed: Parcels.CadastralNo\"_qs)) { }\n"
        "const char c = '\"'; ds.setName(\"adsParcels\");\n");
    EXPECT_EQ(namingLiterals(planted, tables),
              QStringList({"DELETE FROM main.Parcels WHERE ID > 0", "UPDATE \\\"type2\\\" SET DocNo = ''",
                           "UNIQUE constraint failed: Parcels.CadastralNo"}));

    QStringList found;
    int files = 0;
    QDirIterator it(NUVA_SOURCE_DIR "/src/shell", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        ++files;
        for (const QString& literal : namingLiterals(readSource(file), tables))
            found << file.mid(qsizetype(qstrlen(NUVA_SOURCE_DIR)) + 1) + ": \"" + literal + '"';
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(found.isEmpty()) << "The shell names a table of the parcels; the statement belongs to the parcels' "
                                    "core (src/parcels), reached through the part or registration the shell gives:\n"
                                 << found.join('\n').toStdString();
}
