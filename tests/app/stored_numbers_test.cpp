// A value counts as a number only when it is stored as one: a small project
// of every kind has every numeric value column of the schema (and the factor
// columns the program adds) planted with values that are no finite number (a
// text, a text with a leading number, both infinities, a blob), against its
// twin with NULL in the same cells (the open of the project, of the format
// before the checks, clears them and names each; they are planted again
// after it, past the checks). Every calculation and export of the
// ribbon runs on both: what each stores and publishes is the same, and each
// parcel an export leaves out is named in its protocol.
#include "platform/TextFile.h"
#include "EveryKindProject.h"

#include "market_model/GroupValuation.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/Modelling.h"
#include "market_model/groups/GroupCounts.h"
#include "market_model/groups/Groupings.h"
#include "market_model/kind3/Kind3ListPage.h"
#include "parcels/CostChain.h"
#include "parcels/ParcelList.h"
#include "parcels/kind1/Kind1Page.h"
#include "parcels/kind1/Kind1Valuation.h"
#include "parcels/kinds/Kind5Valuation.h"
#include "parcels/kinds/KindPages.h"
#include "parcels/statistics/DistrictCorrection.h"
#include "parcels/statistics/SubgroupStatistics.h"
#include "platform/Feedback.h"
#include "platform/JobResultOf.h"
#include "shell/ProjectSettings.h"
#include "shell/app/RibbonActions.h"
#include "shell/data/NumberChecks.h"
#include "shell/data/ProjectConversion.h"
#include "soil_valuation/driver/SoilValues.h"
#include "xml_exchange/export/FundExport.h"
#include "xml_exchange/export/RegisterExport.h"

#include <QDirIterator>
#include <iostream>
#include <mutex>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The values planted, as SQL literals; the twin has NULL.
const QStringList kPlanted = {"'abc'", "'12,5 га'", "9e999", "-9e999", "x'3132'"};

// ---- the project --------------------------------------------------------------

struct Cell {
    QString table, column;
    qint64 rowid;
    int value; // of kPlanted
    QString key; // the row as the conversion's protocol names it
};

// The values planted as the program reads them back.
const QVariantList kPlantedValues = {QStringLiteral("abc"), QStringLiteral("12,5 га"),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(), QByteArray("12")};

