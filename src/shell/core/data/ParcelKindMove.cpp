/*
 * Moves a parcel's row between the Type tables when its kind changes, and returns the kinds whose
 * tables were addressed.
 */
#include "shell/data/ParcelKindMove.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/SqlStatement.h"

int StoredParcelKind(const QVariant& stored)
{
    if (stored.isNull())
        return -1;
    return ParcelKindOf(stored).value_or(0);
}

std::vector<int> MoveParcelKind(StatementCache* cache, sqlite3* db, const QVariant& parcelId, int oldKind, int newKind)
{
    std::vector<int> touched;
    for (int kind = 1; kind <= kParcelKinds; ++kind) {
        // An oldKind of 0 (unreadable) clears every table but newKind's; -1 (null) matches none.
        if (kind != newKind && (kind == oldKind || oldKind == 0)) {
            touched.push_back(kind);
            ExecSql(cache, db, QStringLiteral("DELETE FROM Type%1 WHERE ParcelID = ?").arg(kind), {parcelId});
        }
    }
    if (ParcelKindOf(newKind)) {
        // For an unchanged kind the insert only restores a missing row, unreported.
        if (oldKind != newKind)
            touched.push_back(newKind);
        ExecSql(cache, db, QStringLiteral("INSERT OR IGNORE INTO Type%1 (ParcelID) VALUES (?)").arg(newKind),
                {parcelId});
    }
    return touched;
}
