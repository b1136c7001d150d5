/*
 * Builds large synthetic projects for the benchmarks by writing straight to SQLite through
 * prepared statements. GeneratedProject is the cached way in: it calls GenerateProject only when
 * no file for that parcel count exists. GenerateProject works on a temporary copy of the template
 * and renames it last, so a file under the final name is a finished one. GenerateOksObjects then
 * needs such a project, as it links its buildings to parcels already there. SQL failures inside
 * the generators travel as std::runtime_error.
 */
#include "ProjectGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

namespace bench {

namespace {

struct District {
    QString kladr;
    QString name;
};

// Reads the classifier lines of levels 2 and 3, taking the third field as the code and the fourth
// as the name. The split is on bare commas, with no handling of quotes, so these fields must not
// contain one.
std::vector<District> readDistricts()
{
    QFile f(QStringLiteral(NUVA_SOURCE_DIR "/data/kladr/region-01.csv"));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("classifier data missing");
    std::vector<District> out;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList parts = line.trimmed().split(u',');
        if (parts.size() >= 4 && (parts[0] == QLatin1String("2") || parts[0] == QLatin1String("3")))
            out.push_back({parts[2], parts[3]});
    }
    // An empty list has to stop here, because GenerateProject takes remainders and quotients by
    // the number of districts.
    if (out.empty())
        throw std::runtime_error("no districts in the classifier data");
    return out;
}

void exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases SQLite's own buffer.
        const std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(msg + " in " + sql);
    }
}

