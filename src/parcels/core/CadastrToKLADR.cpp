/*
 * Collects the two-digit district numbers found in the parcels' cadastral numbers into a table,
 * and writes the KLADR code set there for a district into that district's parcels.
 * FillCadastrDistricts adds the missing districts; ProcessCadastrDistricts uses the rows that have
 * a code by then. Both refuse by throwing DatabaseError before any job starts, then do their
 * writing inside RunTransactionJob.
 */
#include "parcels/CadastrToKLADR.h"

#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/data/TransactionJob.h"

#include <QRegularExpression>

namespace {

void refuseWithoutRights(const Tdm& module)
{
    const QString refusal = module.changeRefusal();
    if (!refusal.isEmpty())
        throw DatabaseError(refusal);
}

bool isTwoDigits(const QString& text)
{
    static const QRegularExpression twoDigits(QStringLiteral("^[0-9]{2}$"));
    return twoDigits.match(text).hasMatch();
}

// The text just above every text that begins with prefix (the last
// character raised by one), so that a prefix test is a range of the index.
QString prefixEnd(const QString& prefix)
{
    // The text must not be empty. "66:01" gives "66:02", and "66:09" gives "66:0:", since the
    // colon follows 9 in character order.
    QString end = prefix;
    end[end.size() - 1] = QChar(end.back().unicode() + 1);
    return end;
}

// The districts' codes read and the parcels written on the job's connection,
// in its write transaction: no other copy's commit comes between.
int processDistricts(const QSqlDatabase& connection, const QString& region, QStringList& passedOver)
{
    sqlite3* db = SqliteHandle(connection);
    struct Row {
        QString district, code;
    };
    std::vector<Row> rows;
    {
        SqlStatement st(db, QStringLiteral("SELECT CADASTR, KLADR FROM CadastrToKLADR ORDER BY CADASTR"));
        while (st.step())
            rows.push_back({st.value(0).toString().trimmed(), st.value(1).toString().trimmed()});
    }
    // The whole table is checked before the first update, so one bad number refuses the run with
    // no parcel written. Rows without a code are let through here.
    for (const Row& r : rows)
        if (!r.code.isEmpty() && !isTwoDigits(r.district))
            throw DatabaseError(
                QStringLiteral("Номер кадастрового района «%1» должен состоять из двух цифр: участки не обработаны.")
                    .arg(r.district));
    int changed = 0;
    for (const Row& r : rows) {
        const QString prefix = region + u':' + r.district;
        if (r.code.isEmpty()) {
            // The two-digit test matters for an empty district too: its prefix would be "66:" and
            // the count would take in the whole region.
            const int left = isTwoDigits(r.district)
                ? QueryValue(db,
                             QStringLiteral("SELECT COUNT(*) FROM Parcels WHERE CadastralNo >= ? AND CadastralNo < ?"),
                             {prefix, prefixEnd(prefix)})
                      .toInt()
                : 0;
            if (left > 0)
                passedOver << QStringLiteral("Кадастровый район %1: не выбран район КЛАДР, участков не обработано: %2.")
                                  .arg(r.district, QString::number(left));
            continue;
        }
        // IS NOT also compares NULL, so parcels without a code are filled, while those already
        // holding this code are neither rewritten nor counted.
        changed += ExecSql(db,
                           QStringLiteral("UPDATE Parcels SET KLADR = ? WHERE CadastralNo >= ? AND CadastralNo < ? "
                                          "AND KLADR IS NOT ?"),
                           {r.code, prefix, prefixEnd(prefix), r.code});
    }
    return changed;
}

} // namespace

int FillCadastrDistricts(Tdm& module, const JobRun& run)
{
    refuseWithoutRights(module);
    const TransactionWork fill = [](const QSqlDatabase& connection, QStringList&) {
        // In "66:01:..." the district is characters 4 and 5, between colons at 3 and 6. The inner
        // IS NOT NULL is needed: a single NULL in the list would make NOT IN true for no row, and
        // nothing would be added.
        return ExecSql(
            SqliteHandle(connection),
            QStringLiteral("INSERT INTO CadastrToKLADR (CADASTR) SELECT DISTINCT substr(CadastralNo, 4, 2) AS No "
                           "FROM Parcels WHERE substr(CadastralNo, 3, 1) = ':' AND substr(CadastralNo, 6, 1) = ':' "
                           "AND substr(CadastralNo, 4, 2) GLOB '[0-9][0-9]' AND substr(CadastralNo, 4, 2) NOT IN "
                           "(SELECT CADASTR FROM CadastrToKLADR WHERE CADASTR IS NOT NULL) ORDER BY No"));
    };
    return RunTransactionJob(module, QStringLiteral("Заполнение номеров кадастровых районов по участкам"), fill, run);
}

int ProcessCadastrDistricts(Tdm& module, QStringList* passedOver, const JobRun& run)
{
    refuseWithoutRights(module);
    // Only the first two characters of the setting count, as the region part of every prefix.
    const QString region = ReadProjectSetting(module.database(), QStringLiteral("KLADR")).left(2);
    if (!isTwoDigits(region))
        throw DatabaseError(
            QStringLiteral("В свойствах проекта не указан код региона по КЛАДР: участки не обработаны."));
    return RunTransactionJob(
        module, QStringLiteral("Запись районов КЛАДР в участки"),
        [region](const QSqlDatabase& connection, QStringList& lines) { return processDistricts(connection, region, lines); },
        run, passedOver);
}