// The key a row is named by: its key columns, else its row number.
QString rowKey(sqlite3* h, const QString& table, qint64 rowid)
{
    QStringList parts;
    SqlStatement st(h, QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk"));
    st.bind(1, table);
    while (st.step()) {
        const QString key = st.value(0).toString();
        parts << key + QStringLiteral(" = ")
                + QueryValue(h, QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE rowid = ?").arg(key, table), {rowid})
                      .toString();
    }
    return parts.isEmpty() ? QStringLiteral("rowid = %1").arg(rowid) : parts.join(QStringLiteral(", "));
}

// The value columns: every column of a numeric kind (SQLite's INTEGER, REAL
// or NUMERIC affinity of its declared type), the factor columns among them.
// Keys are not: a row's key is its identity, required, and a project whose
// key is no number cannot be converted (the open refuses it).
QStringList valueColumns(sqlite3* h, const QString& table)
{
    QStringList columns;
    SqlStatement st(h, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    while (st.step()) {
        const QString type = st.value(2).toString().toUpper();
        const bool text = type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT")
            || type.contains("BLOB") || type.isEmpty();
        if (st.value(5).toInt() == 0 && (type.contains("INT") || !text))
            columns << st.value(1).toString();
    }
    return columns;
}

// Tables no calculation or export reads a value of: the history, the
// settings (typed, read as text), the export requisites, the critical values
// of Fisher's F (a constant table of the program).
const QStringList kNotRead = {"Logs", "Operations", "ProjectData2", "FdFields", "Fisher"};

// The cells planted: value v of column j of a table in its row (5j + v), so
// that many rows stay whole; every value column of every table that has rows
// but those ("Table.Column") a command keeps whole.
std::vector<Cell> plantedCells(sqlite3* h, QStringList* unplanted, const QStringList& whole = {})
{
    std::vector<Cell> cells;
    for (const QString& table : ProjectTables(h)) {
        if (kNotRead.contains(table))
            continue;
        const QStringList columns = valueColumns(h, table);
        std::vector<qint64> rows;
        SqlStatement st(h, QStringLiteral("SELECT rowid FROM \"%1\" ORDER BY rowid").arg(table));
        while (st.step())
            rows.push_back(st.int64(0));
        for (int j = 0; j < columns.size(); ++j) {
            if (whole.contains(table + u'.' + columns[j]))
                continue;
            if (rows.empty()) {
                *unplanted << table + u'.' + columns[j];
                continue;
            }
            // A table of fewer rows takes fewer values in each column, other
            // values in the next column.
            const int n = std::min<int>(int(kPlanted.size()), int(rows.size()));
            for (int v = 0; v < n; ++v)
                cells.push_back({table, columns[j], rows[size_t(j * kPlanted.size() + v) % rows.size()],
                                 (j + v) % int(kPlanted.size()), QString()});
        }
    }
    return cells;
}

// A NOT NULL value column could not hold the twin's NULL: the constraint
// goes in both projects.
void allowNulls(sqlite3* program, const std::vector<Cell>& cells)
{
    const OtherProgramHandle other(program);
    sqlite3* h = other.h;
    ExecSql(h, "PRAGMA writable_schema = ON");
    QSet<QString> columns; // each column once, whatever its cells
    for (const Cell& c : cells) {
        if (columns.contains(c.table + u'.' + c.column))
            continue;
        columns.insert(c.table + u'.' + c.column);
        const QString sql = QueryValue(h, "SELECT sql FROM sqlite_master WHERE name = ?", {c.table}).toString();
        const QRegularExpression notNull(QStringLiteral("(\\b%1\\s+\\w+)\\s+NOT NULL").arg(c.column));
        QString changed = sql;
        changed.replace(notNull, QStringLiteral("\\1"));
        if (changed != sql)
            ExecSql(h, "UPDATE sqlite_master SET sql = ? WHERE name = ?", {changed, c.table});
    }
    const int version = QueryValue(h, "PRAGMA schema_version").toInt();
    ExecSql(h, QStringLiteral("PRAGMA schema_version = %1").arg(version + 1));
    ExecSql(h, "PRAGMA writable_schema = OFF");
}

struct Twin {
    std::unique_ptr<ProjectFixture> p;
    std::vector<Cell> cells;
    QHash<QString, QString> before; // each cell as planted (quote()), by "table.column.rowid"
    int excludedAnalogs = 0;

    // `literals`: what goes in the planted cells (by Cell::value), kPlanted
    // unless given.
    explicit Twin(bool planted, const QStringList& whole = {}, const QStringList& literals = kPlanted)
    {
        // A project of the format before the checks: the open converts it.
        p = std::make_unique<ProjectFixture>([planted, &whole, &literals, this](sqlite3* h) {
            AddEveryKindProject(h);
            QStringList unplanted;
            cells = plantedCells(h, &unplanted, whole);
            allowNulls(h, cells);
            ExecSql(h, "PRAGMA foreign_keys = OFF");
            ExecSql(h, "BEGIN");
            for (size_t i = 0; i < cells.size(); ++i)
                ExecSql(h, QStringLiteral("UPDATE \"%1\" SET \"%2\" = %3 WHERE rowid = %4")
                               .arg(cells[i].table, cells[i].column,
                                    planted ? literals[cells[i].value] : QStringLiteral("NULL"))
                               .arg(cells[i].rowid));
            // The analogs whose price is planted are excluded ones: the
            // modelling leaves them out, and where they sort must not move
            // the others.
            QSet<qint64> excludePlanted;
            for (const Cell& c : cells)
                if (c.table == QLatin1String("Analogs") && c.column == QLatin1String("Exclude"))
                    excludePlanted << c.rowid;
            for (const Cell& c : cells)
                if (c.table == QLatin1String("Analogs") && c.column == QLatin1String("SCCost")
                    && !excludePlanted.contains(c.rowid)) {
                    ExecSql(h, "UPDATE Analogs SET \"Exclude\" = 1 WHERE rowid = ?", {c.rowid});
                    ++excludedAnalogs;
                }
            for (Cell& c : cells)
                c.key = rowKey(h, c.table, c.rowid);
            ExecSql(h, "COMMIT");
            ExecSql(h, "PRAGMA foreign_keys = ON");
        }, FixtureFormat::Previous);
        if (planted) {
            // The open cleared what it found (its protocol names each cell):
            // the values are planted again in the converted project, past
            // its checks, as another program could write them, so that every
            // calculation and export meets them.
            ExecSql(h(), "PRAGMA ignore_check_constraints = ON");
            ExecSql(h(), "PRAGMA foreign_keys = OFF");
            ExecSql(h(), "BEGIN");
            for (const Cell& c : cells)
                ExecSql(h(), QStringLiteral("UPDATE \"%1\" SET \"%2\" = %3 WHERE rowid = %4")
                                 .arg(c.table, c.column, literals[c.value])
                                 .arg(c.rowid));
            ExecSql(h(), "COMMIT");
            ExecSql(h(), "PRAGMA foreign_keys = ON");
            ExecSql(h(), "PRAGMA ignore_check_constraints = OFF");
        }
        for (const Cell& c : cells)
            before.insert(QStringLiteral("%1.%2.%3").arg(c.table, c.column).arg(c.rowid), quoted(c));
    }
    QString quoted(const Cell& c) const
    {
        return p->value(QStringLiteral("SELECT quote(\"%1\") FROM \"%2\" WHERE rowid = ?").arg(c.column, c.table),
                        {c.rowid})
            .toString();
    }
    sqlite3* h() const { return p->h(); }
    QSqlDatabase db() const { return p->module->database(); }

    // The lines of the conversion's protocol saved beside the project, and
    // those the cells planted must give.
    QStringList protocol() const
    {
        QStringList lines;
        if (QFileInfo::exists(ConversionProtocolPath(p->path)))
            lines = ReadTextLines(ConversionProtocolPath(p->path));
        lines.sort();
        return lines;
    }
    QStringList plantedLines() const
    {
        // A cell of a column that holds a key of a table refers to no row:
        // named as a broken link, NULL written (the columns allow it here).
        const std::vector<TableLink> links = ConversionLinks(h());
        QStringList lines;
        for (const Cell& c : cells) {
            ClearedValue v{c.table, c.key, c.column, NonNumberText(kPlantedValues[c.value])};
            for (const TableLink& l : links)
                if (l.childTable == c.table && l.childColumn == c.column) {
                    v.by = ReplacedBy::BrokenLink;
                    v.link = QStringLiteral("%1 (%2)").arg(l.parentTable, l.parentColumn);
                    break;
                }
            lines << ClearedValueLine(v);
        }
        lines.sort();
        return lines;
    }

    // Every row of every table as text; a planted cell still as planted reads
    // as NULL, as it counts.
    QStringList stored() const
    {
        QStringList out;
        for (const QString& table : ProjectTables(h())) {
            if (table == QLatin1String("Logs") || table == QLatin1String("Operations"))
                continue; // times of the run
            QStringList columns, quoted;
            SqlStatement info(h(), QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
            while (info.step()) {
                columns << info.value(1).toString();
                quoted << QStringLiteral("quote(\"%1\")").arg(columns.constLast());
            }
            SqlStatement st(h(), QStringLiteral("SELECT rowid, %1 FROM \"%2\" ORDER BY rowid").arg(quoted.join(u','), table));
            while (st.step()) {
                QString row = table + u':';
                for (int c = 0; c < columns.size(); ++c) {
                    const QString key = QStringLiteral("%1.%2.%3").arg(table, columns[c]).arg(st.int64(0));
                    const QString value = st.value(c + 1).toString();
                    const auto planted = before.constFind(key);
                    row += (planted != before.cend() && *planted == value ? QStringLiteral("NULL") : value) + u'|';
                }
                out << row;
            }
        }
        return out;
    }
};

// ---- what the commands read ---------------------------------------------------

// The columns the statements of a command read ("table.column"), seen by an
// authorizer that every connection opened in the process gets (the job's
// own connections too) while it is installed.
class ReadColumns {
public:
    ReadColumns() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&ReadColumns::install)); }
    ~ReadColumns() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&ReadColumns::install)); }
    // Records only while a command runs, not while the twins are made or compared.
    void record(bool on) { recording().store(on); }
    QSet<QString> columns() const
    {
        std::lock_guard lock(mutex());
        return seen();
    }

