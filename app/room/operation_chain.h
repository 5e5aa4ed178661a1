#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <functional>

// Runs a window mode's operations strictly one after another, in call order, each seeing
// what the one before it left; a failing operation is swallowed, so it never holds up the
// ones queued after it.
class OperationChain : public QObject {
    Q_OBJECT

public:
    using Operation = std::function<QCoro::Task<void>()>;

    // Completes when `operation`, and every one queued before it, has finished.
    QCoro::Task<void> run(Operation operation);

    // Runs window steps in order; the first failing one ends them, and its failure is
    // swallowed (the flags set before the steps stay set).
    static QCoro::Task<void> apply(QList<Operation> steps);

Q_SIGNALS:
    void operationFinished();

private:
    // Operations queued so far, and how many of them have finished: the chain's position.
    quint64 queued = 0;
    quint64 finished = 0;
};
