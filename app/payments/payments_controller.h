#pragma once

#include "app/common/data_controller.h"
#include "app/payments/payments_repository.h"

// The student's payments, kept live for the signed-in student. The list is replaced on
// every change, never changed in place.
class PaymentsController : public DataController {
    Q_OBJECT

public:
    explicit PaymentsController(PaymentsRepository& repository, QObject* parent = nullptr);

    // Newest `createdAt` first.
    const QList<StudentPayment>& payments() const { return _payments; }
    // No list has arrived since construction, start or stop.
    bool loading() const { return _loading; }

protected:
    void cancel() override;
    void reset() override;
    void subscribe() override;

private:
    PaymentsRepository& repository;
    QList<StudentPayment> _payments;
    bool _loading = true;
    cloud::ListenerRegistration subscription;
};
