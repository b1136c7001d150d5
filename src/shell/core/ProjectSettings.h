#pragma once
// The project's own settings: name/value rows of ProjectData2 (VarName,
// VarValue) in the project database. Numbers with fractions are stored with
// "." whatever the locale; integers and codes as plain decimal text; flags as
// "1" or "0". Every function works on the given connection and throws
// DatabaseError when the table cannot be read or written.
#include <QSqlDatabase>
#include <QString>
#include <optional>

// The value of the key; an empty text when there is no row. With numeric set
// an empty value reads as "0" and the first "." becomes the display decimal
// comma (a missing row still gives an empty text).
QString ReadProjectSetting(const QSqlDatabase& db, const QString& key, bool numeric = false);

// Stores the value (cut to 255 characters), updating the key's row or adding
// one. With numeric set the first "," becomes ".". Returns true.
bool WriteProjectSetting(const QSqlDatabase& db, const QString& key, const QString& value, bool numeric = false);

// Passwords: stored scrambled character by character.
QString ReadScrambledSetting(const QSqlDatabase& db, const QString& key);
void WriteScrambledSetting(const QSqlDatabase& db, const QString& key, const QString& value);
// The scramble itself: every UTF-16 unit is moved by a fixed amount within
// its own class (ordinary units, high surrogates, low surrogates), so the
// result has the same length, stays valid text and differs in every unit.
QString ScrambleText(const QString& text);
QString UnscrambleText(const QString& text);

// Typed reads. A missing, empty or unreadable value gives the default.
std::optional<double> ReadProjectNumber(const QSqlDatabase& db, const QString& key);
double ReadProjectDouble(const QSqlDatabase& db, const QString& key, double defaultValue);
int ReadProjectInt(const QSqlDatabase& db, const QString& key, int defaultValue);

// Stores a number with "." (shortest form that reads back the same).
void WriteProjectNumber(const QSqlDatabase& db, const QString& key, double value);
void WriteProjectInt(const QSqlDatabase& db, const QString& key, int value);

// A whole-number setting of the costs as read: its value, or the message
// naming the setting when it is missing, not a whole number or out of its
// range (the value is then empty). Every reader of these settings takes this
// one rule; what the caller does without the value is its own (the lists
// show no decimals and say why, an export stops with the message).
struct IntSetting {
    std::optional<int> value;
    QString error;
};
IntSetting ReadTypeCost6Setting(const QSqlDatabase& db); // 0..3
IntSetting ReadLenSCCostSetting(const QSqlDatabase& db); // decimals 0..15
IntSetting ReadLenCostSetting(const QSqlDatabase& db); // decimals 0..15

// The choice of TypeCost6 for what only shows or hides commands (0 when it
// cannot be read).
int ReadTypeCost6(const QSqlDatabase& db);
int ReadMinFields(const QSqlDatabase& db); // >= 1, default 6
int ReadMaxFields(const QSqlDatabase& db); // >= 1, default 10

