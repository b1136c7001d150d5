#include "shell/app/ProjectFileJobs.h"

#include "platform/Feedback.h"
#include "shell/app/ProjectFiles.h"
#include "shell/data/DatabaseJob.h"

namespace {

// The result of a file routine that returns false with the error empty when
// its feedback was cancelled.
JobResult fileResult(bool done, const QString& error, const Feedback& feedback)
{
    if (done)
        return JobResult::Done();
    return feedback.IsCanceled() && error.isEmpty() ? JobResult::Canceled() : JobResult::Failed(error);
}

// Save As: the open project copied to the target through the backup of a
// connection of the job's own.
class ProjectCopyJob : public DatabaseJob {
public:
    ProjectCopyJob(const QString& source, const QString& target)
        : DatabaseJob(source, OpenMode::ReadOnly), target_(target)
    { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override
    {
        feedback.SetStatus(QStringLiteral("Копирование проекта"));
        QString error;
        const bool done = BackupDatabase(db, target_, &error, &feedback);
        return fileResult(done, error, feedback);
    }

private:
    QString target_;
};

} // namespace

std::unique_ptr<Job> MakeTemplateCopyJob(const QString& templatePath, const QString& target)
{
    // The template is read and checked off the window thread.
    return std::make_unique<FunctionJob>([templatePath, target](Feedback& feedback) {
        feedback.SetStatus(QStringLiteral("Создание проекта"));
        QString error;
        const bool done = CopyTemplateFile(templatePath, target, &error, &feedback);
        return fileResult(done, error, feedback);
    });
}

std::unique_ptr<Job> MakeProjectCopyJob(const QString& source, const QString& target)
{
    return std::make_unique<ProjectCopyJob>(source, target);
}

std::unique_ptr<Job> MakeCompactionJob(const QString& path)
{
    return std::make_unique<FunctionJob>([path](Feedback& feedback) {
        feedback.SetStatus(QStringLiteral("Сжатие базы данных"));
        QString error;
        const bool done = CompactDatabaseFile(path, &error, &feedback);
        return fileResult(done, error, feedback);
    });
}
