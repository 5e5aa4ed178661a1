#include "app/groups/payment_terms.h"

const QList<PaymentPeriod>& paymentPeriods()
{
    static const QList<PaymentPeriod> periods = {
        {QStringLiteral("w1"), 1, 0}, {QStringLiteral("w2"), 2, 0}, {QStringLiteral("m1"), 0, 1},
        {QStringLiteral("w6"), 6, 0}, {QStringLiteral("m2"), 0, 2},
    };
    return periods;
}

const QStringList& billingModes()
{
    static const QStringList modes = {QStringLiteral("total"), QStringLiteral("perLessons")};
    return modes;
}

namespace groups {

QString _asPaymentPeriod(const cloud::Value& value)
{
    const QString code = value.toString();
    for (const PaymentPeriod& period : paymentPeriods()) {
        if (period.code == code)
            return code;
    }
    return paymentPeriods().first().code;
}

QString _asBillingMode(const cloud::Value& value)
{
    const QString mode = value.toString();
    return billingModes().contains(mode) ? mode : billingModes().first();
}

}  // namespace groups
