#pragma once
// The start-up: every data module and window of the program is created once,
// hidden, in one fixed order; then the message loop runs. No project is
// opened and no argument is read.
#include "shell/app/ProjectBackend.h"

#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class TAboutBox;
class TWndMain;
class Tdmk;
class TfrmKLADRs;
class TfrmLogin;
class TfrmLogs;
class TfrmMsgLog;
class TfrmNewDB;
class TfrmPass;
class TfrmProgress;
class TfrmProperty;
class TfrmTreeKLADR;
class TfrmUpdateData;

struct StartUpOptions {
    // The folder searched for "KLADR.mdb" (the program's when empty).
    QString programDir;
    // The project data module (the program's Tdm when null).
    std::unique_ptr<ProjectBackend> backend;
};

struct ProgramObjects {
    std::unique_ptr<Tdmk> kladr;
    std::unique_ptr<ProjectBackend> backend;
    std::unique_ptr<TWndMain> main;
    TfrmNewDB* newDB = nullptr;
    TfrmProperty* property = nullptr;
    TfrmProgress* progress = nullptr;
    TfrmTreeKLADR* tree = nullptr;
    TAboutBox* about = nullptr;
    TfrmUpdateData* updateData = nullptr;
    TfrmKLADRs* kladrList = nullptr;
    TfrmMsgLog* msgLog = nullptr;
    TfrmPass* pass = nullptr;
    TfrmLogin* login = nullptr;
    TfrmLogs* logs = nullptr;
    // The globals in the order they were created.
    QStringList created;
    // The classifier was missing: the message loop is not entered.
    bool terminateRequested = false;

    ProgramObjects();
    ~ProgramObjects();
};

// The globals of the program in their creation order.
const QStringList& CreationOrder();

// Creates every object in the fixed order. Errors of the classifier are
// shown through the options; a database error while creating reaches the caller.
std::unique_ptr<ProgramObjects> CreateProgramObjects(StartUpOptions options);


// Shows the main window and runs the message loop and returns 0; when
// termination was requested (the classifier is missing) it returns 1 at once.
int RunProgram(ProgramObjects& objects);