private:
    static std::atomic<bool>& recording()
    {
        static std::atomic<bool> on{false};
        return on;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QSet<QString>& seen()
    {
        static QSet<QString> s;
        return s;
    }
    static int authorize(void*, int action, const char* table, const char* column, const char*, const char*)
    {
        if (action == SQLITE_READ && recording() && table && column && *column) {
            std::lock_guard lock(mutex());
            seen().insert(QString::fromUtf8(table) + u'.' + QString::fromUtf8(column));
        }
        return SQLITE_OK;
    }
    static int install(sqlite3* h, const char**, const sqlite3_api_routines*)
    {
        sqlite3_set_authorizer(h, &ReadColumns::authorize, nullptr);
        return SQLITE_OK;
    }
};

// ---- the commands -------------------------------------------------------------

struct Published {
    QStringList values; // what the command shows or stores elsewhere: equal in both runs
    // An export's elements of parcels and analogs: what the planted run
    // publishes the twin publishes too; a parcel it leaves out is named.
    QStringList elements;
    QStringList lines; // its protocol, messages and errors
};

// The elements of the documents that publish one parcel or analog each.
QStringList elementsOf(const QStringList& files)
{
    static const QRegularExpression element(QStringLiteral(
        "<Parcel CadastralNumber=.*?</Parcel>|<object><cad_number>.*?</object>|<Real_Estate\\b.*?</Real_Estate>|"
        "<Object_Analog>.*?</Object_Analog>"));
    QStringList out;
    for (const QString& file : files)
        for (auto m = element.globalMatch(file); m.hasNext();)
            out << m.next().captured(0);
    out.sort();
    return out;
}