// One prepared statement run many times, finalized by its destructor. It must go out of scope
// before its connection is closed: sqlite3_close refuses to close a connection that still has
// statements. That is why the generators declare theirs inside the try block, which ends before
// either close.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    sqlite3* db;
    Stmt(sqlite3* d, const char* sql) : db(d)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
    void text(int i, const QString& v)
    {
        const QByteArray b = v.toUtf8();
        // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed
        // because b is gone when this method returns.
        sqlite3_bind_text(s, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    void run()
    {
        if (sqlite3_step(s) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        // A reset keeps the bindings, so a parameter not bound again carries the previous row's
        // value into the next one.
        sqlite3_reset(s);
    }
};

// The land-survey cost scale, which the template's settings choose for the
// minimum total cost: bands up to 1, 5, 50 and 100000 ha, the first two a
// fixed cost, the others a cost per hectare.
void fillCostScale(sqlite3* db)
{
    // Emptying the table first leaves just these four bands, whatever it held before.
    exec(db, "DELETE FROM MejCosts");
    exec(db, "INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1, 12000, 0), (1, 5, 18000, 0), "
             "(5, 50, 4000, 1), (50, 100000, 2500, 1)");
}

} // namespace

void GenerateProject(const QString& path, const ProjectSpec& spec)
{
    const QString templatePath = QStringLiteral(NUVA_BUILD_DIR "/bin/Kadastr.mdb");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The old project goes first because QFile::rename does not overwrite an existing file. Its
    // -wal and -shm files go with it, since they describe the removed database and not the new
    // one.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    const QString tmp = path + QStringLiteral(".tmp");
    // QFile::copy does not overwrite either, so a temporary file left by an interrupted run would
    // make the copy fail.
    QFile::remove(tmp);
    if (!QFile::copy(templatePath, tmp))
        throw std::runtime_error("template Kadastr.mdb missing: build the project first");
    sqlite3* db = nullptr;
    if (sqlite3_open(tmp.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open the new project");
    try {
        // These settings come before BEGIN because SQLite does not change them inside a
        // transaction. Without a journal there is no rollback, so a failure is dealt with by
        // deleting the temporary file.
        exec(db, "PRAGMA journal_mode = OFF");
        exec(db, "PRAGMA synchronous = OFF");
        exec(db, "PRAGMA foreign_keys = OFF");
        exec(db, "BEGIN");
        const std::vector<District> districts = readDistricts();
        // All random choices below draw from this generator in a fixed order; adding or moving a
        // draw changes every parcel after it.
        std::mt19937 rng(spec.seed);
        // The median area is e^7.5, about 1808, with a long tail of much larger parcels.
        std::lognormal_distribution<double> areaDist(7.5, 1.6);
        std::uniform_real_distribution<double> unit(0.0, 1.0);

        Stmt seg(db, "INSERT INTO Segments (ID, NameVRI, CodeCalcVRI, CodeVRI, SegmentNo) VALUES (?, ?, ?, ?, ?)");
        // Segment 3, for example, gets the codes 03:030 and 3.0. The count of 14 must agree with
        // the range from which the parcels draw their SegmentID.
        for (int i = 1; i <= 14; ++i) {
            sqlite3_bind_int(seg.s, 1, i);
            seg.text(2, QStringLiteral("Сегмент %1").arg(i));
            seg.text(3, QStringLiteral("%1:%2").arg(i, 2, 10, QChar(u'0')).arg(i * 10, 3, 10, QChar(u'0')));
            seg.text(4, QStringLiteral("%1.0").arg(i));
            sqlite3_bind_int(seg.s, 5, i);
            seg.run();
        }
        Stmt zor(db, "INSERT INTO Zors (ID, Name, KLADR) VALUES (?, ?, ?)");
        const int zorsPerDistrict = 20;
        for (size_t d = 0; d < districts.size(); ++d)
            for (int z = 0; z < zorsPerDistrict; ++z) {
                // IDs run on without gaps, 20 to a district: the district at index 2 owns 41 to
                // 60. The Type1 rows below rely on this formula to pick a unit of the parcel's own
                // district.
                sqlite3_bind_int(zor.s, 1, int(d) * zorsPerDistrict + z + 1);
                zor.text(2, QStringLiteral("СПК «%1-%2»").arg(districts[d].name).arg(z + 1));
                zor.text(3, districts[d].kladr);
                zor.run();
            }

        Stmt parcel(db,
                    "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, CadastralBlock, SegmentID, Category, Name, "
                    "Area, KLADR, CurCost, SCCost, Cost, CalcNo, Address) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        Stmt type1(db, "INSERT INTO Type1 (ParcelID, ZorID) VALUES (?, ?)");
        Stmt type2(db, "INSERT INTO Type2 (ParcelID, DocNo, DocDate, AppraisersFIO) VALUES (?, ?, ?, ?)");
        Stmt type3(db, "INSERT INTO Type3 (ParcelID) VALUES (?)");
        Stmt type4(db, "INSERT INTO Type4 (ParcelID, DocNo, Note) VALUES (?, ?, ?)");
        Stmt type5(db, "INSERT INTO Type5 (ParcelID, CalcNote) VALUES (?, ?)");
        Stmt type6(db, "INSERT INTO Type6 (ParcelID) VALUES (?)");
        Stmt type7(db, "INSERT INTO Type7 (ParcelID, \"Index\", IndexPercent) VALUES (?, ?, ?)");
        // Kind shares of a region: mostly agricultural and modelled land.
        const double kindShare[] = {0.30, 0.05, 0.40, 0.05, 0.05, 0.05, 0.10};
        const int blocksPerDistrict = 400;
        for (int i = 1; i <= spec.parcels; ++i) {
            // District and number together identify i, so cadastral numbers never repeat, whatever
            // block is drawn. With 9 districts, parcel 20 gets index 2 and number 3.
            const size_t d = size_t(i) % districts.size();
            const int block = int(unit(rng) * blocksPerDistrict) + 1;
            const int number = i / int(districts.size()) + 1;
            // The same number in two spellings: with index 2, block draw 57 and number 3, typed is
            // 01:3:157:3 and normal is 01:03:0000157:0003. The widths are minimums, so a longer
            // number is not cut.
            const QString typed = QStringLiteral("01:%1:%2:%3").arg(d + 1).arg(100 + block).arg(number);
            const QString normal = QStringLiteral("01:%1:%2:%3")
                                       .arg(int(d) + 1, 2, 10, QChar(u'0'))
                                       .arg(100 + block, 7, 10, QChar(u'0'))
                                       .arg(number, 4, 10, QChar(u'0'));
            double r = unit(rng);
            int kind = 1;
            // Walks the shares until the draw fits: 0.60 exceeds 0.30 and leaves 0.30, exceeds
            // 0.05 and leaves 0.25, then fits within 0.40, giving kind 3. The bound on kind also
            // keeps a rounding remainder from running past the array.
            while (kind < 7 && r > kindShare[kind - 1]) {
                r -= kindShare[kind - 1];
                ++kind;
            }
            // The floor of 1 matters because the area divides the cost below, and a small draw
            // could round to 0.
            const double area = std::max(1.0, std::round(areaDist(rng)));
            const double curCost = std::round(area * (20 + 300 * unit(rng)) * 100) / 100;
            sqlite3_bind_int(parcel.s, 1, i);
            parcel.text(2, normal);
            parcel.text(3, typed);
            parcel.text(4, normal.left(normal.lastIndexOf(u':')));
            sqlite3_bind_int(parcel.s, 5, int(unit(rng) * 14) + 1);
            sqlite3_bind_int(parcel.s, 6, int(unit(rng) * 8) + 1);
            parcel.text(7, QStringLiteral("Земельный участок"));
            sqlite3_bind_double(parcel.s, 8, area);
            parcel.text(9, districts[d].kladr);
            sqlite3_bind_double(parcel.s, 10, curCost);
            // Kinds 1, 3 and 5 get a specific cost, and the total is computed from its rounded
            // value so that the two agree. Area 1000 with current cost 170000 gives 187.00 and
            // 187000; the other kinds would get 178500 directly.
            if (kind == 1 || kind == 3 || kind == 5) {
                const double sc = std::round(curCost / area * 1.1 * 100) / 100;
                sqlite3_bind_double(parcel.s, 11, sc);
                sqlite3_bind_double(parcel.s, 12, std::round(sc * area * 100) / 100);
            } else {
                // The null has to be bound explicitly, or the specific cost of an earlier parcel
                // would stay in the reused statement.
                sqlite3_bind_null(parcel.s, 11);
                sqlite3_bind_double(parcel.s, 12, std::round(curCost * 1.05 * 100) / 100);
            }
            sqlite3_bind_int(parcel.s, 13, kind);
            parcel.text(14, QStringLiteral("Республика Адыгея, %1, участок %2").arg(districts[d].name).arg(number));
            parcel.run();
            // Each parcel gets one row in the table of its own kind, which must match the CalcNo
            // just written.
            switch (kind) {
            case 1:
                sqlite3_bind_int(type1.s, 1, i);
                sqlite3_bind_int(type1.s, 2, int(d) * zorsPerDistrict + int(unit(rng) * zorsPerDistrict) + 1);
                type1.run();
                break;
            case 2:
                sqlite3_bind_int(type2.s, 1, i);
                type2.text(2, QStringLiteral("О-%1").arg(i));
                type2.text(3, QStringLiteral("2023-05-17 00:00:00"));
                type2.text(4, QStringLiteral("Иванов И. И."));
                type2.run();
                break;
            case 3:
                sqlite3_bind_int(type3.s, 1, i);
                type3.run();
                break;
            case 4:
                sqlite3_bind_int(type4.s, 1, i);
                type4.text(2, QStringLiteral("О-%1").arg(i));
                type4.text(3, QStringLiteral("отчет об оценке"));
                type4.run();
                break;
            case 5:
                sqlite3_bind_int(type5.s, 1, i);
                type5.text(2, QStringLiteral("по смежным участкам"));
                type5.run();
                break;
            case 6:
                sqlite3_bind_int(type6.s, 1, i);
                type6.run();
                break;
            default:
                sqlite3_bind_int(type7.s, 1, i);
                sqlite3_bind_double(type7.s, 2, 0);
                sqlite3_bind_double(type7.s, 3, 5.5);
                type7.run();
            }
        }
        exec(db, "INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('KLADR', '0100000000000')");
        fillCostScale(db);
        exec(db, "COMMIT");
        // The journal mode can change only outside a transaction, hence after COMMIT. WAL is
        // recorded in the file itself, so later connections open the project in that mode.
        exec(db, "PRAGMA journal_mode = WAL");
        // Stores table statistics in the project, which SQLite's query planner uses when it
        // chooses indexes.
        exec(db, "ANALYZE");
    } catch (...) {
        sqlite3_close(db);
        QFile::remove(tmp);
        throw;
    }
    // Closing the last connection folds the write-ahead log into the database, so that one file is
    // all there is to rename.
    sqlite3_close(db);
    if (!QFile::rename(tmp, path))
        throw std::runtime_error("cannot rename the generated project");
}

// Writes a new file of buildings and enters their cadastral numbers in the project's parcels,
// building j on parcel 2j - 1. Linking all of them takes at least 2 * buildings - 1 parcels,
// because an UPDATE that finds no parcel changes nothing and reports no error.
void GenerateOksObjects(const QString& projectPath, const QString& oksPath, int buildings)
{
    QFile::remove(oksPath);
    sqlite3* oks = nullptr;
    sqlite3* project = nullptr;
    if (sqlite3_open(oksPath.toUtf8().constData(), &oks) != SQLITE_OK
        || sqlite3_open(projectPath.toUtf8().constData(), &project) != SQLITE_OK) {
        // A handle whose open failed still has to be closed, and closing a null one does nothing,
        // so both calls fit whichever open failed.
        sqlite3_close(oks);
        sqlite3_close(project);
        throw std::runtime_error("cannot open the objects' file or the project");
    }
    try {
        exec(oks, "PRAGMA journal_mode = OFF");
        exec(oks, "CREATE TABLE Buildings (ID INTEGER PRIMARY KEY, CadastralNo TEXT, BuildingName TEXT, "
                  "Assignation TEXT, Area REAL)");
        exec(oks, "BEGIN");
        exec(project, "BEGIN");
        Stmt building(oks, "INSERT INTO Buildings VALUES (?, ?, ?, ?, ?)");
        Stmt parcel(project, "UPDATE Parcels SET InnerCadastralNos = ? WHERE ID = ?");
        const char* names[] = {"Жилой дом", "Гараж", "Склад", "Магазин", "Сарай"};
        const char* purposes[] = {"Жилое", "Нежилое", "Производственное"};
        for (int j = 1; j <= buildings; ++j) {
            // Block and number together are unique for each j: 12345 gives district 46, block
            // 900001, number 2345. The blocks start far above the 101 to 500 of the generated
            // parcels.
            const int district = j % 50 + 1, block = 900000 + j / 10000, number = j % 10000;
            const QString normal = QStringLiteral("01:%1:%2:%3")
                                       .arg(district, 2, 10, QChar(u'0'))
                                       .arg(block, 7, 10, QChar(u'0'))
                                       .arg(number, 4, 10, QChar(u'0'));
            sqlite3_bind_int(building.s, 1, j);
            building.text(2, normal);
            building.text(3, QString::fromUtf8(names[j % 5]));
            building.text(4, QString::fromUtf8(purposes[j % 3]));
            sqlite3_bind_double(building.s, 5, 20 + j % 300);
            building.run();
            // Every third entry is spelled without leading zeros, so 12345 is entered as
            // 1:46:900001:2345 while the buildings' file holds 01:46:0900001:2345. Matching the
            // two requires bringing them to one form.
            QString entry = j % 3 == 0 ? QStringLiteral("1:%1:%2:%3").arg(district).arg(block).arg(number) : normal;
            // Every tenth parcel also lists a number no building has, as the districts above stop
            // at 50.
            if (j % 10 == 0)
                entry += QStringLiteral("; 01:99:9999999:9999");
            parcel.text(1, entry);
            sqlite3_bind_int(parcel.s, 2, 2 * j - 1);
            parcel.run();
        }
        exec(oks, "COMMIT");
        exec(project, "COMMIT");
    } catch (...) {
        sqlite3_close(oks);
        sqlite3_close(project);
        throw;
    }
    sqlite3_close(oks);
    sqlite3_close(project);
}

QString GeneratedProject(const ProjectSpec& spec)
{
    // Whole millions are shortened: 2000000 parcels give project-2m.nuva, 50000 give
    // project-50000.nuva.
    const QString name = spec.parcels % 1000000 == 0 ? QStringLiteral("project-%1m.nuva").arg(spec.parcels / 1000000)
                                                     : QStringLiteral("project-%1.nuva").arg(spec.parcels);
    const QString path = QStringLiteral(NUVA_BUILD_DIR "/bench-data/") + name;
    if (!QFileInfo::exists(path)) {
        GenerateProject(path, spec);
    } else {
        // A project cached before the cost scale was part of it gets one.
        sqlite3* db = nullptr;
        if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK)
            try {
                // Only an empty scale is filled, so one already present stays as it is. An SQL
                // error here is ignored and the path is returned all the same.
                if (QueryValue(db, QStringLiteral("SELECT count(*) FROM MejCosts")).toInt() == 0)
                    fillCostScale(db);
            } catch (const std::exception&) {
            }
        sqlite3_close(db);
    }
    return path;
}

double PeakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in kilobytes, so 2097152 becomes 2048. It is the highest value since
    // the process started and never falls between two calls.
    return double(u.ru_maxrss) / 1024.0;
}

int ReportErrors(QStringList errors)
{
    // Prints each distinct message once and returns a value fit for main's exit status: 0 for an
    // empty list, otherwise 1.
    errors.removeDuplicates();
    for (const QString& e : errors)
        std::printf("error=%s\n", qPrintable(e));
    return errors.isEmpty() ? 0 : 1;
}

} // namespace bench
