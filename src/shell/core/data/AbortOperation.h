#pragma once
#include <exception>

// The silent abort: stops a post, insert, delete or scroll without a message
// (RunGuarded, grid/Guarded.h, ends a command so). Its text, for a place that
// shows whatever was thrown, is the program's own.
class AbortOperation : public std::exception {
public:
    const char* what() const noexcept override { return "Операция прервана."; }
};
[[noreturn]] void Abort();
