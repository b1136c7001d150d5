#pragma once
// Pure pieces of the dataset rules.
#include <QString>
#include <array>
#include <optional>

// Crop of a rotation field: "" for 0, the crop's name for 1..14, else "?????".
QString CropNameText(int code);
// Kind of use 1..3: "Пашня", "Сенокос", "Пастбище"; else "?????".
QString KindOfUseText(int code);
// The shares of a reference rotation sum to 100 (rounded to one decimal).
bool RotationIsComplete(const std::array<double, 14>& shares);
// Page of the public cadastral map for a typed cadastral number.
QString ParcelMapAddress(const QString& typedNumber);
