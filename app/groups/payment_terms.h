#pragma once

#include "platform/cloud/value.h"

#include <QList>
#include <QString>
#include <QStringList>

// How often a group's students pay: every `weeks` weeks or every `months` months.
struct PaymentPeriod {
    QString code;
    int weeks = 0;
    int months = 0;
};

// The known periods, "w1" first (the default).
const QList<PaymentPeriod>& paymentPeriods();
// The billing modes, "total" first (the default).
const QStringList& billingModes();

namespace groups {

// The stored code when it names a known period, else "w1".
QString _asPaymentPeriod(const cloud::Value& value);
// The stored text when it names a billing mode, else "total".
QString _asBillingMode(const cloud::Value& value);

}  // namespace groups
