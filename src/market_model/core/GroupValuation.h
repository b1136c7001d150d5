#pragma once
// The valuation record of a group of kind-3 parcels (a row of Parcels3St):
// the choice (AspCode), the reference parcel and, for a model, the stored
// model the kind-3 valuation evaluates without refitting:
//   ModelFactors  the model's factor columns joined by ";" ("FF12;FI7")
//   FactorsData   n + 1 little-endian IEEE doubles: a0, then a1 .. an
//   LabelsData    per column: int32 count m, then m times (int32 code,
//                 double label value), 4 + 12*m bytes, no padding
// The data-fund export reads the same layout.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

#include "market_model/ModelRecords.h"

struct sqlite3;

enum AspCodes { AspReference = 0, AspLinear = 1, AspMultiplicative = 2, AspExponential = 3, AspNoModel = 4 };

struct StoredModel {
    QStringList columns; // run-time column names, in coefficient order
    std::vector<double> coefs; // columns.size() + 1
    std::vector<std::vector<QLABEL>> labels; // per column (Code and Value)
};

QString EncodeModelFactors(const QStringList& columns);
QByteArray EncodeFactorsData(const std::vector<double>& coefs);
QByteArray EncodeLabelsData(const std::vector<std::vector<QLABEL>>& labels);

// Reads a stored model; a blob shorter than the counts it announces, a
// negative count, or too few coefficients are refused with the reason in
// error (nothing is read past the end of a blob).
bool DecodeStoredModel(const QString& modelFactors, const QByteArray& factorsData, const QByteArray& labelsData,
                       StoredModel& out, QString* error = nullptr);

// The model of one fitted form as the record stores it: the model factors'
// column names and labels, and the Coef of every element of coefs.
StoredModel BuildStoredModel(const std::vector<FACTOR>& factors, const std::vector<int>& modelFactorIndex,
                             const std::vector<KOEF_MODEL_DATA>& coefs);

struct Parcels3StRow {
    qint64 GroupID = 0;
    QString CadastralNo;
    QVariant Area; // null when not set
    QVariant MarketCost;
    QVariant DocDate;
    QString DocNo, AppraisersFIO, AppraisersAddr, File, FileName;
    std::optional<int> AspCode;
    QVariant ModelFactors; // null: no model stored
    QByteArray FactorsData; // empty with a null column
    QByteArray LabelsData;
    bool hasFactorsData = false;
    bool hasLabelsData = false;

    bool hasModel() const { return !ModelFactors.isNull() && hasFactorsData; }
};

std::optional<Parcels3StRow> ReadParcels3St(sqlite3* db, qint64 groupId);

// The mark of a leaf group in the group trees: set when a reference parcel
// with a market value or a stored model is chosen.
bool GroupValuationIsSet(const Parcels3StRow& row);

// The code of the page's choice: 0 for the reference parcel; else, with
// statistical modelling chosen, 1 to 3 by the model chosen (0 none), 4
// without a model; nothing when neither is chosen.
std::optional<int> ChooseAspCode(bool referenceParcel, bool statisticalModelling, int chosenModel);

// Writes the choice into the group's row. A chosen model with coefficients
// stores its columns (a model the modelling marked failed too: the row
// holds what the page shows); the reference parcel, "no model" and a chosen
// model without coefficients store the code with the three model columns
// NULL, so the group is not marked set and the kind-3 valuation skips it.
// The reference and document columns are never touched. Throws
// DatabaseError.
void SaveGroupValuation(sqlite3* db, qint64 groupId, int aspCode, const StoredModel* model);
