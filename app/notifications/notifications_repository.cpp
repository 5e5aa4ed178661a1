#include "app/notifications/notifications_repository.h"

namespace {

constexpr int notificationLimit = 100;

QString collectionName() { return QStringLiteral("notifications"); }

}  // namespace

cloud::ListenerRegistration NotificationsRepository::watchNotifications(const QString& uid,
                                                                        RecordsCallback<StudentNotification> onList,
                                                                        cloud::ErrorCallback onError) const
{
    const cloud::Query query = documents.collection(collectionName())
                                   .whereArrayContains(QStringLiteral("recipientUids"), uid)
                                   .limit(notificationLimit);
    return watchRecords<StudentNotification>(query, std::move(onList), std::move(onError));
}

QCoro::Task<void> NotificationsRepository::markRead(QString notificationId, QString uid) const
{
    // Named locals: temporaries inside a co_await expression are not safe with this compiler.
    const cloud::DocumentReference notification = documents.collection(collectionName()).doc(notificationId);
    const cloud::ValueList reader{cloud::Value(uid)};
    const cloud::ValueMap fields{{QStringLiteral("readUids"), cloud::Value::arrayUnion(reader)}};
    co_await notification.update(fields);
}
