// Planted for the scan of the job kinds (built, never linked): a job class
// of an anonymous namespace whose name another source's class has too, and
// a job made of a plain function.
#include "platform/Job.h"

namespace {

class PlantedJob : public Job {
public:
    JobResult Run(Feedback&) override { return JobResult::Done(); }
};

} // namespace

JobResult PlantedWorkA(Feedback&)
{
    return JobResult::Done(1);
}

std::unique_ptr<Job> MakePlantedA(bool plain)
{
    if (plain)
        return std::make_unique<FunctionJob>(&PlantedWorkA);
    return std::make_unique<PlantedJob>();
}
