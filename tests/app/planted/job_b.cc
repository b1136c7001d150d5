// Planted for the scan of the job kinds (built, never linked): the other
// source's job of that name, and another job of a plain function.
#include "platform/Job.h"

#include <vector>

namespace {

struct PlantedJob final : Job {
    JobResult Run(Feedback&) override { return JobResult::Failed(QStringLiteral("посажено")); }
};

} // namespace

JobResult PlantedWorkB(Feedback&)
{
    return JobResult::Canceled();
}

std::vector<std::unique_ptr<Job>> MakePlantedB()
{
    std::vector<std::unique_ptr<Job>> jobs;
    jobs.push_back(std::make_unique<PlantedJob>());
    jobs.push_back(std::make_unique<FunctionJob>(PlantedWorkB));
    return jobs;
}
