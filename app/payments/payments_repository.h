#pragma once

#include "app/payments/payment_lists.h"
#include "app/payments/student_payment.h"
#include "platform/cloud/documents.h"

// The student's payment history. Holds no state; the watch delivers one list per snapshot,
// or a single error after which it delivers nothing.
class PaymentsRepository {
public:
    explicit PaymentsRepository(cloud::Documents& documents) : documents(documents) {}

    // Payments whose "payerUid" is `uid`, in snapshot order; at most 50.
    cloud::ListenerRegistration watchPayments(const QString& uid, RecordsCallback<StudentPayment> onList,
                                              cloud::ErrorCallback onError) const;

private:
    cloud::Documents& documents;
};
