// A second copy of the program on a project, for the tests of two copies on
// one file: it opens the project as the program does (the data module, the
// hold of the file under its name, the program's connection set-up) and runs
// one command of the program on it, answering every question yes.
//
//   nuva_other_copy FILE modify FIELD TYPED
//   nuva_other_copy FILE post FIELD TYPED
//   nuva_other_copy FILE delete-factor ID
//
// "modify": the register's group modification of FIELD to the typed value
// over every parcel listed, each line of its status printed as "status MS:
// TEXT" (MS after the run's start); "post": the first parcel's FIELD edited
// on the window thread and posted, printing "refused MS: TEXT" when refused;
// "delete-factor": the factor page's deletion of a factor (its row and its
// columns). Prints "done CHANGED" and ends with status 0, or "error: TEXT"
// with status 1. The copy says beside the project who runs it and what, as
// the program does.
#include "ProgramDomains.h"
#include "grid/GroupModify.h"
#include "market_model/factors/FactorChange.h"
#include "parcels/ParcelList.h"
#include "parcels/ParcelsData.h"
#include "platform/Job.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/Tdm.h"
#include "shell/data/UserPrompt.h"
#include "shell/hold/ProjectOwners.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

namespace {

struct Yes : UserPrompt {
    bool confirm(const QString&) override { return true; }
};

int fail(const QString& text)
{
    std::printf("error: %s\n", text.toUtf8().constData());
    return 1;
}

int modify(Tdm& module, const QString& field, const QString& typed)
{
    DataSet& parcels = *ParcelData(module).adsParcels;
    if (!parcels.isActive()) {
        parcels.setSql(ParcelListSelect(module));
        parcels.open();
    }
    GroupModify m;
    std::unique_ptr<Job> job = m.Prepare(parcels, TypedModifyValue(field, typed));
    if (!job)
        return fail(m.Refusal().message);
    Feedback feedback;
    QElapsedTimer run;
    run.start();
    QObject::connect(
        &feedback, &Feedback::statusChanged, &feedback,
        [&](const QString& text) {
            std::printf("status %lld: %s\n", run.elapsed(), text.toUtf8().constData());
            std::fflush(stdout);
        },
        Qt::DirectConnection);
    NoteOwnCommand(QStringLiteral("Изменение записей"));
    const GroupModifyResult r = m.Finish(RunJobAndWait(std::move(job), &feedback));
    NoteOwnCommand(QString());
    if (r.status != GroupModifyResult::Done)
        return fail(r.message);
    std::printf("done %d\n", r.changed);
    return 0;
}

int post(Tdm& module, const QString& field, const QString& typed)
{
    DataSet& parcels = *ParcelData(module).adsParcels;
    if (!parcels.isActive()) {
        parcels.setSql(ParcelListSelect(module));
        parcels.open();
    }
    parcels.first();
    parcels.edit();
    parcels.fieldByName(field)->setText(typed);
    QElapsedTimer took;
    took.start();
    try {
        parcels.post();
    } catch (const DatabaseError& e) {
        std::printf("refused %lld: %s\n", took.elapsed(), e.text.toUtf8().constData());
        return 1;
    }
    std::printf("done 1\n");
    return 0;
}

int deleteFactor(Tdm& module, qint64 id)
{
    FactorChangeRequest removal;
    removal.kind = FactorChangeRequest::Kind::Delete;
    const std::optional<FactorRecord> factor = ReadFactor(module.handle(), id);
    if (!factor)
        return fail(QStringLiteral("no factor %1").arg(id));
    removal.factor = *factor;
    ApplyFactorChange(module.handle(), removal);
    std::printf("done 1\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QApplication app(argc, argv); // on the platform its test runs on
    const bool modifying = argc == 5 && qstrcmp(argv[2], "modify") == 0;
    const bool posting = argc == 5 && qstrcmp(argv[2], "post") == 0;
    if (!modifying && !posting && !(argc == 4 && qstrcmp(argv[2], "delete-factor") == 0))
        return fail(QStringLiteral(
            "usage: nuva_other_copy FILE modify FIELD TYPED | FILE post FIELD TYPED | FILE delete-factor ID"));
    SetMessageBoxHandler([](const QString& text, int) {
        std::printf("message: %s\n", text.toUtf8().constData());
        return IDYES;
    });
    Yes yes;
    const QFileInfo file(QString::fromLocal8Bit(argv[1]));
    Tdm module;
    module.setPrompt(&yes);
    Session& s = module.session();
    s.projectFolder = file.absolutePath() + QLatin1Char('/');
    s.projectFileName = file.fileName();
    s.computerName = QStringLiteral("other");
    s.windowsUserName = QStringLiteral("tester");
    s.programUserName = QStringLiteral("admin");
    s.isAdmin = true;
    int status = 1;
    try {
        if (!module.OpenDatabase())
            return fail(QStringLiteral("no project ") + file.filePath());
        const QString path = file.absoluteFilePath();
        ClaimProject(path);
        NoteOwnProgramUser(s.programUserName);
        status = modifying ? modify(module, QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]))
            : posting      ? post(module, QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]))
                           : deleteFactor(module, QByteArray(argv[3]).toLongLong());
        ReleaseProject(path);
    } catch (const DatabaseError& e) {
        status = fail(e.text);
    } catch (const std::exception& e) {
        status = fail(QString::fromLocal8Bit(e.what()));
    }
    std::fflush(stdout);
    module.CloseDatabase();
    return status;
}
