#pragma once

#include "platform/cloud/identity.h"
#include "tests/cloud/identity/await_task.h"

// The auth error code a task fails with, or "(no failure)".
template <typename T>
QString failureCode(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const cloud::AuthError& error) {
        return error.code();
    }
    return QStringLiteral("(no failure)");
}
