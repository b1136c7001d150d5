// The program: brings the application up, creates every object of the
// program in its fixed order, joins the subsystems together and runs the message
// loop. Arguments are not read.
#include "ProgramPages.h"

#include "grid/CommandIcons.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/forms/MainWindow.h"
#include "shell/forms/MessageBoxes.h"
#include "shell/forms/StartUp.h"

#include <QApplication>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("НУВА-С"));
    QApplication::setApplicationVersion(QStringLiteral(NUVA_VERSION));
    InstallQtTranslations();
    InstallMessageBoxes();
    InstallCommandIcons(&app);
    try {
        std::unique_ptr<ProgramObjects> objects = CreateProgramObjects(StartUpOptions{});
        JoinProgram(*objects);
#ifndef NDEBUG
        // A button shown with nothing behind it is a wiring fault.
        if (const QStringList unset = UnsetPageHooks(*objects->main); !unset.isEmpty()) {
            ShowMessageBox(QStringLiteral("Не заданы обработчики кнопок: ") + unset.join(QStringLiteral(", ")),
                           MSG_ERROR);
            return 1;
        }
#endif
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
