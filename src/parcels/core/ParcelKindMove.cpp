/*
 * Keeps a parcel's row in the one kind table that matches its kind. A stored value is first read
 * as a kind, -1 or 0, and that result steers the move, which deletes first and inserts after. No
 * transaction is opened here, so the caller must hold one if the steps are to stand or fall
 * together.
 */
#include "parcels/ParcelKindMove.h"

#include "shell/data/SqlStatement.h"

#include <cmath>
#include "platform/NumberFormat.h"
#include "shell/data/StoredNumber.h"

std::optional<int> ParcelKindOf(const QVariant& stored)
{
    const std::optional<double> v
        = stored.typeId() == QMetaType::QString ? ParseDisplayNumber(stored.toString()) : StoredNumber(stored);
    if (!v || *v != std::floor(*v) || *v < 1 || *v > kParcelKinds)
        return std::nullopt;
    return int(*v);
}

int StoredParcelKind(const QVariant& stored)
{
    if (stored.isNull())
        return -1;
    return ParcelKindOf(stored).value_or(0);
}

namespace {

// The statements of each kind's table, made once (an import moves a parcel per row).
struct KindStatements {
    QString remove[kParcelKinds + 1];
    QString add[kParcelKinds + 1];
    KindStatements()
    {
        for (int kind = 1; kind <= kParcelKinds; ++kind) {
            remove[kind] = QStringLiteral("DELETE FROM Type%1 WHERE ParcelID = ?").arg(kind);
            add[kind] = QStringLiteral("INSERT OR IGNORE INTO Type%1 (ParcelID) VALUES (?)").arg(kind);
        }
    }
};

} // namespace

std::vector<int> MoveParcelKind(StatementCache* cache, sqlite3* db, const QVariant& parcelId, int oldKind, int newKind)
{
    static const KindStatements sql;
    std::vector<int> touched;
    for (int kind = 1; kind <= kParcelKinds; ++kind) {
        // An oldKind of -1 matches no table, so nothing is deleted. With oldKind 0 and newKind 3
        // the row leaves 1, 2, 4, 5, 6 and 7, and the result is those six, then 3.
        if (kind != newKind && (kind == oldKind || oldKind == 0)) {
            touched.push_back(kind);
            ExecSql(cache, db, sql.remove[kind], {parcelId});
        }
    }
    if (ParcelKindOf(newKind)) {
        if (oldKind != newKind)
            touched.push_back(newKind);
        ExecSql(cache, db, sql.add[newKind], {parcelId});
    }
    return touched;
}
