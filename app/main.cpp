// The program: brings the application up, creates every object of the
// program in its fixed order and runs the message loop. Arguments are not read.
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/forms/StartUp.h"

#include <QApplication>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("НУВА-С"));
    QApplication::setApplicationVersion(QStringLiteral(NUVA_VERSION));
    try {
        StartUpOptions options;
        std::unique_ptr<ProgramObjects> objects = CreateProgramObjects(std::move(options));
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
