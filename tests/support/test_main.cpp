// Every test executable runs inside a QApplication (widget tests run on the
// offscreen platform), under the locale of the environment, so the suite is
// run both under C and under ru_RU.UTF-8. The program registers the domains
// it links first (its RegisterProgramDomains: the program's own for the
// program's tests, a program_domains.cpp of its folder for the others).
#include <QApplication>
#include <QStandardPaths>
#include <clocale>
#include <gtest/gtest.h>

void RegisterProgramDomains();

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setlocale(LC_ALL, "");
    // Settings and caches of the tests go to test folders, never to the user's.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("НУВА-С"));
    QApplication::setOrganizationName(QStringLiteral("NUVA-test"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
