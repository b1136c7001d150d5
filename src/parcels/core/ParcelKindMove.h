#pragma once
// The move of a parcel between the tables of the kinds of calculation
// (Type1..Type7): the one rule that the parcel dataset's post and the
// workbook import of parcels both follow.
#include <QVariant>
#include <optional>
#include <vector>

class StatementCache;
struct sqlite3;

// The kinds of calculation of a parcel are 1..7 (the tables Type1..Type7).
inline constexpr int kParcelKinds = 7;
// The kind held by a stored or typed value: empty for anything but a whole
// number from 1 to 7.
std::optional<int> ParcelKindOf(const QVariant& stored);

// The kind a parcel is stored with, as the move reads it: -1 when none is
// stored (a parcel being added), 0 when the stored value is not a kind 1..7,
// else the kind.
int StoredParcelKind(const QVariant& stored);

// Moves parcel id from the table of oldKind (as StoredParcelKind gives it)
// to that of newKind: its row leaves the old kind's table (every kind table
// but the new one when the old kind was unreadable, since a row may have
// been left in any of them) and is added to the new kind's table unless it
// is there already; a newKind outside 1..7 adds nothing. The same kind again
// only makes sure that the row is there. Statements go through the cache
// when given. Returns the kinds whose tables were written, the new kind last
// when it changed; throws DatabaseError.
std::vector<int> MoveParcelKind(StatementCache* cache, sqlite3* db, const QVariant& parcelId, int oldKind, int newKind);
