#pragma once
// The typed result of a finished job whose result type says its own failure
// in a member `error` (an export's result, a calculation's report).
#include "platform/Job.h"

// The job's result of type T; a failed job whose value does not say why (it
// failed before producing one: an exception, no connection) gives the
// result's error there.
template <class T>
T JobResultOf(const JobResult& result)
{
    T value = result.Value<T>();
    if (result.outcome == JobResult::Outcome::Failed && value.error.isEmpty())
        value.error = result.error;
    return value;
}
