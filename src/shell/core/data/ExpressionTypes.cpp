/*
 * Works out the type of a result column from the text of a SELECT, without running it. The
 * statement is cut once into a flat list of tokens that know their bracket depth; typeOf then
 * finds the "expression AS name" of a column, and ofRange types that stretch by its operators,
 * functions and names. A name leads back to the definitions, but only to those in deeper brackets
 * than scope_, the level of the select list being read, and this is what ends the recursion.
 * Unknown means that nothing could be told, and the search goes on to the next candidate where
 * there is one.
 */
#include "shell/data/ExpressionTypes.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

// Tokens are addressed by their index in one list, and an expression is a half-open range of
// indexes, so no tree is built.
struct ExpressionTypes::Token {
    enum Kind { Word, Name, Text, Number, Op, Open, Close, Comma, Dot };
    Kind kind;
    QString text; // a word in upper case; a quoted name without its quotes
    // A bracket has the depth of what surrounds it and its contents one more: "f(a)" gives 0, 0,
    // 1, 0.
    int depth = 0; // brackets around it
    // Stays -1 for a bracket without a partner and for every other kind of token.
    int match = -1; // an Open's Close and back
};

namespace {

using Token = ExpressionTypes::Token;

// Boolean and DateTime are not numbers here, so arithmetic on them comes out as Float.
bool isNumber(FieldType t)
{
    return t == FieldType::Integer || t == FieldType::Float || t == FieldType::Currency;
}

// Cuts the statement into tokens, dropping spaces and comments. Malformed text is not refused: an
// unclosed quote or comment runs to the end, and a bracket without a partner keeps match -1.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    std::vector<int> open;
    const qsizetype n = s.size();
    qsizetype i = 0;
    const auto add = [&](Token::Kind kind, const QString& text) {
        out.push_back({kind, text, int(open.size()), -1});
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            QString text;
            ++i;
            while (i < n) {
                if (s[i] == close) {
                    // A doubled quote is one quote of the text: 'it''s' reads as it's. Square
                    // brackets have no such escape.
                    if (close != u']' && i + 1 < n && s[i + 1] == close) {
                        text += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s[i++];
            }
            // Only apostrophes make a text; the other three quotes make a name, whose letters keep
            // their case and which is never taken for a keyword.
            add(c == u'\'' ? Token::Text : Token::Name, text);
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            // The hexadecimal form comes first, or "0x1F" would be read as the number 0 followed
            // by the word x1F.
            static const QRegularExpression number(
                QStringLiteral("0[xX][0-9A-Fa-f]+|(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
            const QRegularExpressionMatch m = number.match(s, i, QRegularExpression::NormalMatch,
                                                           QRegularExpression::AnchorAtOffsetMatchOption);
            add(Token::Number, m.captured(0));
            i += m.capturedLength(0);
        } else if (c.isLetter() || c == u'_' || c == u'$') {
            const qsizetype start = i;
            while (i < n && (s[i].isLetterOrNumber() || s[i] == u'_' || s[i] == u'$'))
                ++i;
            // Upper case lets keywords and function names be compared exactly; column names are
            // compared without regard to case later.
            add(Token::Word, s.mid(start, i - start).toUpper());
        } else if (c == u'(') {
            add(Token::Open, QStringLiteral("("));
            // Pushed after the token is added, so the bracket itself carries the outer depth.
            open.push_back(int(out.size()) - 1);
            ++i;
        } else if (c == u')') {
            if (!open.empty()) {
                // The closing bracket will be the next token added, so the present size is its
                // index. Popping before that add gives it the same depth as its opening one.
                out[size_t(open.back())].match = int(out.size());
                const int at = open.back();
                open.pop_back();
                add(Token::Close, QStringLiteral(")"));
                out.back().match = at;
            } else {
                add(Token::Close, QStringLiteral(")"));
            }
            ++i;
        } else if (c == u',') {
            add(Token::Comma, QStringLiteral(","));
            ++i;
        } else if (c == u'.') {
            add(Token::Dot, QStringLiteral("."));
            ++i;
        } else {
            // A pair is taken as one operator, so "a <= b" has one operator and not two. Any
            // character not handled above becomes an operator of its own.
            static const char* const pairs[] = {"||", "<=", ">=", "<>", "!=", "==", "<<", ">>"};
            QString op(c);
            for (const char* p : pairs)
                if (i + 1 < n && c == QLatin1Char(p[0]) && s[i + 1] == QLatin1Char(p[1]))
                    op = QString::fromLatin1(p, 2);
            add(Token::Op, op);
            i += op.size();
        }
    }
    return out;
}

bool isWord(const Token& t, const char* word)
{
    return t.kind == Token::Word && t.text == QLatin1String(word);
}

// Keywords pass as well, since they are words too; callers that care must rule them out first.
bool isIdentifier(const Token& t)
{
    return t.kind == Token::Name || t.kind == Token::Word;
}

// Functions by what they give.
const QSet<QString>& floatFunctions()
{
    // The names are in upper case because the tokens are. ROUND belongs here because SQLite gives
    // a real even for a whole number: round(5) is 5.0.
    static const QSet<QString> names{"ROUND", "AVG", "TOTAL", "JULIANDAY", "POWER", "POW", "SQRT", "EXP", "LN",
                                     "LOG", "LOG10", "LOG2", "PI", "SIN", "COS", "TAN", "ASIN", "ACOS", "ATAN",
                                     "ATAN2", "DEGREES", "RADIANS", "CEIL", "CEILING", "FLOOR", "TRUNC", "MOD"};
    return names;
}
const QSet<QString>& integerFunctions()
{
    static const QSet<QString> names{"COUNT",      "LENGTH",         "OCTET_LENGTH",  "INSTR",     "UNICODE",
                                     "SIGN",       "RANDOM",         "CHANGES",       "TOTAL_CHANGES",
                                     "LAST_INSERT_ROWID", "ROW_NUMBER", "RANK",        "DENSE_RANK", "NTILE",
                                     "UNIXEPOCH",  "LIKE",           "GLOB"};
    return names;
}
const QSet<QString>& textFunctions()
{
    // DATE, TIME and DATETIME count as text, which is what these SQLite functions return, although
    // a column declared DATE is a DateTime.
    static const QSet<QString> names{"UPPER",   "LOWER",     "TRIM",     "LTRIM",    "RTRIM",  "SUBSTR",
                                     "SUBSTRING", "REPLACE", "PRINTF",   "FORMAT",   "QUOTE",  "HEX",
                                     "CHAR",    "GROUP_CONCAT", "STRING_AGG", "TYPEOF", "DATE", "TIME",
                                     "DATETIME", "STRFTIME", "SOUNDEX",  "CONCAT",   "CONCAT_WS"};
    return names;
}
// Functions that give one of their arguments (by argument index: from `first`).
int firstValueArgument(const QString& name)
{
    // The first argument is the condition and says nothing about the type of the result.
    if (name == QLatin1String("IIF") || name == QLatin1String("IF"))
        return 1;
    if (name == QLatin1String("COALESCE") || name == QLatin1String("IFNULL") || name == QLatin1String("NULLIF")
        || name == QLatin1String("MIN") || name == QLatin1String("MAX") || name == QLatin1String("ABS")
        || name == QLatin1String("SUM") || name == QLatin1String("NUM") || name == QLatin1String("FIRST_VALUE")
        || name == QLatin1String("LAST_VALUE") || name == QLatin1String("LAG") || name == QLatin1String("LEAD"))
        return 0;
    // Tells ofFunction that the arguments give no type, so the result is Unknown.
    return -1;
}

} // namespace

// Maps a declared column type to a field type by how the name begins, so the order of the tests
// matters. size receives a single bracketed number or 0: "VARCHAR(50)" gives Text and 50, while
// "DECIMAL(10,2)" gives Float and 0.
FieldType FieldTypeOfDeclaration(const QString& declared, int& size)
{
    size = 0;
    const QString d = declared.trimmed().toUpper();
    if (d.isEmpty())
        return FieldType::Unknown;
    static const QRegularExpression sizeRe(QStringLiteral("\\((\\d+)\\)"));
    const auto m = sizeRe.match(d);
    if (m.hasMatch())
        size = m.captured(1).toInt();
    auto starts = [&](const char* s) { return d.startsWith(QLatin1String(s)); };
    // LONGTEXT here, and LONGBINARY further down, must be tested before LONG, or they would be
    // taken for whole numbers.
    if (starts("MEMO") || starts("LONGTEXT"))
        return FieldType::Memo;
    if (starts("TEXT") || starts("VARCHAR") || starts("CHAR") || starts("NVARCHAR") || starts("NCHAR")
        || starts("STRING"))
        return FieldType::Text;
    if (starts("CURRENCY") || starts("MONEY"))
        return FieldType::Currency;
    if (starts("BOOL") || starts("BIT") || starts("YESNO") || starts("LOGICAL"))
        return FieldType::Boolean;
    if (starts("DATE") || starts("TIME"))
        return FieldType::DateTime;
    if (starts("BLOB") || starts("OLE") || starts("LONGBINARY") || starts("BINARY"))
        return FieldType::Blob;
    // INT is looked for anywhere in the name, which takes in BIGINT and SMALLINT; the tests above
    // have first claim on a name.
    if (d.contains(QLatin1String("INT")) || starts("LONG") || starts("BYTE") || starts("COUNTER")
        || starts("AUTOINCREMENT"))
        return FieldType::Integer;
    if (starts("REAL") || starts("DOUBLE") || starts("FLOAT") || starts("NUMERIC") || starts("DECIMAL")
        || starts("SINGLE"))
        return FieldType::Float;
    return FieldType::Unknown;
}

// The whole statement is tokenized here, once; each later question walks the same list.
ExpressionTypes::ExpressionTypes(const QString& statement, StoredType storedType)
    : tokens_(tokenize(statement)), storedType_(std::move(storedType))
{
}

// Defined here because destroying the list of tokens needs Token complete, and its definition is
// in this file.
ExpressionTypes::~ExpressionTypes() = default;

FieldType ExpressionTypes::typeOf(const QString& column)
{
    // Depth 0 must count as deeper than the scope, so that the outermost select list is searched
    // too.
    scope_ = -1;
    return ofDefinition(column, -1);
}

// A bracket that is never closed is taken to reach to the end of the statement.
int ExpressionTypes::closeOf(int open) const
{
    const int m = tokens_[size_t(open)].match;
    return m < 0 ? int(tokens_.size()) : m;
}

// Splits a call's brackets at the commas of their own level: "IIF(a, MAX(b, c), d)" gives three
// ranges, as the comma inside MAX lies deeper. Empty brackets give none.
std::vector<std::pair<int, int>> ExpressionTypes::arguments(int open, int close) const
{
    std::vector<std::pair<int, int>> out;
    const int depth = tokens_[size_t(open)].depth + 1;
    int start = open + 1;
    for (int i = open + 1; i < close; ++i)
        if (tokens_[size_t(i)].kind == Token::Comma && tokens_[size_t(i)].depth == depth) {
            out.emplace_back(start, i);
            start = i + 1;
        }
    if (start < close)
        out.emplace_back(start, close);
    return out;
}

// The definitions "expression AS name" of the statement's select lists.
FieldType ExpressionTypes::ofDefinition(const QString& name, int depth)
{
    std::vector<int> found; // the AS of each
    for (int i = 1; i + 1 < int(tokens_.size()); ++i) {
        const Token& as = tokens_[size_t(i)];
        const Token& alias = tokens_[size_t(i + 1)];
        // Only definitions deeper than the caller's level count, so a name in an expression is
        // sought in the inner SELECTs and not among its neighbours in the same list.
        if (as.depth <= depth || !isWord(as, "AS") || !isIdentifier(alias)
            || alias.text.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // "(SELECT …) AS name" names a table, "CAST(x AS name)" a type.
        const Token& before = tokens_[size_t(i - 1)];
        if (before.kind == Token::Close && before.match >= 0 && before.match + 1 < int(tokens_.size())) {
            const Token& first = tokens_[size_t(before.match + 1)];
            if (isWord(first, "SELECT") || isWord(first, "WITH") || isWord(first, "VALUES"))
                continue;
        }
        if (as.depth > 0) {
            int open = i - 1;
            // Going back, the first opening bracket of a lesser depth is the one around this AS;
            // brackets already closed on the way have at least its own depth.
            while (open >= 0 && !(tokens_[size_t(open)].kind == Token::Open && tokens_[size_t(open)].depth < as.depth))
                --open;
            if (open > 0 && isWord(tokens_[size_t(open - 1)], "CAST"))
                continue;
        }
        found.push_back(i);
    }
    // The outermost definition is what the statement gives, so it is tried first. The stable sort
    // keeps the order of the text within a level.
    std::stable_sort(found.begin(), found.end(),
                     [&](int a, int b) { return tokens_[size_t(a)].depth < tokens_[size_t(b)].depth; });
    const int outer = scope_;
    FieldType type = FieldType::Unknown;
    for (const int at : found) {
        // The expression reaches back to the select list's comma or keyword.
        const int level = tokens_[size_t(at)].depth;
        // Walks back from the AS: in "SELECT a, b + 1 AS c" it stops after the comma and leaves "b
        // + 1". A lesser depth stops it at the bracket around an inner SELECT.
        int begin = at;
        while (begin > 0) {
            const Token& t = tokens_[size_t(begin - 1)];
            if (t.depth < level
                || (t.depth == level
                    && (t.kind == Token::Comma || isWord(t, "SELECT") || isWord(t, "DISTINCT") || isWord(t, "ALL"))))
                break;
            --begin;
        }
        // Names inside this expression may now be resolved only from deeper levels, so "x + 1 AS
        // x" does not find itself.
        scope_ = level;
        type = ofRange(begin, at);
        if (type != FieldType::Unknown)
            break;
    }
    // ofName comes back here in the middle of another expression, whose level must be in force
    // again.
    scope_ = outer;
    return type;
}

FieldType ExpressionTypes::ofName(const QString& qualifier, const QString& name)
{
    // "Table.Column" is the stored column, unless the qualifier names an
    // inner SELECT; a bare name is first the one a SELECT defines.
    if (!qualifier.isEmpty() && storedType_)
        if (const FieldType stored = storedType_(qualifier, name); stored != FieldType::Unknown)
            return stored;
    const FieldType defined = ofDefinition(name, scope_);
    // With a qualifier the stored columns were already asked above, so there is nothing left to
    // try.
    if (defined != FieldType::Unknown || !qualifier.isEmpty())
        return defined;
    return storedType_ ? storedType_(qualifier, name) : FieldType::Unknown;
}

// Types a call by the function's name, or by its arguments where it hands one of them on. open and
// close are the indexes of its brackets.
FieldType ExpressionTypes::ofFunction(const QString& name, int open, int close)
{
    const auto args = arguments(open, close);
    if (name == QLatin1String("CAST")) {
        // The AS must lie directly inside the CAST's own brackets, so that one belonging to an
        // inner CAST or SELECT is passed over.
        for (int i = open + 1; i < close; ++i)
            if (isWord(tokens_[size_t(i)], "AS") && tokens_[size_t(i)].depth == tokens_[size_t(open)].depth + 1) {
                QStringList words;
                for (int k = i + 1; k < close; ++k)
                    words << tokens_[size_t(k)].text;
                int size = 0;
                // The tokens are joined with spaces, as in "DECIMAL ( 10 , 2 )"; the beginning of
                // the name is enough for the type, and the size is not used.
                return FieldTypeOfDeclaration(words.join(u' '), size);
            }
        return FieldType::Unknown;
    }
    if (floatFunctions().contains(name))
        return FieldType::Float;
    if (integerFunctions().contains(name))
        return FieldType::Integer;
    if (textFunctions().contains(name))
        return FieldType::Text;
    const int first = firstValueArgument(name);
    if (first < 0)
        return FieldType::Unknown;
    const bool numbers = name == QLatin1String("ABS") || name == QLatin1String("SUM") || name == QLatin1String("NUM");
    // The first argument of known type decides: COALESCE(NULL, 0) gets nothing from NULL and
    // Integer from 0. For ABS, SUM and NUM a type that is no number becomes Float.
    for (size_t a = size_t(first); a < args.size(); ++a) {
        const FieldType t = ofRange(args[a].first, args[a].second);
        if (t != FieldType::Unknown)
            return numbers && !isNumber(t) ? FieldType::Float : t;
        // NULLIF returns its first argument or NULL; the second is only compared with it.
        if (name == QLatin1String("NULLIF"))
            break;
    }
    return numbers ? FieldType::Float : FieldType::Unknown;
}

// Types the tokens from begin up to, not including, end. It looks at the operators of the outer
// level first and takes the range as a single term only when there are none.
FieldType ExpressionTypes::ofRange(int begin, int end)
{
    // Brackets around the whole.
    while (begin < end && tokens_[size_t(begin)].kind == Token::Open && closeOf(begin) == end - 1) {
        ++begin;
        --end;
    }
    if (begin >= end)
        return FieldType::Unknown;
    const int depth = tokens_[size_t(begin)].depth;
    // The operators of the outer level (a CASE … END is one term).
    bool text = false, comparison = false;
    std::vector<int> arithmetic;
    int caseDepth = 0;
    for (int i = begin; i < end; ++i) {
        const Token& t = tokens_[size_t(i)];
        // What stands in brackets is one operand at this level and is typed by its own call.
        if (t.depth != depth)
            continue;
        if (isWord(t, "CASE"))
            ++caseDepth;
        else if (isWord(t, "END") && caseDepth > 0)
            --caseDepth;
        // Operators between CASE and its END belong to the inside of that term, so "CASE WHEN a >
        // 1 THEN 'x' END" is not a comparison.
        if (caseDepth > 0)
            continue;
        if (t.kind == Token::Op) {
            if (t.text == QLatin1String("||"))
                text = true;
            else if (t.text == QLatin1String("=") || t.text == QLatin1String("==") || t.text == QLatin1String("<")
                     || t.text == QLatin1String(">") || t.text == QLatin1String("<=")
                     || t.text == QLatin1String(">=") || t.text == QLatin1String("<>")
                     || t.text == QLatin1String("!="))
                comparison = true;
            else if (i > begin) {
                // A sign after another operator belongs to its operand: in "a * -b" only the "*"
                // is recorded.
                const Token& prev = tokens_[size_t(i - 1)];
                // A binary operator follows an operand.
                if (prev.kind != Token::Op && prev.kind != Token::Open && prev.kind != Token::Comma
                    && !(prev.kind == Token::Word
                         && (prev.text == QLatin1String("AND") || prev.text == QLatin1String("OR")
                             || prev.text == QLatin1String("NOT"))))
                    arithmetic.push_back(i);
            }
        } else if (t.kind == Token::Word
                   && (t.text == QLatin1String("AND") || t.text == QLatin1String("OR") || t.text == QLatin1String("NOT")
                       || t.text == QLatin1String("IS") || t.text == QLatin1String("IN")
                       || t.text == QLatin1String("LIKE") || t.text == QLatin1String("GLOB")
                       || t.text == QLatin1String("BETWEEN") || t.text == QLatin1String("EXISTS")
                       || t.text == QLatin1String("REGEXP"))) {
            comparison = true;
        }
    }
    // Comparisons and logic bind more loosely than arithmetic and "||", so they decide the whole:
    // "a + 1 > 2" is the 0 or 1 that SQLite gives.
    if (comparison)
        return FieldType::Integer;
    if (text)
        return FieldType::Text;
    if (!arithmetic.empty()) {
        // A whole number only when every operand is one (and no division of
        // whole numbers, which SQLite keeps whole too).
        bool whole = true;
        int start = begin;
        // The end serves as a last operator, so the loop also types the operand after the real
        // last one.
        arithmetic.push_back(end);
        for (const int op : arithmetic) {
            const FieldType t = ofRange(start, op);
            if (!isNumber(t) && t != FieldType::Unknown)
                return FieldType::Float; // a text in arithmetic is read as a number
            // An operand of unknown type rules out Integer but does not stop the loop. "2 * 3"
            // stays Integer, "2 * 1.5" becomes Float, and precedence does not matter for this.
            whole = whole && t == FieldType::Integer;
            start = op + 1;
        }
        return whole ? FieldType::Integer : FieldType::Float;
    }
    const Token& first = tokens_[size_t(begin)];
    if (first.kind == Token::Op && (first.text == QLatin1String("-") || first.text == QLatin1String("+")))
        return ofRange(begin + 1, end);
    if (first.kind == Token::Number) {
        // The digit E of a hexadecimal number is no exponent: 0x1E is whole, while 1e3 is Float.
        const bool hex = first.text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
        return !hex && (first.text.contains(u'.') || first.text.contains(u'e', Qt::CaseInsensitive)) ? FieldType::Float
                                                                                                      : FieldType::Integer;
    }
    if (first.kind == Token::Text)
        return FieldType::Text;
    if (isWord(first, "CASE")) {
        // The values of THEN and ELSE.
        for (int i = begin + 1; i < end; ++i) {
            const Token& t = tokens_[size_t(i)];
            if (t.depth != depth || !(isWord(t, "THEN") || isWord(t, "ELSE")))
                continue;
            int stop = i + 1;
            int nested = 0;
            // The value ends at the next WHEN, ELSE or END of this same CASE; those of a nested
            // CASE are counted past.
            while (stop < end) {
                const Token& s = tokens_[size_t(stop)];
                if (s.depth == depth) {
                    if (isWord(s, "CASE"))
                        ++nested;
                    else if (isWord(s, "END") && nested > 0)
                        --nested;
                    else if (nested == 0 && (isWord(s, "WHEN") || isWord(s, "ELSE") || isWord(s, "END")))
                        break;
                }
                ++stop;
            }
            const FieldType type = ofRange(i + 1, stop);
            // The first branch of known type decides: "CASE WHEN a THEN NULL ELSE 2.5 END" is
            // Float.
            if (type != FieldType::Unknown)
                return type;
            // The loop's own step then lands on the stopping word, which may be the ELSE whose
            // value comes next.
            i = stop - 1;
        }
        return FieldType::Unknown;
    }
    // The closing bracket must be the last token of the range, so that the call is the whole term.
    if (first.kind == Token::Word && begin + 1 < end && tokens_[size_t(begin + 1)].kind == Token::Open
        && closeOf(begin + 1) == end - 1)
        return ofFunction(first.text, begin + 1, end - 1);
    if (isIdentifier(first)) {
        // Only the bare word NULL is without a type; a quoted "null" is a column name and is
        // looked up.
        if (end - begin == 1)
            return isWord(first, "NULL") ? FieldType::Unknown : ofName(QString(), first.text);
        // Exactly a name, a dot and a name; a longer chain stays Unknown.
        if (end - begin == 3 && tokens_[size_t(begin + 1)].kind == Token::Dot && isIdentifier(tokens_[size_t(begin + 2)]))
            return ofName(first.text, tokens_[size_t(begin + 2)].text);
    }
    return FieldType::Unknown;
}
