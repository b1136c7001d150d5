#pragma once
// What a call said: the text of the error it threw (the program's errors keep
// their Russian text in `text`), or `none` when it threw nothing.
#include <QString>
#include <functional>

template <class Error> QString CaughtText(const std::function<void()>& run, const QString& none)
{
    try {
        run();
    } catch (const Error& e) {
        return e.text;
    }
    return none;
}
