/*
 * Fits a linear, a multiplicative and an exponential price model to the analogs of one group and
 * rates their quality. LoadGroupFactors builds the factor records, ScanGroupParcels adds parcel
 * figures to them, and CalculateModels then works over one shared matrix, SampleMatrix, with a row
 * per analog and columns for the factors, the price and the exclusion mark. The steps hand data on
 * through members, so their order in run matters. A run that finds no group, ranges, factors or
 * analogs sets NoFigures and still returns true; a step that cannot go on throws, which becomes
 * LastError and false.
 */
#include "market_model/Modelling.h"

#include <algorithm>
#include <cmath>

#include "market_model/FactorHelpers.h"
#include "market_model/ModelFormula.h"
#include "market_model/ModelTexts.h"
#include "market_model/Regression.h"
#include "market_model/groups/GroupClause.h"
#include "platform/NumberFormat.h"
#include "shell/Database.h"
#include "shell/data/Field.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

namespace {

// A run that ends with a message of its own.
struct RunStop {
    // CalculateModels copies this into LastError.
    QString text;
};

// No logarithm is taken of a value at or below this; the model that needs it fails instead.
constexpr double kLogFloor = 0.00001;
// Upper bound for a number whose square root is taken. The range tests that use it are false for
// NaN too, so such a number takes the fallback branch.
constexpr double kLargeProduct = 3e50;

QString groupFactorsSql()
{
    // LoadGroupFactors and run both use this query and match its rows by position, so equal names
    // need GroupFactors.ID as a tie-breaker. Factors.Modeling filters the list, while
    // GroupFactors.Modeling is returned in column 3 as the group's own flag.
    return QStringLiteral(
        "SELECT GroupFactors.FactorID, Factors.Name, Factors.Numeric, GroupFactors.Modeling, GroupFactors.ID\n"
        "FROM GroupFactors LEFT JOIN Factors ON GroupFactors.FactorID = Factors.ID\n"
        "WHERE GroupID = ? AND Derive = TRUE AND Factors.Modeling = TRUE\n"
        "ORDER BY Factors.Name, GroupFactors.ID");
}

// The constant term of a model fitted on logarithms: e^b0 within the limits.
bool expConstant(double b0, double& a0)
{
    // The negated comparison also refuses NaN. The limit on e^b0 below is the tighter one: b0 = 47
    // gives about 2.6e20 and passes, b0 = 48 gives about 7e20 and fails.
    if (!(b0 < ExponentLimit))
        return false;
    const double e = std::exp(b0);
    if (!(e < ExponentialLimit))
        return false;
    a0 = e;
    return true;
}

// Solves one regression with k = p + 1 unknowns. The block holds n prices followed by p columns of
// n factor values. FitModels passes an empty out, and a failure leaves it empty, so a failed fit
// has no coefficients to read.
bool fit(const std::vector<double>& block, int n, int p, bool logConstant, std::vector<KOEF_MODEL_DATA>& out)
{
    const int k = p + 1;
    std::vector<double> b(k), d(k);
    if (!CalcRegression(block.data(), k, n, d.data(), b.data()))
        return false;
    out.assign(k, {});
    for (int i = 0; i < k; ++i) {
        out[i].Coef = b[i];
        out[i].DiagInverse = d[i];
    }
    // A fit on ln(price) yields ln(a0), while ModelValue multiplies by a0 itself. DiagInverse is
    // not converted and stays in the logarithmic space.
    if (logConstant && !expConstant(b[0], out[0].Coef)) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace

QString ModellingErrorMessage()
{
    return QStringLiteral("Ошибка при обработке параметров статистических моделей!!!");
}

// One working copy is transformed in place between the three fits, so their order is part of the
// method: raw data for the linear model, logarithms of the prices for the exponential one (ln y =
// ln a0 + a1*x1 + ...), then logarithms of the factors as well for the multiplicative one (ln y =
// ln a0 + a1*ln x1 + ...). A model that fails does not keep the others from being tried.
void FitModels(const double* block, int n, int p, ModelFits& out)
{
    out = ModelFits{};
    const std::size_t size = std::size_t(n) * std::size_t(p + 1);
    std::vector<double> data(block, block + size);
    if (!fit(data, n, p, false, out.coefs[0]))
        out.failed[0] = true;
    // Logarithms of the prices.
    for (int r = 0; r < n; ++r) {
        // One price too small for a logarithm fails both models fitted on ln(price). The linear
        // fit is already done and keeps its result.
        if (!(data[r] > kLogFloor)) {
            out.failed[1] = out.failed[2] = true;
            break;
        }
        data[r] = std::log(data[r]);
    }
    // Has to come before the next loop, which replaces the raw factor values this model is fitted
    // on.
    if (!out.failed[2] && !fit(data, n, p, true, out.coefs[2]))
        out.failed[2] = true;
    if (!out.failed[1]) {
        // The first n elements are prices and already logarithms, so the loop starts behind them.
        // A zero or negative factor value rules out the multiplicative model alone.
        for (std::size_t i = n; i < size; ++i) {
            if (!(data[i] > kLogFloor)) {
                out.failed[1] = true;
                break;
            }
            data[i] = std::log(data[i]);
        }
    }
    if (!out.failed[1] && !fit(data, n, p, true, out.coefs[1]))
        out.failed[1] = true;
}

QString FisherColumn(int p)
{
    // Above 8 factors the next wider column is used: p = 9 takes K12, p = 13 takes K24, p = 25
    // takes KM. The name goes straight into the SELECT of lookUpFisher, so it has to be a real
    // column of Fisher.
    if (p <= 8)
        return QStringLiteral("K%1").arg(p);
    if (p <= 12)
        return QStringLiteral("K12");
    if (p <= 24)
        return QStringLiteral("K24");
    return QStringLiteral("KM");
}

GroupModelling::GroupModelling()
{
    // Models is indexed by kind - 1. The names are set once here, which is why reset carries them
    // over.
    for (int m = 0; m < 3; ++m)
        Models[m].Name = ModelName(m + 1);
}

const std::vector<KOEF_MODEL_DATA>& GroupModelling::Coefs(int kind) const
{
    // A kind that is neither linear nor multiplicative gets the exponential coefficients, so the
    // range of kind has to be checked by the caller, as ModelChartPoints does.
    return kind == LinearModel ? LinearCoefs : kind == MultiplicativeModel ? MultiplicativeCoefs : ExponentialCoefs;
}

std::vector<KOEF_MODEL_DATA>& GroupModelling::coefs(int model)
{
    return model == 0 ? LinearCoefs : model == 1 ? MultiplicativeCoefs : ExponentialCoefs;
}

QString GroupModelling::analogName(int row) const
{
    return row >= 0 && std::size_t(row) < AnalogIDs.size() ? QString::number(AnalogIDs[std::size_t(row)]) : QString();
}

// Factors, modelling_, factorIds_ and GroupFactorIDs are parallel, one entry per row of the query,
// so they are cleared and filled together. The new records start without parcel figures;
// ScanGroupParcels has to run after this to supply them.
void GroupModelling::LoadGroupFactors(sqlite3* db, qint64 groupId)
{
    Factors.clear();
    GroupFactorIDs.clear();
    modelling_.clear();
    factorIds_.clear();
    clearModelData();
    SqlStatement st(db, groupFactorsSql());
    st.bind(1, groupId);
    while (st.step()) {
        FACTOR f;
        const qint64 id = st.int64(0);
        f.FactorID = QString::number(id);
        f.Name = st.value(1).toString();
        f.Numeric = st.value(2).toBool();
        f.ShortLabel = QStringLiteral("F") + f.FactorID;
        f.ColumnName = (f.Numeric ? QStringLiteral("FF") : QStringLiteral("FI")) + f.FactorID;
        if (!f.Numeric) {
            QStringList codes, texts;
            FillFactorCodes(db, id, codes, &texts);
            // Each code starts with an empty price list, which run fills from the training
            // analogs.
            for (const QString& c : codes)
                f.Codes.emplace_back(c, std::vector<double>{});
            f.CodeTexts = texts;
        }
        Factors.push_back(std::move(f));
        modelling_.push_back(st.value(3).toBool());
        factorIds_.push_back(id);
        GroupFactorIDs.push_back(st.int64(4));
    }
}

namespace {

// Whether the group's ranges select parcels of its own (GroupRangesRefusal).
bool bounded(sqlite3* db, qint64 groupId)
{
    return GroupRangesRefusal(db, groupId, ReadGroupRanges(db, groupId)).isEmpty();
}

} // namespace

// Collects the group's parcels and widens the parcel range of each numeric factor. It does not
// reset those ranges, so it counts on the fresh records of LoadGroupFactors; the factor columns of
// the query are in the order of Factors.
void GroupModelling::ScanGroupParcels(sqlite3* db, qint64 groupId)
{
    Candidates.clear();
    if (!bounded(db, groupId))
        return; // no parcel of its own
    QString columns = QStringLiteral("Type3.ParcelID, Parcels.CadastralNo");
    for (const FACTOR& f : Factors)
        columns += QStringLiteral(", Type3.") + QuoteIdent(f.ColumnName);
    SqlStatement st(db,
                    QStringLiteral("SELECT ") + columns
                        + QStringLiteral(" FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID ")
                        + BuildGroupWhere(db, groupId) + QStringLiteral(" ORDER BY Parcels.CadastralNo"));
    while (st.step()) {
        Candidates.push_back({st.int64(0), st.value(1).toString()});
        for (std::size_t j = 0; j < Factors.size(); ++j) {
            FACTOR& f = Factors[j];
            // Columns 0 and 1 are the parcel's ID and cadastral number.
            const int column = int(j) + 2;
            const std::optional<double> number = st.number(column);
            if (!number) {
                f.EmptyInParcels = true;
                continue;
            }
            // For a qualitative factor the only question is whether the value is empty, because a
            // range of codes has no meaning.
            if (!f.Numeric)
                continue;
            const double v = *number;
            f.ParcelsMin = std::min(f.ParcelsMin, v);
            f.ParcelsMax = std::max(f.ParcelsMax, v);
        }
    }
}

// An empty SampleMatrix is also a signal: computeCorrelations calls this when too few analogs
// count, and fitRegressionModels then returns false and ends the run.
void GroupModelling::clearModelData()
{
    SampleMatrix.clear();
    SampleRows = SampleColumns = 0;
    AnalogIDs.clear();
    Predictions.clear();
    CorrelationMatrix.clear();
    LinearCoefs.clear();
    MultiplicativeCoefs.clear();
    ExponentialCoefs.clear();
    ModelFactorIndex.clear();
}

void GroupModelling::reset()
{
    for (MODEL_INFO& m : Models) {
        const QString name = m.Name;
        m = MODEL_INFO{};
        m.Name = name;
    }
    CorrelationTexts.clear();
    LastError.clear();
    NoFigures.clear();
    clearModelData();
    TrainingCount = 0;
    const FACTOR blank;
    // ParcelsMin, ParcelsMax and EmptyInParcels are kept, because run does not read the parcels
    // again and clearing them would lose what ScanGroupParcels found. ParcelsRangeDiffers is
    // cleared, as it also depends on the training range, which is recalculated.
    for (FACTOR& f : Factors) {
        f.InModel = blank.InModel;
        f.EmptyInTraining = f.EmptyInControl = false;
        f.ControlRangeDiffers = f.ParcelsRangeDiffers = false;
        f.Suitability = 0;
        f.TrainingMin = f.ControlMin = RangeUnset;
        f.TrainingMax = f.ControlMax = -RangeUnset;
        f.Correlation = f.Significance = f.Median = 0;
        f.Labels.clear();
        for (auto& code : f.Codes)
            code.second.clear();
    }
}

// True means that the run was not stopped, not that there are figures: NoFigures may be set. After
// false, the members hold whatever was calculated before the stop.
bool GroupModelling::CalculateModels(sqlite3* db, qint64 groupId)
{
    reset();
    try {
        run(db, groupId);
        return true;
    } catch (const RunStop& stop) {
        LastError = stop.text;
    } catch (const DatabaseError& e) {
        LastError = e.text;
    } catch (const std::exception&) {
        LastError = ModellingErrorMessage();
    }
    return false;
}

void GroupModelling::run(sqlite3* db, qint64 groupId)
{
    if (groupId == 0) {
        NoFigures = QStringLiteral("Не выбрана конечная группа: показатели рассчитываются для группы без подгрупп.");
        return;
    }
    // A group without ranges that restrict it has no analogs of its own.
    const QString where = bounded(db, groupId) ? BuildGroupWhere(db, groupId) : QString();
    if (where.isEmpty()) {
        NoFigures = QStringLiteral("Группа не разбита на диапазоны факторов, аналоги группы не определены: "
                                   "показатели не рассчитаны. Разбейте группу (\"Разбить на группы\").");
        return;
    }
    if (Factors.empty()) {
        NoFigures = QStringLiteral("У группы нет факторов для моделирования: показатели не рассчитаны.");
        return;
    }
    // The current modelling flags of the group's factors.
    {
        SqlStatement st(db, groupFactorsSql());
        st.bind(1, groupId);
        // Flags are matched to Factors by row position, which works because LoadGroupFactors used
        // the same query and order. The row limit protects modelling_ if the group has gained
        // factors since; if it has lost some, the last entries keep their old flags.
        std::size_t row = 0;
        while (st.step() && row < Factors.size())
            modelling_[row++] = st.value(3).toBool();
        for (std::size_t j = 0; j < Factors.size(); ++j)
            Factors[j].InModel = modelling_[j];
    }
    // The group condition is written for Type3. Replacing the table prefix applies the same ranges
    // to the analogs, whose factor columns have the same names.
    QString analogWhere = where;
    analogWhere.replace(QStringLiteral("Type3."), QStringLiteral("Analogs."));
    QStringList columns;
    for (const FACTOR& f : Factors)
        columns << QStringLiteral("Analogs.") + QuoteIdent(f.ColumnName);
    // Sorting by price makes the alternating split below give both samples a similar spread of
    // prices. The ID settles equal prices, so the split is the same on every run over the same
    // data.
    SqlStatement st(db,
                    QStringLiteral("SELECT Analogs.ID, Analogs.SCCost, Analogs.\"Exclude\", ")
                        + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM Analogs ") + analogWhere
                        + QStringLiteral(" ORDER BY Analogs.SCCost ASC, Analogs.ID ASC"));
    const int factorCount = int(Factors.size());
    SampleColumns = factorCount + 2;
    std::vector<double> cells;
    int row = 0;
    while (st.step()) {
        const double y = st.number(1).value_or(0.0);
        const bool excluded = st.value(2).toBool();
        // Rows 0, 2, 4... are the training sample and the rest the control sample. An excluded
        // analog keeps its row number, so excluding one does not move the others to the opposite
        // sample.
        const bool training = Training(row);
        if (training && !excluded)
            ++TrainingCount;
        AnalogIDs.push_back(st.int64(0));
        for (int j = 0; j < factorCount; ++j) {
            FACTOR& f = Factors[std::size_t(j)];
            // A text or an infinity counts as an empty value, as NULL does.
            const std::optional<double> number = st.number(3 + j);
            const bool isNull = !number;
            double v = number.value_or(0.0);
            if (!f.Numeric)
                v = isNull ? 0.0 : double(st.value(3 + j).toLongLong());
            // Stored before the exclusion test, because the matrix needs a complete row for
            // excluded analogs too; they merely add nothing to ranges, empty flags or code prices.
            cells.push_back(v);
            if (excluded)
                continue;
            if (training) {
                f.EmptyInTraining = f.EmptyInTraining || isNull;
                if (f.Numeric) {
                    f.TrainingMin = std::min(f.TrainingMin, v);
                    f.TrainingMax = std::max(f.TrainingMax, v);
                } else {
                    // Codes are kept as decimal text, so the number is converted back to find its
                    // entry.
                    const QString code = QString::number(qint64(v));
                    for (auto& entry : f.Codes)
                        if (entry.first == code) {
                            entry.second.push_back(y);
                            break;
                        }
                }
            } else {
                f.EmptyInControl = f.EmptyInControl || isNull;
                if (f.Numeric) {
                    f.ControlMin = std::min(f.ControlMin, v);
                    f.ControlMax = std::max(f.ControlMax, v);
                }
            }
        }
        // The price goes in column SampleColumns - 2, where later steps look for it, and the
        // exclusion mark in the last column.
        cells.push_back(y);
        cells.push_back(excluded ? 1.0 : 0.0);
        ++row;
    }
    if (row == 0) {
        SampleColumns = 0;
        NoFigures = QStringLiteral("В группе нет объектов-аналогов: показатели не рассчитаны.");
        return;
    }
    // Two extra rows at the end receive the column means and the sums of squared deviations in
    // computeCorrelations.
    SampleRows = row + 2;
    cells.resize(std::size_t(SampleRows) * SampleColumns, 0.0);
    SampleMatrix = std::move(cells);

    // Labels are made just for factors with a Suitability above 0, recoding needs the labels, and
    // correlations need the recoded numbers. Correlations may lower Suitability again, after the
    // labels have been used.
    computeSuitability();
    computeLabels();
    recode();
    computeCorrelations();
    if (!fitRegressionModels())
        return;
    fillCorrelationTexts();
    predict();
    computeStatistics();
    lookUpFisher(db);
    computeStudent();
}

// For a qualitative factor Suitability is the number of training analogs of its rarest code: codes
// with 5, 3 and 8 analogs give 3, and a code with none gives 0. For a numeric factor it is 2 or 0.
// An empty value in the training sample, the control sample or the parcels gives 0 in both cases.
void GroupModelling::computeSuitability()
{
    for (FACTOR& f : Factors) {
        const bool empty = f.EmptyInTraining || f.EmptyInControl || f.EmptyInParcels;
        if (!f.Numeric) {
            // This value stands when the factor has no codes at all; computeLabels then stops the
            // run if nothing was empty.
            int m = 10000;
            if (!f.Codes.empty()) {
                m = int(f.Codes.front().second.size());
                for (const auto& entry : f.Codes)
                    m = std::min(m, int(entry.second.size()));
            }
            f.Suitability = empty ? 0 : m;
            continue;
        }
        f.Suitability = empty ? 0 : 2;
        const double width = f.TrainingMax - f.TrainingMin;
        // Measures how far the other range sticks out of the training range, as a share of the
        // training width. Training 10 to 20 against parcels 7 to 20.5 gives shares 0.3 and 0.05:
        // the range differs and Suitability drops to 0. A range lying inside the training range is
        // no difference, and neither is one without values, whose minimum and maximum are still at
        // their unset limits.
        auto check = [&f, width](double otherMin, double otherMax, bool& differs) {
            double largest = 0;
            auto share = [&](double s) {
                largest = std::max(largest, s);
                if (s >= 0.1)
                    differs = true;
            };
            if (f.TrainingMin > otherMin && std::abs(width) > 0.0001)
                share((f.TrainingMin - otherMin) / width);
            if (f.TrainingMax < otherMax && std::abs(width) > 0.0001)
                share((otherMax - f.TrainingMax) / width);
            if (f.Suitability != 0 && differs && largest > 0.1)
                f.Suitability = 0;
        };
        check(f.ParcelsMin, f.ParcelsMax, f.ParcelsRangeDiffers);
        check(f.ControlMin, f.ControlMax, f.ControlRangeDiffers);
    }
}

// Gives each code of a usable qualitative factor a number: the mean training price of the code
// divided by the median of these means. Means of 80, 100 and 150 have the median 100 and give 0.8,
// 1 and 1.5.
void GroupModelling::computeLabels()
{
    for (FACTOR& f : Factors) {
        if (f.Numeric || f.Suitability == 0)
            continue;
        f.Labels.clear();
        for (std::size_t c = 0; c < f.Codes.size(); ++c) {
            QLABEL l;
            l.ValueText = c < std::size_t(f.CodeTexts.size()) ? f.CodeTexts[qsizetype(c)].left(99) : QString();
            l.Code = f.Codes[c].first.toInt();
            const std::vector<double>& prices = f.Codes[c].second;
            double sum = 0;
            for (double p : prices)
                sum += p;
            l.MeanPrice = prices.empty() ? 0.0 : sum / double(prices.size());
            f.Labels.push_back(l);
        }
        // A factor fit for modelling without codes has no label to divide.
        if (f.Labels.empty())
            throw RunStop{ModellingErrorMessage()};
        // Ascending order is needed for the median just below, and LabelChartPositions expects its
        // values ascending too.
        for (std::size_t i = 0; i + 1 < f.Labels.size(); ++i)
            for (std::size_t j = i + 1; j < f.Labels.size(); ++j)
                if (f.Labels[i].MeanPrice > f.Labels[j].MeanPrice)
                    std::swap(f.Labels[i], f.Labels[j]);
        const std::size_t n = f.Labels.size();
        // With an even number of labels the median is the mean of the middle two: 80 and 120 give
        // 100.
        f.Median = n % 2 ? f.Labels[n / 2].MeanPrice : (f.Labels[n / 2 - 1].MeanPrice + f.Labels[n / 2].MeanPrice) / 2;
        if (f.Median == 0 || !std::isfinite(f.Median))
            throw RunStop{ModellingErrorMessage()
                          + QStringLiteral("\nМедиана меток фактора %1 равна 0.").arg(f.ShortLabel)};
        for (QLABEL& l : f.Labels)
            l.Value = l.MeanPrice / f.Median;
    }
}

// Overwrites the codes in the matrix with label values, so it may run just once per loaded matrix:
// a second pass would read label values as codes. Qualitative factors with Suitability 0 have no
// labels and keep their raw codes.
void GroupModelling::recode()
{
    const int rows = AnalogCount();
    for (std::size_t j = 0; j < Factors.size(); ++j) {
        const FACTOR& f = Factors[j];
        if (f.Numeric || f.Suitability == 0)
            continue;
        for (int r = 0; r < rows; ++r) {
            double& cell = Cell(r, int(j));
            const int code = int(cell);
            bool found = false;
            for (const QLABEL& l : f.Labels)
                if (l.Code == code) {
                    cell = l.Value;
                    found = true;
                    break;
                }
            if (found)
                continue;
            // An excluded analog counts for nothing: its value is simply
            // unknown. Any other analog without a label stops the run.
            if (Excluded(r))
                cell = std::nan("");
            else
                throw RunStop{QStringLiteral("Не обнаружено значение качественного фактора!!!")};
        }
    }
}

// Fills the mean and deviation rows, then the correlation of each factor with the price and
// between factors. Training and control analogs both count; excluded ones are skipped throughout,
// which also keeps the NaN that recode may store in them out of the sums.
void GroupModelling::computeCorrelations()
{
    if (SampleMatrix.empty())
        return;
    const int rows = AnalogCount();
    const int yColumn = SampleColumns - 2;
    const int meanRow = rows, ssRow = rows + 1;
    for (int c = 0; c < SampleColumns; ++c)
        Cell(meanRow, c) = Cell(ssRow, c) = 0;
    int counted = 0;
    for (int r = 0; r < rows; ++r) {
        if (Excluded(r))
            continue;
        ++counted;
        for (int c = 0; c <= yColumn; ++c)
            Cell(meanRow, c) += Cell(r, c);
    }
    // One analog has no deviation from its own mean, so no correlation can be formed.
    if (counted <= 1) {
        clearModelData();
        NoFigures = QStringLiteral("В группе меньше двух объектов-аналогов, не исключённых из выборки: "
                                   "показатели не рассчитаны.");
        return;
    }
    for (int c = 0; c <= yColumn; ++c)
        Cell(meanRow, c) /= counted;
    for (int r = 0; r < rows; ++r) {
        if (Excluded(r))
            continue;
        for (int c = 0; c <= yColumn; ++c) {
            const double d = Cell(r, c) - Cell(meanRow, c);
            Cell(ssRow, c) += d * d;
        }
    }
    // Needs the finished mean row, so it cannot be used before the division above.
    auto coDeviation = [&](int a, int b) {
        double s = 0;
        for (int r = 0; r < rows; ++r)
            if (!Excluded(r))
                s += (Cell(r, a) - Cell(meanRow, a)) * (Cell(r, b) - Cell(meanRow, b));
        return s;
    };
    const int n = int(Factors.size());
    double largest = 0;
    for (int j = 0; j < n; ++j) {
        FACTOR& f = Factors[std::size_t(j)];
        const double co = coDeviation(j, yColumn);
        // The correlation is the co-deviation divided by the root of both sums of squares. A
        // column that hardly varies, or a product out of bounds, leads to g near 0, and the factor
        // gets correlation 0 and Suitability 0 instead of a division by almost nothing.
        const double product = Cell(ssRow, j) * Cell(ssRow, yColumn);
        const double g = product >= 0 && product <= kLargeProduct ? std::sqrt(product) : 0.0;
        if (std::abs(g) > 0.00001) {
            f.Correlation = co / g;
            if (f.Suitability != 0 && std::abs(f.Correlation) < 0.01)
                f.Suitability = 0;
            largest = std::max(largest, std::abs(f.Correlation));
        } else {
            f.Correlation = 0;
            f.Suitability = 0;
        }
    }
    CorrelationMatrix.assign(std::size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j) {
        CorrelationMatrix[std::size_t(j) * n + j] = 1;
        for (int k = j + 1; k < n; ++k) {
            const double product = Cell(ssRow, j) * Cell(ssRow, k);
            double v = 0;
            if (product >= 0 && product < kLargeProduct) {
                const double root = std::sqrt(product);
                // A pair without enough variation keeps 0. Unlike FACTOR::Correlation, the matrix
                // stores the magnitude without the sign.
                if (root > 0.00001)
                    v = std::abs(coDeviation(j, k) / root);
            }
            CorrelationMatrix[std::size_t(j) * n + k] = CorrelationMatrix[std::size_t(k) * n + j] = v;
        }
    }
    // Relative to the strongest factor: correlations of 0.8 and -0.4 give significances 1 and 0.5.
    for (FACTOR& f : Factors)
        f.Significance = largest > 0.0001 ? std::abs(f.Correlation) / largest : 0.0;
}

// Fits all three models on the training analogs that are not excluded, using the factors flagged
// InModel. False means that there was nothing to fit and ends the run; a model whose fit fails is
// just marked, and the result is still true.
bool GroupModelling::fitRegressionModels()
{
    if (SampleMatrix.empty())
        return false;
    const int rows = AnalogCount();
    std::vector<int> training;
    // Steps over the same rows that Training accepts.
    for (int r = 0; r < rows; r += 2)
        if (!Excluded(r))
            training.push_back(r);
    const int n = int(training.size());
    if (n < 2)
        return false;
    ModelFactorIndex.clear();
    for (std::size_t j = 0; j < Factors.size(); ++j)
        if (Factors[j].InModel)
            ModelFactorIndex.push_back(int(j));
    const int p = int(ModelFactorIndex.size());
    if (p == 0)
        return false;
    // With 2 model factors the warning is set below 9 training analogs. It does not stop the fit.
    ShortSampleWarning = n < 3 * p + 3;
    // Column by column, as FitModels expects: all prices first, then each factor. With n = 10, the
    // third analog of the second factor is at 2 * 10 + 2 = 22.
    std::vector<double> block(std::size_t(n) * (p + 1));
    for (int i = 0; i < n; ++i)
        block[std::size_t(i)] = Cell(training[std::size_t(i)], SampleColumns - 2);
    for (int k = 0; k < p; ++k)
        for (int i = 0; i < n; ++i)
            block[std::size_t(k + 1) * n + i] = Cell(training[std::size_t(i)], ModelFactorIndex[std::size_t(k)]);
    ModelFits fits;
    FitModels(block.data(), n, p, fits);
    for (int m = 0; m < 3; ++m) {
        coefs(m) = fits.coefs[std::size_t(m)];
        if (fits.failed[std::size_t(m)])
            Models[std::size_t(m)].Failed = 1.0;
    }
    return true;
}

void GroupModelling::fillCorrelationTexts()
{
    const int n = int(Factors.size());
    // Row 0 and column 0 carry the factor labels, so cell (i, j) of the matrix is found at i + 1
    // and j + 1, and the corner stays blank.
    CorrelationTexts.assign(std::size_t(n) + 1, QStringList());
    for (auto& line : CorrelationTexts)
        for (int c = 0; c <= n; ++c)
            line << QString();
    for (int i = 0; i < n; ++i) {
        CorrelationTexts[0][i + 1] = Factors[std::size_t(i)].ShortLabel;
        CorrelationTexts[std::size_t(i) + 1][0] = Factors[std::size_t(i)].ShortLabel;
    }
    if (CorrelationMatrix.empty())
        return;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            CorrelationTexts[std::size_t(j) + 1][i + 1] = i == j
                ? QStringLiteral("1")
                : FormatNumberForDisplay(CorrelationMatrix[std::size_t(i) * n + j], QStringLiteral("0.##"));
}

// Returns -1 when there is no figure to shade, including after clearModelData has emptied the
// matrix while Factors is still filled. A correlation of 0.698 is displayed as 0.7 and so gets
// shade 2, not 1.
int GroupModelling::CorrelationCellShade(int i, int j) const
{
    const int n = int(Factors.size());
    if (i < 0 || j < 0 || i >= n || j >= n || CorrelationMatrix.size() != std::size_t(n) * std::size_t(n))
        return -1;
    if (i == j)
        return CorrelationShade(1.0);
    const double r = CorrelationMatrix[std::size_t(i) * std::size_t(n) + std::size_t(j)];
    if (!std::isfinite(r))
        return -1;
    // The figure as the cell rounds it, so that the shade agrees with it.
    return CorrelationShade(ParseNumberC(FormatNumberC(r, 2)).value_or(r));
}

// Calculates every analog's price by each model that has not failed, excluded analogs included. A
// failure found here marks the model for all later steps, and the rows after it keep 0 for that
// model.
void GroupModelling::predict()
{
    const int rows = AnalogCount();
    const std::size_t p = ModelFactorIndex.size();
    Predictions.assign(std::size_t(rows), {0.0, 0.0, 0.0});
    std::array<std::vector<double>, 3> a;
    for (int m = 0; m < 3; ++m)
        for (const KOEF_MODEL_DATA& c : coefs(m))
            a[std::size_t(m)].push_back(c.Coef);
    std::vector<double> x(p);
    for (int r = 0; r < rows; ++r) {
        bool known = true;
        for (std::size_t k = 0; k < p; ++k) {
            x[k] = Cell(r, ModelFactorIndex[k]);
            known = known && std::isfinite(x[k]);
        }
        std::array<double, 3>& out = Predictions[std::size_t(r)];
        if (!known) { // an excluded analog without a label: nothing to predict
            out = {std::nan(""), std::nan(""), std::nan("")};
            continue;
        }
        // The Failed test also guards the array access, since a failed fit left no coefficients. A
        // linear value that is not finite stops the whole run, whereas the other two models are
        // merely marked as failed.
        if (Models[0].Failed == 0) {
            const double y = ModelValue(LinearModel, a[0].data(), x.data(), p);
            if (!std::isfinite(y))
                throw RunStop{ModellingErrorMessage()};
            out[0] = y;
        }
        if (Models[1].Failed == 0) {
            const double y = ModelValue(MultiplicativeModel, a[1].data(), x.data(), p);
            if (std::isfinite(y))
                out[1] = y;
            else
                Models[1].Failed = 1.0;
        }
        if (Models[2].Failed == 0) {
            const double s = ModelExponent(a[2].data(), x.data(), p);
            // The exponent is limited before the constant a0 is applied: 47 passes with about
            // 2.6e20, 48 fails with about 7e20.
            if (std::isfinite(s) && s < ExponentLimit && std::exp(s) < ExponentialLimit)
                out[2] = ModelValue(ExponentialModel, a[2].data(), x.data(), p);
            else
                Models[2].Failed = 1.0;
        }
    }
}

// Compares predictions with prices, separately for the training and control samples, and derives
// errors, determination and Fisher figures for each model that still stands. It must follow
// predict, which can still mark models as failed.
void GroupModelling::computeStatistics()
{
    const int rows = AnalogCount();
    const int yColumn = SampleColumns - 2;
    const int p = int(ModelFactorIndex.size());
    int nT = 0, nC = 0;
    double meanT = 0, meanC = 0;
    for (int r = 0; r < rows; ++r) {
        if (Excluded(r))
            continue;
        (Training(r) ? meanT : meanC) += Cell(r, yColumn);
        ++(Training(r) ? nT : nC);
    }
    meanT = nT ? meanT / nT : 0.0;
    meanC = nC ? meanC / nC : 0.0;
    // e adds up relative errors, sse squared residuals and sst squared deviations from the
    // sample's own mean price. The two maxima serve to recognise residuals that are mere rounding.
    struct Sums {
        double e = 0, sse = 0, sst = 0;
        double largestY = 0, largestResidual = 0;
    };
    std::array<std::array<Sums, 2>, 3> sums{};
    for (int r = 0; r < rows; ++r) {
        if (Excluded(r))
            continue;
        const double y = Cell(r, yColumn);
        const int sample = Training(r) ? 0 : 1;
        const double mean = sample == 0 ? meanT : meanC;
        for (int m = 0; m < 3; ++m) {
            // Tested before the price, so a price of 0 stops the run just when some model is still
            // in use.
            if (Models[std::size_t(m)].Failed != 0)
                continue;
            if (y == 0)
                throw RunStop{ModellingErrorMessage()
                              + QStringLiteral("\nУПКС объекта-аналога %1 равен 0.").arg(analogName(r))};
            const double fitted = Predictions[std::size_t(r)][std::size_t(m)];
            // A price so near 0 that the error relative to it is no number
            // stops the run as a price of 0 does, naming the analog.
            const double relative = std::abs(fitted - y) / y;
            if (!std::isfinite(relative))
                throw RunStop{ModellingErrorMessage()
                              + QStringLiteral("\nУПКС объекта-аналога %1 (%2) так близок к 0, что ошибка модели "
                                               "относительно него не является числом.")
                                    .arg(analogName(r), QString::number(y, 'g', 6))};
            Sums& s = sums[std::size_t(m)][std::size_t(sample)];
            s.e += relative;
            s.sse += (y - fitted) * (y - fitted);
            s.sst += (y - mean) * (y - mean);
            s.largestY = std::max(s.largestY, std::abs(y));
            s.largestResidual = std::max(s.largestResidual, std::abs(fitted - y));
        }
    }
    for (int m = 0; m < 3; ++m) {
        MODEL_INFO& info = Models[std::size_t(m)];
        if (info.Failed >= 0.5)
            continue;
        // Index 0 is the training sample, index 1 the control sample. With 10 training analogs and
        // 2 factors, the error per degree divides by 10 - 2 - 1 = 7, while the mean error divides
        // by 10 and is a percentage.
        const Sums& t = sums[std::size_t(m)][0];
        const Sums& c = sums[std::size_t(m)][1];
        // An exact fit (residuals that are rounding) has no error to divide
        // the coefficients by: the Student step ends the run.
        if (nT != p + 1)
            info.TrainingErrorPerDegree = ResidualIsRounding(t.largestResidual, t.largestY) ? 0.0 : t.e / (nT - p - 1);
        if (nT > 0)
            info.TrainingMeanError = t.e / nT * 100;
        else
            info.Failed = 1.0;
        if (nC > 0)
            info.ControlMeanError = c.e / nC * 100;
        else
            info.Failed = 1.0;
        // Without a spread of prices the determination has no denominator, so the model fails. The
        // control figure can be negative, because the model was not fitted on those analogs.
        if (std::abs(t.sst) > 0.0001)
            info.TrainingDetermination = 1 - t.sse / t.sst;
        else
            info.Failed = 1.0;
        if (std::abs(c.sst) > 0.0001)
            info.ControlDetermination = 1 - c.sse / c.sst;
        else
            info.Failed = 1.0;
        // For 10 analogs, 2 factors and a determination of 0.8 this gives 7 * 0.8 / (2 * 0.2) =
        // 14. A determination within 0.0001 of 1 gets a fixed large figure instead of a division
        // by almost 0.
        auto fisher
            = [p](int n, double r2) { return std::abs(1 - r2) > 0.0001 ? (n - p - 1) * r2 / (p * (1 - r2)) : 3e10; };
        info.TrainingFisher = fisher(nT, info.TrainingDetermination);
        info.ControlFisher = fisher(nC, info.ControlDetermination);
        for (double v :
             {info.TrainingErrorPerDegree, info.TrainingMeanError, info.ControlMeanError, info.TrainingDetermination,
              info.ControlDetermination, info.TrainingFisher, info.ControlFisher})
            if (!std::isfinite(v))
                throw RunStop{ModellingErrorMessage()};
    }
}

// Takes the first row whose NM1 reaches the degrees of freedom, which is why the rows must be
// sorted: 30 training analogs and 2 factors need 27, and the next tabulated value from there up is
// used. If no row reaches it the figure stays 0, and ModelFigurePasses gives no verdict.
void GroupModelling::lookUpFisher(sqlite3* db)
{
    const int p = int(ModelFactorIndex.size());
    SqlStatement st(db, QStringLiteral("SELECT NM1, %1 FROM Fisher ORDER BY NM1").arg(FisherColumn(p)));
    double table = 0;
    while (st.step())
        if (st.number(0).value_or(0.0) >= TrainingCount - p - 1) {
            table = st.number(1).value_or(0.0);
            break;
        }
    for (MODEL_INFO& m : Models)
        m.TableFisher = table;
}

// Divides each factor's coefficient by its estimated error and stores the magnitude both in the
// coefficient and in the model, where StudentT is parallel to ModelFactorIndex. The constant term
// is left out. It needs TrainingErrorPerDegree from computeStatistics.
void GroupModelling::computeStudent()
{
    const std::size_t p = ModelFactorIndex.size();
    for (int m = 0; m < 3; ++m) {
        MODEL_INFO& info = Models[std::size_t(m)];
        info.StudentT.assign(p, 0.0);
        std::vector<KOEF_MODEL_DATA>& c = coefs(m);
        if (info.Failed >= 0.5 || c.size() != p + 1)
            continue;
        for (std::size_t k = 1; k <= p; ++k) {
            c[k].StudentT = 0;
            const double d = c[k].DiagInverse;
            if (d >= 0 && d < kLargeProduct) {
                // A coefficient of -3 with a DiagInverse of 0.25 and an error of 0.5 has the
                // divisor 0.25 and the figure 12. The error is also 0 when there are exactly p + 1
                // training analogs, which leaves no degree of freedom, and that ends the run here
                // as well.
                const double divisor = std::sqrt(d) * info.TrainingErrorPerDegree;
                if (divisor == 0 || !std::isfinite(divisor))
                    throw RunStop{ModellingErrorMessage()
                                  + QStringLiteral("\nКритерий Стьюдента не определён: ошибка модели \"%1\" на "
                                                   "обучающей выборке равна 0.")
                                        .arg(info.Name)};
                c[k].StudentT = std::abs(c[k].Coef / divisor);
            }
            info.StudentT[k - 1] = c[k].StudentT;
        }
    }
}
