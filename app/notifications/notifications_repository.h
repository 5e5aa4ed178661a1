#pragma once

#include "app/groups/timetable_lists.h"
#include "app/notifications/student_notification.h"
#include "platform/cloud/documents.h"

#include <QCoro/QCoroTask>

// The user's notification documents: the live list and the read mark. Holds no state.
class NotificationsRepository {
public:
    explicit NotificationsRepository(cloud::Documents& documents) : documents(documents) {}

    // Notifications whose "recipientUids" contain `uid`; at most 100, in the store's order.
    // One list per snapshot, or a single error after which nothing is delivered.
    cloud::ListenerRegistration watchNotifications(const QString& uid, RecordsCallback<StudentNotification> onList,
                                                   cloud::ErrorCallback onError) const;

    // Adds `uid` to the notification's "readUids" unless it is there; other readers stay.
    // Fails with the store's error (NotFound for a missing notification).
    QCoro::Task<void> markRead(QString notificationId, QString uid) const;

private:
    cloud::Documents& documents;
};
