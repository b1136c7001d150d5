/*
 * Words failures for the user: a Russian cause where the error code is known, with the system's
 * own text after it in brackets. SystemErrorText starts from an errno value. FileErrorText has
 * only Qt's message, so it finds the code by comparing texts and then goes the same way.
 * ExceptionText stands apart and uses no codes.
 */
#include "platform/ErrorText.h"

#include <cerrno>
#include <new>

namespace {

QString russianCause(int e)
{
    switch (e) {
    case ENOENT:
        return QStringLiteral("файл или папка не найдены");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа: недостаточно прав");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("на диске нет места");
    case EFBIG:
        return QStringLiteral("файл больше, чем допускает диск или система");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    case EISDIR:
        return QStringLiteral("указана папка, а не файл");
    case ENOTDIR:
        return QStringLiteral("путь неверен: одна из его частей не папка");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EIO:
        return QStringLiteral("ошибка чтения или записи диска");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("файл занят другой программой");
    default:
        // Empty means no wording for this code; SystemErrorText then gives the system's text
        // alone.
        return {};
    }
}

// Holds the same codes as the switch above. A code added only there would be worded by
// SystemErrorText but not recognised by FileErrorText.
constexpr int kKnown[] = {ENOENT,  EACCES,       EPERM, ENOSPC, EDQUOT, EFBIG,  EROFS, ENOMEM, EISDIR,
                          ENOTDIR, ENAMETOOLONG, EIO,   EMFILE, ENFILE, EEXIST, EBUSY, ETXTBSY};

} // namespace

QString SystemErrorText(int errnoValue)
{
    const QString detail = qt_error_string(errnoValue);
    const QString cause = russianCause(errnoValue);
    return cause.isEmpty() ? detail : cause + QStringLiteral(" (") + detail + u')';
}

QString FileErrorText(const QFileDevice& file)
{
    const QString detail = file.errorString();
    // Qt words a failed system call as the system does (qt_error_string).
    for (const int e : kKnown)
        if (detail == qt_error_string(e))
            return SystemErrorText(e);
    // Messages that match no known code are passed on unchanged.
    return detail;
}

QString ExceptionText(const std::exception& e)
{
    // Tested first, since what() of bad_alloc is a technical text.
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("недостаточно памяти");
    return QString::fromUtf8(e.what());
}
