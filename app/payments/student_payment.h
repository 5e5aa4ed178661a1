#pragma once

#include "platform/cloud/value.h"

#include <QString>

// One payment of the student's history, read leniently from a "payments" document: a
// missing or mistyped field takes its default.
struct StudentPayment {
    QString groupId;
    qint64 installment = 0;
    QString method;
    // "apple_pay" or empty.
    QString wallet;
    qint64 amountTetri = 0;
    QString status;
    // Milliseconds since the epoch; 0 when not a stored timestamp.
    qint64 createdAt = 0;
    qint64 paidAt = 0;

    static StudentPayment fromDoc(const cloud::ValueMap& data);
};

namespace payments {

// The one wallet the history names: "apple_pay" when stored exactly so, else empty.
QString _asWallet(const cloud::Value& value);

}  // namespace payments
