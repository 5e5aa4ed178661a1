#include "app/payments/payments_controller.h"

PaymentsController::PaymentsController(PaymentsRepository& repository, QObject* parent)
    : DataController(parent)
    , repository(repository)
{
}

void PaymentsController::cancel() { subscription.remove(); }

void PaymentsController::reset()
{
    _payments = {};
    _loading = true;
}

void PaymentsController::subscribe()
{
    subscription = repository.watchPayments(
        *uid(), whileSubscribed([this](const QList<StudentPayment>& list) {
            _payments = payments::newestFirst(list);
            _loading = false;
            Q_EMIT changed();
        }),
        whileSubscribed([this](const cloud::CloudError&) {
            _payments = {};
            _loading = false;
            Q_EMIT changed();
        }));
}
