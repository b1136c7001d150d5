#include "grid/PageJobs.h"

PageJobRunner& PageJobWindow()
{
    static PageJobRunner runner;
    return runner;
}

JobResult RunPageJob(std::unique_ptr<Job> job)
{
    const PageJobRunner& runner = PageJobWindow();
    return runner ? runner(std::move(job)) : RunJobAndWait(std::move(job));
}
