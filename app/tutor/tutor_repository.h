#pragma once

#include "app/groups/group_lesson.h"
#include "app/groups/student_group.h"
#include "app/groups/timetable_lists.h"
#include "app/payments/payment_lists.h"
#include "app/tutor/tutor_billing_records.h"
#include "platform/cloud/documents.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

// The tutor's queries, shared by the tutor's controllers. Holds no state; each watch
// delivers one list per snapshot, or a single error after which it delivers nothing.
class TutorRepository {
public:
    explicit TutorRepository(cloud::Documents& documents) : documents(documents) {}

    // Groups whose "tutorUid" is `uid`; at most 50.
    cloud::ListenerRegistration watchGroups(const QString& uid, RecordsCallback<TutorGroup> onList,
                                            cloud::ErrorCallback onError) const;
    // Lessons whose "tutorUid" is `uid`; at most 300.
    cloud::ListenerRegistration watchLessons(const QString& uid, RecordsCallback<GroupLesson> onList,
                                             cloud::ErrorCallback onError) const;

    // The plans on offer: the active ones by "sortOrder" (equal orders keep the store's
    // order). One read; fails with the store's CloudError.
    QCoro::Task<QList<PaymentPlan>> fetchPlans() const;
    // The subscription document subscriptions/{uid}: none while it does not exist.
    cloud::ListenerRegistration watchSubscription(
        const QString& uid, std::function<void(const std::optional<TutorSubscription>&)> onSubscription,
        cloud::ErrorCallback onError) const;
    // Payments whose "tutorUid" is `uid`, in snapshot order; at most 50.
    cloud::ListenerRegistration watchPayments(const QString& uid, RecordsCallback<TutorPayment> onList,
                                              cloud::ErrorCallback onError) const;

private:
    cloud::Documents& documents;
};
