#include "app/tutor/tutor_billing_controller.h"

#include "app/common/dropped_failures.h"

#include <QMetaObject>

namespace {

using PlansCallback = std::function<void(const QList<PaymentPlan>&)>;

// Loading the plans is background work: its failure is swallowed and the plans stay empty.
QCoro::Task<> loadPlans(const TutorRepository* repository, PlansCallback apply)
{
    try {
        const QList<PaymentPlan> plans = co_await repository->fetchPlans();
        apply(plans);
    } catch (...) {
        dropped::logFailure("Loading the payment plans");
    }
}

}  // namespace

TutorBillingController::TutorBillingController(TutorRepository& repository, QObject* parent)
    : DataController(parent)
    , repository(repository)
{
}

std::optional<PaymentPlan> TutorBillingController::currentPlan() const
{
    if (!_subscriptionLoaded || _plans.isEmpty())
        return std::nullopt;
    for (const PaymentPlan& plan : _plans) {
        if (_subscription ? plan.id == _subscription->planId : plan.isBasic)
            return plan;
    }
    return std::nullopt;
}

void TutorBillingController::cancel()
{
    paymentsSubscription.remove();
    subscriptionDocument.remove();
}

void TutorBillingController::reset()
{
    _payments = {};
    _loadingPayments = true;
    _plans = {};
    _subscriptionLoaded = false;
    _subscription.reset();
}

void TutorBillingController::subscribe()
{
    const QString tutor = *uid();
    paymentsSubscription = repository.watchPayments(
        tutor, whileSubscribed([this](const QList<TutorPayment>& list) {
            _payments = payments::newestFirst(list);
            _loadingPayments = false;
            Q_EMIT changed();
        }),
        whileSubscribed([this](const cloud::CloudError&) {
            _payments = {};
            _loadingPayments = false;
            Q_EMIT changed();
        }));

    auto subscriptionFailed = whileSubscribed([this] {
        _subscription.reset();
        _subscriptionLoaded = true;
        Q_EMIT changed();
    });
    try {
        subscriptionDocument = repository.watchSubscription(
            tutor, whileSubscribed([this](const std::optional<TutorSubscription>& subscription) {
                _subscription = subscription;
                _subscriptionLoaded = true;
                Q_EMIT changed();
            }),
            [subscriptionFailed](const cloud::CloudError&) { subscriptionFailed(); });
    } catch (const cloud::CloudError&) {
        // A user id that is no valid document name: the document counts as failed, settled
        // on the next turn because a start never notifies.
        QMetaObject::invokeMethod(this, subscriptionFailed, Qt::QueuedConnection);
    }

    // A round guard rather than the uid: a read that outlives a stop and a start for the
    // same user must not land in the new round, which reads the plans afresh.
    // The read starts on the next turn because a start never notifies and a store may
    // answer at once.
    PlansCallback apply = whileSubscribed([this](const QList<PaymentPlan>& plans) {
        _plans = plans;
        Q_EMIT changed();
    });
    QMetaObject::invokeMethod(
        this, whileSubscribed([this, apply] { loadPlans(&repository, apply); }), Qt::QueuedConnection);
}
