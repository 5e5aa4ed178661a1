#include "app/tutor/tutor_billing_records.h"

#include "app/groups/document_readers.h"

#include <cmath>

using namespace groups;

namespace {

const QString firstInstallment = QStringLiteral("group_first_installment");

// A stored number as `_asInt` reads it; anything that is no usable number gives `fallback`
// (a NaN or an out-of-range value too, not just a missing one).
qint64 _asIntOr(const cloud::Value& value, qint64 fallback)
{
    if (value.isInteger())
        return value.toInteger();
    if (!value.isDouble())
        return fallback;
    const qint64 read = _asInt(value);
    // `_asInt` gives 0 for what it cannot convert; a real 0 comes only from a small magnitude.
    return read == 0 && !(std::abs(value.toDouble()) < 1) ? fallback : read;
}

}  // namespace

PaymentPlan PaymentPlan::fromDoc(const QString& id, const cloud::ValueMap& data)
{
    PaymentPlan plan;
    plan.id = id;
    plan.name = _asText(_field(data, QStringLiteral("name")));
    plan.description = _asText(_field(data, QStringLiteral("description")));
    plan.priceTetri = _asInt(_field(data, QStringLiteral("priceTetri")));
    plan.singleLessonsPerMonth = _asInt(_field(data, QStringLiteral("singleLessonsPerMonth")));
    plan.maxActiveGroups = _asInt(_field(data, QStringLiteral("maxActiveGroups")));
    plan.maxTests = _asIntOr(_field(data, QStringLiteral("maxTests")), 2);
    plan.isBasic = _asFlag(_field(data, QStringLiteral("isBasic")));
    plan.active = _asFlag(_field(data, QStringLiteral("active")));
    plan.sortOrder = _asInt(_field(data, QStringLiteral("sortOrder")));
    return plan;
}

TutorSubscription TutorSubscription::fromDoc(const cloud::ValueMap& data)
{
    TutorSubscription subscription;
    subscription.planId = _asText(_field(data, QStringLiteral("planId")));
    subscription.currentPeriodEnd = _asMillis(_field(data, QStringLiteral("currentPeriodEnd")));
    const cloud::Value& card = _field(data, QStringLiteral("card"));
    if (card.isMap()) {
        const cloud::ValueMap cardData = card.toMap();
        const QString last4 = _asText(_field(cardData, QStringLiteral("last4")));
        if (!last4.isEmpty())
            subscription.card = SubscriptionCard{_asText(_field(cardData, QStringLiteral("brand"))), last4};
    }
    return subscription;
}

TutorPayment TutorPayment::fromDoc(const cloud::ValueMap& data)
{
    TutorPayment payment;
    payment.readFrom(data);
    payment.kind = _asText(_field(data, QStringLiteral("kind")));
    if (payment.installment < 1)
        payment.installment = payment.kind == firstInstallment ? 1 : 0;
    return payment;
}

bool TutorPayment::isGroupInstallment() const
{
    return kind == firstInstallment || kind == QLatin1String("group_installment")
        || kind == QLatin1String("group_installment_manual");
}
