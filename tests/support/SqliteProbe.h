#pragma once
// A second process on a project file: the nuva_sqlite_probe program built
// beside the tests (see sqlite_probe.cpp for its steps).
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

struct ProbeRun {
    int status = -1; // 0: every step ran; 1: a statement failed
    QString output; // rows, said texts, "error: CODE MESSAGE"
};

inline QString SqliteProbeProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("nuva_sqlite_probe"));
}

// Starts the probe on file with the steps; it runs on while the caller goes on.
inline std::unique_ptr<QProcess> StartSqliteProbe(const QString& file, const QStringList& steps)
{
    auto process = std::make_unique<QProcess>();
    process->start(SqliteProbeProgram(), QStringList{file} + steps);
    process->waitForStarted(10000);
    return process;
}

// Waits until the probe has printed line (a "say:" step), up to 10 s.
inline bool WaitForProbeLine(QProcess& process, const QString& line, QString* seen = nullptr)
{
    QString out;
    for (int i = 0; i < 100 && !out.split(u'\n').contains(line); ++i) {
        process.waitForReadyRead(100);
        out += QString::fromUtf8(process.readAllStandardOutput());
        if (process.state() == QProcess::NotRunning)
            out += QString::fromUtf8(process.readAllStandardOutput());
    }
    if (seen)
        *seen = out;
    return out.split(u'\n').contains(line);
}

inline ProbeRun FinishSqliteProbe(QProcess& process, const QString& earlier = QString())
{
    ProbeRun run;
    process.waitForFinished(30000);
    run.output = earlier + QString::fromUtf8(process.readAllStandardOutput());
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// Runs the probe to its end.
inline ProbeRun RunSqliteProbe(const QString& file, const QStringList& steps)
{
    auto process = StartSqliteProbe(file, steps);
    return FinishSqliteProbe(*process);
}
