#include "app/room/operation_chain.h"

#include "app/common/dropped_failures.h"

#include <QCoro/QCoroSignal>

QCoro::Task<void> OperationChain::run(Operation operation)
{
    const quint64 ticket = queued++;
    while (finished != ticket) {
        auto previous = qCoro(this, &OperationChain::operationFinished);
        co_await std::move(previous);
    }
    try {
        QCoro::Task<void> running = operation();
        co_await std::move(running);
    } catch (...) {
        // A failed operation must not hold up the ones queued after it.
        dropped::logFailure("A window operation");
    }
    ++finished;
    Q_EMIT operationFinished();
}

QCoro::Task<void> OperationChain::apply(QList<Operation> steps)
{
    try {
        for (const Operation& step : steps) {
            QCoro::Task<void> running = step();
            co_await std::move(running);
        }
    } catch (...) {
        // The remaining steps are skipped; the flags set before them stay set.
        dropped::logFailure("A step of a window operation");
    }
}
