/*
 * Reads and writes the project's name/value rows and turns their text into numbers, defaults or
 * error messages. Reads go through storedValue, which keeps a missing row apart from an empty
 * value; the typed readers parse its text and choose what an unusable one gives. Writes end in
 * WriteProjectSetting, and scrambled values pass through shift on their way in and out. A failed
 * statement leaves as a DatabaseError thrown by fail. Nothing is cached, so each read queries the
 * database again.
 */
#include "shell/ProjectSettings.h"

#include "platform/NumberFormat.h"
#include "platform/TextLength.h"
#include "shell/Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <climits>
#include <sqlite3.h>

namespace {

constexpr int kMaxValueLength = 255;

// Does not return: callers go on after it as if the statement had succeeded. The mask reduces
// SQLite's extended result codes to the primary one, so 517 (SQLITE_BUSY_SNAPSHOT) counts as 5,
// SQLITE_BUSY.
void fail(const QSqlQuery& query, const QString& key)
{
    // Kept out by another's write lock: the refusal names who holds the
    // project, and it is no error.
    if ((query.lastError().nativeErrorCode().toInt() & 0xff) == SQLITE_BUSY)
        throw DatabaseError(SqlErrorText(query.lastError()));
    throw DatabaseError(QStringLiteral("Ошибка при обращении к настройке проекта \"") + key + QStringLiteral("\": ")
                        + SqlErrorText(query.lastError()));
}

// The stored value of the key, or nothing when there is no row.
std::optional<QString> storedValue(const QSqlDatabase& db, const QString& key)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT VarValue FROM ProjectData2 WHERE VarName = :name LIMIT 1"));
    query.bindValue(QStringLiteral(":name"), key);
    if (!query.exec())
        fail(query, key);
    if (!query.next())
        return std::nullopt;
    // A NULL VarValue becomes an empty text here, so it counts as a present but empty setting.
    return query.value(0).toString();
}

// Every UTF-16 unit moves by kShift within its class, so that a pair of
// surrogates stays a pair and no unit becomes 0 or a surrogate.
constexpr int kShift = 17;

struct UnitClass {
    int first;
    int size;
};

// A size of 0 tells shift to use the ordinary numbering instead of a surrogate range.
UnitClass classOf(char16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDBFF)
        return {0xD800, 0x400};
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return {0xDC00, 0x400};
    return {0, 0}; // ordinary units: 1..0xD7FF and 0xE000..0xFFFF
}

// Ordinary units as positions 0..N-1 without 0 and the surrogate range.
constexpr int kOrdinaryCount = 0xD7FF + (0xFFFF - 0xE000 + 1);
// The unit must be neither 0 nor a surrogate. The two ranges join without a gap: 0xD7FF gives
// 55294, 0xE000 gives 55295, and 0xFFFF gives 63486, the last position.
int ordinaryIndex(char16_t u)
{
    return u < 0xD800 ? u - 1 : u - 0xE000 + 0xD7FF;
}
// The inverse of ordinaryIndex, for positions 0 to kOrdinaryCount - 1.
char16_t ordinaryUnit(int i)
{
    return static_cast<char16_t>(i < 0xD7FF ? i + 1 : i - 0xD7FF + 0xE000);
}

QString shift(const QString& text, int amount)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // 0 has no position in the ordinary numbering. It stays as it is in both directions, and
        // no other unit is moved onto it.
        if (u == 0)
            continue;
        const UnitClass cls = classOf(u);
        if (cls.size) {
            // The remainder is taken twice because % keeps the sign of a negative amount. Moving
            // 0xDBFF by 17 gives offset 1040, which wraps to 16, so 0xD810; moving that by -17
            // gives -1, which wraps to 1023, so 0xDBFF again.
            c = QChar(static_cast<char16_t>(cls.first + ((u - cls.first + amount) % cls.size + cls.size) % cls.size));
        } else {
            // "0" (48) has position 47, moves to 64 and becomes "A" (65); -17 takes it back.
            const int i = ((ordinaryIndex(u) + amount) % kOrdinaryCount + kOrdinaryCount) % kOrdinaryCount;
            c = QChar(ordinaryUnit(i));
        }
    }
    return out;
}

} // namespace

QString ReadProjectSetting(const QSqlDatabase& db, const QString& key, bool numeric)
{
    const auto value = storedValue(db, key);
    if (!value)
        return QString();
    QString text = *value;
    if (numeric) {
        if (text.isEmpty())
            return QStringLiteral("0");
        const qsizetype point = text.indexOf(u'.');
        if (point >= 0)
            text[point] = u',';
    }
    return text;
}

bool WriteProjectSetting(const QSqlDatabase& db, const QString& key, const QString& value, bool numeric)
{
    QString text = LeftCharacters(value, kMaxValueLength);
    if (numeric) {
        const qsizetype comma = text.indexOf(u',');
        if (comma >= 0)
            text[comma] = u'.';
    }
    QSqlQuery query(db);
    // If several rows hold the name, all of them get the value, so the LIMIT 1 read finds the same
    // text in whichever it takes.
    query.prepare(QStringLiteral("UPDATE ProjectData2 SET VarValue = :value WHERE VarName = :name"));
    query.bindValue(QStringLiteral(":value"), text);
    query.bindValue(QStringLiteral(":name"), key);
    if (!query.exec())
        fail(query, key);
    // SQLite counts matched rows even when the value is unchanged, so storing the same text again
    // does not add a second row.
    if (query.numRowsAffected() > 0)
        return true;
    query.prepare(QStringLiteral("INSERT INTO ProjectData2 (VarName, VarValue) VALUES (:name, :value)"));
    query.bindValue(QStringLiteral(":name"), key);
    query.bindValue(QStringLiteral(":value"), text);
    if (!query.exec())
        fail(query, key);
    return true;
}

