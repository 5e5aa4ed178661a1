#include "app/payments/student_payment.h"

#include "app/groups/document_readers.h"

namespace payments {

QString _asWallet(const cloud::Value& value)
{
    static const QString applePay = QStringLiteral("apple_pay");
    return value.isString() && value.toString() == applePay ? applePay : QString();
}

}  // namespace payments

StudentPayment StudentPayment::fromDoc(const cloud::ValueMap& data)
{
    using namespace groups;
    StudentPayment payment;
    payment.groupId = _asText(_field(data, QStringLiteral("groupId")));
    payment.installment = _asInt(_field(data, QStringLiteral("installment")));
    payment.method = _asText(_field(data, QStringLiteral("method")));
    payment.wallet = payments::_asWallet(_field(data, QStringLiteral("wallet")));
    payment.amountTetri = _asInt(_field(data, QStringLiteral("amountTetri")));
    payment.status = _asText(_field(data, QStringLiteral("status")));
    payment.createdAt = _asMillis(_field(data, QStringLiteral("createdAt")));
    payment.paidAt = _asMillis(_field(data, QStringLiteral("paidAt")));
    return payment;
}
