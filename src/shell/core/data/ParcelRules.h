#pragma once
// Pure pieces of the dataset rules: the texts of coded columns, and the
// checks of an edited record. A check looks at the current record of the
// dataset it is given (on any connection) and returns what it found; the
// module's before-post handlers turn a refusal into the DatabaseError that
// aborts the post, and the grid that made the edit shows its text and makes
// the refused field's column current.
#include <QString>
#include <QVariant>
#include <array>
#include <optional>
#include <utility>
#include <vector>

class DataSet;
struct sqlite3;

// The kinds of calculation of a parcel are 1..7 (the tables Type1..Type7).
inline constexpr int kParcelKinds = 7;
// The kind held by a stored or typed value: empty for anything but a whole
// number from 1 to 7.
std::optional<int> ParcelKindOf(const QVariant& stored);
// Page of the public cadastral map for a typed cadastral number.
QString ParcelMapAddress(const QString& typedNumber);

// Table names and their Russian titles, in the order they are replaced.
const std::vector<std::pair<QString, QString>>& TableTitles();
// The message with the tables' titles in place of their names; lastTable
// receives the last name replaced ("" when none).
QString TranslateTableNames(const QString& message, QString* lastTable = nullptr);
// The text of a write the database refused, for the user: a second parcel
// with the same cadastral number is said in Russian; any other message is
// left as it is.
QString WriteErrorText(const QString& message);

// What a check found: the message (empty: the record passes) and the field
// whose value is refused (may be empty).
struct RuleResult {
    QString message;
    QString field;
    bool passed() const { return message.isEmpty(); }
};
// Throws the refusal as a DatabaseError carrying message and field; nothing
// when the record passed.
void Enforce(const RuleResult& result);

