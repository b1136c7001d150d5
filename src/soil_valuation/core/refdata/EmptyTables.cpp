/*
 * Probes the soil tables one at a time and turns the names without rows into one message for the
 * user. The normative table names come from `NormativeTables::keyedTables()`, so a table added
 * there is probed here too. The first function's result is meant as the second one's input.
 */
#include "soil_valuation/refdata/EmptyTables.h"

#include "soil_valuation/kind1/Kind1Data.h"

#include <QSqlQuery>

QStringList EmptySoilTables(const QSqlDatabase& db)
{
    QStringList tables{QStringLiteral("Pochvy"),           QStringLiteral("Litology"),
                       QStringLiteral("PriznakiDop"),      QStringLiteral("PriznakiMeliorat"),
                       QStringLiteral("PriznakiPrigodn"),  QStringLiteral("MSostav")};
    kind1::NormativeTables normative;
    for (const kind1::NormTable* table : normative.keyedTables())
        tables << table->name();
    tables << QStringLiteral("Uravnenia");
    QStringList empty;
    for (const QString& table : tables) {
        QSqlQuery q(db);
        // A failed query, such as one on a missing table, ends the test before `next()` and counts
        // as empty.
        if (!q.exec(QStringLiteral("SELECT 1 FROM \"%1\" LIMIT 1").arg(table)) || !q.next())
            empty << table;
    }
    return empty;
}

QString EmptySoilTablesNotice(const QStringList& tables)
{
    if (tables.isEmpty())
        return {};
    return QStringLiteral("В проекте пусты справочники и нормативные таблицы, без которых расчет по 1 виду "
                          "невозможен: %1.\nКак их заполнить, сказано в файле README.md программы (раздел о "
                          "нормативных таблицах).")
        .arg(tables.join(QStringLiteral(", ")));
}
