#pragma once
// The values of the qualitative factors as the factor imports match them:
// read once at the start of a run on the run's own connection, each with its
// text lower-cased (Cyrillic included, not trimmed). A cell is matched by its
// trimmed, lower-cased text within the factor its column belongs to; of equal
// texts the value the table holds first wins.
#include <QHash>
#include <QString>
#include <vector>

struct sqlite3;

struct FQVALUE {
    qint64 ID = 0; // FQValues.ID
    qint64 FactorID = 0;
    QString FValue; // lower-cased
    qint64 FCode = 0;
};

class FactorValueList {
public:
    void load(sqlite3* db);
    // The value of the factor whose text is the cell's (trimmed and
    // lower-cased by the caller); null when there is none.
    const FQVALUE* find(qint64 factorId, const QString& loweredText) const;
    const FQVALUE* byId(qint64 id) const;
    int size() const { return int(values_.size()); }

private:
    std::vector<FQVALUE> values_;
    QHash<QPair<qint64, QString>, int> byText_;
    QHash<qint64, int> byId_;
};

// The cell text as it is matched: trimmed and lower-cased.
QString FactorValueKey(const QString& cellText);

// A factor column's kind and factor ("FF12": numeric 12, "VID12":
// qualitative 12); false for any other name.
struct FactorColumn {
    bool qualitative = false;
    qint64 factorId = 0;
};
bool ReadFactorColumn(const QString& name, FactorColumn& column);
