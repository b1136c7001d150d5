// The market model's fits and kind-3 valuation against bare baselines.
//   fit_ms / fit_baseline_ms: the three models (linear, multiplicative,
//     exponential, the logarithm blocks included) of 1,000 groups of 500
//     analogs (250 training rows) with 10 factors, from the same in-memory
//     training blocks, against Eigen's ColPivHouseholderQR solving the same
//     least-squares problems alone.
//   kind3_value_ms / kind3_baseline_ms: the kind-3 valuation of 200,000
//     parcels in 200 groups with 10 factors, against bare SQLite running per
//     group the same SELECT and one prepared UPDATE per parcel of
//     precomputed values, in the same transaction and savepoints.
//   refit_ms: the modelling of one group of 5,000 analogs with 20 factors.
#include "BenchDomains.h"
#include "market_model/GroupValuation.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/ModelFormula.h"
#include "market_model/Modelling.h"
#include "market_model/groups/GroupClause.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

#include <Eigen/Dense>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <random>
#include <sqlite3.h>

namespace {

constexpr int kGroups = 1000;
constexpr int kTraining = 250;
constexpr int kFactors = 10;
constexpr int kParcels = 200000;
// Has to divide kParcels evenly: 200,000 / 200 gives 1,000 parcels per group, and the ranges on
// factor 1 are laid out from that quotient.
constexpr int kValueGroups = 200;
constexpr int kRefitAnalogs = 5000;
constexpr int kRefitFactors = 20;

// Each block is stored column by column: the price in column 0, then the factors, 250 values each.
// Factor 3 of row 7 is therefore at 3 * 250 + 7 = 757. All values are positive, with factors from
// 1 and prices from 450, because logarithms are taken of both.
std::vector<std::vector<double>> trainingBlocks(std::mt19937& rng)
{
    std::uniform_real_distribution<double> x(1, 100), noise(0.9, 1.1);
    std::vector<std::vector<double>> blocks(kGroups);
    for (auto& b : blocks) {
        b.assign(std::size_t(kTraining) * (kFactors + 1), 0);
        for (int r = 0; r < kTraining; ++r) {
            double y = 500;
            for (int f = 1; f <= kFactors; ++f) {
                const double v = x(rng);
                b[std::size_t(f) * kTraining + r] = v;
                y += v * f;
            }
            // The noise of up to 10 percent either way keeps the price from being an exact linear
            // function of the factors.
            b[std::size_t(r)] = y * noise(rng);
        }
    }
    return blocks;
}

// Returns the milliseconds for fitting every block. The fits object is created anew for each
// block, so its allocation is part of the measured time.
double fitOurs(const std::vector<std::vector<double>>& blocks, double& check)
{
    QElapsedTimer t;
    t.start();
    for (const auto& b : blocks) {
        ModelFits fits;
        FitModels(b.data(), kTraining, kFactors, fits);
        // Index 0 is the constant, index 1 the first factor. A model without coefficients adds 0
        // instead of being indexed past its end.
        check += fits.coefs[0].empty() ? 0 : fits.coefs[0][1].Coef;
    }
    return t.nsecsElapsed() / 1e6;
}

// Solves the same block three times, taking logarithms in place between the solves, so the order
// of the steps decides which model each solve fits. Building the matrix and taking the logarithms
// are part of the measured time.
double fitBaseline(const std::vector<std::vector<double>>& blocks, double& check)
{
    QElapsedTimer t;
    t.start();
    const int n = kTraining, k = kFactors + 1;
    for (const auto& b : blocks) {
        // Works on a copy, since the logarithms below overwrite the data and the blocks are used
        // again by later runs.
        std::vector<double> data(b);
        auto solve = [&]() {
            // The column of ones yields the constant, so the unknowns are 11 for 10 factors.
            // Columns lie contiguously in the block and can be mapped straight into the matrix.
            Eigen::MatrixXd x(n, k);
            x.col(0).setOnes();
            for (int c = 1; c < k; ++c)
                x.col(c) = Eigen::Map<const Eigen::VectorXd>(data.data() + std::size_t(c) * n, n);
            Eigen::Map<const Eigen::VectorXd> y(data.data(), n);
            Eigen::VectorXd sol = x.colPivHouseholderQr().solve(y);
            return sol(1);
        };
        check += solve();
        // With the logarithm of the price against the plain factors, the second solve is the
        // exponential model.
        for (int r = 0; r < n; ++r)
            data[std::size_t(r)] = std::log(data[std::size_t(r)]);
        solve();
        // Starts at n to skip the price column, whose logarithm is already taken. With both sides
        // logarithmic, the third solve is the multiplicative model.
        for (std::size_t i = std::size_t(n); i < data.size(); ++i)
            data[i] = std::log(data[i]);
        solve();
    }
    return t.nsecsElapsed() / 1e6;
}

// Copies the empty project that lies beside the program into the temporary folder and ends the
// process if that fails. QFile::copy refuses an existing target, so each name can be used once per
// folder.
QString fresh(const QTemporaryDir& dir, const char* name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb"), path)) {
        std::fprintf(stderr, "Kadastr.mdb not found beside the program\n");
        std::exit(1);
    }
    return path;
}

