// The load of capital construction objects and the kind-5 valuation on a
// copy of the generated 1,000,000-parcel project, each timed on the user's
// path (the job the dialog or the page runs) against the bare work in the
// same run:
//   oks: 500,000 objects in an SQLite objects' file, 500,000 parcels listing
//        them, against reading the objects into a hash map and one prepared
//        UPDATE per matched parcel in one transaction;
//   kind5: the valuation of 100,000 kind-5 parcels over the page's statement,
//        against one prepared UPDATE by ParcelID of the same values.
// Prints oks_ms, oks_baseline_ms, oks_ratio, kind5_ms, kind5_baseline_ms,
// kind5_ratio; error= when a result differs from what it should be.
#include "BenchDomains.h"
#include "ProjectGenerator.h"
#include "grid/FilterCondition.h"
#include "parcels/CostChain.h"
#include "parcels/kinds/Kind5Valuation.h"
#include "parcels/kinds/KindPages.h"
#include "parcels/oks/OksImport.h"
#include "platform/Job.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cstdio>
#include <sqlite3.h>

namespace {

// Also the expected number of parcels changed by the objects' load; its protocol must have one
// line more.
constexpr int kBuildings = 500000;
constexpr int kKind5Rows = 100000;

// Counts the failed checks. A failure does not stop the run, so later checks still report, and
// main turns a count above zero into exit code 1.
int errors = 0;

void fail(const QString& what)
{
    ++errors;
    std::printf("error=%s\n", what.toUtf8().constData());
}

// The caller owns the handle and closes it. A locked file is waited for up to 10 seconds; a failed
// open throws and ends the benchmark through the catch in main.
sqlite3* openRaw(const QString& path)
{
    sqlite3* h = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &h) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path.toStdString());
    sqlite3_busy_timeout(h, 10000);
    return h;
}

// The objects read into a hash map, the parcels' entries looked up and one
// UPDATE per matched parcel, in one transaction.
qint64 oksBaseline(const QString& project, const QString& oks)
{
    QElapsedTimer t;
    t.start();
    struct Object {
        QString name, purpose;
        double area;
    };
    QHash<QString, Object> objects;
    {
        // The inner block ends the statement before the close, because sqlite3_close refuses a
        // connection that still has unfinalized statements. The same nesting is used in the
        // functions below.
        sqlite3* o = openRaw(oks);
        {
            SqlStatement st(o, "SELECT CadastralNo, BuildingName, Assignation, Area FROM Buildings ORDER BY rowid");
            while (st.step()) {
                const QString key = st.value(0).toString();
                // With rows read in rowid order, the first object with a given cadastral number
                // wins and later duplicates are passed over.
                if (!objects.contains(key))
                    objects.insert(key, {st.value(1).toString(), st.value(2).toString(), st.value(3).toDouble()});
            }
        }
        sqlite3_close(o);
    }
    sqlite3* h = openRaw(project);
    // Takes the write lock at once, so the reads and all the updates run in one transaction with a
    // single commit.
    ExecSql(h, "BEGIN IMMEDIATE");
    {
        // The loop reads Parcels while it updates the same table; this works because the update
        // leaves ID and InnerCadastralNos, which the query reads, unchanged.
        SqlStatement parcels(h, "SELECT ID, InnerCadastralNos FROM Parcels WHERE InnerCadastralNos <> ''");
        SqlStatement update(h, "UPDATE Parcels SET InnerNames = ?, InnerDests = ?, InnerArea = ? WHERE ID = ?");
        while (parcels.step()) {
            QString names, dests;
            double area = 0;
            bool found = false;
            for (const QString& entry : parcels.value(1).toString().split(u';')) {
                unsigned a, b, c, d;
                const QByteArray text = entry.trimmed().toLatin1();
                // Entries may be typed without leading zeros: 1:1:1:30 is looked up as
                // 01:01:0000001:0030. An entry without four numbers, such as the empty piece after
                // a last semicolon, is skipped.
                if (std::sscanf(text.constData(), "%u:%u:%u:%u", &a, &b, &c, &d) != 4)
                    continue;
                const auto it = objects.constFind(QString::asprintf("%02u:%02u:%07u:%04u", a, b, c, d));
                if (it == objects.constEnd())
                    continue;
                found = true;
                names += it->name;
                dests += it->purpose;
                area += it->area;
            }
            // A parcel with no matching object keeps its stored values instead of getting empty
            // ones.
            if (!found)
                continue;
            update.bind(1, names);
            update.bind(2, dests);
            update.bind(3, area);
            update.bind(4, parcels.int64(0));
            update.exec();
        }
    }
    ExecSql(h, "COMMIT");
    sqlite3_close(h);
    return t.elapsed();
}

