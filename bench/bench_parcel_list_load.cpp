// The load of a register parcel list, against the parse alone and the plain
// insert of the same rows.
//
//   bench_parcel_list_load [--parcels N]
//       writes a ListForRating file of N parcels (1,000,000 by default, about
//       1 GB) and one ten times smaller, loads each into a fresh project and
//       prints key=value lines: load_ms, load_baseline_ms (xmllint --stream
//       --noout over the same file), load_ratio, insert_baseline_ms (the same
//       rows by one prepared INSERT in one transaction), reload_ms (the same
//       file again: every parcel updated), peak_rss_mb of each load; for the
//       smaller list the best of five pairs of runs (the parse right before
//       the load).
//   bench_parcel_list_load [--project PATH] FILE...
//       loads the files into a fresh copy of the template (kept at PATH when
//       given; region 01) and prints the protocol.
//   bench_parcel_list_load --doctype
//       lists whose weight is all in the document type (30,000, 60,000 and
//       120,000 attribute declarations; a content model of 1,600,000 names)
//       and prints, for each, the time from the load's start to its refusal
//       (doctype_<case>_ms), the peak resident memory (doctype_<case>_rss_mb)
//       and the refusal.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

#include "BenchDomains.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "xml_exchange/ParcelListLoad.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Returns the number after "key:" in the process status, so a line "VmHWM:  20480 kB" gives 20480:
// atol skips the blanks and stops at the unit. A missing key, or a system without this file, gives
// 0.
long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    // rfind with position 0 tests only the start of the line, and the colon in the prefix keeps a
    // longer field name from matching.
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

// Starts a new peak of the resident memory (Linux: clear_refs 5).
void resetPeakRss()
{
    std::ofstream out("/proc/self/clear_refs");
    // The stream is flushed when it is destroyed on return, so the new peak has begun before the
    // caller starts its clock.
    out << "5";
}

// The address-tree codes of region 01: the region, its districts and towns.
QSet<QString> regionCodes()
{
    QFile f(QStringLiteral(NUVA_SOURCE_DIR "/data/kladr/region-01.csv"));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("classifier data missing");
    QSet<QString> codes;
    // The trim in the loop also drops a carriage return, which would otherwise stay at the end of
    // the last field of a row.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.trimmed().split(u',');
        // The size is tested first, so the indexing stays in range. The first field selects the
        // row and the third is the code: "2,a,b" adds b, while a heading or a row starting with 4
        // is passed over.
        if (parts.size() >= 3 && (parts[0] == u"1" || parts[0] == u"2" || parts[0] == u"3"))
            codes.insert(parts[2]);
    }
    return codes;
}

