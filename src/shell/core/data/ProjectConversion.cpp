#include "shell/data/ProjectConversion.h"

#include <QDir>
#include <QFileInfo>

#include "platform/TextFile.h"
#include "shell/Database.h"
#include "shell/data/DatabaseJob.h"

namespace {

class ConversionJob : public DatabaseJob {
public:
    explicit ConversionJob(const QString& path) : DatabaseJob(path), path_(path) { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override
    {
        const QString protocol = ConversionProtocolPath(path_);
        const NumberCheckConversion c
            = AddNumberChecks(SqliteHandle(db), &feedback, [&protocol](const NumberCheckConversion& done) {
                  if (done.cleared.empty())
                      return;
                  QStringList lines;
                  for (const ClearedValue& v : done.cleared)
                      lines << ClearedValueLine(v);
                  try {
                      WriteTextLines(protocol, lines);
                  } catch (const TextFileError& e) {
                      throw DatabaseError(
                          QStringLiteral("Протокол преобразования проекта не сохранён: %1; проект не изменён").arg(e.text));
                  }
              });
        for (const ClearedValue& v : c.cleared)
            feedback.AddProtocolLine(ClearedValueLine(v));
        return JobResult::Done(c);
    }

private:
    QString path_;
};

} // namespace

QString ConversionProtocolPath(const QString& projectPath)
{
    const QFileInfo info(projectPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("_преобразование.txt"));
}

ConversionRunner& ProjectConversionWindow()
{
    static ConversionRunner runner;
    return runner;
}

std::unique_ptr<Job> MakeProjectConversionJob(const QString& projectPath)
{
    return std::make_unique<ConversionJob>(projectPath);
}

QString BringProjectToCurrentFormat(const QSqlDatabase& db, const QString& path)
{
    if (ProjectFormat(SqliteHandle(db)) >= kCurrentProjectFormat)
        return {};
    const QString name = QDir::toNativeSeparators(path);
    if (IsReadOnlyConnection(db))
        throw DatabaseError(QStringLiteral("Проект %1 записан прежней версией программы: его числа нужно один раз "
                                           "проверить и записать по-новому, а проект открыт только для чтения. "
                                           "Откройте его один раз с правом записи.")
                                .arg(name));
    std::unique_ptr<Job> job = MakeProjectConversionJob(path);
    const ConversionRunner& runner = ProjectConversionWindow();
    const JobResult r = runner ? runner(std::move(job)) : RunJobAndWait(std::move(job));
    if (r.WasCanceled() || (!r.Succeeded() && r.error.isEmpty()))
        throw DatabaseError(QStringLiteral("Преобразование проекта %1 отменено: проект не изменён").arg(name));
    if (!r.Succeeded())
        throw DatabaseError(r.error);
    const NumberCheckConversion c = r.Value<NumberCheckConversion>();
    if (c.cleared.empty())
        return {};
    return QStringLiteral("Проект %1 записан прежней версией программы и приведён к новой. В числовых столбцах "
                          "найдено и заменено пустыми значениями не чисел: %2. Их список сохранён в файле %3.")
        .arg(name, QString::number(c.cleared.size()), QDir::toNativeSeparators(ConversionProtocolPath(path)));
}