void checkOks(const QString& project)
{
    sqlite3* h = openRaw(project);
    const qint64 changed = QueryValue(h, "SELECT COUNT(*) FROM Parcels WHERE InnerNames IS NOT NULL").toLongLong();
    if (changed != kBuildings)
        fail(QStringLiteral("oks changed %1 parcels, %2 expected").arg(changed).arg(kBuildings));
    // Object 30 (typed without zeros, a missing second entry) on parcel 59.
    const QString names = QueryValue(h, "SELECT InnerNames FROM Parcels WHERE ID = 59").toString();
    const double area = QueryValue(h, "SELECT InnerArea FROM Parcels WHERE ID = 59").toDouble();
    if (names != QStringLiteral("Жилой дом; ") || area != 50)
        fail(QStringLiteral("oks parcel 59: %1 / %2").arg(names).arg(area));
    sqlite3_close(h);
}

// Brings Type5 up to kKind5Rows by moving parcels from Type7: with 30,000 present, 70,000 are
// moved. A larger table is not cut down, and main then reports the row count.
void prepareKind5(const QString& project)
{
    sqlite3* h = openRaw(project);
    ExecSql(h, "BEGIN");
    const int have = QueryValue(h, "SELECT COUNT(*) FROM Type5").toInt();
    if (have < kKind5Rows) {
        // The temporary table fixes the chosen parcels first. After the delete the same SELECT
        // would pick other ones.
        ExecSql(h, "CREATE TEMP TABLE Moved AS SELECT ParcelID FROM Type7 ORDER BY ParcelID LIMIT ?",
                {kKind5Rows - have});
        ExecSql(h, "DELETE FROM Type7 WHERE ParcelID IN (SELECT ParcelID FROM Moved)");
        ExecSql(h, "INSERT INTO Type5 (ParcelID) SELECT ParcelID FROM Moved");
        // CalcNo has to follow the move, since resetKind5 finds its parcels by it.
        ExecSql(h, "UPDATE Parcels SET CalcNo = 5 WHERE ID IN (SELECT ParcelID FROM Moved)");
    }
    // Two borders per parcel, with a decimal comma in the first cost: parcel 123 gets "23,5; 20".
    // The costs repeat every 100 ParcelIDs.
    ExecSql(h, "UPDATE Type5 SET BorderCadastralsNo = '01:01:0000001:1; 01:01:0000001:2', "
               "BorderPerimetrs = '40; 60', BorderSCCosts = (ParcelID % 100) || ',5; 20'");
    ExecSql(h, "COMMIT");
    sqlite3_close(h);
}

QString kind5PageSql(const QString& project)
{
    const QString name = QStringLiteral("settings");
    QString warning;
    CostChainSettings settings;
    {
        // The block destroys the handle before CloseConnection, as Qt requires when a connection
        // is removed.
        QSqlDatabase db = OpenConnection(project, name, OpenMode::ReadOnly);
        settings = ReadCostChainSettings(db, warning);
    }
    CloseConnection(name);
    PageQuery query;
    query.baseSql = KindPageSelect(5, settings);
    return AssemblePageQuery(query);
}

// The values the valuation gives, by parcel.
std::vector<std::pair<qint64, double>> expectedKind5(const QString& project)
{
    std::vector<std::pair<qint64, double>> values;
    sqlite3* h = openRaw(project);
    {
        // The ParcelID order matters, as checkKind5 compares the list with its own query row by
        // row. A parcel without a value is entered as -1.
        SqlStatement st(h, "SELECT ParcelID, BorderPerimetrs, BorderSCCosts FROM Type5 ORDER BY ParcelID");
        while (st.step())
            values.push_back({st.int64(0),
                              Kind5SpecificValue(st.value(1).toString(), st.value(2).toString()).value.value_or(-1)});
    }
    sqlite3_close(h);
    return values;
}

// The values come in ready, so the time covers opening the file, the updates and the commit, but
// not the calculation.
qint64 kind5Baseline(const QString& project, const std::vector<std::pair<qint64, double>>& values)
{
    QElapsedTimer t;
    t.start();
    sqlite3* h = openRaw(project);
    ExecSql(h, "BEGIN IMMEDIATE");
    {
        SqlStatement update(h, "UPDATE Parcels SET SCCost = ? WHERE ID = ?");
        for (const auto& [id, value] : values) {
            update.bind(1, value);
            update.bind(2, id);
            update.exec();
        }
    }
    ExecSql(h, "COMMIT");
    sqlite3_close(h);
    return t.elapsed();
}

void checkKind5(const QString& project, const std::vector<std::pair<qint64, double>>& values)
{
    sqlite3* h = openRaw(project);
    int wrong = 0;
    {
        SqlStatement st(h, "SELECT Type5.ParcelID, Parcels.SCCost FROM Type5 JOIN Parcels ON Parcels.ID = "
                           "Type5.ParcelID ORDER BY Type5.ParcelID");
        size_t i = 0;
        while (st.step()) {
            // The index test comes first to keep surplus rows from reading past the list. Values
            // are compared exactly, without a tolerance. Rows are matched by position, so one
            // missing row makes the following ones count as wrong too.
            if (i >= values.size() || values[i].first != st.int64(0) || values[i].second != st.value(1).toDouble())
                ++wrong;
            ++i;
        }
        // Catches expected parcels left over after the last row.
        if (i != values.size())
            ++wrong;
    }
    if (wrong)
        fail(QStringLiteral("kind5: %1 parcels with another value").arg(wrong));
    sqlite3_close(h);
}

