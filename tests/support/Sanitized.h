#pragma once
// What the sanitizer build changes for a test that looks at time or at how a
// process ends: the instrumented code runs several times slower, and a fatal
// signal (SIGBUS, SIGSEGV) is caught and reported by the sanitizer, which then
// ends the process with status 1 rather than by the signal.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A bound on time for code the sanitizer slows down.
constexpr int SanitizedMs(int ms)
{
    return kSanitized ? ms * 4 : ms;
}
