/*
 * Loads the FQValues table into memory once and answers lookups by factor and text, or by ID,
 * without further queries. The rows sit in one vector and both hashes hold positions in it, so
 * load clears and refills all three together. Callers pass cell text through FactorValueKey before
 * find, and ReadFactorColumn tells them which factor a column name belongs to.
 */
#include "excel_import/FactorValues.h"

#include "excel_import/CellText.h"
#include "market_model/FactorHelpers.h"
#include "shell/data/SqlStatement.h"

void FactorValueList::load(sqlite3* db)
{
    values_.clear();
    byText_.clear();
    byId_.clear();
    SqlStatement q(db, QStringLiteral("SELECT ID, FactorID, FValue, FCode FROM FQValues ORDER BY ID"));
    while (q.step()) {
        FQVALUE v;
        v.ID = q.int64(0);
        v.FactorID = q.int64(1);
        v.FValue = q.value(2).toString().toLower();
        v.FCode = q.int64(3);
        const int index = int(values_.size());
        values_.push_back(v);
        if (!byText_.contains({v.FactorID, v.FValue}))
            byText_.insert({v.FactorID, v.FValue}, index); // of equal texts the first
        byId_.insert(v.ID, index);
    }
}

const FQVALUE* FactorValueList::find(qint64 factorId, const QString& loweredText) const
{
    const auto it = byText_.constFind({factorId, loweredText});
    // The pointer leads into values_, so it holds only until the next load.
    return it == byText_.cend() ? nullptr : &values_[std::size_t(*it)];
}

const FQVALUE* FactorValueList::byId(qint64 id) const
{
    const auto it = byId_.constFind(id);
    return it == byId_.cend() ? nullptr : &values_[std::size_t(*it)];
}

QString FactorValueKey(const QString& cellText)
{
    return TrimCellText(cellText).toLower();
}

bool ReadFactorColumn(const QString& name, FactorColumn& column)
{
    QString prefix;
    const int id = FactorColumnId(name, &prefix);
    // "VID12" gives a qualitative column of factor 12. On a false return the caller's column is
    // left untouched.
    if (id < 0 || (prefix != QLatin1String("FF") && prefix != QLatin1String("VID")))
        return false;
    column.qualitative = prefix == QLatin1String("VID");
    column.factorId = id;
    return true;
}
