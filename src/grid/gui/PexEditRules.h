#pragma once
// Rules of the grid that need no window: the check of a typed character
// against the field's size or numeric edit format, and the cycle of the
// header-click sort.
#include <QChar>
#include <QString>

namespace pexrules {

enum class FieldClass { Text, Integer, Float, Other };

struct KeyCheck {
    bool accepted = true;
    bool beep = false; // a refused key sounds the beep
};

// Whether character k may be typed into an editor holding text with the
// given selection, for a field of the given class, size (text fields) and
// edit format (numeric fields). Backspace, line feed and carriage return
// always pass. A float takes the decimal separator or a point.
KeyCheck CheckTypedKey(FieldClass fieldClass, int fieldSize, const QString& editFormat, const QString& text,
                       int selectionStart, int selectionLength, QChar k, QChar decimalSeparator);

// The sort cycle of a header click on the field named name: another field
// starts ascending, the same field ascending turns descending, the same field
// descending switches the sort off (empty name).
void AdvanceSortCycle(const QString& name, QString& sortFieldName, bool& sortAscending);

// The name a bound column sorts and marks by: the typed cadastral number
// stands for its normalised twin.
QString SortNameOf(const QString& fieldName);

} // namespace pexrules
