#include "app/tutor/tutor_repository.h"

#include <algorithm>

namespace {

constexpr int groupLimit = 50;
constexpr int paymentLimit = 50;

}  // namespace

cloud::ListenerRegistration TutorRepository::watchGroups(const QString& uid, RecordsCallback<TutorGroup> onList,
                                                         cloud::ErrorCallback onError) const
{
    const cloud::Query query =
        documents.collection(QStringLiteral("groups")).whereEqualTo(QStringLiteral("tutorUid"), uid).limit(groupLimit);
    return watchRecords<TutorGroup>(query, std::move(onList), std::move(onError));
}

cloud::ListenerRegistration TutorRepository::watchLessons(const QString& uid, RecordsCallback<GroupLesson> onList,
                                                          cloud::ErrorCallback onError) const
{
    const cloud::Query query =
        newestLessonsFirst(documents.collection(QStringLiteral("group_lessons")).whereEqualTo(QStringLiteral("tutorUid"), uid));
    return watchRecords<GroupLesson>(query, std::move(onList), std::move(onError));
}

QCoro::Task<QList<PaymentPlan>> TutorRepository::fetchPlans() const
{
    const cloud::CollectionReference plansCollection = documents.collection(QStringLiteral("payment_plans"));
    const cloud::QuerySnapshot snapshot = co_await plansCollection.get();
    QList<PaymentPlan> plans;
    for (const cloud::DocumentSnapshot& document : snapshot.docs) {
        PaymentPlan plan = PaymentPlan::fromDoc(document.id, document.data);
        if (plan.active)
            plans.append(std::move(plan));
    }
    std::stable_sort(plans.begin(), plans.end(),
                     [](const PaymentPlan& a, const PaymentPlan& b) { return a.sortOrder < b.sortOrder; });
    co_return plans;
}

cloud::ListenerRegistration TutorRepository::watchSubscription(
    const QString& uid, std::function<void(const std::optional<TutorSubscription>&)> onSubscription,
    cloud::ErrorCallback onError) const
{
    const cloud::DocumentReference document = documents.collection(QStringLiteral("subscriptions")).doc(uid);
    return document.snapshots(
        [onSubscription = std::move(onSubscription)](const cloud::DocumentSnapshot& snapshot) {
            onSubscription(snapshot.exists ? std::optional(TutorSubscription::fromDoc(snapshot.data)) : std::nullopt);
        },
        std::move(onError));
}

cloud::ListenerRegistration TutorRepository::watchPayments(const QString& uid,
                                                           RecordsCallback<TutorPayment> onList,
                                                           cloud::ErrorCallback onError) const
{
    const cloud::Query query = documents.collection(QStringLiteral("payments"))
                                   .whereEqualTo(QStringLiteral("tutorUid"), uid)
                                   .limit(paymentLimit);
    return payments::watchPaymentRecords<TutorPayment>(query, std::move(onList), std::move(onError));
}
