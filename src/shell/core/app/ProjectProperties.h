#pragma once
// The project settings edited by the settings dialog, and the kind-6
// recalculation they may call for. Everything the dialog stores is written in
// one transaction: the settings, the clearing of kind-1 results and the
// kind-6 UPDATE either all happen or none does.
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <optional>

// The field counts of the crop-rotation optimisation (the session's
// minRotationFields and maxRotationFields) are loaded by the open routine
// ("nMinFields", "nMaxFields").
#include "shell/data/Session.h"

struct ProjectProperties {
    QString pp, kk; // as shown (decimal comma)
    int typeCost6 = 0; // 0 fixed cost, 1 fixed specific cost, 2 per parcel, 3 scale
    QString enterCost6, enterSCCost6;
    int lenSCCost = 4, lenCost = 4; // 2..4
    int minFields = 6, maxFields = 7;
    QString xmlDateFmt;
};

// The settings as stored (the field counts from nMinFields and nMaxFields).
ProjectProperties LoadProjectProperties(const QSqlDatabase& db, const Session& session);

// A number typed with "," or "." as decimal separator.
std::optional<double> ParseAmount(const QString& text);

enum class PropertyField { None, EnterCost6, EnterSCCost6, TypeCost6 };
struct PropertyCheck {
    QString message; // empty: OK may store
    PropertyField field = PropertyField::None;
};
// The close check of OK. scaleRows: rows of the survey-cost scale MejCosts.
PropertyCheck CheckProjectProperties(const ProjectProperties& p, int scaleRows);

// PP or KK changed as numbers.
bool Kind1InputsChanged(const ProjectProperties& stored, const ProjectProperties& edited);
// The kind-6 values must be recalculated: another rule, or for rules 0 and 1
// another amount.
bool Kind6RecalculationDue(const ProjectProperties& stored, const ProjectProperties& edited);

// Some soil variety has a stored specific value.
bool StoredSoilValuesExist(const QSqlDatabase& db);
int SurveyCostScaleRows(const QSqlDatabase& db);

// The UPDATE of the kind-6 parcels for the rule, with its bound values.
struct Kind6Statement {
    QString sql;
    QVariantList values;
};
Kind6Statement BuildKind6Statement(const QSqlDatabase& db, const ProjectProperties& p);

// Stores the settings (and, when asked, clears the kind-1 results and runs
// the kind-6 UPDATE) in one transaction. Throws DatabaseError; nothing is
// stored then.
void StoreProjectProperties(const QSqlDatabase& db, const ProjectProperties& p, bool clearKind1Results,
                            bool recalculateKind6, Session& session);