QString figures(const StatisticsTable& t)
{
    QStringList out;
    for (const DistrictStats& r : t.rows) {
        QStringList v{r.code, QString::number(r.nodeAverage), QString::number(r.nodeCount)};
        for (const auto* list : {&r.average, &r.minimum, &r.maximum, &r.count})
            for (const double x : *list)
                v << QString::number(x);
        out << v.join(u' ');
    }
    return out.join(u'\n');
}

const std::vector<StatisticsNode> kNodes = {
    {"Регион", "0100000000000"}, {"Район 1", "0100000100000"}, {"Район 2", "0100200000000"}};

// The computed columns of a page's statement, row by row.
QStringList pageRows(sqlite3* h, const QString& sql)
{
    CostChainShape all;
    all.leadingColumns = true;
    const QStringList computed = CostChainColumns(all);
    QStringList out;
    SqlStatement st(h, sql);
    while (st.step()) {
        QString row;
        for (int c = 0; c < st.columnCount(); ++c)
            if (computed.contains(st.columnName(c)) || st.columnName(c) == QLatin1String("ID")
                || st.columnName(c) == QLatin1String("ParcelID"))
                row += st.columnName(c) + u'=' + QString::number(st.value(c).typeId()) + u':'
                    + st.value(c).toString() + u' ';
        out << row;
    }
    return out;
}

CostChainSettings settingsOf(const Twin& t)
{
    QString warning;
    return ReadCostChainSettings(t.db(), warning);
}

// The files under a folder, by their path in it, with their bytes.
QStringList filesUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        static const QRegularExpression package(QStringLiteral("FD_GKO[^/]*"));
        QString name = QDir(folder).relativeFilePath(path);
        name.replace(package, QStringLiteral("FD_GKO"));
        out << name + u'\n' + QString::fromUtf8(f.readAll());
    }
    out.sort();
    return out;
}

