#pragma once
// The one writing of a number into a document or a workbook: the register
// XML documents, the data-fund package and the workbooks all take their
// numbers from here. A value that is no finite number (an overflow of finite
// figures, a division by a tiny area) has no text: the function refuses it
// (nullopt) and the writer leaves the element or the parcel out and names it
// in its protocol. Nothing is ever published as "0" in its place. Nothing
// here depends on the locale: "." before the decimals, no grouping.
#include <QString>
#include <optional>
#include <string>

// Exactly `decimals` decimals (0..17), "-" before a negative value, and "0"
// for a value that is zero at those decimals. With halfEven the value is
// brought to the decimals with a tie going to the even last digit (2.5 -> 2,
// 0.125 -> 0.12); without it a tie goes away from zero. Ties are judged on
// the shortest decimal form of the value.
std::optional<QString> PublishedDecimals(double value, int decimals, bool halfEven = true);

// 15 significant digits, trailing zeros dropped, "E" exponent below 1e-4 or
// from 1e15 on.
std::optional<std::string> PublishedSignificant(double value);

// Fixed decimals (0..15) of the value as stored, the tie judged on its
// binary value ("%.*f").
std::optional<std::string> PublishedFixed(double value, int decimals);

// A number cell of a workbook: the value itself, refused as above.
std::optional<double> PublishedCell(double value);
