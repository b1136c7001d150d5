// The program: brings the application up, creates every object of the
// program in its fixed order, joins the subsystems together and runs the message
// loop. Arguments are not read.
#include "shell/forms/HistoryGrid.h"

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/data/Tdm.h"
#include "shell/forms/MessageBoxes.h"
#include "shell/forms/StartUp.h"
#include "shell/forms/formLogs.h"

#include <QApplication>
#include <exception>

namespace {

// The history window shows the program's grid over the data module's history.
void JoinHistoryWindow(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.logs)
        return;
    Tdm* module = backend->Module();
    DeclareHistoryLookups(*module);
    objects.logs->CreateGrid = [module](QWidget* parent) { return BuildHistoryGrid(*module, parent); };
    objects.logs->NewestRow = [module] {
        if (module->adtLogs->isActive())
            module->adtLogs->last();
    };
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("НУВА-С"));
    QApplication::setApplicationVersion(QStringLiteral(NUVA_VERSION));
    InstallQtTranslations();
    InstallMessageBoxes();
    try {
        std::unique_ptr<ProgramObjects> objects = CreateProgramObjects(StartUpOptions{});
        JoinHistoryWindow(*objects);
        return RunProgram(*objects);
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromLocal8Bit(e.what()), MSG_ERROR);
    } catch (...) {
        ShowMessageBox(QString(), MSG_ERROR);
    }
    return 0;
}