Published registerExport(Twin& t, RegisterExportMode mode)
{
    QTemporaryDir out;
    RegisterExportInput in;
    in.mode = mode;
    in.requisites.documentDate = QDate(2026, 1, 1);
    in.requisites.senderName = QStringLiteral("ГБУ");
    in.requisites.recipientKod = QStringLiteral("987654321012");
    in.dateMask = QStringLiteral("ГГГГ-ММ-ДД");
    in.naming.folder = out.path();
    in.naming.sender = QStringLiteral("ГБУ");
    in.naming.recipient = QStringLiteral("987654321012");
    in.naming.date = QDate(2026, 12, 12);
    in.naming.guid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    if (mode == RegisterExportMode::CostDictionary)
        in.dictionary = DictionaryStatsFrom(ComputeDistrictStatistics(t.db(), kNodes, StatisticsGrouping::Segment, true));
    QDir(out.path()).mkpath(in.naming.guid); // the realty entry's folder, made by its dialog
    Feedback feedback;
    const RegisterExportResult r = RunRegisterExport(t.db(), in, &feedback);
    Published p;
    p.elements = elementsOf(filesUnder(out.path()));
    if (mode == RegisterExportMode::CostDictionary)
        p.values = filesUnder(out.path());
    p.lines << feedback.Protocol() << r.error;
    return p;
}

struct Command {
    const char* name;
    QStringList actions; // the ribbon's commands it stands for
    std::function<Published(Twin&)> run;
    QStringList whole = {}; // value columns ("Table.Column") its twins keep whole
};

// Whether the soil values' run must compute (the overflow test's figures
// are refused by its checks of the inputs, with their names).
bool soilsMustCompute = true;

