// The program: brings the application up, creates every object of the
// program in its fixed order, joins the subsystems together and runs the message
// loop; exits non-zero when the start failed. Arguments are not read.
#include "ProgramDomains.h"
#include "ProgramStart.h"

#include "grid/CommandIcons.h"
#include "platform/Translations.h"
#include "shell/forms/MessageBoxes.h"
#include "shell/forms/StartUp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("НУВА-С"));
    QApplication::setApplicationVersion(QStringLiteral(NUVA_VERSION));
    InstallQtTranslations();
    InstallMessageBoxes();
    InstallCommandIcons(&app);
    return StartProgram(StartUpOptions{});
}
