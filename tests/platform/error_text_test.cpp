// Failures a user can meet are told in Russian, the system's own text in
// brackets.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

#include "platform/ErrorText.h"

TEST(ErrorText, FilesSystemCallsAndExceptionsInRussian)
{
    QTemporaryDir dir;
    // Reading creates nothing, and the subfolder in this path does not exist either, so the open
    // must fail as not found.
    QFile missing(dir.filePath(QStringLiteral("нет/файл.txt")));
    ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
    EXPECT_TRUE(FileErrorText(missing).startsWith(QStringLiteral("файл или папка не найдены (")))
        << FileErrorText(missing).toStdString();
    // The folder exists, so what fails here is opening it for writing as a file, not finding the
    // path.
    QFile folder(dir.path());
    ASSERT_FALSE(folder.open(QIODevice::WriteOnly));
    EXPECT_TRUE(FileErrorText(folder).startsWith(QStringLiteral("указана папка, а не файл (")))
        << FileErrorText(folder).toStdString();
    EXPECT_EQ(SystemErrorText(ENOSPC), QStringLiteral("на диске нет места (") + qt_error_string(ENOSPC) + u')');
    EXPECT_TRUE(SystemErrorText(EACCES).startsWith(QStringLiteral("нет доступа")));
    // An exception for lack of memory gets a fixed Russian text, while the message of a
    // runtime_error passes through unchanged, read as UTF-8.
    EXPECT_EQ(ExceptionText(std::bad_alloc()), QStringLiteral("недостаточно памяти"));
    EXPECT_EQ(ExceptionText(std::runtime_error("своё")), QStringLiteral("своё"));
}
