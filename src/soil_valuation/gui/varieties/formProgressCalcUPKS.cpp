/*
 * Runs a soil-value plan as a job on the caller's runner and keeps a modal window open until the
 * job ends. Run hands the plan, a local Feedback and a shared set of progress counters to the
 * window's fields, then waits in exec(). Meanwhile the timer copies the counters to labels and
 * bars, the cancel button reaches the job through feedback_, and the runner's finished signal
 * closes the window.
 */
#include "soil_valuation/varieties/formProgressCalcUPKS.h"
#include "grid/PlainText.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace soilvalue;

QString ProgressOfTotal(int n, int total)
{
    return QStringLiteral("%1 (Всего %2)").arg(QString::number(n), QString::number(total));
}

TfrmProgressCalcUPKS::TfrmProgressCalcUPKS(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmProgressCalcUPKS"));
    setWindowTitle(QStringLiteral("Расчет УПКСЗ"));
    // No close box: the window closes when the run has finished.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    auto* layout = new QGridLayout(this);
    // Each call fills two grid rows: caption and label in row 2r, the bar across both columns in
    // 2r + 1. Three calls take rows 0 to 5, so the button goes in row 6.
    auto row = [&](int r, const char* caption, QLabel*& label, QProgressBar*& bar) {
        layout->addWidget(PlainLabel(QString::fromUtf8(caption), this), 2 * r, 0);
        label = PlainLabel(this);
        layout->addWidget(label, 2 * r, 1);
        bar = new QProgressBar(this);
        bar->setTextVisible(false);
        bar->setMinimumWidth(360);
        layout->addWidget(bar, 2 * r + 1, 0, 1, 2);
    };
    row(0, "Район/Город:", lbDistrict, pbDistrict);
    row(1, "Землепользование:", lbZor, pbZor);
    row(2, "Почвенная разность:", lbPochva, pbPochva);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    layout->addWidget(btCancel, 6, 0, 1, 2, Qt::AlignCenter);
    connect(btCancel, &QPushButton::clicked, this, &TfrmProgressCalcUPKS::btCancelClick);
    Timer1 = new QTimer(this);
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TfrmProgressCalcUPKS::Timer1Timer);
}

JobResult TfrmProgressCalcUPKS::Run(JobRunner& runner, const SoilValuePlan& plan, const QString& areaText)
{
    plan_ = &plan;
    areaText_ = areaText;
    progress_ = std::make_shared<SoilValueProgress>();
    Feedback feedback;
    feedback_ = &feedback;
    running_ = true;
    btCancel->setEnabled(true);
    const QMetaObject::Connection finished = connect(&runner, &JobRunner::finished, this, [this] {
        // Cleared before accept(), so that Run can tell that the job is over and skip exec().
        running_ = false;
        Timer1Timer();
        accept();
    });
    if (!runner.Start(std::make_unique<SoilValueJob>(plan, progress_), &feedback)) {
        disconnect(finished);
        running_ = false;
        feedback_ = nullptr;
        return JobResult::Failed(QStringLiteral("Другая операция еще выполняется."));
    }
    Timer1Timer();
    Timer1->start();
    // Queued, so that it fires from the event loop that exec() starts.
    if (OnShown)
        QTimer::singleShot(0, this, [this] { OnShown(*this); });
    // If the finished signal has already been handled, its accept() is spent and nothing would end
    // a later exec().
    if (running_)
        exec();
    runner.WaitForFinished(); // the feedback must outlive the job
    // The runner is the caller's; a connection left behind would fire again in the next run.
    disconnect(finished);
    Timer1->stop();
    feedback_ = nullptr;
    plan_ = nullptr;
    return runner.LastResult();
}

void TfrmProgressCalcUPKS::Timer1Timer()
{
    if (!plan_ || !progress_)
        return;
    const SoilValueProgress& p = *progress_;
    const int units = static_cast<int>(plan_->units.size());
    const int districts = std::max<int>(static_cast<int>(plan_->districts.size()), 1);
    if (plan_->scope == RunScope::Unit) {
        lbDistrict->setText(areaText_);
        lbZor->setText(plan_->units.empty() ? QString() : plan_->units.front().name);
        pbDistrict->setRange(0, 1);
        pbZor->setRange(0, 1);
    } else {
        // The counter may still be 0 before the first district, so the display starts at 1.
        const int d = std::max(p.districtNo.load(), 1);
        lbDistrict->setText(plan_->scope == RunScope::District ? areaText_ : ProgressOfTotal(d, districts));
        pbDistrict->setRange(0, plan_->scope == RunScope::District ? 1 : districts);
        pbDistrict->setValue(plan_->scope == RunScope::District ? 0 : d);
        const int u = std::max(p.unitNo.load(), 1);
        lbZor->setText(ProgressOfTotal(u, units));
        pbZor->setRange(0, std::max(units, 1));
        pbZor->setValue(u);
    }
    const int n = p.soilCount.load();
    // The count and the position are loaded separately, so the position is forced into range: with
    // n = 12, 0 shows as 1 and 13 as 12; with n = 0 it stays 0.
    const int s = std::clamp(p.soilNo.load(), n > 0 ? 1 : 0, n);
    lbPochva->setText(ProgressOfTotal(s, n));
    // A range of 0 to 0 would turn the bar into Qt's busy indicator, hence at least 1.
    pbPochva->setRange(0, std::max(n, 1));
    pbPochva->setValue(s);
}

void TfrmProgressCalcUPKS::btCancelClick()
{
    btCancel->setEnabled(false);
    if (feedback_)
        feedback_->Cancel();
}

void TfrmProgressCalcUPKS::reject()
{
    // Escape also arrives here and is ignored during a run; the finished handler closes through
    // accept() instead.
    if (!running_)
        QDialog::reject();
}
