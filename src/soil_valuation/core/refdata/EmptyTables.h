#pragma once
// The soil classifiers and normative tables that the kind-1 calculation
// reads and that a new project brings empty (the template ships them so).
#include <QSqlDatabase>
#include <QStringList>

// The names of those tables that hold no row, classifiers first, in a fixed
// order; a table missing from the project counts as empty.
QStringList EmptySoilTables(const QSqlDatabase& db);

// What the soil pages say about them: the tables named, and where the README
// tells how to supply them; empty when none is empty.
QString EmptySoilTablesNotice(const QStringList& tables);
