/*
 * Decides from plain values whether a typed character may enter an editor and how a header click
 * moves the sort on. The key check builds the text as it would stand after the key and tests all
 * of it, so a selection the key replaces does not count. Numeric edit formats then limit sign and
 * length.
 */
#include "grid/PexEditRules.h"

#include <QLocale>

#include "platform/TextLength.h"
#include "platform/NumberFormat.h"

namespace pexrules {

namespace {

// The edit format without surrounding blanks; its sign rule applied to v.
// Returns false when the sign rule refuses.
bool SignAllows(const QString& e, double v, const QString& candidate, bool integer)
{
    if (e.startsWith('+'))
        return !(v < 0 || (integer && candidate == "+"));
    if (e.startsWith('-'))
        return !(v > 0 || (integer && candidate == "-"));
    return true;
}

QString DigitPattern(const QString& e)
{
    // A leading character other than # is dropped before lengths are compared: "+###" leaves
    // "###".
    return e.startsWith('#') ? e : e.mid(1);
}

} // namespace

KeyCheck CheckTypedKey(FieldClass fieldClass, int fieldSize, const QString& editFormat, const QString& text,
                       int selectionStart, int selectionLength, QChar k, QChar decimalSeparator)
{
    if (k == QChar('\b') || k == QChar('\n') || k == QChar('\r'))
        return {};
    // A selection reaching past the text is cut to it: with four characters, start 3 and length 5
    // become 3 and 1.
    const int start = std::clamp(selectionStart, 0, static_cast<int>(text.size()));
    const int length = std::clamp(selectionLength, 0, static_cast<int>(text.size()) - start);
    const QString candidate = text.left(start) + k + text.mid(start + length);
    const KeyCheck refuse{false, true};
    const QString e = editFormat.trimmed();

    switch (fieldClass) {
    case FieldClass::Text:
        if (fieldSize > 0 && CharacterCount(candidate) > fieldSize)
            return refuse;
        return {};
    case FieldClass::Integer: {
        bool ok = true;
        // A lone sign does not parse yet but counts as 0, or a number could not be started with
        // its sign.
        const long long v = (candidate == "-" || candidate == "+") ? 0 : candidate.toLongLong(&ok);
        if (!ok)
            return refuse;
        if (e.isEmpty())
            return {};
        if (!SignAllows(e, static_cast<double>(v), candidate, true))
            return refuse;
        // The sign counts as a character: under "###", -12 fits and -123 is refused.
        if (candidate.size() > DigitPattern(e).size())
            return refuse;
        return {};
    }
    case FieldClass::Float: {
        // The shown separator and the point are both taken as decimal separators.
        QString normal = candidate;
        normal.replace(decimalSeparator, QChar('.'));
        const std::optional<double> parsed = ParseNumberC(normal);
        if (!parsed)
            return refuse;
        const double v = *parsed;
        if (e.isEmpty())
            return {};
        if (!SignAllows(e, v, candidate, false))
            return refuse;
        const QString pattern = DigitPattern(e);
        const qsizetype patternPoint = pattern.indexOf('.');
        const QString integerPattern = patternPoint < 0 ? pattern : pattern.left(patternPoint);
        const QString fractionPattern = patternPoint < 0 ? QString() : pattern.mid(patternPoint + 1, 20);
        const qsizetype point = normal.indexOf(QChar('.'));
        // Replacing one character by one keeps positions, so the point found in normal also splits
        // candidate. Under "##.##", 12.34 passes, while 123 has three integer characters against
        // two and is refused.
        const QString integerPart = point < 0 ? candidate : candidate.left(point);
        const QString fractionPart = point < 0 ? QString() : candidate.mid(point + 1);
        if (integerPart.size() > integerPattern.size() || fractionPart.size() > fractionPattern.size())
            return refuse;
        return {};
    }
    case FieldClass::Other:
        break;
    }
    return {};
}

void AdvanceSortCycle(const QString& name, QString& sortFieldName, bool& sortAscending)
{
    if (name != sortFieldName) {
        sortFieldName = name;
        sortAscending = true;
    } else if (sortAscending) {
        sortAscending = false;
    } else {
        // The direction stays false here; the next click on a named field differs from the empty
        // name and starts ascending.
        sortFieldName.clear();
    }
}

QString SortNameOf(const QString& fieldName)
{
    return fieldName == QLatin1String("CadastralNo2") ? QStringLiteral("CadastralNo") : fieldName;
}

} // namespace pexrules
