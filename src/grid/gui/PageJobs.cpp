/*
 * Sends the long jobs of the pages through one replaceable runner and one replaceable protocol
 * view, both held in function-local statics that start empty. RunPageJob hands the job to the
 * runner if there is one, and otherwise waits and shows the protocol itself. The last four
 * functions put this path into hooks of the project and dataset code, each under its own caption.
 */
#include "grid/PageJobs.h"

#include "shell/app/DataModuleBackend.h"
#include "shell/data/KeyReadJob.h"
#include "shell/data/ProjectConversion.h"
#include "shell/data/ResultsDeletion.h"

PageJobRunner& PageJobWindow()
{
    // Returned by reference, so assigning to the result of the call installs the runner.
    static PageJobRunner runner;
    return runner;
}

JobResult RunPageJob(std::unique_ptr<Job> job, const QString& caption)
{
    const PageJobRunner& runner = PageJobWindow();
    if (runner)
        return runner(std::move(job), caption); // shows the protocol itself
    JobResult result = RunJobAndWait(std::move(job));
    ShowJobProtocol(caption, result.protocol);
    return result;
}

JobProtocolShower& JobProtocolView()
{
    static JobProtocolShower view;
    return view;
}

void ShowJobProtocol(const QString& caption, const QStringList& lines)
{
    if (!lines.isEmpty() && JobProtocolView())
        JobProtocolView()(caption, lines);
}

void ConvertProjectsAsPageJobs()
{
    ProjectConversionWindow() = [](std::unique_ptr<Job> job) {
        return RunPageJob(std::move(job), QStringLiteral("Преобразование проекта"));
    };
}

void OpenProjectsAsPageJobs()
{
    ProjectOpenWindow() = [](std::unique_ptr<Job> job) {
        return RunPageJob(std::move(job), QStringLiteral("Открытие проекта"));
    };
}

void DeleteResultsAsPageJobs()
{
    ResultsDeletionWindow() = [](std::unique_ptr<Job> job) {
        return RunPageJob(std::move(job), QStringLiteral("Удаление результатов расчёта"));
    };
}

void ReadLargeListsAsPageJobs()
{
    DataSet::largeKeyLoader() = [](const DataSet::KeyQuery& query) {
        // The dataset hands over a query, ReadKeysAsJob makes a job of it, and the inner function
        // says how that job is run.
        return ReadKeysAsJob(query, [](std::unique_ptr<Job> job) {
            return RunPageJob(std::move(job), QStringLiteral("Чтение записей"));
        });
    };
}
