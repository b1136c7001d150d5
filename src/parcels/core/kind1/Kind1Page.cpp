/*
 * Builds the SQL of the kind-1 list and reads the rows of its pick list and chart. The select
 * wraps the cost chain in a derived table, and the condition is built apart from it, with its
 * parameters. List and chart keep the same precedence: a positive unit wins over a KLADR pattern,
 * and with neither of them no row is filtered out.
 */
#include "parcels/kind1/Kind1Page.h"

#include <limits>

#include "parcels/CostChain.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

#include <QLocale>

const QStringList& Kind1PagePlainColumns()
{
    static const QStringList columns = {
        "Type1.ParcelID",
        "Type1.ZorID",
        "Type1.SCCost AS Type1SCCost",
        "Parcels.ID",
        "Zors.Name AS ZorName",
        "Zors.CalcCor",
        "Parcels.CadastralNo",
        "Parcels.CadastralNo2",
        "Parcels.KLADR",
        "Parcels.Area",
        "Parcels.Name",
        "Parcels.Elaboration",
        "Parcels.DateRecord",
        "Parcels.RazrIsp",
        "Parcels.RazrIspDoc",
        "Parcels.Right",
        "Segments.SegmentNo AS SegmentNo",
        "Segments.CodeCalcVRI AS CodeCalcVRI",
        "Parcels.Servitut",
        "Parcels.ServitutPercent",
        "Parcels.ServitutNote",
    };
    return columns;
}

QString Kind1PageSelect(const CostChainSettings& settings)
{
    // The left joins keep a Type1 row whose parcel, unit or segment is missing; the columns of
    // that table are then null.
    const QString chain = CostChainSelect(
        CostChainShapeFor(CostChainUse::Kind1Page, settings), settings, Kind1PagePlainColumns(),
        QStringLiteral("((Type1 LEFT JOIN Parcels ON Type1.ParcelID = Parcels.ID) LEFT JOIN Zors ON Type1.ZorID = "
                       "Zors.ID) LEFT JOIN Segments ON Parcels.SegmentID = Segments.ID"));
    return QStringLiteral("SELECT * FROM (") + chain + QStringLiteral(") AS Type1Rows");
}

Kind1Condition Kind1PageCondition(qint64 unitId, const QString& likePattern)
{
    if (unitId > 0)
        return {QStringLiteral("ZorID = :ZorID"), {{QStringLiteral("ZorID"), unitId}}};
    if (!likePattern.isEmpty())
        return {QStringLiteral("KLADR LIKE :KLADRPattern"), {{QStringLiteral("KLADRPattern"), likePattern}}};
    return {};
}

QList<QPair<QString, qint64>> Kind1UnitsOfCode(sqlite3* db, const QString& kladrCode)
{
    QList<QPair<QString, qint64>> units;
    SqlStatement st(db, QStringLiteral("SELECT ID, Name FROM Zors WHERE IFNULL(KLADR, '') = ? ORDER BY Name"));
    // In SQL nothing equals NULL, so a null code is bound as an empty text, just as the query
    // turns a null KLADR into one.
    st.bind(1, kladrCode.isNull() ? QStringLiteral("") : kladrCode);
    while (st.step())
        units.append({st.value(1).toString(), st.int64(0)});
    return units;
}

QString Kind1ChartBar::Label() const
{
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    // 12.34 is shown as "12,3" and 12.04 as "12", without a trailing zero.
    return russian.toString(RoundHalfAway(scCost.value_or(0.0), 1), 'g', QLocale::FloatingPointShortest);
}

std::vector<Kind1ChartBar> Kind1ChartBars(sqlite3* db, qint64 unitId, const QString& likePattern)
{
    // The areas summed scaled down by 2^32 (exact), so that their sum never
    // overflows on the way.
    QString sql = QStringLiteral("SELECT TOTAL(NUM(Parcels.Area) / 4294967296.0), COUNT(NUM(Parcels.SCCost)), "
                                 "NUM(Parcels.SCCost) AS BarValue FROM Type1 LEFT JOIN Parcels ON Type1.ParcelID = "
                                 "Parcels.ID");
    QVariantList values;
    if (unitId > 0) {
        sql += QStringLiteral(" WHERE Type1.ZorID = ?");
        values << unitId;
    } else if (!likePattern.isEmpty()) {
        sql += QStringLiteral(" WHERE Parcels.KLADR LIKE ?");
        values << likePattern;
    }
    // SQLite puts nulls into one group and sorts them first, so the parcels without a value make
    // the first bar, with a count of 0.
    sql += QStringLiteral(" GROUP BY BarValue ORDER BY BarValue");
    SqlStatement st(db, sql);
    st.bindAll(values);
    std::vector<Kind1ChartBar> bars;
    while (st.step()) {
        Kind1ChartBar bar;
        // Scaled back in long double, which may hold a sum too large for a double. Where it is no
        // wider than a double, the product becomes infinity, which fails the comparison below too,
        // so the area is none in both cases.
        const long double area = static_cast<long double>(st.number(0).value_or(0)) * 4294967296.0L;
        bar.area = area <= std::numeric_limits<double>::max() ? std::optional<double>(double(area)) : std::nullopt;
        bar.count = st.int64(1);
        bar.scCost = st.number(2);
        bars.push_back(bar);
    }
    return bars;
}
