#pragma once
// The causes of failure a user can meet, told in Russian where the message
// is made: a missing file or folder, no access, a full or read-only disk,
// too little memory. The system's own text follows in brackets, for whoever
// has to look further.
#include <QFileDevice>
#include <QString>
#include <exception>

// The cause of a failed system call by its errno value.
QString SystemErrorText(int errnoValue);
// The cause of the last failure of a file (what Qt reports for it).
QString FileErrorText(const QFileDevice& file);
// The text of an exception: running out of memory in Russian, any other
// exception's own message.
QString ExceptionText(const std::exception& e);