// The soil values of every land-use unit of the region. `mustCompute`: the
// run gets past its checks and computes the units.
Published soilValues(Twin& t, bool mustCompute)
{
    mustCompute = mustCompute && soilsMustCompute;
    soilvalue::SoilValuePlan plan;
    Published p;
    const QString refusal = soilvalue::PrepareSoilValueRun(t.db(), t.p->session(), soilvalue::RunScope::District,
                                                           soilvalue::UnitsOfArea(t.db(), "01%"), 3, 5, &plan);
    p.lines << refusal;
    if (refusal.isEmpty()) {
        soilvalue::SoilValueJob job(plan);
        Feedback feedback;
        const JobResult r = job.Run(feedback);
        const auto report = JobResultOf<soilvalue::SoilValueReport>(r);
        p.lines << r.error << soilvalue::SoilValueRunMessage(report);
        if (mustCompute) {
            EXPECT_TRUE(r.error.isEmpty() && report.anyComputed()) << p.lines.join(u'\n').toStdString();
        }
    } else if (mustCompute) {
        ADD_FAILURE() << refusal.toStdString();
    }
    return p;
}

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
        {"the kind-1 valuation", {"aType1Calc"},
         [](Twin& t) {
             const Kind1RunOutcome r = ValueKind1Units(t.p->session(), t.h(), {{1, "Колхоз"}, {2, "Совхоз"}}, nullptr);
             return Published{{}, {}, {r.error}};
         }},
        // An empty manure price, humus per ton of manure or crop price in
        // any subzone refuses the whole run before it reads a soil: with them
        // planted both twins are refused alike; the run that computes keeps
        // them whole.
        {"the soil values, refused", {}, [](Twin& t) { return soilValues(t, false); }},
        {"the soil values", {"aYields", "aValDoxod", "aZatrVU", "aZorSevooborot", "aZorSevooborot2", "aZorPochvyUPKS"},
         [](Twin& t) { return soilValues(t, true); },
         {"AgroZones.Cena1T", "AgroZones.G1T", "VegetableCosts.CenaV"}},
        {"the pages of kinds 1, 2, 4 to 7 and of all parcels",
         {"aType2Calc", "aType4Calc", "aType6Calc", "aType7Calc", "aParcelsTotal"},
         [](Twin& t) {
             const CostChainSettings s = settingsOf(t);
             Published p;
             p.values << pageRows(t.h(), Kind1PageSelect(s));
             for (int kind : {2, 4, 5, 6, 7})
                 p.values << pageRows(t.h(), KindPageSelect(kind, s));
             p.values << pageRows(t.h(), ParcelListSelect(*t.p->module));
             for (const Kind1ChartBar& bar : Kind1ChartBars(t.h(), 0, {}))
                 p.values << QStringLiteral("bar %1 %2 %3").arg(bar.Label()).arg(bar.area ? QString::number(*bar.area) : QStringLiteral("none")).arg(bar.count);
             return p;
         }},
        {"the kind-3 page and valuation", {"aType3Calc", "aParcelsSt3"},
         [](Twin& t) {
             const Kind3RunOutcome r = ValueKind3Groups(t.h(), Kind3LeavesUnder(t.h(), 1));
             Published p{pageRows(t.h(), Kind3PageSelect(settingsOf(t), Kind3FactorColumns(t.h()))), r.messages, {}};
             p.lines << r.error;
             return p;
         }},
        {"the kind-5 valuation", {"aType5Calc"},
         [](Twin& t) {
             const Kind5Outcome r = ValueKind5Parcels(
                 t.h(),
                 "SELECT Parcels.ID AS ParcelID, CadastralNo2, BorderPerimetrs, BorderSCCosts "
                 "FROM Type5 JOIN Parcels ON Parcels.ID = Type5.ParcelID",
                 {}, nullptr);
             return Published{{}, {}, {r.error}};
         }},
        {"the groups, their counts and the modelling", {"aGroups", "aAnalogs"},
         [](Twin& t) {
             Published p;
             const qint64 grouping = AddGrouping(t.h(), "Новая");
             WriteSplittingRanges(t.h(), grouping, 12, SplitWay::Count, 2);
             for (const qint64 child : BuildGroups(t.p->session(), t.h(), grouping, true))
                 p.values << QString::number(child);
             GroupClauses clauses(t.h());
             for (const CountBar& bar : GroupBars(clauses, 1))
                 p.values << QStringLiteral("count %1 %2").arg(bar.label).arg(bar.count);
             GroupModelling m;
             p.values << QString::number(m.CalculateModels(t.h(), 2));
             for (int model = 0; model < 3; ++model)
                 for (const KOEF_MODEL_DATA& k : m.Coefs(model))
                     p.values << QString::number(k.Coef, 'g', 12);
             p.lines << m.LastError << m.NoFigures;
             return p;
         }},
        {"the statistics and the district correction", {"aStatInfo", "aStatInfo2", "aStatInfo3"},
         [](Twin& t) {
             Published p;
             p.values << figures(ComputeDistrictStatistics(t.db(), kNodes, StatisticsGrouping::Segment, true))
                      << figures(ComputeDistrictStatistics(t.db(), kNodes, StatisticsGrouping::Kind, true));
             const SubgroupRangeSource* source = t.p->module->findPart<SubgroupRangeSource>();
             p.values << figures(ComputeSubgroupStatistics(t.db(), kNodes, CollectSubgroups(t.h(), 1), *source));
             p.values << figures(RunDistrictCorrection(t.db(), t.p->session(), kNodes).statistics);
             return p;
         }},
        {"the district export", {"aDistrSCCostXML"},
         [](Twin& t) {
             Published p = registerExport(t, RegisterExportMode::LandValuation);
             const Published blocks = registerExport(t, RegisterExportMode::LandValuationByBlocks);
             const Published dictionary = registerExport(t, RegisterExportMode::CostDictionary);
             EXPECT_EQ(p.elements, blocks.elements);
             p.values << dictionary.values;
             p.lines << dictionary.lines;
             return p;
         }},
        {"the realty-entry export", {"aIerXml"}, [](Twin& t) { return registerExport(t, RegisterExportMode::RealtyEntry); }},
        {"the data-fund export", {"aFdXML"},
         [](Twin& t) {
             QTemporaryDir out;
             FdExportInput in;
             in.folder = out.path();
             in.projectFileName = QStringLiteral("Кадастр.nuva");
             in.requisites.dateDoc = QDate(2024, 3, 1);
             in.requisites.reportNumber = QStringLiteral("7");
             in.requisites.customerName = QStringLiteral("Заказчик");
             in.requisites.juridicName = QStringLiteral("ГБУ");
             in.requisites.appraisers = {{"Иванов", "Иван", "", "ГБУ"}};
             in.requisites.appraisersEntered = true;
             in.today = [] { return QDate(2024, 1, 31); };
             const FdExportResult r = RunFdExport(t.db(), in);
             Published p;
             p.elements = elementsOf(filesUnder(out.path()));
             p.lines << r.memo << r.error;
             return p;
         }},
    };
    return commands;
}

