#pragma once

#include "app/common/data_controller.h"
#include "app/tutor/tutor_repository.h"

#include <optional>

// The tutor's plans, subscription and payments, kept live for the signed-in tutor. The
// three sources settle on their own and in any order; lists are replaced, never changed in
// place. The plans are read once per start, and a failed read leaves them empty.
class TutorBillingController : public DataController {
    Q_OBJECT

public:
    explicit TutorBillingController(TutorRepository& repository, QObject* parent = nullptr);

    // Newest `createdAt` first.
    const QList<TutorPayment>& payments() const { return _payments; }
    // No payment list has arrived since construction, start or stop.
    bool loadingPayments() const { return _loadingPayments; }
    // Active plans by sort order.
    const QList<PaymentPlan>& plans() const { return _plans; }
    // The subscription document has answered: with data, as missing, or with an error.
    bool subscriptionLoaded() const { return _subscriptionLoaded; }
    // None when the document is missing or failed.
    const std::optional<TutorSubscription>& subscription() const { return _subscription; }

    // The subscribed plan among those on offer, or the first basic plan for a tutor without
    // a subscription; none until both the subscription and the plans are known.
    std::optional<PaymentPlan> currentPlan() const;

protected:
    void cancel() override;
    void reset() override;
    void subscribe() override;

private:
    TutorRepository& repository;
    QList<TutorPayment> _payments;
    bool _loadingPayments = true;
    QList<PaymentPlan> _plans;
    bool _subscriptionLoaded = false;
    std::optional<TutorSubscription> _subscription;
    cloud::ListenerRegistration paymentsSubscription;
    cloud::ListenerRegistration subscriptionDocument;
};
