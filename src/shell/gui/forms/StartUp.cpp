#include "shell/forms/StartUp.h"

#include "platform/EndOnSignals.h"
#include "platform/JobsUnderWay.h"
#include "shell/Functions.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/app/ProjectFiles.h"
#include "shell/data/JobHost.h"
#include "shell/hold/ProjectOwners.h"
#include "shell/forms/AboutBox.h"
#include "shell/forms/MainWindow.h"
#include "shell/forms/formLogin.h"
#include "shell/forms/formLogs.h"
#include "shell/forms/formMsgLog.h"
#include "shell/forms/formNewDB.h"
#include "shell/forms/formPass.h"
#include "shell/forms/formProgress.h"
#include "shell/forms/formProperty.h"
#include "shell/forms/formUpdateData.h"
#include "shell/kladr/DataModeKLADR.h"
#include "shell/kladr/KladrAddressPicker.h"
#include "shell/kladr/formKLADRs.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <memory>

ProgramObjects::ProgramObjects() = default;

ProgramObjects::~ProgramObjects()
{
    // The windows go with the main window; the data modules after them.
    main.reset();
    backend.reset();
    kladr.reset();
    NoteOwnProgramUser(QString()); // nobody is logged in any more
}

const QStringList& CreationOrder()
{
    static const QStringList order = {
        "dmk",
        "dm",
        "WndMain",
        "frmNewDB",
        "frmProperty",
        "frmProgress",
        "frmTreeKLADR",
        "AboutBox",
        "frmUpdateData",
        "frmKLADRs",
        "frmMsgLog",
        "frmPass",
        "frmLogin",
        "frmLogs",
    };
    return order;
}

std::unique_ptr<ProgramObjects> CreateProgramObjects(StartUpOptions options)
{
    auto objects = std::make_unique<ProgramObjects>();
    ProgramObjects& o = *objects;
    for (const QString& global : CreationOrder()) {
        if (global == QLatin1String("dmk")) {
            o.kladr = std::make_unique<Tdmk>(options.programDir);
            o.terminateRequested = o.kladr->TerminateRequested();
        } else if (global == QLatin1String("dm")) {
            // The data module reads the default project of the Open dialog.
            o.backend = options.backend ? std::move(options.backend) : std::make_unique<DataModuleBackend>();
        } else if (global == QLatin1String("WndMain")) {
            o.main = std::make_unique<TWndMain>(o.backend.get());
            if (!options.programDir.isEmpty())
                o.main->TemplatePath = QDir(options.programDir).filePath(QStringLiteral("Kadastr.mdb"));
        } else if (global == QLatin1String("frmNewDB")) {
            o.newDB = new TfrmNewDB(o.backend.get(), o.kladr.get(), o.main.get());
        } else if (global == QLatin1String("frmProperty")) {
            o.property = new TfrmProperty(o.backend.get(), o.main.get());
        } else if (global == QLatin1String("frmProgress")) {
            o.progress = new TfrmProgress(o.main.get());
            // Every job of the data module runs under this window: the
            // pages' long operations, the large lists' reads, the open and
            // the conversion of a project, the deletion of stale results.
            o.backend->Jobs().setRunner(
                [window = QPointer<TfrmProgress>(o.progress)](std::unique_ptr<Job> job, const QString& caption) {
                    // A list read while the window serves another run (its
                    // loop paints a page) is waited for beside it.
                    if (!window || window->Busy())
                        return RunJobAndWait(std::move(job));
                    // Most lists are read in a blink: no window flashes for them.
                    const int showAfterMs = ProgressWindowDelayMs(*job);
                    JobRunner runner;
                    return window->Run(runner, std::move(job), caption, showAfterMs);
                });
        } else if (global == QLatin1String("frmTreeKLADR")) {
            o.tree = new TfrmTreeKLADR(o.main.get(), nullptr, o.kladr.get());
            o.tree->hide();
            InstallKladrAddressPicker(o.tree);
        } else if (global == QLatin1String("AboutBox")) {
            o.about = new TAboutBox(o.main.get());
        } else if (global == QLatin1String("frmUpdateData")) {
            o.updateData = new TfrmUpdateData(o.main.get());
            o.updateData->SetCentreWidget(o.main->ParentPanel);
        } else if (global == QLatin1String("frmKLADRs")) {
            o.kladrList = new TfrmKLADRs(o.main.get(), o.tree);
            o.kladrList->hide();
        } else if (global == QLatin1String("frmMsgLog")) {
            o.msgLog = new TfrmMsgLog(o.main.get());
            // A finished run's protocol lines, over the window the user works in.
            o.backend->Jobs().setProtocolView(
                [main = QPointer<QWidget>(o.main.get())](const QString& caption, const QStringList& lines) {
                    if (!main)
                        return; // the program's windows are gone
                    QWidget* over = QApplication::activeModalWidget();
                    ShowRunProtocol(over ? over : main.data(), caption, lines);
                });
        } else if (global == QLatin1String("frmPass")) {
            o.pass = new TfrmPass(o.backend.get(), o.main.get());
        } else if (global == QLatin1String("frmLogin")) {
            o.login = new TfrmLogin(o.backend.get(), o.main.get());
        } else if (global == QLatin1String("frmLogs")) {
            o.logs = new TfrmLogs(o.backend.get(), o.main.get());
        }
        o.created.append(global);
    }
    TWndMain::Dialogs dialogs;
    dialogs.newDB = o.newDB;
    dialogs.property = o.property;
    dialogs.about = o.about;
    dialogs.pass = o.pass;
    dialogs.login = o.login;
    dialogs.logs = o.logs;
    o.main->SetDialogs(dialogs);
    o.main->SetAddressTree(o.tree);
    // The template is needed only by «Создать»: a fault of it is told at the
    // start (nothing is written), and the program goes on with the projects
    // there are; «Создать» refuses it again, naming the fault.
    if (!o.terminateRequested)
        if (const QString refusal = TemplateRefusal(o.main->TemplatePath); !refusal.isEmpty())
            ShowMessageBox(refusal, MSG_ERROR);
    return objects;
}

int RunProgram(ProgramObjects& objects)
{
    if (objects.terminateRequested)
        return 1; // the start failed: its reason was shown
    // The system ending the program (a shutdown, the user logging out)
    // ends it as «Выход» does: the runs under way cancelled, the window
    // closed, then the program's objects go, the project closed with them
    // (its log taken into the file, its owner file removed). A run ends as
    // its «Отмена» ends it: its result reaches the window that started it
    // (the change history written, the message made) before the loops are
    // told to end, and the window is closed once every loop has returned.
    // Nobody answers meanwhile: a message is kept for the next start, a
    // question is answered "no".
    QMainWindow* main = objects.main.get();
    const auto endAsked = std::make_shared<bool>(false);
    const auto endAsExit = [main, endAsked] {
        *endAsked = true;
        KeepMessagesForNextStart(true);
        JobsUnderWay::instance().CancelAllThen(main, [] { QApplication::exit(0); });
    };
    EndOnSystemRequest(main, endAsExit);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, main, endAsExit);
    main->show();
    // What the last end the system asked for had to say.
    if (const QStringList kept = TakeMessagesKeptForNextStart(); !kept.isEmpty())
        ShowMessageBox(QStringLiteral("При прошлом завершении работы программы (по требованию системы):\n")
                           + kept.join(u'\n'),
                       MSG_INFO);
    QApplication::exec();
    if (*endAsked)
        main->close();
    KeepMessagesForNextStart(false);
    return 0;
}