// Gives the factors the fixed IDs 1 to count, so that callers can name the columns FF1, FF2 and so
// on without looking them up. Analogs needs the columns only where models are fitted from it; the
// valuation works from stored coefficients.
void addFactors(sqlite3* h, int count, bool analogs)
{
    for (int f = 1; f <= count; ++f) {
        ExecSql(h,
                "INSERT INTO Factors (ID, Name, Numeric, DataSource, EdIzm, Standart, Modeling) "
                "VALUES (?, ?, 1, 'User', '', 1, 1)",
                {f, QStringLiteral("Фактор %1").arg(f, 2, 10, QChar(u'0'))});
        ExecSql(h, QStringLiteral("ALTER TABLE Type3 ADD COLUMN FF%1 REAL").arg(f));
        if (analogs)
            ExecSql(h, QStringLiteral("ALTER TABLE Analogs ADD COLUMN FF%1 REAL").arg(f));
    }
}

// The entries of leaves and where belong together by position. The per-parcel vectors are indexed
// by the ID itself, so they hold one element more than there are parcels and element 0 is unused.
struct ValuationProject {
    std::vector<Kind3Group> leaves;
    std::vector<QString> where;
    std::vector<double> value; // per parcel ID
    std::vector<double> area;
};

// Fills the project in one transaction and computes beforehand what the baseline needs: the WHERE
// text of each group and the price of each parcel. Neither cost then falls into the baseline's
// time.
ValuationProject makeValuationProject(sqlite3* h, std::mt19937& rng)
{
    ValuationProject vp;
    std::uniform_real_distribution<double> x(1, 100), areas(100, 5000);
    ExecSql(h, "BEGIN");
    addFactors(h, kFactors, false);
    ExecSql(h, "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, NULL, 'Все')");
    ExecSql(h, "INSERT INTO Parcels3St (GroupID) VALUES (1)");
    const int perGroup = kParcels / kValueGroups;
    // All groups share one linear model: 300 + 0.5 * F1 + 1.0 * F2 and so on up to 5.0 * F10. The
    // label lists are empty because every factor is numeric, but there must be one per factor to
    // keep the positions aligned.
    StoredModel model;
    model.coefs.push_back(300);
    for (int f = 1; f <= kFactors; ++f) {
        model.columns << QStringLiteral("FF%1").arg(f);
        model.coefs.push_back(0.5 * f);
        model.labels.emplace_back();
    }
    for (int g = 0; g < kValueGroups; ++g) {
        // ID 1 is the root, so the final groups take 2 to 201.
        const int id = g + 2;
        ExecSql(h, "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (?, 1, ?)", {id, QStringLiteral("Группа %1").arg(g)});
        // Only factor 1 divides the parcels: group g covers g * 1000 to (g + 1) * 1000, so g = 3
        // covers 3000 to 4000. Neighbours share a bound, which matters to no parcel because the
        // values below end in .5.
        ExecSql(h,
                "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", Modeling) "
                "VALUES (?, 1, ?, ?, 1, 1, 1)",
                {id, double(g * perGroup), double((g + 1) * perGroup)});
        ExecSql(h,
                "INSERT INTO Parcels3St (GroupID, AspCode, ModelFactors, FactorsData, LabelsData) VALUES (?, 1, ?, ?, ?)",
                {id, EncodeModelFactors(model.columns), EncodeFactorsData(model.coefs), EncodeLabelsData(model.labels)});
        vp.leaves.push_back({id, QStringLiteral("Группа %1").arg(g)});
    }
    SqlStatement parcel(h,
                        "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area) "
                        "VALUES (?, ?, ?, '0100000000000', 3, ?)");
    QString insert = "INSERT INTO Type3 (ParcelID";
    for (int f = 1; f <= kFactors; ++f)
        insert += QStringLiteral(", FF%1").arg(f);
    insert += ") VALUES (?" + QString(", ?").repeated(kFactors) + ")";
    // Names the FF columns, so it can be prepared only after addFactors has added them.
    SqlStatement type3(h, insert);
    vp.value.assign(kParcels + 1, 0);
    vp.area.assign(kParcels + 1, 0);
    for (int i = 1; i <= kParcels; ++i) {
        const QString no = QStringLiteral("01:01:%1").arg(i);
        const double a = areas(rng);
        // A SQLite statement that has been stepped must be reset before new values can be bound to
        // it.
        parcel.reset();
        parcel.bindAll({i, no, no, a});
        parcel.exec();
        type3.reset();
        type3.bind(1, i);
        std::vector<double> xs(kFactors);
        // Parcel 3001 gets 3000.5 and so belongs to the group covering 3000 to 4000. Each parcel
        // lies strictly inside one range, which gives every group exactly 1,000.
        xs[0] = (i - 1) % kParcels + 0.5; // spreads the parcels over the groups' ranges of F1
        for (int f = 1; f < kFactors; ++f)
            xs[std::size_t(f)] = x(rng);
        // Parameters count from 1 and the first is ParcelID, so factor index 0 goes to parameter
        // 2.
        for (int f = 0; f < kFactors; ++f)
            type3.bind(f + 2, xs[std::size_t(f)]);
        type3.exec();
        vp.value[std::size_t(i)] = ModelValue(LinearModel, model.coefs.data(), xs.data(), std::size_t(kFactors));
        vp.area[std::size_t(i)] = a;
    }
    ExecSql(h, "COMMIT");
    // Runs after the groups and their ranges are written, since the clause is built from the
    // database for each group ID.
    for (const Kind3Group& g : vp.leaves)
        vp.where.push_back(BuildGroupWhere(h, g.id));
    return vp;
}

