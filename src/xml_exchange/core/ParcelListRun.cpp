/*
 * Turns a path into a list of files and loads them one after another in the calling thread, adding
 * each outcome to one sum. The kind that recognition finds is handed on to LoadParcelList, so the
 * load need not recognise the file again. One Feedback goes through the listing, the loop and each
 * load, so a single cancel reaches whichever is at work.
 */
#include "xml_exchange/ParcelListRun.h"
#include "platform/NumberFormat.h"

#include <QDir>
#include <QFileInfo>

#include "platform/Feedback.h"
#include "platform/ProjectFileGuard.h"
#include "xml_exchange/XmlScanner.h"

QStringList ParcelListRunFiles(const QString& path, bool wholeFolder, const Feedback* feedback)
{
    // An empty path would otherwise stand for the current directory when a whole folder is asked
    // for.
    if (path.isEmpty())
        return {};
    if (!wholeFolder)
        return {path};
    const QFileInfo info(path);
    // A path to a file stands for the folder that holds it: "/d/a.xml" lists "/d".
    const QDir folder = info.isDir() ? QDir(path) : info.absoluteDir();
    QStringList files;
    const QStringList names = folder.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden,
                                               QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (feedback && feedback->IsCanceled())
            break;
        if (FileKindRefusal(folder.filePath(name)).isEmpty()) // a link to a pipe or a device too
            files << folder.filePath(name);
    }
    return files;
}

ParcelListRunResult RunParcelListLoad(const ParcelListRunInput& input, Feedback& feedback)
{
    ParcelListRunResult run;
    const QStringList files
        = input.files.isEmpty() ? ParcelListRunFiles(input.path, input.wholeFolder, &feedback) : input.files;
    // Needed when the cancel left the list empty: the loop below then never runs and cannot note
    // it.
    run.canceled = feedback.IsCanceled(); // the listing itself was cancelled
    for (const QString& file : files) {
        if (feedback.IsCanceled()) {
            run.canceled = true;
            break;
        }
        const QString name = QFileInfo(file).fileName();
        feedback.AddProtocolLine(QStringLiteral("*** Загрузка файла: ") + name);
        feedback.SetStatus(QStringLiteral("Загрузка файла: ") + name);
        QString why;
        const int kind = DetectParcelListKind(file, &why);
        // 0 is a recognised kind ("Ground_Rating"), so only a negative one is refused.
        if (kind < 0) {
            // A file of the open project, or a name that holds no file, is not
            // read at all: the refusal says why.
            const QString refusal = ReadRefusal(file);
            feedback.AddProtocolLine(refusal.isEmpty()
                                         ? QStringLiteral("!!! Формат файла неизвестен: %1 (%2)").arg(name, why)
                                         : QStringLiteral("!!! ") + refusal);
            // A skipped file adds nothing to loads or to the sums, so loads can be shorter than
            // files.
            continue;
        }
        ParcelListLoadInput in;
        in.projectPath = input.projectPath;
        in.filePath = file;
        in.kind = kind;
        in.kladrCodes = input.kladrCodes;
        in.isAdmin = input.isAdmin;
        ParcelListLoadResult r = LoadParcelList(in, feedback);
        run.written += r.written;
        run.total += r.total;
        // The loop looks at the feedback only before a file; a cancel during the last one is known
        // from its result alone.
        run.canceled = run.canceled || r.canceled;
        run.loads.push_back(std::move(r));
    }
    // Skipped files count here too: one list of 40 parcels with 35 stored, beside one unrecognised
    // file, still gets the line, with 35 and 40.
    if (files.size() > 1)
        feedback.AddProtocolLine(QStringLiteral("**** Всего загружено %1 из %2 ****")
                                     .arg(ParcelsText(run.written), QString::number(run.total)));
    return run;
}

JobResult ParcelListLoadJob::Run(Feedback& feedback)
{
    const ParcelListRunResult run = RunParcelListLoad(input_, feedback);
    return run.canceled ? JobResult::Canceled(run) : JobResult::Done(run);
}
