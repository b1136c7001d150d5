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

// Page of the public cadastral map for a typed cadastral number.
QString ParcelMapAddress(const QString& typedNumber);

// The message with the tables' titles in place of their names, in the order
// given; lastTable receives the last name replaced (left as it is when none).
QString TranslateTableNames(const QString& message, const std::vector<std::pair<QString, QString>>& titles,
                            QString* lastTable = nullptr);

// What a check found: the message (empty: the record passes) and the field
// whose value is refused (may be empty).
struct RuleResult {
    QString message;
    QString field;
    bool passed() const { return message.isEmpty(); }
};
// The SQL functions the record rules said in SQL call, made known to a
// connection: nuva_cadastral_number(text), the cadastral number of a text
// in its stored form (NormalizeCadastralText; NULL when the text is none).
void RegisterRuleFunctions(sqlite3* handle);

// Throws the refusal as a DatabaseError carrying message and field; nothing
// when the record passed.
void Enforce(const RuleResult& result);

