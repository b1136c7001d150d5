#include "platform/OtherProgram.h"

#include <QProcess>

QString RunOtherProgram(const QString& program, const QStringList& arguments, int waitMs)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    if (process.waitForFinished(waitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    process.kill();
    process.waitForFinished();
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return said.isEmpty() ? QStringLiteral("программа не завершилась как следует") : said;
}
