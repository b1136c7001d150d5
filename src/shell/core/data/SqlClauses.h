#pragma once
// Where the clauses of an SQL statement stand: one scanner of its text for the
// outer level, passing over quoted names and texts ('…', "…", […], `…`),
// comments (-- and /* */) and whatever stands in brackets.
#include <QLatin1String>
#include <QString>

// Where the outer keyword (a word of its own, letter case ignored) starts,
// or the two words of a keyword pair ("ORDER", "BY": only blanks between
// them); the last such place when `last`, else the first; -1 when it has none.
qsizetype OuterKeywordAt(const QString& sql, QLatin1String word, QLatin1String second = QLatin1String(),
                         bool last = false);

// Whether the statement has a WHERE at the outer level (not one of a
// subquery, a quoted name or text).
bool HasTopLevelWhere(const QString& sql);

// The statement without its ORDER BY at the outer level and what follows it
// (LIMIT, OFFSET).
QString StatementWithoutOuterOrder(const QString& sql);
