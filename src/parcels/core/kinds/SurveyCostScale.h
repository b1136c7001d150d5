#pragma once
// The land-survey cost scale (table MejCosts): bands of parcel area with the
// cost of a parcel in the band, or the cost per hectare. A band needs its
// upper bound and its cost: a band without either would never apply and
// would silently take the minimum away from the parcels of its area.
#include "platform/Job.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

class DataSet;
enum class UpdateKind;

// Refuses a band of the scale's dataset (the current record) that lacks its
// upper bound or its cost: throws DatabaseError naming the field.
void CheckSurveyCostBand(const DataSet& bands);

// The rule by the scale needs a band: the settings refuse the rule over an
// empty scale, and a write that leaves the scale empty under that rule (the
// last band deleted) is refused in the same words.
QString EmptyScaleRefusal();
bool SurveyScaleIsEmpty(const QSqlDatabase& db);
// In a write's transaction: throws DatabaseError with those words when the
// stored rule is the scale's and the scale holds no band.
void RefuseEmptyScaleUnderItsRule(const QSqlDatabase& db);

// Under the rule by the scale every band posted or deleted changes the
// kind-6 parcels' values: the band and those values are stored together by
// a job on a connection of its own (the window never walks the kind-6
// parcels), the write lock taken first. «Отмена» or a failure stores
// neither, and the post is refused with its reason. The parcels the scale
// leaves without a value are the job's protocol. The job takes the band's
// write (`kind`) from the current record of `bands`. Under another rule the
// dataset writes the band itself.
std::unique_ptr<Job> MakeSurveyBandJob(const QString& projectPath, DataSet& bands, UpdateKind kind);
using SurveyBandJobRunner = std::function<JobResult(std::unique_ptr<Job> job)>;
void StoreSurveyBandsAsJobs(DataSet& bands, SurveyBandJobRunner run);
