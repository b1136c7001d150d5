#pragma once
// The type of a result column of a SELECT that no declaration gives: a
// column computed by an expression ("ROUND(StoredCurCost, 2) AS CurCost"),
// whose declared type SQLite leaves empty. It is read from the statement
// itself: a CAST's type; a function of numbers (ROUND, NUM, ABS, SUM, COUNT,
// LENGTH …) or of texts (SUBSTR, UPPER, PRINTF …); arithmetic, which gives a
// number, || a text and a comparison a whole number; the values IIF, CASE,
// COALESCE, IFNULL, MIN and MAX choose between; a number or a text written
// out; and a name, which is the column the statement defines under it in an
// inner SELECT, or else a stored column of a table the statement reads.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "shell/data/Field.h"

// The type a declaration names ("DOUBLE", "VARCHAR(50)": its size in
// `size`); Unknown for an empty or unknown one.
FieldType FieldTypeOfDeclaration(const QString& declared, int& size);

class ExpressionTypes {
public:
    // The declared type of a stored column: `qualifier` is the table or the
    // alias written before it (empty when none).
    using StoredType = std::function<FieldType(const QString& qualifier, const QString& column)>;
    ExpressionTypes(const QString& statement, StoredType storedType);
    ~ExpressionTypes();

    // The type of the result column of that name; Unknown when the statement
    // does not tell (a NULL, a function the program does not know).
    FieldType typeOf(const QString& column);

    struct Token;

private:
    FieldType ofRange(int begin, int end);
    FieldType ofName(const QString& qualifier, const QString& name);
    // The definitions of a name deeper than `depth` (in the SELECTs the one
    // being read reads from), the outermost first.
    FieldType ofDefinition(const QString& name, int depth);
    FieldType ofFunction(const QString& name, int open, int close);
    int closeOf(int open) const; // the bracket closing the one at `open`
    std::vector<std::pair<int, int>> arguments(int open, int close) const;

    std::vector<Token> tokens_;
    StoredType storedType_;
    int scope_ = -1; // the depth of the definition being read
};