// Returns the milliseconds for reading all groups and writing both costs of each parcel, the final
// COMMIT included. It stores the same values on each call, so it can be repeated on the same
// project.
double valuationBaseline(sqlite3* h, const ValuationProject& vp)
{
    QElapsedTimer t;
    t.start();
    QString columns;
    // The factor columns are selected to keep the statement like that of the valuation; the loop
    // itself fetches only the ID and the area.
    for (int f = 1; f <= kFactors; ++f)
        columns += QStringLiteral(", Type3.FF%1").arg(f);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(h, "UPDATE Parcels SET SCCost = ?, Cost = ? WHERE ID = ?", -1, &update, nullptr);
    // One write transaction from the first read to the last write, a
    // savepoint per group, as the run holds them.
    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const QString& where : vp.where) {
        sqlite3_exec(h, "SAVEPOINT g", nullptr, nullptr, nullptr);
        const QByteArray sql
            = ("SELECT Parcels.ID, Parcels.Area" + columns + " FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID "
               + where)
                  .toUtf8();
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(h, sql.constData(), -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            const sqlite3_int64 id = sqlite3_column_int64(select, 0);
            const double v = vp.value[std::size_t(id)];
            sqlite3_bind_double(update, 1, v);
            // The price per unit is looked up by parcel ID and multiplied by the area in result
            // column 1. The select is still open on Parcels here, but the update leaves alone the
            // ID and the area that the loop reads.
            sqlite3_bind_double(update, 2, v * sqlite3_column_double(select, 1));
            sqlite3_bind_int64(update, 3, id);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_finalize(select);
        sqlite3_exec(h, "RELEASE g", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(update);
    return t.nsecsElapsed() / 1e6;
}

// Builds a project of its own with one final group, then returns the best of five timings of
// CalculateModels in milliseconds. A failed fit ends the process.
double refit(const QTemporaryDir& dir, std::mt19937& rng)
{
    const QString path = fresh(dir, "refit.nuva");
    QSqlDatabase db = OpenConnection(path, "bench_fit_refit");
    sqlite3* h = SqliteHandle(db);
    std::uniform_real_distribution<double> x(1, 100), noise(0.8, 1.2);
    ExecSql(h, "BEGIN");
    addFactors(h, kRefitFactors, true);
    ExecSql(h, "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, NULL, 'Все'), (2, 1, 'Группа')");
    ExecSql(h, "INSERT INTO Parcels3St (GroupID) VALUES (1), (2)");
    // Factor values lie between 1 and 100, so the range 0 to 1000 takes in every analog and
    // parcel. Only factor 1 has Break set.
    for (int f = 1; f <= kRefitFactors; ++f)
        ExecSql(h,
                "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", Modeling) "
                "VALUES (2, ?, 0, 1000, 1, ?, 1)",
                {f, f == 1 ? 1 : 0});
    QString analog = "INSERT INTO Analogs (ID, \"Exclude\", Name, SCCost";
    QString parcel = "INSERT INTO Type3 (ParcelID";
    for (int f = 1; f <= kRefitFactors; ++f) {
        analog += QStringLiteral(", FF%1").arg(f);
        parcel += QStringLiteral(", FF%1").arg(f);
    }
    analog += ") VALUES (?, 0, ?, ?" + QString(", ?").repeated(kRefitFactors) + ")";
    parcel += ") VALUES (?" + QString(", ?").repeated(kRefitFactors) + ")";
    SqlStatement a(h, analog), p(h, parcel),
        pp(h, "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area) VALUES (?, ?, ?, '01', 3, 1000)");
    for (int i = 1; i <= kRefitAnalogs; ++i) {
        std::vector<double> xs(kRefitFactors);
        // The price is 500 + 1 * F1 + 2 * F2 and so on up to 20 * F20, later multiplied by a noise
        // of up to 20 percent. Every factor thus has an effect of its own for the fit to find.
        double y = 500;
        for (int f = 0; f < kRefitFactors; ++f) {
            xs[std::size_t(f)] = x(rng);
            y += xs[std::size_t(f)] * (f + 1);
        }
        a.reset();
        a.bind(1, i);
        a.bind(2, QStringLiteral("Аналог %1").arg(i));
        a.bind(3, y * noise(rng));
        for (int f = 0; f < kRefitFactors; ++f)
            a.bind(f + 4, xs[std::size_t(f)]);
        a.exec();
        const QString no = QStringLiteral("01:%1").arg(i);
        pp.reset();
        pp.bindAll({i, no, no});
        pp.exec();
        p.reset();
        p.bind(1, i);
        // The parcels draw their own factor values and do not repeat those of the analog with the
        // same number.
        for (int f = 0; f < kRefitFactors; ++f)
            p.bind(f + 2, x(rng));
        p.exec();
    }
    ExecSql(h, "COMMIT");
    // Loading the factors and scanning the parcels happen once, outside the timing, so refit_ms
    // covers CalculateModels alone.
    GroupModelling m;
    m.LoadGroupFactors(h, 2);
    m.ScanGroupParcels(h, 2);
    m.CalculateModels(h, 2); // warms the page cache
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        const bool ok = m.CalculateModels(h, 2);
        best = std::min(best, t.nsecsElapsed() / 1e6);
        // Expects 21 coefficients, the constant and one for each of the 20 factors. A model that
        // dropped factors would have done less work, and its time would not be comparable. The
        // check comes after the time is read.
        if (!ok || m.LinearCoefs.size() != std::size_t(kRefitFactors + 1)) {
            std::fprintf(stderr, "refit failed: %s\n", qPrintable(m.LastError));
            std::exit(1);
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    // The fixed seed repeats the same data on each run. The one generator is passed on from
    // builder to builder, so changing the order or number of draws in one changes the data of
    // those after it.
    std::mt19937 rng(20261212);
    const auto blocks = trainingBlocks(rng);
    double checkOurs = 0, checkBase = 0;
    // These two passes are not measured; the best of three interleaved runs follows.
    fitOurs(blocks, checkOurs);
    fitBaseline(blocks, checkBase);
    double ours = 1e18, base = 1e18;
    for (int run = 0; run < 3; ++run) {
        ours = std::min(ours, fitOurs(blocks, checkOurs));
        base = std::min(base, fitBaseline(blocks, checkBase));
    }
    std::printf("fit_ms=%.1f\nfit_baseline_ms=%.1f\nfit_ratio=%.2f\n", ours, base, ours / base);
    std::fflush(stdout);

    QTemporaryDir dir;
    const QString path = fresh(dir, "kind3.nuva");
    QSqlDatabase db = OpenConnection(path, "bench_fit");
    sqlite3* h = SqliteHandle(db);
    const ValuationProject vp = makeValuationProject(h, rng);
    // The baseline goes first and writes the same two columns, so the valuation then works on
    // pages already read, over the same connection.
    valuationBaseline(h, vp); // warms the page cache
    const double baseline = valuationBaseline(h, vp);
    QElapsedTimer t;
    t.start();
    const Kind3RunOutcome run = ValueKind3Groups(h, vp.leaves);
    const double value = t.nsecsElapsed() / 1e6;
    // Each parcel belongs to exactly one group, so the number stored must equal kParcels. A
    // smaller one means that less work was timed, and no ratio is printed.
    if (!run.error.isEmpty() || run.parcelsStored != kParcels) {
        std::fprintf(stderr, "valuation: %s, %d parcels\n", qPrintable(run.error), run.parcelsStored);
        return 1;
    }
    std::printf("kind3_value_ms=%.1f\nkind3_baseline_ms=%.1f\nkind3_ratio=%.2f\n", value, baseline, value / baseline);
    std::fflush(stdout);
    std::printf("refit_ms=%.1f\n", refit(dir, rng));
    return 0;
}
