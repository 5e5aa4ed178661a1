#include "app/payments/payments_repository.h"

namespace {

constexpr int paymentLimit = 50;

}  // namespace

cloud::ListenerRegistration PaymentsRepository::watchPayments(const QString& uid,
                                                              RecordsCallback<StudentPayment> onList,
                                                              cloud::ErrorCallback onError) const
{
    const cloud::Query query = documents.collection(QStringLiteral("payments"))
                                   .whereEqualTo(QStringLiteral("payerUid"), uid)
                                   .limit(paymentLimit);
    return payments::watchPaymentRecords<StudentPayment>(query, std::move(onList), std::move(onError));
}