// Puts a new copy of the template at path, replacing what was there, and returns the same path.
// Throws when the template cannot be copied.
QString freshProject(const QString& path)
{
    // QFile::copy does not overwrite, so the old file has to go first. The -wal and -shm files go
    // with it, because SQLite would otherwise find a journal left by another database beside the
    // new copy.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    if (!QFile::copy(QStringLiteral(NUVA_BUILD_DIR "/bin/Kadastr.mdb"), path))
        throw std::runtime_error("template Kadastr.mdb missing: build the project first");
    // The copy takes over the permissions of the template. The owner's write permission is set
    // before SQLite opens the file, since the row below could not be stored in a read-only one.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // The region has to agree with the generated data: the cadastral numbers start with 01 and the
    // codes come from the region 01 table.
    sqlite3_exec(db, "INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('KLADR', '01')", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    return path;
}

// One parcel of the generated list (about 1 KB).
struct Parcel {
    // The longest number for a non-negative i has 24 characters (2, 2, 7 and at most 10 digits
    // with three colons), which leaves room for the final zero.
    char number[32];
    double area;
    double cost;
};

// Derives a parcel from its index alone, so writeList and insertBaseline get the same numbers,
// areas and costs without sharing a table. For i = 10 the number is 01:02:0000101:11, the area 115
// and the cost 1122.5.
Parcel parcelAt(int i)
{
    Parcel p{};
    // The block part repeats after 9 * 5000 = 45000 parcels, but the last part grows with every i,
    // so no number occurs twice: i = 45000 returns to block 01:01:0000100 with the last part
    // 45002.
    std::snprintf(p.number, sizeof p.number, "01:%02d:%07d:%d", 1 + i % 9, 100 + (i / 9) % 5000, i / 45000 + 1 + i);
    // Areas repeat after 9973 parcels and costs after 7919, so the pairs hardly recur. The steps
    // 1.5 and 12.25 need no more than two decimals, so the %.2f in the list loses nothing against
    // the values bound directly.
    p.area = 100 + (i % 9973) * 1.5;
    p.cost = 1000 + (i % 7919) * 12.25;
    return p;
}

// Both users index this with a literal i % 7, so the number of entries and those two expressions
// must change together. The list writes the first eight characters and then 12300, making
// 0100200012300 of the first entry; the plain insert binds the code whole.
const char* const kDistricts[] = {"0100200000000", "0100300000000", "0100400000000", "0100500000000",
                                  "0100600000000", "0100700000000", "0100800000000"};

void writeList(const QString& path, int parcels)
{
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f)
        throw std::runtime_error("cannot write the list");
    // The buffer of 1 MiB must be set before the first output to the stream.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    std::fprintf(f,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListForRating Version=\"04\">\n"
                 "<ListInfo DateForm=\"2012-05-14\" GUID=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\"><Region>01"
                 "</Region><ObjectsType><ObjectType>002001001000</ObjectType></ObjectsType><Quantity>%d"
                 "</Quantity></ListInfo>\n<Objects><Parcels>\n",
                 parcels);
    for (int i = 0; i < parcels; ++i) {
        const Parcel p = parcelAt(i);
        const char* kladr = kDistricts[i % 7];
        // The block is computed by the same formula as in parcelAt and has to stay equal to the
        // first three parts of the number. Days stop at 28, so each date exists in every month.
        // The arguments follow the order of the placeholders across all the joined strings.
        std::fprintf(
            f,
            "<Parcel CadastralNumber=\"%s\" DateCreated=\"20%02d-%02d-%02d\">\n"
            "  <CadastralBlock>01:%02d:%07d</CadastralBlock>\n  <Name>01</Name>\n"
            "  <ObjectType>002001001000</ObjectType>\n"
            "  <Area><Area>%.2f</Area><Unit>055</Unit><Inaccuracy>12.5</Inaccuracy></Area>\n"
            "  <Location><inBounds>1</inBounds><Address><OKATO>79401000000</OKATO><KLADR>%.8s12300</KLADR>"
            "<OKTMO>79701000</OKTMO><PostalCode>385000</PostalCode><Region>01</Region>\n"
            "    <District Name=\"Гиагинский\" Type=\"р-н\"/><City Name=\"Гиагинская\" Type=\"ст-ца\"/>"
            "<Street Name=\"Красная\" Type=\"ул\"/><Level1 Type=\"д\" Value=\"%d\"/>\n"
            "    <Note>Российская Федерация, Республика Адыгея, Гиагинский район, ст-ца Гиагинская, ул. Красная, "
            "д. %d</Note></Address></Location>\n"
            "  <Category>003002000000</Category>\n"
            "  <Utilization Utilization=\"142001010000\" ByDoc=\"для индивидуального жилищного строительства\" "
            "LandUse=\"214002001000\"/>\n"
            "  <CadastralCost Value=\"%.2f\" Unit=\"383\"><DateValuation>2012-01-01</DateValuation>"
            "<DocNumber>12-п</DocNumber><DocDate>2012-11-20</DocDate></CadastralCost>\n"
            "  <SubParcels><SubParcel NumberRecord=\"1\" DateCreated=\"2011-01-01\"><Area><Area>9</Area>"
            "<Unit>055</Unit></Area></SubParcel></SubParcels>\n"
            "</Parcel>\n",
            p.number, 1 + i % 20, 1 + i % 12, 1 + i % 28, 1 + i % 9, 100 + (i / 9) % 5000, p.area, kladr, 1 + i % 97,
            1 + i % 97, p.cost);
    }
    std::fprintf(f, "</Parcels></Objects>\n</ListForRating>\n");
    // Closing writes out the buffered rest, which has to be on disk before the file is measured,
    // parsed or loaded.
    std::fclose(f);
}

