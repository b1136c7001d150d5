#pragma once
#include <exception>

// The silent abort: stops a post, insert, delete or scroll without a message.
class AbortOperation : public std::exception {
public:
    const char* what() const noexcept override { return "operation aborted"; }
};
[[noreturn]] void Abort();
