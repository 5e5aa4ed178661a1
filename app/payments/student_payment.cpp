#include "app/payments/student_payment.h"

StudentPayment StudentPayment::fromDoc(const cloud::ValueMap& data)
{
    StudentPayment payment;
    payment.readFrom(data);
    return payment;
}