// The first rows that differ, planted run first.
std::string differences(const QStringList& a, const QStringList& b)
{
    QStringList out;
    for (int i = 0; i < std::max(a.size(), b.size()) && out.size() < 12; ++i)
        if (a.value(i) != b.value(i))
            out << QStringLiteral("planted: ") + a.value(i).left(400) << QStringLiteral("null:    ") + b.value(i).left(400);
    return out.join(u'\n').toStdString();
}

} // namespace

TEST(StoredNonNumbers, EveryCalculationAndExportTakesThemAsMissing)
{
    QElapsedTimer timer;
    timer.start();
    // Every calculation and export of the ribbon is run here.
    QStringList listed;
    for (const Command& c : Commands())
        listed << c.actions;
    QStringList missing;
    for (const RibbonTabSpec& tab : RibbonTabSpecs())
        if (tab.caption == QLatin1String("Расчет кадастровой стоимости")
            || tab.caption == QLatin1String("Выгрузка данных в XML"))
            for (const RibbonGroupSpec& group : tab.groups)
                for (const QString& action : group.actions)
                    if (!listed.contains(action))
                        missing << action;
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u' ').toStdString();

    QStringList unplanted; // value columns of the tables the twins leave empty
    size_t cellCount = 0;
    {
        Twin probe(true);
        plantedCells(probe.h(), &unplanted);
        cellCount = probe.cells.size();
        // The open converted the project and listed each value planted,
        // nothing else; its NULL twin had nothing to list.
        EXPECT_EQ(differences(probe.protocol(), probe.plantedLines()), "");
        EXPECT_GE(probe.excludedAnalogs, 4);
        // The cells planted cover every column that keeps the rule of a
        // number (its check in the converted schema) of every table that
        // has rows, but the tables nothing reads a value of.
        QSet<QString> checked, planted;
        static const QRegularExpression check(QStringLiteral("CONSTRAINT \"([^\"]+)\" CHECK"));
        SqlStatement st(probe.h(), "SELECT name, sql FROM sqlite_master WHERE type = 'table'");
        while (st.step())
            if (!kNotRead.contains(st.value(0).toString()))
                for (auto m = check.globalMatch(st.value(1).toString()); m.hasNext();)
                    checked << m.next().captured(1);
        for (const QString& column : unplanted)
            checked.remove(column);
        // A key is the row's identity, never planted (valueColumns).
        for (const QString& table : ProjectTables(probe.h()))
            for (const QString& key : FirstColumn(probe.h(), "SELECT name FROM pragma_table_info(?) WHERE pk > 0", {table}))
                checked.remove(table + u'.' + key);
        for (const Cell& c : probe.cells)
            planted << c.table + u'.' + c.column;
        QStringList left = QStringList(QSet<QString>(checked).subtract(planted).values());
        left.sort();
        EXPECT_TRUE(left.isEmpty()) << "numeric columns never planted: " << left.join(u' ').toStdString();
        EXPECT_GT(planted.size(), 200);
    }
    EXPECT_TRUE(Twin(false).protocol().isEmpty());
    ReadColumns read;
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.name);
        // One project open at a time: the data module's connection is the program's.
        struct Run {
            Published published;
            QStringList stored;
        };
        const auto run = [&c, &read](bool planted) {
            Twin t(planted, c.whole);
            Published p;
            read.record(true);
            try {
                p = c.run(t);
            } catch (const DatabaseError& e) { // a refusal: what is stored is compared all the same
                p.lines << e.text;
            }
            read.record(false);
            return Run{p, t.stored()};
        };
        const Run a = run(true);
        const Run b = run(false);
        EXPECT_EQ(differences(a.published.values, b.published.values), "");
        EXPECT_EQ(differences(a.stored, b.stored), "");
        // What the planted run publishes the twin publishes; a parcel it
        // leaves out is named in its protocol.
        QStringList extra = a.published.elements;
        for (const QString& e : b.published.elements)
            extra.removeOne(e);
        EXPECT_TRUE(extra.isEmpty()) << extra.join(u'\n').left(2000).toStdString();
        const QString published = a.published.elements.join(u'\n');
        const QString protocol = a.published.lines.join(u'\n');
        static const QRegularExpression number(QStringLiteral("\\d\\d:\\d\\d:\\d+:\\d+"));
        for (const QString& e : b.published.elements) {
            const QString parcel = number.match(e).captured(0);
            if (!parcel.isEmpty() && !published.contains(parcel)) {
                EXPECT_TRUE(protocol.contains(parcel)) << parcel.toStdString() << " left out without a line";
            }
        }
    }
    // Every value column a command reads is planted: a table that a
    // calculation or an export reads and the twins leave empty (a new
    // normative table, say) fails here until the twins hold rows of it. Left
    // empty are the price list of the reference pages (PriceCosts) and the
    // staging table of the cost import (RegZatraty): only their page and the
    // import read them.
    const QSet<QString> columns = read.columns();
    QStringList readButEmpty, notRead;
    for (const QString& column : unplanted)
        (columns.contains(column) ? readButEmpty : notRead) << column;
    EXPECT_TRUE(readButEmpty.isEmpty()) << "read by a command, never planted: " << readButEmpty.join(u' ').toStdString();
    std::cout << "planted cells: " << cellCount << ", value columns read by no command and not tried: "
              << notRead.join(u' ').toStdString() << "\nrun time: " << timer.elapsed() << " ms\n";
}

