/*
 * Keeps the soil list and the matrices calculated from it in step. A chosen unit goes through the
 * reopening of the list, the loading of soils and inputs, and the yields job, and ends in
 * matrices_ and the calculated signal. Where there is nothing to calculate or a step fails, the
 * matrices are cleared and the same signal is sent, so the listeners don't keep old figures.
 */
#include "soil_valuation/values/SoilValues.h"

#include "platform/Job.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/DataSetHelpers.h"
#include "shell/data/Tdm.h"
#include "shell/forms/formMsgLog.h"
#include "soil_valuation/SoilValuationData.h"

#include <QApplication>
#include <QPlainTextEdit>

using namespace soilvalues;

SoilValues::SoilValues(Tdm& module, QObject* parent) : QObject(parent), module_(module)
{ }

SoilValues::~SoilValues() = default;

void SoilValues::SetMessageLog(TfrmMsgLog* log)
{
    msgLog_ = log;
}

// The unit and area are stored first, since both the opening of the list and the loading of soils
// read them.
void SoilValues::SelectLandUse(int zorId, const QString& kladr)
{
    zorId_ = zorId;
    kladr_ = kladr;
    recalculate(true);
}

void SoilValues::CalculateYields()
{
    recalculate(false);
}

// The one place where DatabaseError from either step is caught. The cursor is restored before the
// message box, so the user doesn't answer it under a wait cursor.
void SoilValues::recalculate(bool reopen)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (reopen && module_.isConnected())
            OpenCalcPochvy(module_, zorId_, kladr_);
        calculate();
    } catch (const DatabaseError& e) {
        QApplication::restoreOverrideCursor();
        matrices_.Clear();
        emit calculated();
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    QApplication::restoreOverrideCursor();
}

// Returns false when there is nothing to calculate or the job failed, and true after a cancelled
// run too, which may hold fewer rows than the list.
bool SoilValues::calculate()
{
    DataSet* ds = SoilData(module_).adsCalcPochvy;
    if (!module_.isConnected() || !ds->isActive() || ds->isEmpty()) {
        matrices_.Clear();
        emit calculated();
        return false;
    }
    // The keys of the rows in the list's order.
    const Field* fZor = ds->fieldByName(QStringLiteral("ZorID"));
    const Field* fSoil = ds->fieldByName(QStringLiteral("RegPochvaID"));
    const Field* fZone = ds->fieldByName(QStringLiteral("AgroZoneNo"));
    std::vector<SoilKey> keys;
    const int n = ds->recordCount();
    keys.reserve(size_t(n));
    // One key per list row, in list order, makes matrix row r the soil of list row r; the windows
    // look soils up by that number.
    for (int r = 0; r < n; ++r)
        keys.push_back({ds->valueAt(r, fZor).toInt(), ds->valueAt(r, fSoil).toInt(), ds->valueAt(r, fZone).toInt()});
    const QSqlDatabase db = module_.database();
    auto inputs = std::make_shared<const kind1::CalcInputs>(kind1::LoadCalcInputs(db));
    // The wait cursor is lifted while the job runs and set again after it, which keeps it paired
    // with the restore in recalculate.
    QApplication::restoreOverrideCursor();
    const JobResult r
        = module_.jobs().run(std::make_unique<kind1::YieldsJob>(LoadSoilsInOrder(db, zorId_, kladr_, keys), inputs),
                             QStringLiteral("Расчёт урожайности"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (r.outcome == JobResult::Outcome::Failed) {
        matrices_.Clear();
        emit calculated();
        ShowMessageBox(r.error, MSG_ERROR);
        return false;
    }
    // A cancelled run keeps the rows computed before the cancel.
    kind1::YieldsRun run = r.Value<kind1::YieldsRun>();
    const QString errors = run.results.errors.text();
    matrices_.Set(std::move(run.soils), inputs, std::move(run.results));
    emit calculated();
    emit protocolChanged();
    if (msgLog_ && !errors.isEmpty()) {
        msgLog_->mLog->setPlainText(errors);
        msgLog_->show();
    }
    return true;
}

// Replaces the inputs only and sends no signal, so the caller has to recalculate its own window
// afterwards.
void SoilValues::RefreshTables()
{
    if (module_.isConnected())
        matrices_.SetInputs(std::make_shared<const kind1::CalcInputs>(kind1::LoadCalcInputs(module_.database())));
}

QString SoilValues::DataProtocol() const
{
    return matrices_.Results().data.text();
}
