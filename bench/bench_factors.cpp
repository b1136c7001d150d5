// The value factors over a project of 100,000 kind-3 parcels and 10,000
// analogs (offscreen).
//
// factor_ddl: a numeric and a qualitative factor added and then deleted
// through the factor page's commands (the dialog answered, the delete
// question answered Yes), with the kind-3 and analogs pages built and
// hidden as in the program: each command runs its job, the factors are read
// again and both pages let go of their factor fields and take them again.
// The baseline is the same ALTER TABLE statements run bare in one
// transaction on the same file. Best of five, interleaved.
// type3_open: the kind-3 list page with 10 factors (5 numeric, 5
// qualitative) opened sorted by the area, descending, until its first
// screen is painted; the baseline is bare SQLite running the page's
// statement with the same ORDER BY, reading every key and then the first
// 100 rows with every column. Best of five, interleaved.
#include "BenchDomains.h"
#include "BenchFiles.h"
#include "ProjectGenerator.h"
#include "grid/PexDBGrid.h"
#include "market_model/FactorHelpers.h"
#include "market_model/FactorPages.h"
#include "market_model/MarketModelData.h"
#include "market_model/analogs/formAnalogs.h"
#include "market_model/factors/FactorChange.h"
#include "market_model/factors/formFactors.h"
#include "market_model/kind3/formType3.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/data/UserPrompt.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sqlite3.h>

