#pragma once
// "Расчет УПКСЗ": the modal progress window of the soil-value calculation,
// with the district, the land-use unit and the soil variety in work, each
// with its bar, and "Отмена". The window cannot be closed otherwise; a cancel
// stops the run before the next soil variety.
#include "platform/Job.h"
#include "soil_valuation/driver/SoilValues.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TfrmProgressCalcUPKS : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgressCalcUPKS(QWidget* parent = nullptr);

    QLabel *lbDistrict = nullptr, *lbZor = nullptr, *lbPochva = nullptr;
    QProgressBar *pbDistrict = nullptr, *pbZor = nullptr, *pbPochva = nullptr;
    QPushButton* btCancel = nullptr;
    QTimer* Timer1 = nullptr;

    // Runs the plan on the runner while the window is shown and returns the
    // job's result (its report: JobResultOf<SoilValueReport>). areaText names the
    // district of a one-unit run.
    JobResult Run(JobRunner& runner, const soilvalue::SoilValuePlan& plan, const QString& areaText);

    // The labels and bars from the run's progress (the timer's work).
    void Timer1Timer();
    // Tests: called once the window is shown (e.g. to press Cancel).
    std::function<void(TfrmProgressCalcUPKS&)> OnShown;

    void reject() override; // refused while the run works

private:
    void btCancelClick();
    const soilvalue::SoilValuePlan* plan_ = nullptr;
    std::shared_ptr<soilvalue::SoilValueProgress> progress_;
    Feedback* feedback_ = nullptr;
    QString areaText_;
    bool running_ = false;
};

// "n (Всего total)", as the labels show a position.
QString ProgressOfTotal(int n, int total);
