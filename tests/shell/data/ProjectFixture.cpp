/*
 * Writes a project file from the schema and reference scripts, then opens it through a Tdm whose
 * questions and message boxes are answered from memory. The writer uses a connection of its own
 * and closes it before the module opens the file. Handler, prompt and session are set before
 * OpenDatabase, so whatever is asked during the open is already recorded. The free functions work
 * on a bare sqlite3 handle: they add columns, take checks off, list tables and hash the contents.
 */
#include "ProjectFixture.h"
#include "shell/data/Confirmations.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include "shell/data/NumberChecks.h"
#include <stdexcept>

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing " + path.toStdString());
    return QString::fromUtf8(f.readAll());
}

void execScript(sqlite3* db, const QString& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // SQLite allocates the error text, so it is copied into msg before sqlite3_free releases
        // it.
        const std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

} // namespace

void WriteFixtureProject(const QString& path, const std::function<void(sqlite3*)>& prepare, FixtureFormat format)
{
    const QString name = QStringLiteral("fixture_writer");
    {
        // This block ends the QSqlDatabase object before CloseConnection is called; Qt expects no
        // copy of a connection to be left when it is removed.
        QSqlDatabase db = OpenConnection(path, name, OpenMode::Create);
        sqlite3* h = SqliteHandle(db);
        const QString dir = QStringLiteral(NUVA_SOURCE_DIR "/src/shell/schema/");
        // Both scripts are static, so schema.sql is read and converted once per test process,
        // however many projects are written.
        static const QString plain = readText(dir + "schema.sql");
        static const QString checked = CheckedSchemaScript(plain);
        execScript(h, format == FixtureFormat::Current ? checked : plain);
        // The format before the checks had no table for the conversion's list.
        if (format == FixtureFormat::Previous)
            execScript(h, QStringLiteral("DROP TABLE %1").arg(kConversionProtocolTable));
        // The reference rows go in before prepare runs, so prepare can change them or refer to
        // them.
        execScript(h, readText(dir + "reference.sql"));
        if (prepare)
            prepare(h);
    }
    CloseConnection(name);
}

ProjectFixture::ProjectFixture(const std::function<void(sqlite3*)>& prepare, FixtureFormat format)
{
    path = dir.filePath(QStringLiteral("project.nuva"));
    WriteFixtureProject(path, prepare, format);
    // The handler answers boxes by the low four bits of flags: 0x24 leaves 4 and returns answer,
    // 0x10 leaves 0 and returns IDOK.
    SetMessageBoxHandler([this](const QString& text, int flags) {
        messages << text;
        return (flags & 0x0F) == 4 ? answer : IDOK;
    });
    // The prompt writes to the same list as the handler, so questions() counts over both.
    prompt.questions = &messages;
    module = std::make_unique<Tdm>();
    module->setPrompt(&prompt);
    Session& s = module->session();
    // OpenDatabase takes no arguments, so the folder, with its trailing slash, and the file name
    // are put in the session first.
    s.projectFolder = dir.path() + QLatin1Char('/');
    s.projectFileName = QStringLiteral("project.nuva");
    s.computerName = QStringLiteral("host");
    s.windowsUserName = QStringLiteral("tester");
    s.programUserName = QStringLiteral("admin");
    s.isAdmin = true;
    if (!module->OpenDatabase())
        throw std::runtime_error("fixture project did not open");
}

ProjectFixture::~ProjectFixture()
{
    // The module goes first, while boxes it may show still reach the handler; the handler is then
    // dropped because it holds this.
    module.reset();
    SetMessageBoxHandler({});
}

std::optional<DatabaseError> ProjectFixture::refusal(DataSet* ds)
{
    try {
        // Only a DatabaseError becomes a return value; an exception of another type passes on to
        // the test.
        ds->post();
    } catch (const DatabaseError& e) {
        return e;
    }
    return std::nullopt;
}

bool ProjectFixture::resultsStored(const QString& resultsId) const
{
    return ResultsStored(h(), *module->findResults(resultsId));
}

