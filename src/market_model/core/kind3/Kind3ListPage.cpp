/*
 * Builds the SQL text of the kind-3 list, a cost-chain select over Type3 with its parcel and
 * segment, and the conditions that narrow it. The select is wrapped as a derived table, so the
 * conditions name its columns bare, as KLADR or ParcelID. An empty condition text means no
 * restriction, and WHERE must then be left out too. Only the look-up of the factor columns reads
 * the database.
 */
#include "market_model/kind3/Kind3ListPage.h"

#include "market_model/FactorHelpers.h"
#include "parcels/CostChain.h"
#include "shell/data/SqlStatement.h"

QStringList Kind3FactorColumns(sqlite3* db)
{
    QStringList columns;
    SqlStatement st(db, QStringLiteral("SELECT name FROM pragma_table_info('Type3') ORDER BY cid"));
    while (st.step()) {
        const QString name = st.value(0).toString();
        // A negative number marks a plain column such as ParcelID, which is skipped.
        if (FactorColumnId(name) >= 0)
            columns << name;
    }
    return columns;
}

const QStringList& Kind3PagePlainColumns()
{
    static const QStringList columns = {
        "Type3.ParcelID",
        "Parcels.ID",
        "Parcels.CadastralNo",
        "Parcels.CadastralNo2",
        "Segments.SegmentNo AS SegmentNo",
        "Segments.CodeCalcVRI AS CodeCalcVRI",
        "Parcels.Servitut",
        "Parcels.ServitutPercent",
        "Parcels.DateRecord",
        "Parcels.Name",
        "Parcels.Elaboration",
        "Parcels.Address",
        "Parcels.Area",
        "Parcels.RazrIsp",
        "Parcels.RazrIspDoc",
        "Parcels.Right",
        "Parcels.KLADR",
    };
    return columns;
}

QString Kind3PageSelect(const CostChainSettings& settings, const QStringList& factorColumns)
{
    QStringList columns = Kind3PagePlainColumns();
    for (const QString& c : factorColumns)
        columns << QStringLiteral("Type3.") + c;
    // The left joins keep a Type3 row whose parcel or segment is missing; its columns from there
    // are null.
    const QString chain
        = CostChainSelect(CostChainShapeFor(CostChainUse::Kind3Page, settings), settings, columns,
                          QStringLiteral("(Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID) LEFT JOIN Segments "
                                         "ON Parcels.SegmentID = Segments.ID"));
    return QStringLiteral("SELECT * FROM (") + chain + QStringLiteral(") AS Type3Rows");
}

Kind3Condition Kind3PageCondition(const QString& likePattern)
{
    if (likePattern.isEmpty())
        return {};
    return {QStringLiteral("KLADR LIKE :KLADRPattern"), {{QStringLiteral("KLADRPattern"), likePattern}}};
}

QString Kind3GroupCondition(const QString& groupWhere)
{
    if (groupWhere.trimmed().isEmpty())
        return {};
    // The clause is appended directly after "Parcels.ID", so it must bring its own leading space
    // and WHERE. The subquery joins the tables anew because the outer derived table hides the
    // names Type3 and Parcels that the clause uses.
    return QStringLiteral("ParcelID IN (SELECT Type3.ParcelID FROM Type3 LEFT JOIN Parcels ON "
                          "Type3.ParcelID=Parcels.ID")
        + groupWhere + QStringLiteral(")");
}
