#pragma once
// Factor helpers of the market model: the run-time factor fields of the
// kind-3 and analog datasets (columns FF<id>, FI<id>, VID<id>), look-ups
// between a qualitative value's code and its text, minimum and maximum
// values, and the value of a code in a fitted model's label list. Each
// look-up reads the project through its own statement on the connection it
// is given; no dataset of the module is moved or filtered.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class DataSet;
class Tdm;
struct sqlite3;

// One code of a qualitative factor with the number a fitted model gives it
// (its label). The valuation and the stored model fill only Code and Value.
struct QLABEL {
    QString ValueID; // FQValues.ID in decimal (the data-fund export)
    QString ValueText; // FQValues.FValue, at most 99 characters
    int Code = 0; // FQValues.FCode
    double MeanPrice = 0; // mean SCCost of the training analogs with the code
    double Value = 0; // MeanPrice / the factor's Median
};

// The factor ID of a run-time column name ("FF12" -> 12), or -1.
int FactorColumnId(const QString& name, QString* prefix = nullptr);

void RemoveFactorFields(DataSet* ds);

// The text of a factor's value by its FQValues ID (VID), and the ID of the
// value with that text (exactly); nullopt when the factor has none. They
// answer the market model's vidTextOf/vidCodeOf for the kind-3 and the
// analog datasets alike, on the field's own connection.
std::optional<QString> FactorValueTextById(sqlite3* db, qint64 factorId, qint64 valueId);
std::optional<qint64> FactorValueIdByText(sqlite3* db, qint64 factorId, const QString& text);
// The one place where a qualitative value's code follows its ID: for every
// VID<id> field of the record being posted that changed, FI<id> gets the
// code of that value (NULL with it). A VID naming no value of the factor is
// refused with "Не обнаружено значение качественного фактора!!!".
void SyncFactorCodes(DataSet& ds);

// One qualitative value of a factor (a row of FQValues).
struct FactorValue {
    qint64 id = 0; // FQValues.ID; 0 for a value added in the factor dialog
    QString text;
    std::optional<qint64> code;
};
// The values of a factor in the table's order (by text, then code, then ID):
// the one reading of FQValues every list and look-up of values goes through.
std::vector<FactorValue> ReadFactorValues(sqlite3* db, qint64 factorId);

void FillFactorValues(sqlite3* db, qint64 factorId, QStringList& texts, QList<qint64>& ids);
void FillFactorCodes(sqlite3* db, qint64 factorId, QStringList& codes, QStringList* texts);
QString GetFQValueText(sqlite3* db, qint64 factorId, qint64 code);
int GetFQValueCode(sqlite3* db, qint64 factorId, const QString& text);
int CountFactorCodes(sqlite3* db, qint64 factorId);
int GetMinFCode(sqlite3* db, qint64 factorId);
int GetMaxFCode(sqlite3* db, qint64 factorId);

double GetType3MaxValue(sqlite3* db, const QString& expression);
double GetType3MinValue(sqlite3* db, const QString& expression);

// Label value of the code; throws DatabaseError "Не обнаружено значение
// качественного фактора!!!" when no label has it.
double FindQLabelValue(const std::vector<QLABEL>& labels, int code);
