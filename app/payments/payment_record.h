#pragma once

#include "platform/cloud/value.h"

#include <QString>

// The fields every "payments" document carries, whoever reads it, read leniently: a
// missing or mistyped field takes its default. Amounts are whole tetri.
struct PaymentRecord {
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

    // Fills the fields above from a payment document's data.
    void readFrom(const cloud::ValueMap& data);
};

namespace payments {

// The one wallet the history names: "apple_pay" when stored exactly so, else empty.
QString _asWallet(const cloud::Value& value);

}  // namespace payments
