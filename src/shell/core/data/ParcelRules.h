#pragma once
// Pure pieces of the dataset rules.
#include <QString>
#include <QVariant>
#include <array>
#include <optional>

// Crop of a rotation field: "" for 0, the crop's name for 1..14, else "?????".
QString CropNameText(int code);
// The kinds of calculation of a parcel are 1..7 (the tables Type1..Type7).
inline constexpr int kParcelKinds = 7;
// The kind held by a stored or typed value: empty for anything but a whole
// number from 1 to 7.
std::optional<int> ParcelKindOf(const QVariant& stored);
// Kind of use 1..3: "Пашня", "Сенокос", "Пастбище"; else "?????".
QString KindOfUseText(int code);
// The shares of a reference rotation sum to 100 (rounded to one decimal).
bool RotationIsComplete(const std::array<double, 14>& shares);
// Page of the public cadastral map for a typed cadastral number.
QString ParcelMapAddress(const QString& typedNumber);
