#pragma once

#include "app/common/data_controller.h"
#include "app/notifications/notifications_repository.h"

#include <QList>

// The user's notifications, kept live for the signed-in user, newest first. The list is
// replaced on every snapshot, never changed in place; marking one read changes nothing
// here until the store delivers the updated document.
class NotificationsController : public DataController {
    Q_OBJECT

public:
    explicit NotificationsController(NotificationsRepository& repository, QObject* parent = nullptr);

    const QList<StudentNotification>& notifications() const { return _notifications; }
    // Notifications the current user has not read; 0 while stopped.
    int unreadCount() const;

    // Starts the read mark without waiting for it; a failure is swallowed. Writes nothing
    // while stopped, for an id not in the list, or for a notification already read.
    void markRead(const QString& notificationId);

protected:
    void cancel() override;
    void reset() override;
    void subscribe() override;

private:
    NotificationsRepository& repository;
    QList<StudentNotification> _notifications;
    cloud::ListenerRegistration subscription;
};