// The same rows by one prepared INSERT in one transaction.
double insertBaseline(const QString& project, int parcels)
{
    const QString name = QStringLiteral("insert_baseline");
    double ms = 0;
    {
        // The inner block ends the life of the statement and the database object before the
        // connection is closed by name; Qt expects no object to be using a connection when it is
        // removed.
        QSqlDatabase db = OpenConnection(project, name);
        sqlite3* h = SqliteHandle(db);
        // Opening the connection is left out of the time; preparing the statement, building the
        // values and the commit are counted.
        const auto t0 = Clock::now();
        ExecSql(h, QStringLiteral("BEGIN IMMEDIATE"));
        SqlStatement st(
            h,
            QStringLiteral("INSERT INTO Parcels (Area, CadastralBlock, \"Name\", Category, Utilization, RazrIsp, "
                           "RazrIspDoc, InnerCadastralNos, KLADR, Address, Elaboration, Other, CurCost, "
                           "DateRecord, CadastralNo, CadastralNo2) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        for (int i = 0; i < parcels; ++i) {
            const Parcel p = parcelAt(i);
            const QString number = QString::fromLatin1(p.number);
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            st.reset();
            // The sixteen values stand in the order of the column list. The empty QVariants fill
            // InnerCadastralNos and Other; CadastralNo gets the number with "-n" and CadastralNo2
            // the plain number.
            st.bindAll({p.area,
                        QStringLiteral("01:%1:%2").arg(1 + i % 9, 2, 10, QChar(u'0')).arg(100, 7, 10, QChar(u'0')),
                        QStringLiteral("Землепользование"), 2, QStringLiteral("142001010000"),
                        QStringLiteral("Для индивидуальной жилой застройки"),
                        QStringLiteral("Для индивидуального жилищного строительства"), QVariant(),
                        QString::fromLatin1(kDistricts[i % 7]),
                        QStringLiteral("р-н Гиагинский, ст-ца Гиагинская, ул. Красная, д. %1").arg(1 + i % 97),
                        QStringLiteral("Российская Федерация, Республика Адыгея, Гиагинский район, ст-ца Гиагинская, "
                                       "ул. Красная, д. %1")
                            .arg(1 + i % 97),
                        QVariant(), p.cost, QDate(2000 + 1 + i % 20, 1 + i % 12, 1 + i % 28),
                        number + QStringLiteral("-n"), number});
            st.exec();
        }
        ExecSql(h, QStringLiteral("COMMIT"));
        ms = msSince(t0);
    }
    CloseConnection(name);
    return ms;
}

// Runs one load as an administrator. The protocol is connected only on request, so the timed runs
// do not pay for printing it.
ParcelListLoadResult loadFile(const QString& project, const QString& file, const QSet<QString>& codes,
                              bool printProtocol)
{
    ParcelListLoadInput in;
    in.projectPath = project;
    in.filePath = file;
    in.kladrCodes = codes;
    in.isAdmin = true;
    Feedback fb;
    if (printProtocol)
        QObject::connect(&fb, &Feedback::protocolLine,
                         [](const QString& line) { std::printf("%s\n", line.toUtf8().constData()); });
    return LoadParcelList(in, fb);
}

// A list of one parcel behind a document type of `declarations`.
void writeDoctypeList(const QString& path, const QByteArray& declarations)
{
    // The file is closed when f goes out of scope, so the list is complete before the caller loads
    // it.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the list");
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE ListForRating [\n" + declarations
            + "]>\n<ListForRating Version=\"04\"><Objects><Parcels><Parcel CadastralNumber=\"01:01:0000100:1\">"
              "<Area><Area>1</Area></Area></Parcel></Parcels></Objects></ListForRating>\n");
}

// Builds the declarations of all cases up front, then times one load for each into its own fresh
// project. The attribute counts double from case to case, which shows how the time grows: linear
// work doubles, quadratic work takes four times as long.
int doctypeRefusals(const QString& dir, const QSet<QString>& codes)
{
    const auto attributes = [](int n) {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out += "<!ATTLIST ListForRating a" + QByteArray::number(i) + " CDATA #IMPLIED>\n";
        return out;
    };
    // The model starts with e0 and the loop adds e1 to e1599999, which makes 1,600,000 names in
    // one choice.
    QByteArray model = "<!ELEMENT ListForRating (e0";
    for (int i = 1; i < 1600000; ++i)
        model += "|e" + QByteArray::number(i);
    model += ")>\n";
    const std::pair<const char*, QByteArray> cases[] = {
        {"attlist_30000", attributes(30000)},
        {"attlist_60000", attributes(60000)},
        {"attlist_120000", attributes(120000)},
        {"content_model_1600000", model},
    };
    const QString list = QDir(dir).filePath(QStringLiteral("doctype.xml"));
    const QString project = QDir(dir).filePath(QStringLiteral("doctype.nuva"));
    for (const auto& [name, declarations] : cases) {
        writeDoctypeList(list, declarations);
        freshProject(project);
        // The peak restarts from the memory in use now, so it still includes the declarations held
        // in cases.
        resetPeakRss();
        const auto t0 = Clock::now();
        const ParcelListLoadResult r = loadFile(project, list, codes, false);
        const double ms = msSince(t0);
        std::printf("doctype_%s_file_mb=%.1f\n", name, QFileInfo(list).size() / 1048576.0);
        std::printf("doctype_%s_ms=%.0f\n", name, ms);
        std::printf("doctype_%s_rss_mb=%.1f\n", name, statusKb("VmHWM") / 1024.0);
        std::printf("doctype_%s_refusal=%s\n", name, r.error.toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}

// Times a whole xmllint process, its start included. Returns -1 when the program is not installed,
// which callers must test before dividing.
double xmllintMs(const QString& file)
{
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty())
        return -1;
    QProcess p;
    const auto t0 = Clock::now();
    p.start(xmllint, {QStringLiteral("--stream"), QStringLiteral("--noout"), file});
    // With -1 there is no time limit; the default of 30 seconds could cut off the parse of a large
    // list.
    p.waitForFinished(-1);
    return msSince(t0);
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    int parcels = 1000000;
    QString project;
    QStringList files;
    bool doctype = false;
    const QStringList args = app.arguments().mid(1);
    // An option that takes a value is recognised only when another argument follows, so args[++i]
    // stays in range. Whatever matches no option is taken as a file name.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--doctype")
            doctype = true;
        else if (args[i] == u"--parcels" && i + 1 < args.size())
            parcels = args[++i].toInt();
        else if (args[i] == u"--project" && i + 1 < args.size())
            project = args[++i];
        else
            files << args[i];
    }
    const QSet<QString> codes = regionCodes();
    // The directory and all in it are removed when main returns, so a project outlives the run
    // only at a path given by --project.
    QTemporaryDir dir(QStringLiteral(NUVA_BUILD_DIR "/bench-parcel-list-XXXXXX"));
    if (doctype)
        return doctypeRefusals(dir.path(), codes);

    if (!files.isEmpty()) {
        const QString path = freshProject(project.isEmpty() ? dir.filePath(QStringLiteral("project.nuva")) : project);
        // All files go into one project in the order given, so a later list meets the parcels of
        // the earlier ones.
        for (const QString& file : files) {
            std::printf("*** Загрузка файла: %s\n", QFileInfo(file).fileName().toUtf8().constData());
            loadFile(path, file, codes, true);
        }
        return 0;
    }

    for (const int n : {parcels / 10, parcels}) {
        const QString list = dir.filePath(QStringLiteral("list-%1.xml").arg(n));
        auto t0 = Clock::now();
        writeList(list, n);
        const double writeMs = msSince(t0);
        const QString suffix = n == parcels ? QString() : QStringLiteral("_small");
        // The returned byte array lives until the end of the printf statement it is used in, so
        // constData() stays valid there.
        const auto key = [&](const char* k) { return (QLatin1String(k) + suffix).toUtf8(); };

        const QString insertProject = freshProject(dir.filePath(QStringLiteral("insert.nuva")));
        const double insertMs = insertBaseline(insertProject, n);
        QFile::remove(insertProject);

        // The smaller list takes a second or two: five pairs of runs, the
        // parse alone right before each load (into a fresh project), and the
        // pair with the smallest ratio. The machine this runs on swings
        // between two speeds: only runs made side by side compare the
        // program with the parse, not one speed of the machine with the other.
        const int runs = n == parcels ? 1 : 5;
        double baselineMs = -1;
        double loadMs = 0;
        double peakMb = 0;
        const QString loadProject = dir.filePath(QStringLiteral("load.nuva"));
        ParcelListLoadResult r;
        for (int run = 0; run < runs; ++run) {
            const double xmllint = xmllintMs(list);
            freshProject(loadProject);
            resetPeakRss();
            t0 = Clock::now();
            r = loadFile(loadProject, list, codes, false);
            const double ms = msSince(t0);
            // The first run is always taken. Later ones compare ratios, so 900 ms against a parse
            // of 500 (1.8) beats 800 against 400 (2.0) although the load was slower. Without
            // xmllint the shorter load wins.
            const bool better = run == 0
                || (xmllint >= 0 && baselineMs >= 0 ? ms / xmllint < loadMs / baselineMs : ms < loadMs);
            if (better) {
                // Both times come from the same pair; taking the minimum of each separately would
                // mix runs.
                loadMs = ms;
                baselineMs = xmllint;
            }
            // This is the highest peak of all runs, not that of the pair chosen.
            peakMb = std::max(peakMb, statusKb("VmHWM") / 1024.0);
            // A failed or incomplete load ends the repetition and leaves its result in r for the
            // check at the end of the round.
            if (!r.ok || r.written != n)
                break;
        }
        t0 = Clock::now();
        // The project is deliberately not renewed here, so the list meets the parcels that the
        // last run stored.
        const ParcelListLoadResult again = loadFile(loadProject, list, codes, false);
        const double reloadMs = msSince(t0);

        std::printf("%s=%d\n", key("parcels").constData(), n);
        std::printf("%s=%.1f\n", key("file_mb").constData(), QFileInfo(list).size() / 1048576.0);
        std::printf("%s=%.0f\n", key("write_file_ms").constData(), writeMs);
        std::printf("%s=%d\n", key("written").constData(), r.written);
        std::printf("%s=%.0f\n", key("load_ms").constData(), loadMs);
        if (baselineMs >= 0) {
            std::printf("%s=%.0f\n", key("load_baseline_ms").constData(), baselineMs);
            std::printf("%s=%.2f\n", key("load_ratio").constData(), loadMs / baselineMs);
        } else {
            std::printf("# xmllint is missing: no load_baseline_ms\n");
        }
        std::printf("%s=%.0f\n", key("insert_baseline_ms").constData(), insertMs);
        std::printf("%s=%.0f\n", key("reload_ms").constData(), reloadMs);
        std::printf("%s=%d\n", key("reloaded").constData(), again.written);
        std::printf("%s=%.1f\n", key("peak_rss_mb").constData(), peakMb);
        // The time is in milliseconds: 1,000,000 parcels in 20,000 ms give 50,000 rows per second.
        std::printf("%s=%.0f\n", key("rows_per_s").constData(), n / (loadMs / 1000.0));
        std::fflush(stdout);
        // The list and project go before the next round, so the space for the small and the large
        // set is not needed together.
        QFile::remove(list);
        QFile::remove(loadProject);
        // The check follows the output, so the figures of a failed round can still be read. A
        // failure with the small list ends the program before the large one is written.
        if (!r.ok || r.written != n || again.written != n) {
            std::printf("error=%s: %d of %d parcels written, %d reloaded%s%s\n", key("load").constData(), r.written, n,
                        again.written, r.error.isEmpty() ? "" : ": ", r.error.toUtf8().constData());
            return 1;
        }
    }
    return 0;
}
