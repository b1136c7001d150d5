#pragma once
// Pure pieces of the dataset rules.
#include <QString>
#include <array>
#include <optional>

// The typed cadastral number normalised as "%02d:%02d:%07d:%04d"; none when
// it does not read as four unsigned numbers joined by colons.
std::optional<QString> NormalizeParcelNumber(const QString& typed);
// Crop of a rotation field: "" for 0, the crop's name for 1..14, else "?????".
QString CropNameText(int code);
// Kind of use 1..3: "Пашня", "Сенокос", "Пастбище"; else "?????".
QString KindOfUseText(int code);
// The shares of a reference rotation sum to 100 (rounded to one decimal).
bool RotationIsComplete(const std::array<double, 14>& shares);
// Page of the public cadastral map for a typed cadastral number.
QString ParcelMapAddress(const QString& typedNumber);
