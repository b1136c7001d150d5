#include "shell/app/ProjectProperties.h"

#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "shell/data/SqlStatement.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

namespace {

void exec(QSqlQuery& q, const QString& sql, const QVariantList& values = {})
{
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw DatabaseError(SqlErrorText(q.lastError()));
}

double amount(const QString& text)
{
    return ParseAmount(text).value_or(0.0);
}

} // namespace

ProjectProperties LoadProjectProperties(const QSqlDatabase& db, const Session& session)
{
    ProjectProperties p;
    p.pp = ReadProjectSetting(db, QStringLiteral("PP"), true);
    p.kk = ReadProjectSetting(db, QStringLiteral("KK"), true);
    p.typeCost6 = ReadTypeCost6(db);
    p.enterCost6 = ReadProjectSetting(db, QStringLiteral("EnterCost6"), true);
    p.enterSCCost6 = ReadProjectSetting(db, QStringLiteral("EnterSCCost6"), true);
    // The dialog offers the design value for a setting it cannot read; OK stores it.
    p.lenSCCost = ReadLenSCCostSetting(db).value.value_or(4);
    p.lenCost = ReadLenCostSetting(db).value.value_or(4);
    p.minFields = session.minRotationFields;
    p.maxFields = session.maxRotationFields;
    p.xmlDateFmt = ReadProjectSetting(db, QStringLiteral("XMLDateFmt"));
    return p;
}

std::optional<double> ParseAmount(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

PropertyCheck CheckProjectProperties(const ProjectProperties& p, int scaleRows)
{
    if (p.typeCost6 == 0 && ParseAmount(p.enterCost6).value_or(0.0) == 0.0)
        return {QStringLiteral("Введите правилно стоимость участка!!!"), PropertyField::EnterCost6};
    if (p.typeCost6 == 1 && ParseAmount(p.enterSCCost6).value_or(0.0) == 0.0)
        return {QStringLiteral("Введите правилно удельную стоимость участка!!!"), PropertyField::EnterSCCost6};
    if (p.typeCost6 == 3 && scaleRows == 0)
        return {QStringLiteral("Не задана дифференцированная стоимость межевания (кнопка \"Задать...\")!!!"),
                PropertyField::TypeCost6};
    return {};
}

bool Kind1InputsChanged(const ProjectProperties& stored, const ProjectProperties& edited)
{
    return amount(stored.pp) != amount(edited.pp) || amount(stored.kk) != amount(edited.kk);
}

bool Kind6RecalculationDue(const ProjectProperties& stored, const ProjectProperties& edited)
{
    if (stored.typeCost6 != edited.typeCost6)
        return true;
    if (edited.typeCost6 == 0)
        return amount(stored.enterCost6) != amount(edited.enterCost6);
    if (edited.typeCost6 == 1)
        return amount(stored.enterSCCost6) != amount(edited.enterSCCost6);
    return false;
}

bool StoredSoilValuesExist(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM ZorPochvy WHERE SCCost IS NOT NULL LIMIT 1")) && q.next();
}

int SurveyCostScaleRows(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM MejCosts")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

Kind6Statement BuildKind6Statement(const QSqlDatabase& db, const ProjectProperties& p)
{
    switch (p.typeCost6) {
    case 0: {
        const double cost = amount(p.enterCost6);
        return {QStringLiteral("UPDATE Parcels SET Cost = ?, SCCost = ? / Area WHERE CalcNo = 6"), {cost, cost}};
    }
    case 1: {
        const double sc = amount(p.enterSCCost6);
        return {QStringLiteral("UPDATE Parcels SET SCCost = ?, Cost = Area * ? WHERE CalcNo = 6"), {sc, sc}};
    }
    case 3: {
        // Bands by their upper bound in hectares: iif(Area < Do*10000, term, ...), NULL at or above the last.
        QSqlQuery q(db);
        exec(q, QStringLiteral("SELECT \"Do\", Cost, PerGa FROM MejCosts ORDER BY \"Do\""));
        QString expr;
        QVariantList values;
        int bands = 0;
        while (q.next()) {
            if (bands > 0)
                expr += QStringLiteral(", ");
            expr += q.value(2).toInt() != 0 ? QStringLiteral("iif(Area < ?, Area / 10000.0 * ?")
                                            : QStringLiteral("iif(Area < ?, ?");
            values << q.value(0).toDouble() * 10000.0 << q.value(1).toDouble();
            ++bands;
        }
        if (bands == 0)
            throw DatabaseError(QStringLiteral("Не задана дифференцированная стоимость межевания!!!"));
        expr += QStringLiteral(", NULL") + QString(bands, QLatin1Char(')'));
        return {QStringLiteral("UPDATE Parcels SET Cost = (%1), SCCost = (%1) / Area WHERE CalcNo = 6").arg(expr),
                values + values};
    }
    default:
        return {QStringLiteral("UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE CalcNo = 6"), {}};
    }
}

void StoreProjectProperties(const QSqlDatabase& db, const ProjectProperties& p, bool clearKind1Results,
                            bool recalculateKind6, Session& session)
{
    QSqlQuery q(db);
    Savepoint transaction(SqliteHandle(db));
    if (clearKind1Results) {
        exec(q, QStringLiteral("UPDATE ZorPochvy SET SCCost = NULL"));
        exec(q, QStringLiteral("UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE CalcNo = 1"));
    }
    WriteProjectSetting(db, QStringLiteral("PP"), p.pp, true);
    WriteProjectSetting(db, QStringLiteral("KK"), p.kk, true);
    WriteProjectInt(db, QStringLiteral("TypeCost6"), p.typeCost6);
    WriteProjectSetting(db, QStringLiteral("EnterSCCost6"), p.enterSCCost6, true);
    WriteProjectSetting(db, QStringLiteral("EnterCost6"), p.enterCost6, true);
    WriteProjectInt(db, QStringLiteral("LenSCCost"), p.lenSCCost);
    WriteProjectInt(db, QStringLiteral("LenCost"), p.lenCost);
    WriteProjectSetting(db, QStringLiteral("XMLDateFmt"), p.xmlDateFmt);
    WriteProjectInt(db, QStringLiteral("nMinFields"), p.minFields);
    WriteProjectInt(db, QStringLiteral("nMaxFields"), p.maxFields);
    if (recalculateKind6) {
        const Kind6Statement st = BuildKind6Statement(db, p);
        exec(q, st.sql, st.values);
    }
    transaction.release();
    session.minRotationFields = p.minFields;
    session.maxRotationFields = p.maxFields;
}
