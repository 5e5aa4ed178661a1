#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

// Runs a task to its end on the event loop and hands back its value or rethrows its
// failure (QCoro::waitFor would lose the failure and wait forever).
namespace test_support {

namespace detail {

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error, bool* done)
{
    try {
        *value = co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<> settle(QCoro::Task<> task, std::exception_ptr* error, bool* done)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

}  // namespace detail

template <typename T>
T await(QCoro::Task<T> task)
{
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        detail::settle(std::move(task), &error, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        detail::settle(std::move(task), &value, &error, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

// Lets every already queued delivery, and those they queue in turn, happen.
inline void drainEvents()
{
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::sendPostedEvents();
}

}  // namespace test_support
