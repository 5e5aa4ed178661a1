#pragma once

#include "app/payments/payment_record.h"

// One payment of the student's history, read leniently from a "payments" document: a
// missing or mistyped field takes its default.
struct StudentPayment : PaymentRecord {
    static StudentPayment fromDoc(const cloud::ValueMap& data);
};