QString ScrambleText(const QString& text)
{
    return shift(text, kShift);
}
QString UnscrambleText(const QString& text)
{
    return shift(text, -kShift);
}

QString ReadScrambledSetting(const QSqlDatabase& db, const QString& key)
{
    // Read without numeric, since replacing a "." would change a scrambled character.
    return UnscrambleText(ReadProjectSetting(db, key));
}

void WriteScrambledSetting(const QSqlDatabase& db, const QString& key, const QString& value)
{
    // The length limit applies to the scrambled text. Each unit is scrambled on its own, so a
    // value that was cut still unscrambles to its own beginning.
    WriteProjectSetting(db, key, ScrambleText(value));
}

std::optional<double> ReadProjectNumber(const QSqlDatabase& db, const QString& key)
{
    const auto value = storedValue(db, key);
    if (!value)
        return std::nullopt;
    return ParseDisplayNumber(*value);
}

double ReadProjectDouble(const QSqlDatabase& db, const QString& key, double defaultValue)
{
    // The default replaces only a missing result; a stored 0 is returned as 0.
    return ReadProjectNumber(db, key).value_or(defaultValue);
}

int ReadProjectInt(const QSqlDatabase& db, const QString& key, int defaultValue)
{
    const auto value = storedValue(db, key);
    if (!value)
        return defaultValue;
    const auto n = ParseIntegerC(*value);
    // Checked before the cast, so 3000000000 gives the default and not a truncated number.
    if (!n || *n < INT_MIN || *n > INT_MAX)
        return defaultValue;
    return static_cast<int>(*n);
}

void WriteProjectNumber(const QSqlDatabase& db, const QString& key, double value)
{
    WriteProjectSetting(db, key, FormatNumberC(value));
}

void WriteProjectInt(const QSqlDatabase& db, const QString& key, int value)
{
    WriteProjectSetting(db, key, QString::number(value));
}

namespace {
// A value outside the range gives the default, not the nearest bound: 0 stored for nMinFields
// reads as 6.
int readInRange(const QSqlDatabase& db, const QString& key, int defaultValue, int low, int high)
{
    const int v = ReadProjectInt(db, key, defaultValue);
    return v < low || v > high ? defaultValue : v;
}
} // namespace

namespace {
// Fills either value or error, never both. An unusable value is reported in the result, while a
// failed query still throws.
IntSetting readWholeSetting(const QSqlDatabase& db, const QString& key, const QString& title, int low, int high)
{
    IntSetting r;
    const std::optional<QString> stored = storedValue(db, key);
    if (const auto n = stored ? ParseIntegerC(*stored) : std::nullopt; n && *n >= low && *n <= high) {
        r.value = int(*n);
        return r;
    }
    // Blank text is trimmed to nothing and so gets the same "not set" message as a missing row.
    const QString shown = stored ? stored->trimmed() : QString();
    // The texts go into one arg call, so a "%1" inside the stored value is shown as it is and not
    // replaced.
    r.error = shown.isEmpty()
        ? QStringLiteral("Настройка проекта \"%1\" (%2) не задана. Задайте ее в свойствах проекта.").arg(key, title)
        : QStringLiteral("Настройка проекта \"%1\" (%2) задана неверно: \"%3\" (допустимо целое число от %4 до %5). "
                         "Задайте ее в свойствах проекта.")
              .arg(key, title, shown.left(40), QString::number(low), QString::number(high));
    return r;
}
} // namespace

IntSetting ReadTypeCost6Setting(const QSqlDatabase& db)
{
    return readWholeSetting(db, QStringLiteral("TypeCost6"), QStringLiteral("минимальная стоимость участков 6 ВР"), 0,
                            3);
}
IntSetting ReadLenSCCostSetting(const QSqlDatabase& db)
{
    return readWholeSetting(db, QStringLiteral("LenSCCost"), QStringLiteral("знаков в дробной части УПКС участков"), 0,
                            15);
}
IntSetting ReadLenCostSetting(const QSqlDatabase& db)
{
    return readWholeSetting(db, QStringLiteral("LenCost"), QStringLiteral("знаков в дробной части КС участков"), 0,
                            15);
}
int ReadTypeCost6(const QSqlDatabase& db)
{
    // The error text is dropped here; a caller that must report it uses ReadTypeCost6Setting.
    return ReadTypeCost6Setting(db).value.value_or(0);
}
int ReadMinFields(const QSqlDatabase& db)
{
    return readInRange(db, QStringLiteral("nMinFields"), 6, 1, INT_MAX);
}
int ReadMaxFields(const QSqlDatabase& db)
{
    return readInRange(db, QStringLiteral("nMaxFields"), 10, 1, INT_MAX);
}

