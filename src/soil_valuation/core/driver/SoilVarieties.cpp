/*
 * Builds the SQL text and runs the small key rules behind the soil varieties list. The SELECT and
 * its condition are made apart but belong together, because the area condition names the joined
 * table Zors. Adding a row starts from FreeSoilPair, which looks for an unused soil and subzone of
 * the unit, and removing one goes by the same unit, soil and subzone key.
 */
#include "soil_valuation/driver/SoilVarieties.h"

#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"

namespace soilvalue {

QString SoilVarietiesSelect(double kk)
{
    // Left joins keep a ZorPochvy row visible even when its soil, use or unit has no match.
    // Seventeen significant digits carry the double over unchanged, and QString::number writes a
    // point as decimal separator whatever the locale.
    return QStringLiteral("SELECT ZorPochvy.*, Zors.Name AS ZorsName, Zors.KLADR, Zatraty.Name AS ZatratyName, "
                          "RegPochvy.Code, RegPochvy.Description, RegPochvy.PercentGl, (ZorPochvy.SCCost * %1) AS Cost "
                          "FROM ((ZorPochvy LEFT JOIN RegPochvy ON ZorPochvy.RegPochvaID = RegPochvy.ID) "
                          "LEFT JOIN Zatraty ON ZorPochvy.ZatratyID = Zatraty.ID) "
                          "LEFT JOIN Zors ON ZorPochvy.ZorID = Zors.ID")
        .arg(QString::number(kk, 'g', 17));
}

QString SoilVarietiesCondition(int zorId, const QString& kladrLikePattern)
{
    // A positive unit number wins; the pattern is then ignored.
    if (zorId > 0)
        return QStringLiteral("ZorPochvy.ZorID = %1").arg(zorId);
    if (kladrLikePattern.isEmpty())
        return QStringLiteral("0 = 1");
    return QStringLiteral("Zors.KLADR LIKE '%1'").arg(QuoteSQLText(kladrLikePattern));
}

std::optional<SoilPair> FreeSoilPair(sqlite3* db, int zorId, QString* refusal)
{
    auto refuse = [refusal](const char* text) -> std::optional<SoilPair> {
        if (refusal)
            *refusal = QString::fromUtf8(text);
        return std::nullopt;
    };
    // Either table being empty would also leave the search below without a row, so both are tested
    // first to give the user the precise reason.
    if (QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM AgroZones")).toInt() == 0)
        return refuse("Заполните таблицу агроклиматических подзон!!!");
    if (QueryValue(db, QStringLiteral("SELECT COUNT(ID) FROM RegPochvy")).toInt() == 0)
        return refuse("Заполните таблицу почв региона!!!");
    // The key is (unit, soil, subzone): a pair used by another unit is free here.
    SqlStatement st(db,
                    QStringLiteral("SELECT r.ID, a.\"No\" FROM RegPochvy r, AgroZones a "
                                   "WHERE NOT EXISTS (SELECT 1 FROM ZorPochvy z WHERE z.ZorID = ? "
                                   "AND z.RegPochvaID = r.ID AND z.AgroZoneNo = a.\"No\") "
                                   "ORDER BY r.Code, a.\"No\" LIMIT 1"));
    st.bind(1, zorId);
    // The unfiltered join yields each soil with each subzone, so no row here means that all pairs
    // are taken.
    if (!st.step())
        return refuse("Все возможные комбинации почв и агроподзон уже имеются в таблице!!!");
    return SoilPair{int(st.int64(0)), int(st.int64(1))};
}

int DeleteSoilVariety(sqlite3* db, int zorId, int regPochvaId, int agroZoneNo)
{
    return ExecSql(db, QStringLiteral("DELETE FROM ZorPochvy WHERE ZorID = ? AND RegPochvaID = ? AND AgroZoneNo = ?"),
                   {zorId, regPochvaId, agroZoneNo});
}

} // namespace soilvalue