// Finite figures whose sums, products or quotients overflow (1e308 + 1.5e308,
// 1e300 x 1e300, 1e300 on 1e-300 m2, the largest number) planted where the
// twins plant non-numbers: every calculation and export of the ribbon shows,
// stores and publishes no value that is no finite number, and each parcel
// the twin with NULL in those cells publishes and the run leaves out is named
// in the run's protocol.
TEST(StoredNonNumbers, FiguresThatOverflowWhenCombinedAreNeitherShownStoredNorPublished)
{
    const QStringList overflowing = {"1e308", "1.5e308", "1e300", "1e-300", "1.7976931348623157e308"};
    ASSERT_EQ(overflowing.size(), kPlanted.size());
    soilsMustCompute = false;
    // An infinity as a page, a figure (QString::number, FormatFloat) or
    // SQLite's quote() writes it, and a NaN.
    static const QRegularExpression notFinite(QStringLiteral("\\b(inf|infinity|nan)\\b|e\\+999"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto found = [](const QStringList& texts) {
        QStringList out;
        for (const QString& t : texts)
            if (notFinite.match(t).hasMatch() && out.size() < 6)
                out << t.left(600);
        return out.join(u'\n').toStdString();
    };
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.name);
        const auto run = [&c](Twin& t) {
            Published p;
            try {
                p = c.run(t);
            } catch (const DatabaseError& e) {
                p.lines << e.text;
            }
            return p;
        };
        Published nulls;
        {
            Twin twin(false, c.whole);
            nulls = run(twin);
        }
        Twin t(true, c.whole, overflowing);
        const Published p = run(t);
        EXPECT_EQ(found(p.values), "");
        EXPECT_EQ(found(p.elements), "");
        EXPECT_EQ(found(t.stored()), "");
        const QString published = p.elements.join(u'\n');
        const QString protocol = p.lines.join(u'\n');
        static const QRegularExpression number(QStringLiteral("\\d\\d:\\d\\d:\\d+:\\d+"));
        for (const QString& e : nulls.elements) {
            const QString parcel = number.match(e).captured(0);
            if (!parcel.isEmpty() && !published.contains(parcel)) {
                EXPECT_TRUE(protocol.contains(parcel)) << parcel.toStdString() << " left out without a line\n" << protocol.left(1500).toStdString();
            }
        }
    }
    soilsMustCompute = true;
}