void ProjectFixture::storeResults(const QString& resultsId) const
{
    // Turns "SET A = NULL, B = NULL" into "SET A = 1": the whole run of emptied columns is
    // replaced by its first one. A statement without such a run is executed as it stands.
    static const QRegularExpression emptied(QStringLiteral("SET (\\w+) = NULL(, \\w+ = NULL)*"));
    for (const QString& sql : module->findResults(resultsId)->deleteSql)
        exec(QString(sql).replace(emptied, QStringLiteral("SET \\1 = 1")));
}

int ProjectFixture::questions() const
{
    int n = 0;
    for (const QString& m : messages)
        if (m.contains(QStringLiteral("Сохранить изменения?")))
            ++n;
    return n;
}

void AddFactorColumn(sqlite3* h, const QString& table, const QString& definition)
{
    // "FF5 DOUBLE" splits at the first space into FF5 and DOUBLE; a type of several words stays
    // whole.
    const QString column = definition.section(u' ', 0, 0);
    const QString type = definition.section(u' ', 1);
    // A project of the format before the checks gets its column as the
    // versions of that format added it: bare.
    const bool checked
        = QueryValue(h, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND sql LIKE '% CHECK (%'").toInt() > 0;
    ExecSql(h, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                   .arg(table, checked ? NumberColumnDefinition(table, column, type) : definition));
}

void WithoutNumberChecks(sqlite3* program)
{
    // The pattern follows parentheses two levels deep inside the check's own pair, as in CHECK
    // (f(g(x)) > 0). A check nested deeper does not match and stays in the schema.
    static const QRegularExpression check(
        QStringLiteral(R"re( CONSTRAINT "[^"]+" CHECK \((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\))re"));
    // Written as another program would: the program's own connections
    // refuse to write the schema as text.
    const OtherProgramHandle other(program);
    sqlite3* h = other.h;
    ExecSql(h, "PRAGMA writable_schema = ON");
    // ProjectTables returns a finished list, so no read of sqlite_master is open while its rows
    // are updated.
    for (const QString& table : ProjectTables(h)) {
        QString sql = QueryValue(h, "SELECT sql FROM sqlite_master WHERE name = ?", {table}).toString();
        if (sql.contains(check)) {
            sql.remove(check);
            ExecSql(h, "UPDATE sqlite_master SET sql = ? WHERE name = ?", {sql, table});
        }
    }
    // Other connections compare this number with the one they loaded. Without the increase they
    // would go on using the schema they parsed earlier, checks included.
    const int version = QueryValue(h, "PRAGMA schema_version").toInt();
    ExecSql(h, QStringLiteral("PRAGMA schema_version = %1").arg(version + 1));
    ExecSql(h, "PRAGMA writable_schema = OFF");
}

QStringList FirstColumn(sqlite3* h, const QString& sql, const QVariantList& values)
{
    QStringList out;
    SqlStatement st(h, sql);
    st.bindAll(values);
    while (st.step())
        out << st.value(0).toString();
    return out;
}

QStringList ProjectTables(sqlite3* h)
{
    return FirstColumn(h, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

QByteArray ProjectFingerprint(sqlite3* h)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QStringList tables;
    {
        // The fixed order keeps the hash independent of the order in which tables and indexes were
        // created; ifnull covers SQLite's automatic indexes, which have no text.
        SqlStatement st(h, "SELECT name, ifnull(sql, '') FROM sqlite_master ORDER BY type, name");
        while (st.step()) {
            hash.addData(st.value(1).toString().toUtf8());
            if (st.value(1).toString().startsWith("CREATE TABLE"))
                tables << st.value(0).toString();
        }
    }
    for (const QString& table : tables) {
        // The rows are not sorted, so the order in which SQLite returns them is part of the
        // fingerprint.
        SqlStatement st(h, QStringLiteral("SELECT * FROM \"%1\"").arg(table));
        while (st.step())
            for (int c = 0; c < st.columnCount(); ++c) {
                const QVariant v = st.value(c);
                // The type goes in before the text, so two values that read alike but differ in
                // QVariant type give different hashes.
                hash.addData(QByteArray::number(v.typeId()) + ':' + v.toString().toUtf8() + '|');
            }
        hash.addData(table.toUtf8() + '\n');
    }
    return hash.result();
}
