#pragma once

#include "app/payments/payment_record.h"
#include "platform/cloud/value.h"

#include <QString>
#include <optional>

// The tutor's billing records, read leniently from their documents: a missing or
// mistyped field takes its default. Amounts are whole tetri.

// A plan on offer, from a "payment_plans" document.
struct PaymentPlan {
    QString id;
    QString name;
    QString description;
    // The monthly price.
    qint64 priceTetri = 0;
    qint64 singleLessonsPerMonth = 0;
    qint64 maxActiveGroups = 0;
    qint64 maxTests = 2;
    // The plan of a tutor without a subscription.
    bool isBasic = false;
    // Only active plans are offered.
    bool active = false;
    qint64 sortOrder = 0;

    static PaymentPlan fromDoc(const QString& id, const cloud::ValueMap& data);
};

struct SubscriptionCard {
    QString brand;
    // Never empty.
    QString last4;
};

// The tutor's subscription, from subscriptions/{uid}.
struct TutorSubscription {
    QString planId;
    // Milliseconds since the epoch of the next charge; 0 when unknown.
    qint64 currentPeriodEnd = 0;
    std::optional<SubscriptionCard> card;

    static TutorSubscription fromDoc(const cloud::ValueMap& data);
};

// One payment the tutor received or made, from a "payments" document.
struct TutorPayment : PaymentRecord {
    // What was paid for ("group_first_installment", a subscription charge, ...).
    QString kind;

    static TutorPayment fromDoc(const cloud::ValueMap& data);

    // A student's payment for one of the tutor's groups rather than a subscription charge.
    bool isGroupInstallment() const;
};
