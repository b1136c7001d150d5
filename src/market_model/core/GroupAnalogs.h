#pragma once
// The analogs of one group of kind-3 parcels as the modelling uses them: the
// analogs within the group's ranges, by ascending specific value, then ID;
// the whole list, the training sample (odd positions) or the control sample
// (even positions). An excluded analog keeps its position. The list is read
// by a statement of its own (never through a page's dataset) into records
// that hold any number of factor values.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct Session;
struct sqlite3;

enum class AnalogSample { All = 0, Training = 1, Control = 2 };

struct AnalogRow {
    qint64 ID = 0;
    QString Name, CadastralNo;
    double Area = 0;
    QString Source, PromoText;
    double SCCost = 0, Cost = 0;
    int Category = 0;
    QString Elaboration;
    int Exclude = 0;
    std::vector<double> FactorValues; // by the list's factor columns; NULL reads 0
    // Which of the values are not stored as a number (NULL, or a text that
    // reads as 0 or as its leading digits): the area, the price and each
    // factor value (for a reader that must not take such a value for one).
    bool AreaNull = false, CostNull = false;
    std::vector<bool> FactorNull;
};

// The factor columns the list shows: FF<id> and VID<id> of the table
// Analogs in its order, of the factors that exist.
QStringList GroupAnalogFactorColumns(sqlite3* db);

// Rows a sample of n analogs takes (n, (n + 1) / 2, n / 2), at least 1.
int SampleCapacity(int n, AnalogSample sample);

// The analogs of the sample (none for group 0). Throws DatabaseError.
std::vector<AnalogRow> LoadGroupAnalogs(sqlite3* db, qint64 groupId, AnalogSample sample,
                                        const QStringList& factorColumns);
// The same for a caller that has the group's clause (BuildGroupWhere's text)
// at hand: the clause costs a pass over the kind-3 parcels per range.
std::vector<AnalogRow> LoadGroupAnalogs(sqlite3* db, const QString& groupWhere, AnalogSample sample,
                                        const QStringList& factorColumns);

// The key of grid column `column` (1 Exclude .. 10 Elaboration, 11 + k the
// factor values) and the order by it: rows with equal keys keep their order.
// A factor column with value texts (pick lists: value id -> text) orders by
// the text; a pair of which one has no text keeps its order. descending
// reverses the comparison.
struct AnalogSortColumn {
    int column = 0;
    std::vector<std::pair<qint64, QString>> valueTexts; // empty: by number
};
void SortAnalogs(std::vector<AnalogRow>& rows, const AnalogSortColumn& key, bool ascending);

