#pragma once
// The parcel register's list: its statement with every computed cost
// column, and the commands of the list that change data. Every command
// checks the user's rights itself and runs in one transaction.
#include "platform/Job.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Tdm;

// The columns of the list as they come from Parcels and Segments, in order
// (the computed cost columns follow them).
const QStringList& ParcelListPlainColumns();

// The SELECT of the list, wrapped as a derived table so that the page's
// condition, filter and order may name every column (KLADR, SegmentNo,
// TotalCost, ...). Reads the project's decimals, kind-6 rule and minimum
// cost; warning receives the minimum cost's complaint (empty scale), the
// statement then leaves the cost without minimum.
QString ParcelListSelect(const Tdm& module, QString* warning = nullptr);

// Deletes the parcels of a statement that selects a column ID (the rows a
// page shows), with their rows of the kinds, all or nothing, as a job given
// to `run` (none: by the module's host), and writes the history row with the
// number really deleted. Returns that number (0 when cancelled: nothing is
// deleted). Throws DatabaseError with the refusal when the user may not
// change the project, and with the failure of the job.
int DeleteShownParcels(Tdm& module, const QString& pageSql, const QString& operationName,
                       const std::function<JobResult(std::unique_ptr<Job>)>& run = {});

// Gives the parcel the segment (0: none); the rights are checked first.
void AssignSegment(Tdm& module, qint64 parcelId, qint64 segmentId);

// The area of the parcel with the given normalised cadastral number; 0 when
// there is no such parcel or its area is no number. Throws DatabaseError.
double GetParcelArea(const QSqlDatabase& db, const QString& cadastralNo);

// The public cadastral map's page of the parcel; empty when the number is
// not four whole numbers separated by colons.
QString ParcelMapUrl(const QString& cadastralNo);

// The code the workbook import gets: empty when only a region is chosen
// (characters 3 to 13 are zeros), the code itself otherwise.
QString ImportAreaCode(const QString& kladrCode);
