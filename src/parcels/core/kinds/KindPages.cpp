/*
 * Builds the SELECT behind a kind's page and decides how an edit of its computed cost reaches
 * Parcels. KindPageSelect joins the kind's table to its parcel and segment and passes the plain
 * columns to the cost chain, which adds the computed ones. MapKindCostColumn then prepares the
 * dataset, asking KindCostEditable whether Cost2 may be written back.
 */
#include "parcels/kinds/KindPages.h"

#include "parcels/CostChain.h"
#include "shell/data/DataSet.h"

#include <QDir>
#include <QFileInfo>

namespace {

CostChainUse useOf(int kind)
{
    // Any number not listed is treated as kind 7, without an error.
    switch (kind) {
    case 2:
        return CostChainUse::Kind2Page;
    case 4:
        return CostChainUse::Kind4Page;
    case 5:
        return CostChainUse::Kind5Page;
    case 6:
        return CostChainUse::Kind6Page;
    default:
        return CostChainUse::Kind7Page;
    }
}

// The kind's own columns, qualified by its table.
QStringList ownColumns(int kind)
{
    switch (kind) {
    case 2:
    case 4: {
        // File and Index carry their quotes in the name, so the table prefix added later gives
        // Type2."File".
        QStringList c{"DocNo", "DocDate", "AppraisersFIO", "AppraisersAddr", "\"File\"", "FileName"};
        if (kind == 4)
            c << QStringLiteral("Note");
        return c;
    }
    case 5:
        return {"CalcNote", "BorderCadastralsNo", "BorderPerimetrs", "BorderSCCosts"};
    case 7:
        return {"\"Index\"", "IndexPercent"};
    default:
        return {};
    }
}

} // namespace

QStringList KindPagePlainColumns(int kind)
{
    const QString table = QStringLiteral("Type%1.").arg(kind);
    QStringList columns{table + QStringLiteral("ParcelID")};
    for (const QString& c : ownColumns(kind))
        columns << table + c;
    columns << QStringLiteral("Parcels.CadastralNo")
            << QStringLiteral("Parcels.CadastralNo2") << QStringLiteral("Parcels.Area") << QStringLiteral("Parcels.KLADR")
            << QStringLiteral("Segments.SegmentNo AS SegmentNo") << QStringLiteral("Segments.CodeCalcVRI AS CodeCalcVRI")
            << QStringLiteral("Parcels.Servitut") << QStringLiteral("Parcels.ServitutPercent");
    return columns;
}

QString KindPageSelect(int kind, const CostChainSettings& settings)
{
    const QString table = QStringLiteral("Type%1").arg(kind);
    // Left joins keep a row whose parcel or segment is missing, with NULLs in those columns.
    const QString from = QStringLiteral("(%1 LEFT JOIN Parcels ON %1.ParcelID = Parcels.ID) LEFT JOIN Segments ON "
                                        "Parcels.SegmentID = Segments.ID")
                             .arg(table);
    const QString chain
        = CostChainSelect(CostChainShapeFor(useOf(kind), settings), settings, KindPagePlainColumns(kind), from);
    // The outer SELECT lets a condition name computed columns such as Cost2 directly; for kind 2
    // the derived table is called Type2Rows.
    return QStringLiteral("SELECT * FROM (") + chain + QStringLiteral(") AS ") + table + QStringLiteral("Rows");
}

bool KindCostEditable(int kind, const CostChainSettings& settings)
{
    if (kind == 6)
        return settings.rule.choice == 2;
    return kind == 2 || kind == 4 || kind == 7;
}

void MapKindCostColumn(DataSet& dataSet, int kind, const CostChainSettings& settings)
{
    // The row to update is the one whose Parcels.ID equals the dataset's ParcelID.
    dataSet.setUpdateTable(QStringLiteral("Parcels"), {QStringLiteral("ID")}, {QStringLiteral("ParcelID")});
    const bool editable = KindCostEditable(kind, settings);
    if (editable)
        dataSet.mapField(QStringLiteral("Cost2"), QStringLiteral("Parcels"), QStringLiteral("Cost"));
    if (Field* f = dataSet.findField(QStringLiteral("Cost2")))
        f->setReadOnly(!editable);
}

DocumentPath SplitDocumentPath(const QString& path)
{
    // Either separator ends the folder, so a path typed the Windows way
    // splits as well.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    // lastIndexOf gives -1 for an absent separator, so a negative maximum means a bare file name.
    if (cut < 0)
        return {QString(), path};
    // For "C:\docs/a.pdf" the cut is 7: folder "C:\docs/", name "a.pdf". A path ending in a
    // separator gives an empty name.
    return {path.left(cut + 1), path.mid(cut + 1)};
}
