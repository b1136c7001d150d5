// Planted for the scan of the job kinds (built, never linked): look-alikes
// that are no kind of job: a class named as a job that derives from no job,
// an abstract job (only the job made of it is a kind) and a function
// (Feedback&) taken as a hook, not made a job.
#include "platform/Job.h"
#include "platform/Feedback.h"

#include <functional>

namespace {

struct PlantedJob {
    virtual ~PlantedJob() = default;
    virtual int step() { return 1; }
};

class PlantedStep : public Job {
public:
    virtual int step() = 0;
    JobResult Run(Feedback&) override { return JobResult::Done(step()); }
};

class PlantedSteps : public PlantedStep {
public:
    int step() override { return 2; }
};

} // namespace

void PlantedHook(Feedback& feedback)
{
    feedback.SetStatus(QStringLiteral("крючок"));
}

void* MakeLookAlike()
{
    return new PlantedJob();
}

std::unique_ptr<Job> MakePlantedSteps()
{
    return std::make_unique<PlantedSteps>();
}

std::function<void(Feedback&)> PlantedHookFunction()
{
    return &PlantedHook;
}
