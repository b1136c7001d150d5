#pragma once
// Factor helpers of the market model: the run-time factor fields of the
// kind-3 and analog datasets (columns FF<id>, FI<id>, VID<id>), look-ups
// between a qualitative value's code and its text, minimum and maximum
// values, and the value of a code in a fitted model's label list.
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

class DataSet;
class QObject;

struct QLABEL {
    int FCode = 0;
    double Value = 0;
};

// The factor ID of a run-time column name ("FF12" -> 12), or -1.
int FactorColumnId(const QString& name, QString* prefix = nullptr);

void RemoveFactorFields(DataSet* ds);
void CreateFactorFields(DataSet* ds);

void FillFactorValues(qint64 factorId, QStringList& texts, QList<qint64>& ids);
void FillFactorCodes(qint64 factorId, QStringList& codes, QStringList* texts);
QString GetFQValueText(qint64 factorId, qint64 code);
int GetFQValueCode(qint64 factorId, const QString& text);
int CountFactorCodes(qint64 factorId);
int GetMinFCode(qint64 factorId);
int GetMaxFCode(qint64 factorId);

double GetType3MaxValue(const QString& expression);
double GetType3MinValue(const QString& expression);
// Smallest and largest value of a numeric factor over the kind-3 parcels,
// as display text ("" when there is none).
QString GetGroupFactorMin(qint64 factorId);
QString GetGroupFactorMax(qint64 factorId);

// Label value of the code; throws DatabaseError "Не обнаружено значение
// качественного фактора!!!" when no label has it.
double FindQLabelValue(const std::vector<QLABEL>& labels, int code);
