#pragma once
// Pure pieces of the soil valuation's dataset rules: the texts of its coded
// columns and the checks of an edited soil variety, regional soil or
// subzone. A check looks at the current record of the dataset it is given
// (on any connection) and returns what it found (RuleResult,
// shell/data/ParcelRules.h); the part's before-post handlers turn a refusal
// into the DatabaseError that aborts the post.
#include <QString>
#include <array>
#include <utility>
#include <vector>

#include "shell/data/ParcelRules.h"

class DataSet;
struct sqlite3;

// Crop of a rotation field: "" for 0, the crop's name for 1..14, else "?????".
// The soil valuation's tables and their Russian titles, in the order a
// database error's text has them replaced.
const std::vector<std::pair<QString, QString>>& SoilTableTitles();

QString CropNameText(int code);
// Kind of use 1..3: "Пашня", "Сенокос", "Пастбище"; else "?????".
QString KindOfUseText(int code);
// The shares of a reference rotation sum to 100 (rounded to one decimal).
bool RotationIsComplete(const std::array<double, 14>& shares);

// A soil variety of a land-use unit (ZorPochvy columns): a positive area,
// existing soil, subzone and cost set, no second variety on the same key.
RuleResult CheckZorPochva(sqlite3* db, const DataSet& ds);
// A regional soil (RegPochvy columns): soil type, lithology and suitability
// given and, where their classifier has rows, found in it.
RuleResult CheckRegPochva(sqlite3* db, const DataSet& ds);
// The rotation of the subzone (current record of the subzones, AgroZones
// columns VP1..VP14) is complete.
RuleResult CheckRotationShares(const DataSet& agroZones);
