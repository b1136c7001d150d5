#pragma once
// KLADR codes (13 digits: region 2, district 3, town 3, settlement 3,
// actuality 2), the LIKE pattern of a code's area, and the search for the
// classifier file.
#include <QString>

// The SQL LIKE pattern of the area of a code: "" for an empty code, the two
// region digits and "%" for a region, the code itself for a settlement, the
// first eight characters and "%" for a district or a town. The parts are
// taken by position from a code of any length.
QString KLADRToLikePattern(const QString& code);

// The pattern a list of parcels keeps its chosen area by: none for the
// region, whose view lists every parcel of the project (those without a
// KLADR code or with one the classifier lacks too, so that they can be found
// and given one); otherwise KLADRToLikePattern.
QString ParcelAreaPattern(const QString& code);

// The classifier's file name.
inline constexpr auto KLADRFileName = "KLADR.mdb";

// Where the classifier lies. A folder named by the setting "KLADRPath" is the
// only one tried (with or without a trailing separator); without the setting
// the program folder and its three nearest ancestors are tried in that order.
// Returns the full path, or an empty text when nothing is there under the
// name (a name holding a named pipe or a folder is returned: its open says
// what it holds).
QString FindKLADRFile(const QString& kladrPathSetting, const QString& programDir);

// The machine-wide registry value "KLADRPath" (empty when absent).
QString ReadKLADRPathSetting();
