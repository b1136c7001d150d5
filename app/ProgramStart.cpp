/*
 * Runs the program's whole life inside one try block: the objects are created, the subsystems
 * joined to them, then the message loop runs. An exception from any of these steps ends in one
 * error box and status 1.
 */
#include "ProgramStart.h"

#include "ProgramPages.h"

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/forms/MainWindow.h"

#include <exception>
#include <new>

QString StartFailureMessage(const std::exception* e)
{
    static const QString failed = QStringLiteral("Программа не может начать работу: ");
    // The two specific types are tested first because any non-null e would satisfy the third test.
    // A null e, passed for something that is not a std::exception, fails both casts and reaches
    // the last message.
    if (const auto* database = dynamic_cast<const DatabaseError*>(e))
        return database->text;
    if (dynamic_cast<const std::bad_alloc*>(e))
        return failed + QStringLiteral("недостаточно памяти.");
    if (e)
        return failed + QStringLiteral("внутренняя ошибка (%1).").arg(QString::fromLocal8Bit(e->what()));
    return failed + QStringLiteral("непредвиденная внутренняя ошибка.");
}

int StartProgram(StartUpOptions options)
{
    try {
        std::unique_ptr<ProgramObjects> objects = CreateProgramObjects(std::move(options));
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
    } catch (const std::exception& e) {
        ShowMessageBox(StartFailureMessage(&e), MSG_ERROR);
    } catch (...) {
        ShowMessageBox(StartFailureMessage(nullptr), MSG_ERROR);
    }
    return 1;
}
