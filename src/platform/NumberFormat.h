#pragma once
// Numbers as text. Two families, and nothing here depends on the global
// locale:
//  - FormatFloat: numbers shown to the user through a display pattern such as
//    "0.00;-0.00;#" (sections positive;negative;zero, "0" and "#" digit
//    placeholders, "," anywhere in a section for thousands grouping), with the
//    Russian decimal comma;
//  - FormatNumberC / ParseNumberC: numbers written into SQL text, XML and
//    files, always with "." and no grouping.
// Rounding is half away from zero on the shortest decimal form of the value,
// so 1.005 shows as 1.01 and 2.675 as 2.68.
#include <QString>
#include <QStringView>
#include <charconv>
#include <optional>

struct DisplaySymbols {
    QChar decimalSeparator = u',';
    QChar groupSeparator = QChar(0x00A0); // no-break space
};

// Formats the value by the display pattern with the Russian symbols (or the
// ones given). Rules of the pattern:
//  - up to three sections separated by ";": for positive values, for negative
//    values, for zero. A missing or empty negative section means the first
//    section with a leading "-"; a missing or empty zero section means the
//    first section. A value that rounds to zero at the chosen section's
//    decimals is shown by the zero section (never as "-0.00");
//  - "0" is a digit that is always shown, "#" a digit shown only when
//    significant; the digits after "." give the number of decimals, trailing
//    zeros are dropped down to the last "0"; the decimal separator is shown
//    only when decimals follow it;
//  - "," before the decimal point groups the thousands;
//  - text in '...' or "..." and every other character are copied as they are.
// Infinity and NaN give "INF", "-INF" and "NAN". An empty pattern gives the
// shortest form of the value with the display decimal separator.
QString FormatFloat(QStringView pattern, double value, const DisplaySymbols& symbols = {});

// The same pattern read once, for formatting many values (grid columns,
// exports).
class DisplayPattern {
public:
    explicit DisplayPattern(const QString& pattern = {});
    QString format(double value, const DisplaySymbols& symbols = {}) const;
    const QString& text() const { return pattern_; }

    struct Section {
        qsizetype start = 0;
        qsizetype length = 0;
        int intPlaceholders = 0;
        int minIntDigits = 0;
        int decimals = 0;
        int minDecimals = 0;
        bool grouping = false;
    };

private:
    QString pattern_;
    Section sections_[3];
    int sectionCount_ = 0;
};

// Shortest text that reads back as the same double, fixed notation, ".".
QString FormatNumberC(double value);
// The shortest text that reads back (ParseDisplayNumber) as the same double,
// for a number named in a message: the display decimal comma, no grouping,
// the digits in place from a millionth to 1e21 and an exponent beyond
// ("5,9999", "1000000000000000,9", "-1,5e-300").
QString ShortestNumberText(double value);
// Fixed notation with exactly the given decimals (0..17), ".", rounded half
// away from zero.
QString FormatNumberC(double value, int decimals);
// Reads a number written with "." (blanks around it allowed, nothing else).
std::optional<double> ParseNumberC(QStringView text);
// The decimal number at the start of a text, read the way the standard
// string-to-double conversion reads it: leading blanks skipped, an optional
// sign, digits with at most one decimal separator, an optional exponent
// ("1e3", "2.5E-4"); the longest valid beginning is taken. The one reading of
// numbers in texts that imports and loads share; what they refuse is decided
// from its fields.
struct LeadingNumber {
    bool found = false; // the text begins with a number
    bool finite = true; // false when the number is beyond the range of a double
    double value = 0; // 0 unless found and finite
    qsizetype end = 0; // where the number ends in the text
};
LeadingNumber ReadLeadingNumber(QStringView text, QChar decimalSeparator = u'.');

// Reads a whole number (blanks around it allowed, optional sign).
std::optional<long long> ParseIntegerC(QStringView text);
// The character-level reading every other reading of number text goes
// through (the numbers of a workbook's XML, the digits the program wrote
// itself): std::from_chars in the C locale, except that "inf" and "nan" are
// no number (errc::invalid_argument, nothing read). Nothing else in the
// program turns text into a number (a test scans for every other spelling).
std::from_chars_result FromCharsC(const char* first, const char* last, double& value);
std::from_chars_result FromCharsC(const char* first, const char* last, int& value, int base = 10);
std::from_chars_result FromCharsC(const char* first, const char* last, long& value, int base = 10);
std::from_chars_result FromCharsC(const char* first, const char* last, long long& value, int base = 10);
std::from_chars_result FromCharsC(const char* first, const char* last, unsigned long& value, int base = 10);

// Reads a number typed by a user: "," or "." as decimal separator, blanks and
// no-break spaces used as thousands separators are ignored.
std::optional<double> ParseDisplayNumber(QStringView text);

// The count followed by its noun in the form Russian gives that count: the
// form of one for 1, 21, 101 ("1 запись"), of a few for 2-4, 22-24
// ("2 записи"), of many for 0, 5-20, 25-30, 111-114 ("5 записей",
// "11 записей"). Every text that puts a noun after a count says it so.
QString CountText(qint64 count, const QString& one, const QString& few, const QString& many);
// The count of records: "1 запись", "3 записи", "12 записей".
QString RecordsText(qint64 count);
// The count of parcels: "1 участок", "3 участка", "12 участков".
QString ParcelsText(qint64 count);
// The count of soil varieties: "1 почвенная разность", "3 почвенные разности".
QString SoilVarietiesText(qint64 count);
// A size in bytes: "1 байт", "3 байта", "12 байт"; after "не больше",
// "длиннее" (the genitive): "1 байта", "3 байт".
QString BytesText(qint64 count);
QString BytesAfterBoundText(qint64 count);
// A length in characters: "1 знак", "3 знака", "12 знаков"; after a bound
// ("длиннее", "более"): "1 знака", "3 знаков".
QString CharactersText(qint64 count);
QString CharactersAfterBoundText(qint64 count);