namespace {

// The size of the fill and also the row count the kind-3 page is checked against at the end of
// main.
constexpr int kParcels = 100000;
constexpr int kAnalogs = 10000;
constexpr int kWidth = 1400;
constexpr int kHeight = 900;
// Raised by fail() and turned into the exit code by main, so a failed check does not stop the
// remaining measurements.
int errors = 0;

double elapsedMs(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void fail(const QString& what)
{
    ++errors;
    std::printf("error=%s\n", qPrintable(what));
}

// Stands in for the user at the module's prompt, so the delete commands go through unattended.
class AlwaysYes : public UserPrompt {
public:
    bool confirm(const QString&) override { return true; }
};

// The template with the kind-3 parcels and the analogs, written once.
QString makeProject()
{
    // The folder must exist before the project file can be written into it; mkpath also succeeds
    // when it is already there.
    QDir().mkpath(QStringLiteral(NUVA_BUILD_DIR "/bench-data"));
    return bench::FreshProject(QStringLiteral(NUVA_BUILD_DIR "/bench-data/factors-100k.nuva"), [](sqlite3* h) {
        ExecSql(h,
                QStringLiteral("INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('LenCost', '2'), "
                               "('LenSCCost', '4'), ('KLADR', '0100000000000')"));
        // The recursive part counts i from 1 to kParcels. For i = 10 the row gets number
        // 01:2:000010, KLADR 0100300000000, area 100 + 79190 % 50000 = 29290 and SCCost 20. Since
        // 7919 shares no factor with 50000, the areas repeat only after 50,000 rows, so each
        // occurs twice in the 100,000. QString::arg fills just the lowest-numbered marker, %1, so
        // the %03d meant for SQLite's printf survives; a second arg() call would break it.
        ExecSql(h,
                QStringLiteral("INSERT INTO Parcels (CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Name) "
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "SELECT '01:' || (i % 9 + 1) || ':0000' || i, '01:' || (i % 9 + 1) || ':0000' || i, "
                               "'01' || printf('%03d', i % 9 + 2) || '00000000', 3, 100 + (i * 7919) % 50000, "
                               "10 + i % 300, 'Участок ' || i FROM n")
                    .arg(kParcels));
        // OR IGNORE skips a row that would break a unique constraint instead of failing the whole
        // fill.
        ExecSql(h, QStringLiteral("INSERT OR IGNORE INTO Type3 (ParcelID) SELECT ID FROM Parcels WHERE CalcNo = 3"));
        // "Exclude" is quoted because it is an SQLite keyword. Cost is the product of the two
        // columns before it: i = 1 gives area 101, SCCost 21 and cost 2121.
        ExecSql(h,
                QStringLiteral("INSERT INTO Analogs (Name, Area, SCCost, Cost, \"Exclude\", Source) "
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "SELECT printf('Аналог %05d', i), 100 + i % 900, 20 + i % 50, (100 + i % 900) * "
                               "(20 + i % 50), 0, 'Объявление' FROM n")
                    .arg(kAnalogs));
    });
}

// Fills in the session by hand, in place of a user's choice of project. The fields are set before
// OpenDatabase, which takes no path of its own.
bool openProject(Tdm& module, const QString& path)
{
    const QFileInfo info(path);
    // absolutePath() returns the folder without a trailing slash, so one is added.
    module.session().projectFolder = info.absolutePath() + QLatin1Char('/');
    module.session().projectFileName = info.fileName();
    module.session().isAdmin = true;
    module.session().programUserName = QStringLiteral("admin");
    module.session().currentOperation.ObjectName = QStringLiteral("aFactors");
    return module.OpenDatabase();
}

// Lists the factor columns of a table in table order, which lets the caller compare the lists
// before and after the commands with a plain equality.
QStringList factorColumns(sqlite3* db, const char* table)
{
    QStringList out;
    SqlStatement st(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    st.bind(1, QString::fromLatin1(table));
    while (st.step())
        if (FactorColumnId(st.value(0).toString()) >= 0)
            out << st.value(0).toString();
    return out;
}

// Gives the factor fields in grid order, starting after column 0. A page without a grid gives an
// empty list, and columns with no field are passed over.
QStringList gridFactorFields(TTablePage& page)
{
    QStringList out;
    for (int c = 1; page.Grid && c < page.Grid->GetColCount(); ++c)
        if (const Field* f = page.Grid->GetColumn(c).Field.GetField(); f && FactorColumnId(f->fieldName()) >= 0)
            out << f->fieldName();
    return out;
}

// The four commands on the factor page with both other pages built and hidden.
double factorCommandsMs(Tdm& module, FactorPages& pages)
{
    sqlite3* db = module.handle();
    // The state before the commands. Adds and deletes must cancel out, so all three values are
    // compared again at the end.
    const QStringList typeBefore = factorColumns(db, "Type3"), analogsBefore = factorColumns(db, "Analogs");
    const int factorsBefore = QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM Factors")).toInt();
    TfrmFactors& page = *pages.factors;
    TfrmFactors::DialogResult numeric, qualitative;
    numeric.factor.name = QStringLiteral("Удаленность от центра");
    numeric.factor.edIzm = QStringLiteral("км");
    qualitative.factor.name = QStringLiteral("Наличие газа");
    qualitative.factor.numeric = false;
    qualitative.values = {{0, QStringLiteral("Есть"), 1}, {0, QStringLiteral("Нет"), 2}};
    std::optional<TfrmFactors::DialogResult> answer;
    page.RunDialog = [&answer](bool, const FactorRecord&, const std::vector<FactorValue>&, bool) { return answer; };
    // Static because the runner below stays installed in the module after this function returns
    // and still writes here. It is reset for each run.
    static double jobMs = 0;
    jobMs = 0;
    // Each job is run to its end before the command goes on, so the click's time includes the job,
    // while jobMs keeps the share spent in jobs alone.
    module.jobs().setRunner([](std::unique_ptr<Job> job, const QString&) {
        QElapsedTimer j;
        j.start();
        JobResult r = RunJobAndWait(std::move(job));
        jobMs += elapsedMs(j);
        return r;
    });

    QElapsedTimer t;
    t.start();
    answer = numeric;
    page.tbAddFactorClick();
    // The new factor's ID is taken from the current record, so this relies on the add command
    // leaving the page on the factor it added. The check of the column names below would show
    // otherwise.
    const qint64 n = page.PageDataSet()->fieldByName(QStringLiteral("ID"))->asLargeInt();
    answer = qualitative;
    page.tbAddFactorClick();
    const qint64 q = page.PageDataSet()->fieldByName(QStringLiteral("ID"))->asLargeInt();
    const double addMs = elapsedMs(t);
    // Read between the two timed stretches: addMs is already taken and the timer restarts
    // afterwards, so this check costs the result nothing.
    const QStringList added = gridFactorFields(*pages.analogs);
    t.restart();
    for (qint64 id : {n, q}) {
        // The delete command is given no ID, so the factor to delete has to be made the current
        // record first.
        page.PageDataSet()->locate(QStringLiteral("ID"), {id});
        page.tbDelFactorClick();
    }
    const double ms = addMs + elapsedMs(t);
    std::printf("# factor commands %.1f ms, of which their jobs %.1f ms\n", ms, jobMs);

    // The results checked.
    const QStringList expected
        = analogsBefore + QStringList{QStringLiteral("FF%1").arg(n), QStringLiteral("VID%1").arg(q)};
    // With n = 7 and q = 8 the grid must show its earlier factor fields followed by FF7 and VID8.
    // The comparison is by position, so a wrong order fails too.
    if (added != expected)
        fail(QStringLiteral("analogs grid after the adds: %1").arg(added.join(u',')));
    if (factorColumns(db, "Type3") != typeBefore || factorColumns(db, "Analogs") != analogsBefore)
        fail(QStringLiteral("factor columns left after the deletes"));
    if (QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM Factors")).toInt() != factorsBefore)
        fail(QStringLiteral("factor rows left after the deletes"));
    // The hidden analogs page must have dropped both fields again, not just the tables.
    if (gridFactorFields(*pages.analogs) != analogsBefore)
        fail(QStringLiteral("analogs grid after the deletes"));
    return ms;
}

// The same ALTER TABLE statements bare, in one transaction.
double bareDdlMs(sqlite3* db, qint64 n, qint64 q)
{
    QElapsedTimer t;
    t.start();
    // One transaction gives one commit for all the statements, so the baseline does not pay for a
    // commit per ALTER TABLE.
    ExecSql(db, QStringLiteral("BEGIN"));
    // The flag tells a numeric factor from a qualitative one and must be the same in the add and
    // the drop of an id. Both adds come before both drops, as in the commands, and the schema ends
    // as it began, so every run starts from the same tables.
    for (const QStringList& list : {AddFactorColumnsSql(n, true), AddFactorColumnsSql(q, false),
                                    DropFactorColumnsSql(n, true), DropFactorColumnsSql(q, false)})
        for (const QString& sql : list)
            ExecSql(db, sql);
    ExecSql(db, QStringLiteral("COMMIT"));
    return elapsedMs(t);
}

// Ten factors with values in every parcel.
void addTenFactors(sqlite3* db)
{
    for (int i = 0; i < 10; ++i) {
        FactorChangeRequest r;
        r.factor.name = QStringLiteral("Фактор %1").arg(i + 1);
        // Factors 0 to 4 are numeric and 5 to 9 qualitative.
        r.factor.numeric = i < 5;
        if (!r.factor.numeric)
            r.values = {
                {0, QStringLiteral("Первое"), 1}, {0, QStringLiteral("Второе"), 2}, {0, QStringLiteral("Третье"), 3}};
        // The factor has to be applied first: its id forms the names of the columns that the
        // updates below fill.
        const qint64 id = ApplyFactorChange(db, r).factorId;
        if (r.factor.numeric) {
            // Spreads the values from 0.5 to 96.5 with a different multiplier for each factor. For
            // i = 0 and ParcelID 50 it is 150 % 97 + 0.5 = 53.5.
            ExecSql(db, QStringLiteral("UPDATE Type3 SET FF%1 = (ParcelID * %2) % 97 + 0.5").arg(id).arg(i + 3));
        } else {
            // The request carried 0 as the id of each value, so the real ids are read back; three
            // must be there for the update.
            const std::vector<FactorValue> values = ReadFactorValues(db, id);
            // Parcel 7 gives 7 % 3 = 1, so it takes the id in values[1] and FI 2. The space in "%
            // 3" keeps arg() from reading it as a marker.
            ExecSql(db,
                    QStringLiteral("UPDATE Type3 SET VID%1 = CASE ParcelID % 3 WHEN 0 THEN ? WHEN 1 THEN ? ELSE ? "
                                   "END, FI%1 = ParcelID % 3 + 1")
                        .arg(id),
                    {values[0].id, values[1].id, values[2].id});
        }
    }
}

struct OpenRun {
    // A run that ends early keeps this value and so can never replace a completed run as the best.
    double ms = 1e300;
    int rows = 0;
    int columns = 0;
    double firstArea = 0;
};

OpenRun openType3(Tdm& module)
{
    OpenRun run;
    // The dataset belongs to the module and outlives the page. It is closed before the timer
    // starts, so rows left open by an earlier use cannot shorten the run.
    DataSet* ds = MarketData(module).adsType3;
    ds->close();
    // The order is set while the dataset is closed, so the timed open reads the rows in it at
    // once.
    ds->setIndexFieldNames(QStringLiteral("Area DESC"));
    QElapsedTimer t;
    t.start();
    auto page = std::make_unique<TfrmType3>(module, nullptr);
    page->CreateGrid();
    if (!page->HasGrid())
        return run;
    // The grid's own sort fields are set to agree with the order already given to the dataset.
    page->Grid->SortFieldName = QStringLiteral("Area");
    page->Grid->SortAscending = false;
    page->resize(kWidth, kHeight);
    page->show();
    // show() alone leaves painting to the event loop; handling the pending events here brings the
    // first screen inside the measured time.
    QApplication::processEvents();
    run.ms = elapsedMs(t);
    run.rows = page->RecordCount();
    run.columns = gridFactorFields(*page).size();
    // With the descending order the first row holds the largest area, which main compares with the
    // one bare SQLite found.
    ds->first();
    run.firstArea = ds->fieldByName(QStringLiteral("Area"))->asFloat();
    page->hide();
    // The page goes before its dataset is closed and the order cleared, so the next run starts
    // from the same state with no page attached.
    page.reset();
    ds->close();
    ds->setIndexFieldNames(QString());
    return run;
}

double type3BaselineMs(sqlite3* db, const QString& select, double* firstArea)
{
    QElapsedTimer t;
    t.start();
    // Both reads share this source and order. Areas repeat in the generated parcels, so ParcelID
    // settles the ties and the order is the same every time.
    const QString ordered
        = QStringLiteral(" FROM (\n") + select + QStringLiteral("\n) AS _q ORDER BY \"Area\" DESC, \"ParcelID\"");
    qint64 sum = 0;
    {
        SqlStatement keys(db, QStringLiteral("SELECT \"ParcelID\"") + ordered);
        while (keys.step())
            sum += keys.int64(0);
    }
    SqlStatement rows(db, QStringLiteral("SELECT *") + ordered);
    const int columns = rows.columnCount();
    size_t bytes = 0;
    // The limit is tested before the step, so no 101st row is fetched.
    for (int row = 0; row < 100 && rows.step(); ++row) {
        for (int c = 0; c < columns; ++c) {
            // Asking for the text first makes SQLite convert the value, so the byte count on the
            // next line is the length of that UTF-8 text.
            sqlite3_column_text(rows.handle(), c);
            bytes += size_t(sqlite3_column_bytes(rows.handle(), c));
            if (row == 0 && rows.columnName(c) == QLatin1String("Area"))
                *firstArea = sqlite3_column_double(rows.handle(), c);
        }
    }
    // Both totals exist to prove that keys and cells were really read; a zero means the time
    // measures nothing.
    if (sum == 0 || bytes == 0)
        fail(QStringLiteral("baseline read nothing"));
    return elapsedMs(t);
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    // Qt reads the variable when the application object is built, so it is set before that. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No message box may wait for a user. Boxes whose low four flag bits are 4 get IDYES silently;
    // the others are printed as a # line and get IDOK.
    SetMessageBoxHandler([](const QString& text, int flags) {
        if ((flags & 0x0F) != 4)
            std::printf("# message: %s\n", qPrintable(text));
        return (flags & 0x0F) == 4 ? IDYES : IDOK;
    });
    const QString project = makeProject();
    if (project.isEmpty()) {
        std::printf("error=project not written\n");
        return 1;
    }
    { // a running program has painted windows before: fonts and style are loaded
        TPexDBGrid warm;
        warm.resize(200, 100);
        warm.show();
        QApplication::processEvents();
    }

    double ddlMs = 1e300, ddlBase = 1e300;
    OpenRun open;
    double openBase = 1e300, baseFirstArea = 0;
    {
        Tdm module;
        AlwaysYes yes;
        // The module is given a pointer to the local object, so yes must stay in place for as long
        // as commands can ask.
        module.setPrompt(&yes);
        if (!openProject(module, project)) {
            std::printf("error=project not opened\n");
            return 1;
        }
        FactorPages pages;
        BindFactorValueTexts(module);
        pages.factors = new TfrmFactors(module);
        pages.type3 = new TfrmType3(module, nullptr);
        pages.analogs = new TfrmAnalogs(module);
        // Called once all three pointers are set and before the grids are made, so the pages are
        // linked by the time the first command runs.
        JoinFactorPages(pages);
        for (TTablePage* p : {static_cast<TTablePage*>(pages.factors), static_cast<TTablePage*>(pages.type3),
                              static_cast<TTablePage*>(pages.analogs)}) {
            p->resize(kWidth, kHeight);
            p->CreateGrid();
        }
        pages.factors->show(); // the page of the commands; the others hidden
        QApplication::processEvents();
        // Each side starts with the write-ahead log emptied, so that neither
        // copies the other's pages into the file.
        auto checkpoint = [&module] { ExecSql(module.handle(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); };
        for (int run = 0; run < 5; ++run) {
            checkpoint();
            // The ids only serve to name columns here. The two ranges, 100000 to 100004 and 100100
            // to 100104, never meet, so the two factors of a run cannot clash.
            ddlBase = std::min(ddlBase, bareDdlMs(module.handle(), 100000 + run, 100100 + run));
            checkpoint();
            ddlMs = std::min(ddlMs, factorCommandsMs(module, pages));
        }
        // The three pages go before the ten factors are added, so no hidden page is left to follow
        // that change or to share the dataset with the timed kind-3 page.
        for (TTablePage* p : {static_cast<TTablePage*>(pages.factors), static_cast<TTablePage*>(pages.type3),
                              static_cast<TTablePage*>(pages.analogs)})
            delete p;

        // Done after the DDL runs, so those work on tables without the ten extra factors.
        addTenFactors(module.handle());
        // This page is never shown and only supplies the statement. It is made after the factors
        // were added, so that the statement can take in their columns.
        TfrmType3 probe(module, nullptr);
        const QString select = probe.BaseSql();
        type3BaselineMs(module.handle(), select, &baseFirstArea); // the file cache the same for both
        for (int run = 0; run < 5; ++run) {
            openBase = std::min(openBase, type3BaselineMs(module.handle(), select, &baseFirstArea));
            // The whole record of the fastest run is kept, so the rows, columns and first area
            // checked below belong to the time that is printed.
            const OpenRun r = openType3(module);
            if (r.ms < open.ms)
                open = r;
        }
    }
    if (open.rows != kParcels)
        fail(QStringLiteral("kind-3 page rows %1").arg(open.rows));
    if (open.columns != 10)
        fail(QStringLiteral("kind-3 page factor columns %1").arg(open.columns));
    // Exact comparison is enough: both sides read the same stored number. The largest generated
    // area is 100 + 49999 = 50099.
    if (open.firstArea != baseFirstArea)
        fail(QStringLiteral("first area %1, bare %2").arg(open.firstArea).arg(baseFirstArea));

    std::printf("kind3_parcels=%d\n", kParcels);
    std::printf("analogs=%d\n", kAnalogs);
    std::printf("factor_ddl_ms=%.1f\n", ddlMs);
    std::printf("factor_ddl_baseline_ms=%.1f\n", ddlBase);
    // The floor of 0.001 ms keeps the division from failing on a baseline of zero.
    std::printf("factor_ddl_ratio=%.2f\n", ddlMs / std::max(ddlBase, 0.001));
    std::printf("type3_rows=%d\n", open.rows);
    std::printf("type3_factor_columns=%d\n", open.columns);
    std::printf("type3_open_ms=%.1f\n", open.ms);
    std::printf("type3_open_baseline_ms=%.1f\n", openBase);
    std::printf("type3_open_ratio=%.2f\n", open.ms / std::max(openBase, 0.001));
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    return errors ? 1 : 0;
}
