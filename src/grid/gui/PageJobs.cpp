#include "grid/PageJobs.h"

PageJobRunner& PageJobWindow()
{
    static PageJobRunner runner;
    return runner;
}

JobResult RunPageJob(std::unique_ptr<Job> job, const QString& caption)
{
    const PageJobRunner& runner = PageJobWindow();
    return runner ? runner(std::move(job), caption) : RunJobAndWait(std::move(job));
}
