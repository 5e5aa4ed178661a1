#include "app/payments/payment_record.h"

#include "app/groups/document_readers.h"

namespace payments {

QString _asWallet(const cloud::Value& value)
{
    static const QString applePay = QStringLiteral("apple_pay");
    return value.isString() && value.toString() == applePay ? applePay : QString();
}

}  // namespace payments

void PaymentRecord::readFrom(const cloud::ValueMap& data)
{
    using namespace groups;
    groupId = _asText(_field(data, QStringLiteral("groupId")));
    installment = _asInt(_field(data, QStringLiteral("installment")));
    method = _asText(_field(data, QStringLiteral("method")));
    wallet = payments::_asWallet(_field(data, QStringLiteral("wallet")));
    amountTetri = _asInt(_field(data, QStringLiteral("amountTetri")));
    status = _asText(_field(data, QStringLiteral("status")));
    createdAt = _asMillis(_field(data, QStringLiteral("createdAt")));
    paidAt = _asMillis(_field(data, QStringLiteral("paidAt")));
}