// Both runs start from the same stored values (of the same size as the new
// ones, so neither run has to grow the table's records).
void resetKind5(const QString& project)
{
    // A parcel the valuation passes over keeps 0.5, so checkKind5 sees it unless 0.5 is the
    // expected value.
    sqlite3* h = openRaw(project);
    ExecSql(h, "UPDATE Parcels SET SCCost = 0.5 WHERE CalcNo = 5");
    sqlite3_close(h);
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    try {
        const QString base = bench::GeneratedProject();
        const QString project = QStringLiteral(NUVA_BUILD_DIR "/bench-data/other-kinds.nuva");
        const QString oks = QStringLiteral(NUVA_BUILD_DIR "/bench-data/other-kinds.oks");
        // QFile::copy does not overwrite, and a journal left from an earlier run must not be
        // applied to the new copy.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(project + QString::fromLatin1(suffix));
        if (!QFile::copy(base, project))
            throw std::runtime_error("cannot copy the generated project");
        bench::GenerateOksObjects(project, oks, kBuildings);
        prepareKind5(project);
        Session admin; // the one who may change the project
        admin.isAdmin = true;
        // Folder and file name are stored apart, so the folder needs its closing slash.
        admin.projectFolder = QFileInfo(project).absolutePath() + u'/';
        admin.projectFileName = QFileInfo(project).fileName();

        // The objects: the bare work first, then the job the dialog runs.
        qint64 oksBase = oksBaseline(project, oks);
        QElapsedTimer t;
        t.start();
        JobResult r = RunJobAndWait(std::make_unique<OksImportJob>(admin, oks));
        qint64 oksMs = t.elapsed();
        // Each side runs twice in turn and keeps its better time. The job goes last, so the checks
        // below see the file as the job left it.
        oksBase = std::min(oksBase, oksBaseline(project, oks));
        t.restart();
        r = RunJobAndWait(std::make_unique<OksImportJob>(admin, oks));
        oksMs = std::min(oksMs, t.elapsed());
        // Tests the second run; the first result has been overwritten. The protocol is read only
        // after success.
        if (!r.Succeeded())
            fail(QStringLiteral("oks: ") + r.error);
        else if (const qsizetype lines = r.Value<OksImportOutcome>().lines.size(); lines != kBuildings + 1)
            fail(QStringLiteral("oks protocol has %1 lines").arg(lines));
        checkOks(project);

        // The kind-5 valuation.
        const auto values = expectedKind5(project);
        if (int(values.size()) != kKind5Rows)
            fail(QStringLiteral("kind5 rows %1").arg(values.size()));
        // Built once, outside the timed part.
        const QString pageSql = kind5PageSql(project);
        resetKind5(project);
        qint64 kind5Base = kind5Baseline(project, values);
        // Without this reset the baseline's values would still be stored, and checkKind5 could
        // pass even if the job wrote nothing.
        resetKind5(project);
        t.restart();
        r = RunJobAndWait(std::make_unique<Kind5ValuationJob>(admin, pageSql, std::map<QString, QVariant>{}));
        qint64 kind5Ms = t.elapsed();
        if (!r.Succeeded() || r.value.toInt() != kKind5Rows)
            fail(QStringLiteral("kind5: %1 %2").arg(r.error).arg(r.value.toInt()));
        // Has to come before the next reset and baseline overwrite the job's values.
        checkKind5(project, values);
        resetKind5(project);
        kind5Base = std::min(kind5Base, kind5Baseline(project, values));
        resetKind5(project);
        t.restart();
        r = RunJobAndWait(std::make_unique<Kind5ValuationJob>(admin, pageSql, std::map<QString, QVariant>{}));
        kind5Ms = std::min(kind5Ms, t.elapsed());
        checkKind5(project, values);

        // A baseline of 0 ms counts as 1, which avoids dividing by zero.
        std::printf("oks_ms=%lld\noks_baseline_ms=%lld\noks_ratio=%.2f\n", oksMs, oksBase,
                    double(oksMs) / double(std::max<qint64>(oksBase, 1)));
        std::printf("kind5_ms=%lld\nkind5_baseline_ms=%lld\nkind5_ratio=%.2f\n", kind5Ms, kind5Base,
                    double(kind5Ms) / double(std::max<qint64>(kind5Base, 1)));
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(project + QString::fromLatin1(suffix));
        QFile::remove(oks);
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
    return errors ? 1 : 0;
}
