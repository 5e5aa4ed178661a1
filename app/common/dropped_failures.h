#pragma once

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <concepts>
#include <exception>

// Failures the user is not told about still leave one line in the log under this category:
// what was being done and what ended it, never the data (a token, a password) it carried.
Q_DECLARE_LOGGING_CATEGORY(droppedFailures)

namespace dropped {

// Logs `failure` as the end of `operation` (a fixed text naming what was being done).
// Called in a catch block, it logs the exception being handled.
void logFailure(const char* operation, std::exception_ptr failure = std::current_exception());

// Runs `work` on its own to its end; a failure is logged and goes no further.
void detach(QCoro::Task<void> work, const char* operation);

// Awaits `work`; a failure is logged instead of thrown.
QCoro::Task<void> ignoringFailure(QCoro::Task<void> work, const char* operation);

// Awaits the work `step()` starts; a failure, whether `step` throws it at once or its work
// later, is logged instead of thrown.
template <typename Step>
    requires std::invocable<Step&>
QCoro::Task<void> ignoringFailure(Step step, const char* operation)
{
    try {
        co_await step();
    } catch (...) {
        logFailure(operation);
    }
}

}  // namespace dropped
